#include "platform/foundation/CurlLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(CurlLibraryTest, TheInstalledLibraryResolvesEveryFunctionOnce) {
  std::string error;
  const CurlFunctions* api = curl(&error);
  ASSERT_NE(api, nullptr) << error;
#define HALCYRA_EXPECT_RESOLVED(name) EXPECT_NE(api->name, nullptr) << #name;
  HALCYRA_CURL_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  // The same table for every caller, initialised: a handle can be made, set and freed through it.
  EXPECT_EQ(curl(), api);
  CURL* handle = api->curl_easy_init();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(api->curl_easy_setopt(handle, CURLOPT_URL, "https://localhost/"), CURLE_OK);
  EXPECT_EQ(api->curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https"), CURLE_OK);
  api->curl_easy_cleanup(handle);
  EXPECT_STREQ(api->curl_easy_strerror(CURLE_OK), "No error");
}

TEST(CurlLibraryTest, AMissingLibraryOrFunctionIsNamedInTheError) {
  const struct {
    const char* file;
    const char* expected;  // the start of the error
  } cases[] = {
      {"libcurl.so.0-missing", "libcurl library libcurl.so.0-missing cannot be loaded: "},
      // A library that loads but is not libcurl.
      {"libm.so.6", "libcurl function curl_global_init is missing from libm.so.6: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string error;
    EXPECT_EQ(CurlFunctions::load(c.file, &error), nullptr);
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace platform
