#include "Lumarch/UserInterface/Upload/Manager/KyUploadManagerCVItemNew.h"

#include "Lumarch/Components/Cloud/Upload/Task/KyFileUploadTask.h"

KyUploadManagerCVItemNew::KyUploadManagerCVItemNew(QWidget* parent) : platform::CollectionViewItem(parent) {
  setObjectName(kIdentifier);
}
KyUploadManagerCVItemNew::~KyUploadManagerCVItemNew() = default;
void KyUploadManagerCVItemNew::setTask(std::shared_ptr<KyFileBatchUploadTask> task) { task_ = std::move(task); }
void KyUploadManagerCVItemNew::updateView() {}
void KyUploadManagerCVItemNew::updateButtonStatus() {}
void KyUploadManagerCVItemNew::onSuspendOrResumeButtonClicked() {}
void KyUploadManagerCVItemNew::onCancelButtonClicked() {}
void KyUploadManagerCVItemNew::onRemoveButtonClicked() {}
void KyUploadManagerCVItemNew::onRetryButtonClicked() {}
void KyUploadManagerCVItemNew::enterShowQRCodeMode() {}
void KyUploadManagerCVItemNew::leaveShowQRCodeMode() {}
void KyUploadManagerCVItemNew::prepareForReuse() { setTask(nullptr); }
void KyUploadManagerCVItemNew::onMouseHover(QWidget*, bool) {}
void KyUploadManagerCVItemNew::resizeEvent(QResizeEvent* event) { platform::CollectionViewItem::resizeEvent(event); }
void KyUploadManagerCVItemNew::paintEvent(QPaintEvent*) {}
void KyUploadManagerCVItemNew::observe() {}
void KyUploadManagerCVItemNew::stopObserving() {}
void KyUploadManagerCVItemNew::scheduleUpdate() {}
