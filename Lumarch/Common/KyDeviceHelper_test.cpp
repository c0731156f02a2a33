#include "Lumarch/Common/KyDeviceHelper.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Lumarch/Common/testsupport/KyTestHome.h"

namespace fs = std::filesystem;

namespace {

class KyDeviceHelperTest : public ::testing::Test {
 protected:
  KyDeviceHelperTest() { KyDeviceHelper::setSystemRootForTesting(root_.path().string()); }
  ~KyDeviceHelperTest() override { KyDeviceHelper::setSystemRootForTesting({}); }
  void write(const std::string& relative, const std::string& text) { kytest::writeFile(root_.path() / relative, text); }
  void supply(const std::string& name, const std::string& type, const std::string& key, const std::string& value) {
    write("sys/class/power_supply/" + name + "/type", type + "\n");
    write("sys/class/power_supply/" + name + "/" + key, value + "\n");
  }
  kytest::TempDir root_;
};

}  // namespace

TEST_F(KyDeviceHelperTest, ModelFamilies) {
  const struct {
    const char* model;
    bool iMac, macBook;
  } cases[] = {
      {"iMac18,3", true, false},    {"iMacPro1,1", true, false}, {"MacPro7,1", true, false},
      {"MacBookPro15,1", false, true}, {"MacBookAir8,2", false, true}, {"MacBook10,1", false, true},
      {"ThinkPad X1", false, false}, {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    write("sys/class/dmi/id/product_name", std::string(c.model) + "\n");
    EXPECT_EQ(KyDeviceHelper::isIMacDevice(), c.iMac);
    EXPECT_EQ(KyDeviceHelper::isMacBookDevice(), c.macBook);
  }
  fs::remove(root_.path() / "sys/class/dmi/id/product_name");
  EXPECT_FALSE(KyDeviceHelper::isIMacDevice()) << "unreadable";
}

TEST_F(KyDeviceHelperTest, PowerSourceAndIdentity) {
  EXPECT_FALSE(KyDeviceHelper::isUsingBattery()) << "no supplies at all: a desktop";
  supply("BAT0", "Battery", "present", "1");
  EXPECT_TRUE(KyDeviceHelper::isUsingBattery());
  supply("AC", "Mains", "online", "0");
  EXPECT_TRUE(KyDeviceHelper::isUsingBattery());
  supply("AC", "Mains", "online", "1");
  EXPECT_FALSE(KyDeviceHelper::isUsingBattery());

  EXPECT_FALSE(KyDeviceHelper::serialNumber()) << "nothing readable";
  EXPECT_FALSE(KyDeviceHelper::UDID());
  write("sys/class/dmi/id/product_serial", "To Be Filled By O.E.M.\n");
  EXPECT_FALSE(KyDeviceHelper::serialNumber()) << "a firmware filler is no serial";
  write("sys/class/dmi/id/product_serial", "  C02XYZ  \n");
  EXPECT_EQ(KyDeviceHelper::serialNumber(), "C02XYZ");
  EXPECT_FALSE(KyDeviceHelper::UDID()) << "the serial number is never the identity";
}

TEST_F(KyDeviceHelperTest, DeviceIdIsDerivedFromTheMachineIdAndNeverShowsIt) {
  const std::string machineId = "5a1f0e3c9b7d4e2fa6c8b0d1e3f5a7c9";
  write("etc/machine-id", machineId + "\n");
  write("sys/class/dmi/id/product_serial", "C02XYZ\n");
  const auto id = KyDeviceHelper::UDID();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 32u);
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos) << *id;
  EXPECT_NE(*id, machineId);
  EXPECT_EQ(id->find("C02XYZ"), std::string::npos);
  EXPECT_EQ(KyDeviceHelper::UDID(), id) << "stable";
  EXPECT_EQ(KyDeviceHelper::deviceIdForMachineId(machineId), *id);
  EXPECT_EQ(KyDeviceHelper::deviceIdForMachineId("5A1F0E3C9B7D4E2FA6C8B0D1E3F5A7C9"), *id) << "the same id in capitals";
  // Usage reports carry an identity of their own: stable, but not the crash records' one nor the machine id.
  const auto usage = KyDeviceHelper::usageReportId();
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->size(), 32u);
  EXPECT_NE(*usage, *id);
  EXPECT_NE(*usage, machineId);
  EXPECT_EQ(KyDeviceHelper::usageReportId(), usage);

  write("sys/class/dmi/id/product_serial", "OTHER-SERIAL\n");
  EXPECT_EQ(KyDeviceHelper::UDID(), id) << "the serial number plays no part";
  write("etc/machine-id", "5a1f0e3c9b7d4e2fa6c8b0d1e3f5a7c8\n");
  EXPECT_NE(KyDeviceHelper::UDID(), id) << "another machine, another identity";
  write("etc/machine-id", "not-a-machine-id\n");
  const auto odd = KyDeviceHelper::UDID();
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->size(), 32u);
  EXPECT_NE(*odd, *id);
}
