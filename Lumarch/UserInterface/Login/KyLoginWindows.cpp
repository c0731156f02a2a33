/*
 * Drives a login page from opening to redirect: the first showWindow calls windowDidLoad, which
 * asks the subclass for the address, creates the web view and loads the page. Navigations then
 * come back through a policy callback to the subclass's decideNavigation, which allows them,
 * refuses them, or recognises the redirect and passes its data on. When no page can be shown, a
 * label takes its place. Closing reports to the owner once and then deletes the window.
 */
#include "Lumarch/UserInterface/Login/KyLoginWindows.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/UserInterface/Login/KyWebDelegate.h"
#include "platform/ui/Windows.h"

namespace {
constexpr int kWidth = 520, kHeight = 600;

// An address for debug lines: without its query and fragment, which carry tokens, codes and states.
std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }
}  // namespace

// Prepares the empty window only. The page waits for showWindow because loginPageURL is pure
// virtual at this level and cannot be called from the base constructor.
KyWebLoginWindowController::KyWebLoginWindowController(const char* objectName, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint) {
  setObjectName(QString::fromUtf8(objectName));
  setWindowTitle(title);
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  resize(kWidth, kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("loginMessage"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->hide();
  column->addWidget(message_);
}

KyWebLoginWindowController::~KyWebLoginWindowController() {
  web_.reset();  // the web view goes before the widgets it lives in
}

void KyWebLoginWindowController::showWindow() {
  if (!loaded_) {
    windowDidLoad();
    platform::Windows::center(this);  // the whole page on screen, not wherever the window manager puts it
  }
  show();
  raise();
  activateWindow();
}

void KyWebLoginWindowController::windowDidLoad() {
  // Set before the outcome is known, so a failed attempt is not repeated by a later showWindow;
  // trying again takes a new window.
  loaded_ = true;
  pageURL_ = loginPageURL();
  if (pageURL_.empty()) {
    message_->setText(QString::fromUtf8("此版本尚未设置该账号登录。"));
    message_->show();
    return;
  }
  // The callback is stored by the web view, so it holds the window weakly; once the window is gone
  // each navigation is refused.
  QPointer<KyWebLoginWindowController> self(this);
  KyWebLoginView::Policy policy = [self](const std::string& url, bool isMainFrame) {
    return self && self->decideNavigation(url, isMainFrame);
  };
  std::string error;
  web_ = KyMakeWebLoginView(this, policy, &error);
  if (!web_) {
    // Keeps pageURL() truthful: it is empty whenever no page was loaded.
    pageURL_.clear();
    message_->setText(QString::fromUtf8("无法打开登录页面：缺少网页组件。"));
    message_->show();
    return;
  }
  layout()->addWidget(web_->view());
  web_->setLoadFinished([](bool ok) { KyLogDebug("%s", ok ? "~~~~~加载完成~~~~~" : "~~~~~加载失败~~~~~"); });
  KyLogDebug("willSendRequest url === %s", withoutQuery(pageURL_).c_str());
  web_->load(pageURL_);
}

void KyWebLoginWindowController::closeEvent(QCloseEvent* event) {
  // The callback is moved to a local first, so it runs only once and may replace the member while
  // it runs. A moved-from std::function has an unspecified state, hence the explicit reset.
  if (auto willClose = std::move(willClose_)) {
    willClose_ = nullptr;
    willClose();
  }
  QWidget::closeEvent(event);
}

// ---- messaging service ----

KyWkLoginWindowController::KyWkLoginWindowController(QWidget* parent)
    : KyWebLoginWindowController("KyWkLoginWindowController", QString::fromUtf8("登录"), parent) {}

std::string KyWkLoginWindowController::loginPageURL() { return KyLoginManager::sharedManager().wkLoginPageURL(); }

bool KyWkLoginWindowController::decideNavigation(const std::string& url, bool isMainFrame) {
  auto& manager = KyLoginManager::sharedManager();
  const std::string redirect = manager.wkRedirectURL();
  // With an empty redirect URL the prefix would shrink to a bare "?#", so the comparison is
  // skipped.
  if (!redirect.empty()) {
    const std::string prefix = redirect + "?#";
    if (url.compare(0, prefix.size(), prefix) == 0) {
      manager.doLoginWithWkAccessToken(url.substr(prefix.size()));
      return false;
    }
  }
  KyLogDebug("decidePolicyForNavigation url === %s", withoutQuery(url).c_str());
  // The page itself must stay on the service's login host, while sub-frames may come from any host
  // as long as they use https.
  if (isMainFrame) return KyIsHttpsURLOnHost(url, manager.wkOAuthHost());
  return url.rfind("https://", 0) == 0;
}

// ---- chat service ----

KyTilloLoginWindowController::KyTilloLoginWindowController(QWidget* parent)
    : KyWebLoginWindowController("KyTilloLoginWindowController", QString::fromUtf8("登录"), parent) {}

// Each call asks the manager for a new state, so it has side effects and is meant to run once per
// window, as windowDidLoad does.
std::string KyTilloLoginWindowController::loginPageURL() {
  auto& manager = KyLoginManager::sharedManager();
  if (!manager.isTilloLoginAvailable()) return {};
  const std::string state = manager.newTilloLoginState();
  if (state.empty()) return {};  // no state to check the answer against: no page
  return manager.tilloLoginPageURL(state);
}

bool KyTilloLoginWindowController::decideNavigation(const std::string& url, bool isMainFrame) {
  QPointer<KyTilloLoginWindowController> self(this);
  return KyWebDelegate::webDelegate().decidePolicyForNavigation(url, isMainFrame, [self] {
    // Not from inside the engine's own call: the page stops on the next turn and leaves the window saying so.
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          // The window may have been closed between the redirect and this queued call, so the weak
          // pointer is checked again.
          if (!self) return;
          if (self->webView()) {
            self->webView()->stop();
            self->webView()->view()->hide();
          }
          self->messageLabel()->setText(QString::fromUtf8("正在登录…"));
          self->messageLabel()->show();
        },
        Qt::QueuedConnection);
  });
}
