#include "Lumarch/UserInterface/Upload/KyImageUploadController.h"

#include <QWidget>

#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoController.h"
#include "Lumarch/UserInterface/toolbar/KyToolbarTitle.h"
#include "platform/foundation/NotificationCenter.h"

std::shared_ptr<KyImageUploadController> KyImageUploadController::initWithParentView(
    QWidget* parent, std::shared_ptr<KyPickedLittleThing> album) {
  std::shared_ptr<KyImageUploadController> c(new KyImageUploadController());
  c->resetWithParentView(parent, std::move(album));
  return c;
}

KyImageUploadController::~KyImageUploadController() {
  if (page_) page_->setHeaderDelegate(nullptr);
  if (QWidget* v = view()) {
    v->hide();
    v->deleteLater();
  }
}

QWidget* KyImageUploadController::view() const { return page_ ? page_->view() : nullptr; }

void KyImageUploadController::resetWithParentView(QWidget* parent, std::shared_ptr<KyPickedLittleThing> album) {
  if (page_) {
    page_->setHeaderDelegate(nullptr);
    if (QWidget* v = page_->view()) {
      v->hide();
      v->deleteLater();
    }
    page_.reset();
  }
  album_ = std::move(album);
  if (!album_) return;
  page_ = KyImageDayInfoController::initWithParentView(parent, album_->imageModels());
  page_->setHeaderDelegate(this);
  // Files moved to the trash leave the album as well, so that it never lists a file that went.
  KyImageDayInfoController* grid = page_.get();
  std::weak_ptr<KyPickedLittleThing> weakAlbum = album_;
  page_->setTrasher([grid, weakAlbum](const KyImageDayInfoController::Records& records,
                                      std::function<void(KyImageDayInfoController::Records)> done) {
    grid->trashImageModels(records, [weakAlbum, done](const KyImageDayInfoController::Records& moved) {
      if (auto album = weakAlbum.lock(); album && !moved.empty()) album->removeImageModelArray(moved);
      done(moved);
    });
  });
  QWidget* v = page_->view();
  v->setAutoFillBackground(true);
  if (parent) v->setGeometry(parent->rect());
  v->show();
  v->raise();
  page_->updateItemSize(false);
  page_->postToolbarTitle();
}

void KyImageUploadController::selectAllImages() {
  if (page_) page_->onSelectButtonClicked();
}

void KyImageUploadController::showQuickLookView() {
  if (page_) page_->togglePreviewWithModels(page_->selectedRecords());
}

void KyImageUploadController::deleteSelectedImages() {
  if (page_) page_->deleteSelectedImages();
}

void KyImageUploadController::goBack() {
  if (QWidget* v = view()) v->hide();
  // The album's title and back button leave the toolbar with the page.
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification,
                                                     std::shared_ptr<void>(std::make_shared<KyToolbarTitle>()));
  if (uploadDelegate_) uploadDelegate_->goBack();
}

void KyImageUploadController::onSelectButtonClicked() { selectAllImages(); }
