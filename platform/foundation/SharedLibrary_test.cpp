#include "platform/foundation/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace platform {
namespace {

TEST(SharedLibraryTest, AnInstalledLibrarysFunctionIsResolvedAndCallable) {
  std::string error;
  const auto libm = SharedLibrary::open("libm", "libm.so.6", &error);
  ASSERT_TRUE(libm) << error;
  EXPECT_EQ(libm->file(), "libm.so.6");
  double (*cosine)(double) = nullptr;
  ASSERT_TRUE(libm->resolve("cos", &cosine, &error)) << error;
  EXPECT_DOUBLE_EQ(cosine(0.5), std::cos(0.5));
  // Opening it again is harmless and gives the same functions.
  const auto again = SharedLibrary::open("libm", "libm.so.6", &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->symbol("cos", &error), libm->symbol("cos", &error));
}

TEST(SharedLibraryTest, AMissingLibraryOrFunctionIsNamedWithTheLoadersReason) {
  std::string error;
  EXPECT_FALSE(SharedLibrary::open("Example", "libhalcyra-missing.so.1", &error));
  EXPECT_EQ(error.rfind("Example library libhalcyra-missing.so.1 cannot be loaded: ", 0), 0u) << error;
  EXPECT_NE(error.find("libhalcyra-missing.so.1: cannot open shared object file"), std::string::npos) << error;

  const auto libm = SharedLibrary::open("Example", "libm.so.6", &error);
  ASSERT_TRUE(libm) << error;
  void (*missing)() = reinterpret_cast<void (*)()>(1);
  EXPECT_FALSE(libm->resolve("halcyra_no_such_function", &missing, &error));
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(error.rfind("Example function halcyra_no_such_function is missing from libm.so.6: ", 0), 0u) << error;
  EXPECT_NE(error.find("undefined symbol: halcyra_no_such_function"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform
