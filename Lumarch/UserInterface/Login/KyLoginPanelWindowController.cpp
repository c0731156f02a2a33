/*
 * Builds the dialog of login buttons and keeps it in step with the login manager and the stored
 * form. The constructor creates both service columns and the notice once; after that
 * updateLoginForm only switches visibility, enabled state and tooltips, and it runs at
 * construction and again on each showWindow. A click creates a child login window or brings the
 * existing one forward; the panel holds it by a weak pointer which the window's close callback
 * clears. The login-success notification leads to onLoginSucceed, which closes the login windows
 * first and the panel last.
 */
#include "Lumarch/UserInterface/Login/KyLoginPanelWindowController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/UserInterface/Login/KyLoginWindows.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// A round service mark drawn in the service's colour with its initial.
QIcon serviceMark(const QColor& color, const QString& letter) {
  QPixmap pixmap(96, 96);
  // A new QPixmap has undefined contents, so without this fill the corners outside the circle
  // could show garbage.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(color);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(4, 4, 88, 88));
  // The pen was switched off so that the circle has no outline; drawText uses the pen, so the
  // letter would not appear without setting it again.
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(44);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRectF(0, 0, 96, 96), Qt::AlignCenter, letter);
  return QIcon(pixmap);
}

// Builds one service's image button above its text button and hands both back through the out
// pointers. The buttons belong to the column and the column to `parent`, so the caller frees
// nothing but still has to place the returned column in a layout.
QWidget* serviceColumn(QWidget* parent, QToolButton** image, QPushButton** text, const char* imageName,
                       const char* textName, const QColor& color, const QString& letter, const QString& title) {
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setSpacing(12);
  *image = new QToolButton(column);
  (*image)->setObjectName(QString::fromUtf8(imageName));
  (*image)->setIcon(serviceMark(color, letter));
  (*image)->setIconSize(QSize(72, 72));
  (*image)->setAutoRaise(true);
  layout->addWidget(*image, 0, Qt::AlignHCenter);
  *text = new QPushButton(title, column);
  (*text)->setObjectName(QString::fromUtf8(textName));
  (*text)->setFlat(true);
  layout->addWidget(*text, 0, Qt::AlignHCenter);
  return column;
}

}  // namespace

KyLoginPanelWindowController::KyLoginPanelWindowController(QWidget* parent) : QDialog(parent) {
  setObjectName("KyLoginPanelWindowController");
  setWindowTitle(QString::fromUtf8("登录"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, KyUtils::isDarkMode() ? QColor(0x2b, 0x2b, 0x2b) : QColor(Qt::white));
  setPalette(p);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(40, 28, 40, 36);
  auto* heading = new QLabel(QString::fromUtf8("登录后可将精选集上传到云相册"), this);
  heading->setObjectName("loginHeading");
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading);
  servicesRow_ = new QWidget(this);
  auto* row = new QHBoxLayout(servicesRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(60);
  row->addStretch(1);
  wkColumn_ = serviceColumn(servicesRow_, &wkImageButton_, &wkLoginButton_, "wkImageButton", "wkLoginButton",
                            QColor(0x12, 0xb7, 0xf5), QString::fromUtf8("消"), QString::fromUtf8("消息账号登录"));
  row->addWidget(wkColumn_);
  row->addWidget(serviceColumn(servicesRow_, &tilloImageButton_, &tilloButton_, "tilloImageButton", "tilloButton",
                               QColor(0x07, 0xc1, 0x60), QString::fromUtf8("聊"), QString::fromUtf8("聊天账号扫码登录")));
  row->addStretch(1);
  layout->addWidget(servicesRow_);
  // Without any login service in this build there is nothing to scan or click: the panel says so instead.
  noServiceLabel_ = new QLabel(QString::fromUtf8("此版本尚未设置账号登录服务。"), this);
  noServiceLabel_->setObjectName("noLoginServiceLabel");
  noServiceLabel_->setAlignment(Qt::AlignCenter);
  noServiceLabel_->setWordWrap(true);
  noServiceLabel_->setContentsMargins(0, 24, 0, 24);
  noServiceLabel_->hide();
  layout->addWidget(noServiceLabel_);
  connect(wkImageButton_, &QToolButton::clicked, this, [this] { onClickWkLogin(); });
  connect(wkLoginButton_, &QPushButton::clicked, this, [this] { onClickWkLogin(); });
  connect(tilloImageButton_, &QToolButton::clicked, this, [this] { onClickTilloLogin(); });
  connect(tilloButton_, &QPushButton::clicked, this, [this] { onClickTilloLogin(); });
  // Registered under this panel's address, which is what the destructor passes to removeObserver;
  // the lambda captures the panel and must not stay registered after it is gone.
  platform::NotificationCenter::defaultCenter().addTargetObserver(this, KyNLoginSuccess, nullptr,
                                                                  [this](const auto&) { onLoginSucceed(); });
  // Comes last because it touches the column, the row, the notice and all four buttons, which have
  // no value until the code above has assigned them.
  updateLoginForm();
}

KyLoginPanelWindowController::~KyLoginPanelWindowController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  // The login windows are child widgets, so they are destroyed by the QWidget base after this
  // class's own members. Their callbacks write to those members and are therefore taken away here.
  if (wkLoginWindow_) wkLoginWindow_->setWindowWillClose(nullptr);
  if (tilloLoginWindow_) tilloLoginWindow_->setWindowWillClose(nullptr);
}

