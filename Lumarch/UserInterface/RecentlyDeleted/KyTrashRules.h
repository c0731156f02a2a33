#pragma once
// The recently-deleted page's rules: when a trashed file is purged (30 days after it was trashed), how many days
// it has left, and the summary's size text. Times are seconds since 1970; whole days are counted in 64-bit
// integers, so dates after 2038 count as they should. A file without a trash time counts from now (it is never
// taken for one trashed in 1970 and purged at once). The purge rule is the file-system manager's own
// (KyFSManager::isTrashItemDue), so the page and the purge when the window closes agree. No Qt.
#include <cstdint>
#include <string>

namespace KyTrashRules {

inline constexpr double kSecondsPerDay = 86400;
inline constexpr std::int64_t kKeepDays = 30;

// The trash time to count from: the recorded one, or `now` when none is recorded (0 or below).
double effectiveTrashTime(double lastTrashTime, double now);
// Purged at 30.0 days and after.
bool shouldPurge(double lastTrashTime, double now);
// "%.0lf 天" with round(30 − whole days): 10 hours ago "30 天", 29 days and 23 hours ago "1 天".
std::string leftTimeString(double lastTrashTime, double now);
// The total of the listed sizes: "%0.1f MB" (at least 0.1) below 1024 MB, else "%0.1f GB".
std::string sizeString(std::int64_t totalBytes);
// "%ld 项".
std::string countString(std::int64_t count);

}  // namespace KyTrashRules
