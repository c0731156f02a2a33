/*
 * Decides at each launch or reopening whether the default-viewer tip is due, and applies the
 * user's answer to it. Counters and flags live in the user defaults, so the judgement carries over
 * between runs. openPeloraAndJudge first counts, then tests the stored conditions, and only when
 * these pass asks for the role on a background queue; each path ends in a task on the main queue.
 */
#include "Lumarch/Components/Launch/KyGuideUsersDefaultPeloraManager.h"

#include <chrono>

#include "Lumarch/Components/Launch/KyDefaultViewerRole.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

KyGuideUsersDefaultPeloraManager& KyGuideUsersDefaultPeloraManager::sharedManager() {
  static KyGuideUsersDefaultPeloraManager manager(platform::UserDefaults::standardUserDefaults(), {});
  return manager;
}

KyGuideUsersDefaultPeloraManager::KyGuideUsersDefaultPeloraManager(platform::UserDefaults& defaults, Hooks hooks)
    : defaults_(defaults), hooks_(std::move(hooks)) {
  if (!hooks_.isDefaultRoleHandler) hooks_.isDefaultRoleHandler = [] { return KyDefaultViewerRole::isDefaultRoleHandler(); };
  if (!hooks_.now)
    hooks_.now = [] {
      return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
}

void KyGuideUsersDefaultPeloraManager::openPeloraAndJudge(std::function<void(bool)> done) {
  const auto finish = [](std::function<void(bool)> done, bool shown) {
    platform::DispatchQueue::main().async([done = std::move(done), shown] {
      if (shown) platform::NotificationCenter::defaultCenter().post(KyNotificationsShowGuideTips);
      if (done) done(shown);
    });
  };
  const long long count = defaults_.integerForKey(kOpenCountKey);
  // Counts 0 to 20 are only raised, so 21 calls pass without a judgement and the 22nd is the first
  // that can show the tip.
  if (count <= 20) {
    defaults_.setInteger(count + 1, kOpenCountKey);
    return finish(std::move(done), false);
  }
  if (defaults_.boolForKey(kDoNotShowKey) || defaults_.integerForKey(kShownCountKey) > 2 || !isLongOverSevendays())
    return finish(std::move(done), false);
  // Asking who holds the role runs xdg-mime, a shell script that can take seconds: never on the main thread.
  platform::DispatchQueue::global(platform::QualityOfService::Utility)
      .async([isDefault = hooks_.isDefaultRoleHandler, finish, done = std::move(done)]() mutable {
        // The task holds its own copies of the hook, `finish` and `done` and does not touch the
        // manager or the defaults from this thread.
        finish(std::move(done), !isDefault());
      });
}

bool KyGuideUsersDefaultPeloraManager::isLongOverSevendays() const {
  // The limit is thirty days, 30 * 86400 = 2592000 seconds, and exactly that many is not yet
  // enough. A tip never shown reads as time 0 and passes.
  return hooks_.now() - defaults_.integerForKey(kLastShownKey) > kThirtyDays;
}

void KyGuideUsersDefaultPeloraManager::guideAlertAnswered(int response, const std::function<void()>& makeDefault) {
  platform::NotificationCenter::defaultCenter().post(KyNotificationsHideGuideTips);
  // Any other response only hides the tip, so it may come up again.
  if (response == 1001)
    defaults_.setBool(true, kDoNotShowKey);
  else if (response == 1000 && makeDefault)
    makeDefault();
}
