#pragma once
// The login panel: one pair of buttons (an image and a text button, the same action) per service. Which services
// it offers follows the stored login-panel form ("PeloraAccountLoginViewForm"): 2 both services, anything else the
// chat service alone, centred. A service that is not configured keeps its buttons disabled; when none of the
// offered services is configured the buttons give way to a line saying that no account service is set up. A click opens that
// service's login window (made on first use, brought forward afterwards); a successful login (KyNLoginSuccess)
// closes the login windows and the panel. A login window closed by hand is dropped, so the next click loads its
// page afresh.
//
// Shown from the toolbar's user button and by the memory-album pages when an upload needs a login. Main thread only.
#include <QDialog>
#include <QPointer>

#include "Lumarch/UserInterface/Login/KyLoginWindows.h"

class QLabel;
class QToolButton;
class QPushButton;

// Puts the login panel and the logged-in user's bubble (KyLoginMenu) behind KyWindowOpeners, for the toolbar and
// the pages that ask somebody to log in.
void KyLoginWindowsRegisterOpeners();

class KyLoginPanelWindowController : public QDialog {
 public:
  explicit KyLoginPanelWindowController(QWidget* parent = nullptr);
  ~KyLoginPanelWindowController() override;

  void showWindow();
  // Applies the stored form and the services' configuration to the buttons.
  void updateLoginForm();
  void onClickWkLogin();
  void onClickTilloLogin();
  void onLoginSucceed();

  QToolButton* wkImageButton() const { return wkImageButton_; }
  QPushButton* wkLoginButton() const { return wkLoginButton_; }
  QToolButton* tilloImageButton() const { return tilloImageButton_; }
  QPushButton* tilloButton() const { return tilloButton_; }
  KyWkLoginWindowController* wkLoginWindow() const { return wkLoginWindow_; }
  KyTilloLoginWindowController* tilloLoginWindow() const { return tilloLoginWindow_; }
  QWidget* servicesRow() const { return servicesRow_; }
  QLabel* noServiceLabel() const { return noServiceLabel_; }

 private:
  QToolButton* wkImageButton_;
  QPushButton* wkLoginButton_;
  QToolButton* tilloImageButton_;
  QPushButton* tilloButton_;
  QWidget* wkColumn_;
  QWidget* servicesRow_;
  QLabel* noServiceLabel_;
  QPointer<KyWkLoginWindowController> wkLoginWindow_;
  QPointer<KyTilloLoginWindowController> tilloLoginWindow_;
};
