// Every test of this executable runs in a temporary home, also when the binary is started by hand outside ctest:
// shared objects that fix their folders on first use (the standard user defaults, the log folders) then never
// point at the real home.
#include <gtest/gtest.h>

#include <memory>

#include "Lumarch/Common/testsupport/KyTestHome.h"

namespace {

class ProcessTempHome : public ::testing::Environment {
 public:
  void SetUp() override { home_ = std::make_unique<kytest::TempHome>(); }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<kytest::TempHome> home_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ProcessTempHome);

}  // namespace
