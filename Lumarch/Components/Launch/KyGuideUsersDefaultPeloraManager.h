#pragma once
// The default-viewer guide: counts launches and reopenings and asks the main window to show its tip bar when the
// program is used often, is not the default viewer, the tip was shown fewer than three times, the last showing is
// more than 30 days ago and the user never declined. The tip bar's make-default button asks the question; the
// answer is applied here. Standard user defaults:
//   "KyOpenPeloraCountForShowGuide"        launches and reopenings since the tip was last hidden (stops at 21)
//   "KyHaveShowGuideTipCount"              how often the tip was shown (written by the main window)
//   "KyLastShowGuideTipTimeNSTimeInterval" when it was last shown, seconds since 1970 (main window)
//   "KyDoNotShowGuidePeloraTips"           never show it again
// Notifications (default centre, no object): "KyNotificationsShowGuideTips", "KyNotificationsHideGuideTips".
// Main thread only (the default-role question runs on a global queue).
#include <functional>

#include "Lumarch/Components/Tree/KyTreeNodeType.h"  // KyNotificationsHideGuideTips, which the sidebar also observes

namespace platform {
class UserDefaults;
}

inline constexpr const char* KyNotificationsShowGuideTips = "KyNotificationsShowGuideTips";

class KyGuideUsersDefaultPeloraManager {
 public:
  static constexpr const char* kOpenCountKey = "KyOpenPeloraCountForShowGuide";
  static constexpr const char* kShownCountKey = "KyHaveShowGuideTipCount";
  static constexpr const char* kLastShownKey = "KyLastShowGuideTipTimeNSTimeInterval";
  static constexpr const char* kDoNotShowKey = "KyDoNotShowGuidePeloraTips";
  static constexpr long long kThirtyDays = 2'592'000;

  struct Hooks {
    std::function<bool()> isDefaultRoleHandler;  // empty: KyDefaultViewerRole::isDefaultRoleHandler
    std::function<long long()> now;              // seconds since 1970; empty: now
  };

  static KyGuideUsersDefaultPeloraManager& sharedManager();
  KyGuideUsersDefaultPeloraManager(platform::UserDefaults& defaults, Hooks hooks);

  // Counts one launch or reopening and posts the show notification when the tip is due. Whether we are the
  // default viewer is asked off the main thread; the post, and then `done` with whether the tip was due, run later
  // on the main queue (never inside this call). The role hook must be safe to call from another thread.
  void openPeloraAndJudge(std::function<void(bool shown)> done = {});
  // More than 30 days since the tip was last shown.
  bool isLongOverSevendays() const;
  // The guide question's answer: the tip goes away; 1001 declines for good; 1000 runs `makeDefault` (which takes
  // the role and ticks the menu item).
  void guideAlertAnswered(int response, const std::function<void()>& makeDefault);

 private:
  platform::UserDefaults& defaults_;
  Hooks hooks_;
};
