/*
 * Turns a trash time and a clock reading into the purge decision and the days-left text, taking
 * the time rules from the file-system manager, and formats the summary's count and size.
 */
#include "Lumarch/UserInterface/RecentlyDeleted/KyTrashRules.h"

#include <cmath>
#include <cstdio>

#include "Lumarch/Components/FileSystem/KyFSManager.h"

namespace KyTrashRules {

// The file-system manager purges by the same rule when the window closes.
static_assert(kKeepDays == KyFSManager::kTrashKeepDays);
double effectiveTrashTime(double lastTrashTime, double now) { return KyFSManager::effectiveTrashTime(lastTrashTime, now); }

bool shouldPurge(double lastTrashTime, double now) { return KyFSManager::isTrashItemDue(lastTrashTime, now); }

std::string leftTimeString(double lastTrashTime, double now) {
  const auto nowSeconds = static_cast<std::int64_t>(now);
  const auto trashSeconds = static_cast<std::int64_t>(effectiveTrashTime(lastTrashTime, now));
  // Dividing integers drops the part day, so 29 days and 23 hours count as 29.
  const std::int64_t wholeDays = (nowSeconds - trashSeconds) / static_cast<std::int64_t>(kSecondsPerDay);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0lf 天", std::round(double(kKeepDays - wholeDays)));
  return buf;
}

std::string sizeString(std::int64_t totalBytes) {
  // A megabyte is 1000000 bytes here, but a gigabyte is 1024 of those.
  double mb = double(totalBytes) / 1000000.0;
  if (mb < 0.1) mb = 0.1;
  char buf[64];
  if (mb < 1024)
    std::snprintf(buf, sizeof buf, "%0.1f MB", mb);
  else
    std::snprintf(buf, sizeof buf, "%0.1f GB", mb / 1024);
  return buf;
}

std::string countString(std::int64_t count) { return std::to_string(count) + " 项"; }

}  // namespace KyTrashRules
