/*
 * Asks for confirmation before faces are recognised again, and plugs that question and the
 * clearing of old results into the main window host. The answer travels through a handler stored
 * when the sheet opens and called from finish().
 */
#include "Lumarch/UserInterface/People/KyReclusterFaceAlert.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/UserInterface/Shared/KyMainWindowHost.h"

KyReclusterFaceAlert::KyReclusterFaceAlert(QWidget* parent) : QDialog(parent) {
  setObjectName("KyReclusterFaceAlert");
  setWindowTitle("重新识别人脸");
  setSizeGripEnabled(false);
  auto* root = new QVBoxLayout(this);
  auto* text = new QLabel("将清除已有的人物结果和人物名字，重新识别所有照片中的人脸。", this);
  text->setWordWrap(true);
  root->addWidget(text);
  auto* row = new QHBoxLayout;
  cancel_ = new QPushButton("取消", this);
  confirm_ = new QPushButton("重新识别", this);
  row->addStretch();
  row->addWidget(cancel_);
  row->addWidget(confirm_);
  root->addLayout(row);
  QObject::connect(confirm_, &QPushButton::clicked, this, [this] { onConfirmButtonClicked(); });
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { onCancelButtonClicked(); });
}

void KyReclusterFaceAlert::beginSheetModalForWindow(QWidget* owner, Handler handler) {
  handler_ = std::move(handler);
  // Passing the current flags keeps this a dialog; setParent() with the parent alone would clear
  // them and embed it in the owner. The comparison keeps the dialog from becoming its own parent.
  if (owner && owner->window() != window()) setParent(owner->window(), windowFlags());
  setWindowModality(Qt::WindowModal);
  // Returns at once without waiting for a choice; the answer comes later through the handler.
  open();
}

void KyReclusterFaceAlert::finish(bool confirmed) {
  // Taken out of the member and cleared before the call, so a second finish() finds nothing to
  // call, and a handler set during the call is not overwritten.
  auto handler = std::move(handler_);
  handler_ = nullptr;
  if (handler) handler(confirmed);
  done(confirmed ? QDialog::Accepted : QDialog::Rejected);
}

void KyReclusterFaceAlertInstall() {
  KyMainWindowHost::ReclusterHooks hooks;
  hooks.ask = [](QWidget* owner, std::function<void(bool)> answer) {
    auto* alert = new KyReclusterFaceAlert(owner ? owner->window() : nullptr);
    // Each question makes a new alert that frees itself on closing, which matters most without an
    // owner, when no parent would delete it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->beginSheetModalForWindow(owner, std::move(answer));
  };
  hooks.cleanFaceClusterResult = [] {
    if (auto client = KyXPCConnectionFaceCluster::sharedConnection()) client->cleanFaceClusterResultFinish([] {});
  };
  KyMainWindowHost::setReclusterHooks(std::move(hooks));
}
