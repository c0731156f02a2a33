#pragma once
// The two web-page login windows: each shows its service's login page (built by KyLoginManager) in a login view of
// the web module and catches the redirect that ends the login. They never talk to the network themselves; the
// login manager does everything after the redirect. A window whose service is not configured, or whose web view
// cannot be made, says so instead of showing a page.
//
// Main thread only. A window is deleted when it closes.
#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "Lumarch/UserInterface/Shared/webmap/KyWebLoginModule.h"

class QLabel;

class KyWebLoginWindowController : public QWidget {
 public:
  ~KyWebLoginWindowController() override;

  // Shows the window, loading its page the first time.
  void showWindow();
  void hideWindow() { hide(); }
  // Called once when the window closes (the panel drops it).
  void setWindowWillClose(std::function<void()> willClose) { willClose_ = std::move(willClose); }

  KyWebLoginView* webView() const { return web_.get(); }
  // The page loaded (or nothing: not configured, or no web view).
  const std::string& pageURL() const { return pageURL_; }
  QLabel* messageLabel() const { return message_; }

 protected:
  KyWebLoginWindowController(const char* objectName, const QString& title, QWidget* parent);
  // The page to load; empty when the service is off.
  virtual std::string loginPageURL() = 0;
  virtual bool decideNavigation(const std::string& url, bool isMainFrame) = 0;
  void closeEvent(QCloseEvent* event) override;
  void windowDidLoad();

 private:
  std::unique_ptr<KyWebLoginView> web_;
  QLabel* message_ = nullptr;
  std::string pageURL_;
  bool loaded_ = false;
  std::function<void()> willClose_;
};

// The messaging service's login page (implicit grant): the redirect "<redirect URL>?#<fragment>" is not loaded; its
// fragment goes to KyLoginManager::doLoginWithWkAccessToken.
class KyWkLoginWindowController : public KyWebLoginWindowController {
 public:
  explicit KyWkLoginWindowController(QWidget* parent = nullptr);
  // The policy of the page (public for tests).
  bool decideNavigation(const std::string& url, bool isMainFrame) override;

 protected:
  std::string loginPageURL() override;
};

// The chat service's QR-code page: a fresh state value per window; the shared KyWebDelegate decides its navigation
// and, at the redirect, the page is stopped and the window closed.
class KyTilloLoginWindowController : public KyWebLoginWindowController {
 public:
  explicit KyTilloLoginWindowController(QWidget* parent = nullptr);
  bool decideNavigation(const std::string& url, bool isMainFrame) override;

 protected:
  std::string loginPageURL() override;
};
