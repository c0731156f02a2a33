#include "Lumarch/UserInterface/Upload/Manager/KyUploadManagerVC.h"

#include <QLabel>
#include <QPushButton>

#include "Lumarch/UserInterface/Upload/Manager/KyMainQRCodeMenu.h"
#include "Lumarch/UserInterface/Upload/Manager/KyRemoveUploadHistoryAlert.h"

KyUploadManagerVC::KyUploadManagerVC() = default;
KyUploadManagerVC::~KyUploadManagerVC() = default;

void KyUploadManagerVC::loadView() {
  auto* view = new QWidget;
  view->setObjectName("KyUploadManagerVC");
  view->resize(640, 541);
  setView(view);
}

void KyUploadManagerVC::viewDidLoad() {}
void KyUploadManagerVC::viewDidLayout() {}
void KyUploadManagerVC::reload() {}
void KyUploadManagerVC::resumeButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew&) {}
void KyUploadManagerVC::suspendButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew&) {}
void KyUploadManagerVC::cancelButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew&) {}
void KyUploadManagerVC::removeButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew&) {}
void KyUploadManagerVC::onCleanAllButtonClicked() {}
void KyUploadManagerVC::onMouseHover(QWidget*, bool) {}
platform::CollectionViewItem* KyUploadManagerVC::itemForIndexPath(platform::CollectionView& view,
                                                                  platform::IndexPath path) {
  return view.makeItem(KyUploadManagerCVItemNew::kIdentifier, path);
}
void KyUploadManagerVC::willDisplayItem(platform::CollectionView&, platform::CollectionViewItem&,
                                        platform::IndexPath) {}
std::optional<platform::LayoutSize> KyUploadManagerVC::itemSize(platform::IndexPath) const {
  return platform::LayoutSize{kItemWidth, kItemHeight};
}
std::optional<platform::EdgeInsets> KyUploadManagerVC::insetForSection(int) const {
  return platform::EdgeInsets{0, kSideInset, 0, kSideInset};
}
void KyUploadManagerVC::showAlert(bool, std::function<void(unsigned)>) {}
void KyUploadManagerVC::showEvent() {}
