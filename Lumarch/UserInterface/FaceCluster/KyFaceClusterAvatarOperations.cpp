/*
 * Gets a person's face crop and puts it on a view. Each `main` obtains the crop on the thread that
 * calls it, then passes a block to the main thread that sets it on the view. Cancellation is
 * tested inside that block, after the crop has been made, so a cancel prevents the display but not
 * the cutting. `showCachedAvatar` skips the queue when a crop already exists.
 */
#include "Lumarch/UserInterface/FaceCluster/KyFaceClusterAvatarOperations.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "platform/foundation/DispatchQueue.h"

namespace {

// A null or empty crop becomes a null QImage, which `showCachedAvatar` takes to mean that nothing
// is cached. The row stride is passed explicitly because QImage would otherwise derive it from the
// width.
QImage toQImage(const CGImagePtr& image) {
  const auto* b = image.get();
  if (!b || b->isNull()) return {};
  return QImage(b->pixels.data(), b->width, b->height, static_cast<qsizetype>(b->bytesPerRow()),
                QImage::Format_RGBA8888)
      .copy();  // the crop may go when this returns
}

}  // namespace

KyFaceClusterAvatarOperation::KyFaceClusterAvatarOperation(std::shared_ptr<KyImageItemModel> itemModel, QLabel* hostView,
                                                           std::optional<std::int32_t> label)
    : itemModel_(std::move(itemModel)), imageView_(hostView), label_(label) {
  if (hostView) {
    QPalette p = hostView->palette();
    p.setColor(QPalette::Window, QColor(0, 0, 0, 26));  // black at alpha 0.1
    hostView->setPalette(p);
    hostView->setAutoFillBackground(true);
  }
}

void KyFaceClusterAvatarOperation::main() {
  if (!itemModel_) return;
  const CGImagePtr avatar = label_ ? KyImageItemModelFace::avatarImageWithLabel(*itemModel_, *label_)
                                   : KyImageItemModelFace::avatarImage(*itemModel_);
  if (!avatar) return;
  // Capturing by reference depends on this call waiting for the block; with an asynchronous call
  // `avatar` could be gone before it is used.
  platform::DispatchQueue::runOnMainSync([&] {
    // A tile that was given another person meanwhile cancelled this cut on the main thread: its face is not shown.
    if (isCancelled()) return;
    // The pointer is tested on the thread that owns the widget, so the view cannot be destroyed
    // between the test and the call.
    if (imageView_) imageView_->setPixmap(QPixmap::fromImage(toQImage(avatar)));
  });
}

bool KyFaceClusterAvatarOperation::showCachedAvatar(KyImageItemModel& itemModel, QLabel& hostView) {
  const QImage cached = toQImage(KyImageItemModelFace::existsAvatarImage(itemModel));
  if (cached.isNull()) return false;
  hostView.setPixmap(QPixmap::fromImage(cached));
  return true;
}

KyFigureAvatarOperation::KyFigureAvatarOperation(std::shared_ptr<KyImageItemModel> itemModel,
                                                 KyAsyncImageView* avatarView, QLineEdit* nameLabel)
    : itemModel_(std::move(itemModel)), avatarView_(avatarView), nameLabel_(nameLabel) {}

void KyFigureAvatarOperation::main() {
  CGImagePtr avatar;
  if (itemModel_) avatar = KyImageItemModelFace::avatarImage(*itemModel_);
  if (!avatar || !itemModel_)
    KyLogDebug("Create avatar image failed %s", itemModel_ ? itemModel_->fileName().c_str() : "(null)");
  // Reached without a crop too: a failure is logged above, and the block then changes nothing.
  platform::DispatchQueue::runOnMainSync([&] {
    if (isCancelled()) return;
    if (avatar && avatarView_) avatarView_->setAvatarImage(avatar);
  });
}
