#pragma once
// The machine's model family, power source, serial number and the device identity given to the crash reporter.
// Read from the firmware tables the kernel publishes (/sys/class/dmi/id), the power supplies
// (/sys/class/power_supply) and /etc/machine-id. Stateless; safe from any thread.
//
// Neither the firmware serial nor the machine id may leave the machine: the identity sent with crash records is
// derived from the machine id (HMAC-SHA256 keyed with the machine id over this program's own application id, as
// application-specific machine ids are made), stable for the machine and unrelated across programs.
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
  // The application id the device identity is derived with. A fixed value, not a secret: it only keeps this
  // program's identity unrelated to other programs' (and to the machine id itself).
  static constexpr const char* kDeviceIdApplicationKey = "8107c9b108b9421f872e40e3665aae22";

  // The application id of the usage reports' machine identity: a key of its own, so that usage reports and crash
  // records of one machine cannot be joined.
  static constexpr const char* kUsageReportApplicationKey = "3f6d2a9c51e84b07a6c1d8e2f4b59a13";

  // The firmware serial number when readable and real; null otherwise. Stays on the machine.
  static std::optional<std::string> serialNumber();
  // The device identity for crash records: the machine id's application-specific form, 32 lower-case hex digits
  // (as /etc/machine-id is written); null when the machine id cannot be read. Never the serial number.
  static std::optional<std::string> UDID();
  // The machine identity sent with usage reports ("sGuid"), derived as UDID() is but with its own key; null when
  // the machine id cannot be read.
  static std::optional<std::string> usageReportId();
  // The identity derived from a given machine id (its 32 hex digits; other text is used as it stands), with the
  // crash records' key or `applicationKey` (32 hex digits).
  static std::string deviceIdForMachineId(const std::string& machineId);
  static std::string deviceIdForMachineId(const std::string& machineId, const char* applicationKey);

  // Test hook: read /sys and /etc below `root` instead of "/" (empty restores it). Not for production code.
  static void setSystemRootForTesting(const std::string& root);
};
