#pragma once
// The facts that go with every batch of usage reports: this machine's report identity, the program's version and
// the system's version. Stateless; safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

class KyHddFetcher {
 public:
  KyHddFetcher() = delete;

  // The machine's usage-report identity (KyDeviceHelper::usageReportId(): derived from the machine id with a key
  // of its own, never the machine id or the crash records' identity); null when the machine id cannot be read.
  static std::optional<std::string> GetHardwareUUID();
  // The main bundle's short version.
  static std::string GetAppVersionStr();
  // GetAppVersionStr() with every "." removed, read as an integer (1.2.3 gives 123); 0 without a version.
  static std::int64_t GetAppVersion();
  static std::int64_t appVersionNumber(const std::string& version);
  // The system's name and version from os-release ("Debian GNU/Linux 12 (bookworm)").
  static std::string GetOSXVersion();
};
