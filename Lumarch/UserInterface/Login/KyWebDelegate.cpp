#include "Lumarch/UserInterface/Login/KyWebDelegate.h"

#include <unistd.h>

#include <mutex>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/UserInterface/Shared/webmap/KyWebModuleEntry.h"

namespace {

KyWebLoginViewMaker& testMaker() {
  static KyWebLoginViewMaker maker;
  return maker;
}

KyWebLoginCreate loadModule(std::string* error) {
  std::string why;
  const auto create = KyWebModuleEntry<KyWebLoginCreate>("web view", "halcyra_weblogin_create", &why);
  static std::once_flag logged;
  if (!create) std::call_once(logged, [&] { KyLogError("login pages unavailable: %s", why.c_str()); });
  if (error) *error = why;
  return create;
}

}  // namespace

bool KyIsHttpsURLOnHost(const std::string& url, const std::string& host) {
  if (host.empty()) return false;
  const std::string origin = "https://" + host;
  if (url.compare(0, origin.size(), origin) != 0) return false;
  if (url.size() == origin.size()) return true;
  const char next = url[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

KyWebDelegate& KyWebDelegate::webDelegate() {
  static KyWebDelegate delegate;
  return delegate;
}

bool KyWebDelegate::decidePolicyForNavigation(const std::string& url, bool isMainFrame,
                                              const std::function<void()>& onRedirect) {
  auto& manager = KyLoginManager::sharedManager();
  const std::string redirect = manager.tilloRedirectPrefix();
  if (!redirect.empty() && url.compare(0, redirect.size(), redirect) == 0) {
    if (onRedirect) onRedirect();
    manager.doLoginWithTilloCodeString(url);
    return false;
  }
  if (isMainFrame) return KyIsHttpsURLOnHost(url, manager.tilloOAuthHost());
  return url.rfind("https://", 0) == 0;
}

std::unique_ptr<KyWebLoginView> KyMakeWebLoginView(QWidget* parent, const KyWebLoginView::Policy& policy,
                                                   std::string* error) {
  if (testMaker()) return testMaker()(parent, policy);
  const KyWebLoginCreate create = loadModule(error);
  if (!create) return nullptr;
  if (::geteuid() == 0) {
    static std::once_flag logged;
    std::call_once(logged, [] { KyLogWarn("web engine sandbox off: running as root"); });
  }
  const std::string anchors = KyServiceSettings::sharedInstance().value(KyServiceSettings::kTrustAnchorsFile);
  return std::unique_ptr<KyWebLoginView>(create(parent, anchors.c_str(), &policy));
}

void KySetWebLoginViewMakerForTesting(KyWebLoginViewMaker maker) { testMaker() = std::move(maker); }
