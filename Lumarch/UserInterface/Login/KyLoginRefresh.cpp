/*
 * Renews the login token on request, throttled by the time of the last answer.
 */
#include "Lumarch/UserInterface/Login/KyLoginRefresh.h"

#include <cmath>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"

KyLoginRefresh& KyLoginRefresh::shared() {
  static KyLoginRefresh refresh;
  return refresh;
}

void KyLoginRefresh::refreshLoginStateIfNeeded() {
  auto& manager = KyLoginManager::sharedManager();
  if (!manager.isLogin()) return;
  // Exactly 600 s still counts as too soon. The absolute value matters when the clock is set back:
  // a difference of -4000 s allows a renewal, where a signed comparison would block it until the
  // clock caught up.
  if (lastRefresh_ && std::fabs(now().timeIntervalSince(*lastRefresh_)) <= kMinimumInterval) return;
  manager.refreshAccessTokenWithCompletionHandler([this](bool success) {
    KyLogVerbose("%s", success ? "启动刷新token成功" : "启动刷新token失败");
    lastRefresh_ = now();
  });
}
