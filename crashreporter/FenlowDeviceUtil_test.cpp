#include "crashreporter/FenlowDeviceUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "crashreporter/FenlowBundleUtil.h"
#include "crashreporter/FenlowSettings.h"
#include "crashreporter/FenlowSigHandler.h"

namespace {

// Runs `f` with the local time zone set to `tz`, then restores it.
template <class F>
void inZone(const char* tz, F f) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", tz, 1);
  tzset();
  f();
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(FenlowDeviceUtil, FormatsTimesInLocalTime) {
  inZone("UTC0", [] {
    EXPECT_EQ(FenlowDeviceUtil::getFullTimeFileStrBy(1.9), "1970-01-01-00-00-01");
    EXPECT_EQ(FenlowDeviceUtil::getFullTimeFileStrBy(1614780309), "2021-03-03-14-05-09");
    EXPECT_EQ(FenlowDeviceUtil::getFullTimeStrBy(1614780309), "2021-03-03 14:05:09");
    EXPECT_EQ(FenlowDeviceUtil::getDayTimeStrBy(1614780309), "2021-03-03");
  });
  struct Row {
    const char* tz;
    const char* expected;
  };
  for (const auto& row : {Row{"CST-8", "2021-03-03 22:05:09.042 +0800"}, Row{"EST5", "2021-03-03 09:05:09.042 -0500"},
                          Row{"IST-5:30", "2021-03-03 19:35:09.042 +0530"}}) {
    inZone(row.tz, [&] { EXPECT_EQ(FenlowDeviceUtil::getFullTimeMsStrBy(1614780309042), row.expected) << row.tz; });
  }
}

TEST(FenlowDeviceUtil, NamesSignalsAndCodes) {
  struct Row {
    int signo, code;
    const char* sig;
    const char* codeText;
  };
  const Row rows[] = {
      {11, 1, "SIGSEGV", "SEGV_MAPERR"}, {6, -6, "SIGABRT", "SI_TKILL"}, {8, 1, "SIGFPE", "FPE_INTDIV"},
      {7, 2, "SIGBUS", "BUS_ADRERR"},    {32, 5, "32", "5"},             {4, 9, "SIGILL", "9"},
  };
  for (const auto& row : rows) {
    char buf[30];
    const char* s = nullptr;
    const char* c = nullptr;
    fenlow_map_sig_name(row.signo, row.code, buf, &s, &c);
    EXPECT_STREQ(s, row.sig);
    EXPECT_STREQ(c, row.codeText);
  }
  EXPECT_FALSE(FenlowDeviceUtil::isReet());
  EXPECT_EQ(FenlowDeviceUtil::getFreeSDCard(), -1);
}

TEST(FenlowBundleUtil, KeepsKeychainItemsWithTheirRules) {
  auto store = makeMemorySecretStore();
  const std::string account = "encKey", service = "fenlow.service", first = "first000", second = "second00";
  platform::Error err(FenlowBundleUtil::kErrorDomain, 123);
  EXPECT_FALSE(FenlowBundleUtil::getPasswordForUsername(store.get(), &account, &service, &err));
  EXPECT_EQ(err.code, 0);  // absent is not an error
  EXPECT_TRUE(FenlowBundleUtil::storeUsername(store.get(), &account, &first, &service, true, &err));
  EXPECT_TRUE(FenlowBundleUtil::storeUsername(store.get(), &account, &second, &service, false, &err));
  EXPECT_EQ(FenlowBundleUtil::getPasswordForUsername(store.get(), &account, &service, nullptr), first);
  EXPECT_TRUE(FenlowBundleUtil::storeUsername(store.get(), &account, &second, &service, true, &err));
  EXPECT_EQ(FenlowBundleUtil::getPasswordForUsername(store.get(), &account, &service, nullptr), second);
  EXPECT_FALSE(FenlowBundleUtil::storeUsername(store.get(), nullptr, &second, &service, true, &err));
  EXPECT_EQ(err.code, FenlowBundleUtil::kErrMissingArgument);
  EXPECT_TRUE(FenlowBundleUtil::deleteItemForUsername(store.get(), &account, &service, &err));
  EXPECT_FALSE(FenlowBundleUtil::getPasswordForUsername(store.get(), &account, &service, &err));
}

}  // namespace
