// Version order and the bookkeeping of the version keys at launch.
#include "Lumarch/Components/Launch/KyAppVersion.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/data/UserDefaults.h"

namespace {

TEST(KyAppVersionTest, ComparesByNumericParts) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // "1.02" equals "1.2" because the digits build a number: 0, then 0 * 10 + 2 = 2. The empty
  // string gives one part of 0 with no tail, dropped as a trailing zero just as "0" is, so both
  // become empty lists.
  const Case cases[] = {
      {"1.9", "1.10", -1}, {"2.10.0", "2.9.0", 1}, {"2.1", "2.1.0", 0}, {"1.0", "1.0", 0},
      {"3", "2.99", 1},    {"1.2b", "1.2", 1},     {"", "0", 0},        {"1.02", "1.2", 0},
  };
  for (const Case& c : cases) {
    const int r = KyAppVersion::compare(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since the header promises only its sign.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    const int back = KyAppVersion::compare(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

class KyAppVersionBookkeepingTest : public ::testing::Test {
 protected:
  platform::UserDefaults defaults{"com.orvane.halcyra.versiontest"};
  void SetUp() override {
    // The keys are stored outside this object, so a "1.10" left by an earlier run would make the
    // first update() below see a downgrade and clear the flag.
    for (const char* k : {KyAppVersion::kVersionKey, KyAppVersion::kVersionBeforeInstallKey,
                          KyAppVersion::kFirstRunAfterInstallKey})
      defaults.removeObjectForKey(k);
  }
  std::string str(const char* key) { return defaults.stringForKey(key).value_or("<none>"); }
};

// The steps build on each other: each update() compares with the version recorded by those before
// it.
TEST_F(KyAppVersionBookkeepingTest, FirstRunSameVersionUpgradeAndDowngrade) {
  KyAppVersion::update(defaults, "1.9");
  EXPECT_EQ(str(KyAppVersion::kVersionBeforeInstallKey), "0");
  EXPECT_TRUE(defaults.boolForKey(KyAppVersion::kFirstRunAfterInstallKey));
  EXPECT_EQ(str(KyAppVersion::kVersionKey), "1.9");

  KyAppVersion::update(defaults, "1.9");  // the same version again: only the flag
  EXPECT_FALSE(defaults.boolForKey(KyAppVersion::kFirstRunAfterInstallKey));
  EXPECT_EQ(str(KyAppVersion::kVersionBeforeInstallKey), "0");

  KyAppVersion::update(defaults, "1.10");  // an upgrade, though "1.10" sorts before "1.9" as text
  EXPECT_TRUE(defaults.boolForKey(KyAppVersion::kFirstRunAfterInstallKey));
  EXPECT_EQ(str(KyAppVersion::kVersionBeforeInstallKey), "1.9");
  EXPECT_EQ(str(KyAppVersion::kVersionKey), "1.10");

  // 10 against 2 in the second part gives 1, so update() only clears the flag and "1.10" stays
  // recorded.
  KyAppVersion::update(defaults, "1.2");  // an older copy started after a newer one
  EXPECT_FALSE(defaults.boolForKey(KyAppVersion::kFirstRunAfterInstallKey));
  EXPECT_EQ(str(KyAppVersion::kVersionKey), "1.10");
  EXPECT_EQ(str(KyAppVersion::kVersionBeforeInstallKey), "1.9");
}

}  // namespace
