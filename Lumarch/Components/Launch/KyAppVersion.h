#pragma once
// Version bookkeeping at launch: which version ran last, which one ran before an install over it, and whether this
// is the first run after such an install. Versions compare by their dot-separated numeric parts (1.10 is newer
// than 1.9; a missing part counts as 0, so 2.1 equals 2.1.0; a non-numeric tail of a part compares as text).
#include <string>
#include <string_view>

namespace platform {
class UserDefaults;
}

namespace KyAppVersion {

inline constexpr const char* kVersionKey = "PeloraVersion";
inline constexpr const char* kVersionBeforeInstallKey = "PeloraVersionBeforeCoverInstallation";
inline constexpr const char* kFirstRunAfterInstallKey = "PeloraIsFirstRunAfterCoverInstallation";

// <0 when a is older than b, 0 when equal, >0 when newer.
int compare(std::string_view a, std::string_view b);

// With a recorded version not older than `current`: only the first-run flag, now false. Otherwise (first run
// ever, or an upgrade): the previous version (or "0") is kept as the one before the install, the flag is set and
// `current` recorded. The defaults are synchronised in both cases.
void update(platform::UserDefaults& defaults, const std::string& current);

}  // namespace KyAppVersion
