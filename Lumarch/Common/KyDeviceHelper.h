#pragma once
// The machine's model family, power source and serial number (the device identity given to the crash reporter).
// Read from the firmware tables the kernel publishes (/sys/class/dmi/id), the power supplies
// (/sys/class/power_supply) and, for the identity when the firmware serial is unreadable (it usually is for
// ordinary users), /etc/machine-id. Stateless; safe from any thread.
#include <optional>
#include <string>

class KyDeviceHelper {
 public:
  KyDeviceHelper() = delete;

  // The firmware's product name starts with "iMac", "MacPro" or "iMacPro"; false when it is empty or unreadable.
  static bool isIMacDevice();
  // It starts with "MacBookPro", "MacBookAir" or "MacBook".
  static bool isMacBookDevice();
  // The machine runs on battery: a battery is present and no external supply is online.
  static bool isUsingBattery();
  // The firmware serial number when readable and real, else the machine id; null when neither can be read.
  static std::optional<std::string> serialNumber();
  static std::optional<std::string> UDID() { return serialNumber(); }

  // Test hook: read /sys and /etc below `root` instead of "/" (empty restores it). Not for production code.
  static void setSystemRootForTesting(const std::string& root);
};
