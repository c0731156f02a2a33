#pragma once
// The navigation rules of the two login pages, and the web module's login view made on demand.
//
// A login page may go only where signing in needs it: main-frame navigations over https to its service's login-page
// host, sub-frames over https. The redirect that ends a login is caught before it loads and handed to the login
// manager: the messaging service's "<redirect>?#<fragment>" (KyWkLoginWindowController) and the chat service's
// "https://<site>/?..." (KyWebDelegate, the chat page's policy). Everything else is refused: other hosts, plain
// http, files, other schemes (never handed to another program) and new windows.
//
// Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "Lumarch/UserInterface/Shared/webmap/KyWebLoginModule.h"

class QWidget;

// Whether `url` is an https address on `host` ("host" or "host:port"); false for an empty host.
bool KyIsHttpsURLOnHost(const std::string& url, const std::string& host);

// The chat login page's policy.
class KyWebDelegate {
 public:
  static KyWebDelegate& webDelegate();

  // Decides a navigation of the chat page. The redirect to the product site is refused; `onRedirect` (the window's:
  // stop the page and close) runs, then the whole address goes to the login manager.
  bool decidePolicyForNavigation(const std::string& url, bool isMainFrame, const std::function<void()>& onRedirect);
};

// Makes a login view under `parent` from the web module (opened on first use); null with `error` when the module
// or the web engine is missing. Logs once when the engine's sandbox is off (run as root).
std::unique_ptr<KyWebLoginView> KyMakeWebLoginView(QWidget* parent, const KyWebLoginView::Policy& policy,
                                                   std::string* error);
// Test hook: a maker used instead of the module (empty: the module).
using KyWebLoginViewMaker = std::function<std::unique_ptr<KyWebLoginView>(QWidget*, const KyWebLoginView::Policy&)>;
void KySetWebLoginViewMakerForTesting(KyWebLoginViewMaker maker);
