#include "Lumarch/UserInterface/Upload/KyLoginPanelWindowController.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

KyLoginPanelWindowController::KyLoginPanelWindowController(QWidget* parent) : QDialog(parent) {
  setObjectName("KyLoginPanelWindowController");
  setWindowTitle(QString::fromUtf8("登录"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QString::fromUtf8("此版本尚未设置登录，无法上传精选集。"), this);
  text->setObjectName("loginNotSetUpText");
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void KyLoginPanelWindowController::showWindow() {
  show();
  raise();
  activateWindow();
}
