/*
 * Passes on the machine id, app version and system version from platform helpers, and turns a
 * dotted version into one integer.
 */
#include "Lumarch/Components/KyReport/KyHddFetcher.h"

#include <cctype>
#include <limits>

#include "Lumarch/Common/KyDeviceHelper.h"
#include "Lumarch/Common/KyLog.h"
#include "platform/system/Bundle.h"
#include "platform/system/OsRelease.h"

std::optional<std::string> KyHddFetcher::GetHardwareUUID() {
  auto id = KyDeviceHelper::usageReportId();
  if (id)
    KyLogDebug("Get Hardware UUID success");
  else
    KyLogDebug("Get Hardware UUID failed!!!");
  return id;
}

std::string KyHddFetcher::GetAppVersionStr() { return platform::Bundle::main().shortVersion(); }

// Dots are dropped and the digits joined: "5.2.10" gives 5210, "5.2b3" gives 52. Text without a
// leading digit gives 0.
std::int64_t KyHddFetcher::appVersionNumber(const std::string& version) {
  std::string digits;
  for (char c : version)
    if (c != '.') digits += c;
  // The leading digits, as an integer reading of the text takes them.
  std::int64_t n = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    // The check leaves room for one more digit, so n * 10 + 9 cannot overflow; longer numbers stop
    // at the maximum.
    if (n > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return std::numeric_limits<std::int64_t>::max();
    n = n * 10 + (c - '0');
  }
  return n;
}

std::int64_t KyHddFetcher::GetAppVersion() { return appVersionNumber(GetAppVersionStr()); }

std::string KyHddFetcher::GetOSXVersion() { return platform::OsRelease::current(); }