void KyLoginPanelWindowController::showWindow() {
  // The form and the configuration are read again on each showing, so a panel that is kept and
  // reopened follows changes made in between.
  updateLoginForm();
  show();
  raise();
  activateWindow();
}

void KyLoginPanelWindowController::updateLoginForm() {
  auto& manager = KyLoginManager::sharedManager();  // made first: its restore sets the form on a first start
  const bool both = KyDatabaseManager::sharedDB().int32ForKey(KyLoginManager::kLoginViewFormKey) ==
                    KyLoginManager::kLoginViewFormBoth;
  // Hiding the column hides both of its buttons, and the stretches on either side of the row then
  // centre the chat column.
  wkColumn_->setVisible(both);
  const QString off = QString::fromUtf8("此版本尚未设置该账号登录");
  const bool wk = manager.isWkLoginAvailable();
  const bool tillo = manager.isTilloLoginAvailable();
  for (QWidget* b : {static_cast<QWidget*>(wkImageButton_), static_cast<QWidget*>(wkLoginButton_)}) {
    b->setEnabled(wk);
    b->setToolTip(wk ? QString() : off);
  }
  for (QWidget* b : {static_cast<QWidget*>(tilloImageButton_), static_cast<QWidget*>(tilloButton_)}) {
    b->setEnabled(tillo);
    b->setToolTip(tillo ? QString() : off);
  }
  // The messaging service counts only when its column is shown. With form 1, messaging configured
  // and chat not, `both` is false and the notice appears; with form 2 and the same services the
  // row stays, with the chat buttons disabled.
  const bool anyOffered = tillo || (both && wk);
  servicesRow_->setVisible(anyOffered);
  noServiceLabel_->setVisible(!anyOffered);
  // Swapping the row for the notice, or dropping a column, changes the size the layout asks for,
  // so the dialog is fitted again.
  adjustSize();
}

void KyLoginPanelWindowController::onClickWkLogin() {
  // The disabled buttons already block clicks; this guard covers direct calls, since the method is
  // public.
  if (!KyLoginManager::sharedManager().isWkLoginAvailable()) return;
  if (!wkLoginWindow_) {
    wkLoginWindow_ = new KyWkLoginWindowController(this);
    // Clears the pointer during the close itself. The window is deleted only later, so without
    // this a click in between would bring forward a window that is about to vanish.
    wkLoginWindow_->setWindowWillClose([this] { wkLoginWindow_ = nullptr; });
  }
  wkLoginWindow_->showWindow();
}

void KyLoginPanelWindowController::onClickTilloLogin() {
  if (!KyLoginManager::sharedManager().isTilloLoginAvailable()) return;
  if (!tilloLoginWindow_) {
    tilloLoginWindow_ = new KyTilloLoginWindowController(this);
    tilloLoginWindow_->setWindowWillClose([this] { tilloLoginWindow_ = nullptr; });
  }
  tilloLoginWindow_->showWindow();
}

void KyLoginPanelWindowController::onLoginSucceed() {
  // close() runs the window's callback, which nulls this pointer, so it must not be used again
  // after the call.
  if (wkLoginWindow_) wkLoginWindow_->close();
  if (tilloLoginWindow_) tilloLoginWindow_->close();
  close();
}
