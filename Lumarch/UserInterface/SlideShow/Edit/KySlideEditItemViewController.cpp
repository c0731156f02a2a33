/*
 * Shows one entry of the slide strip and paints its picture, its frame and its hover mask. Setting
 * an entry either loads a page picture at once or queues a thumbnail on the global queue; the
 * result comes back through the main queue and is kept only if the cell still shows the same file.
 * Thumbnails are looked up in the shared image cache first and stored there once made. The stored
 * picture, the selection and the drop-target flag change first, then a repaint is requested, and
 * painting reads them. The delete button lives inside the mask and reports clicks to the delegate.
 */
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditItemViewController.h"

#include <QPainter>
#include <QPointer>
#include <cmath>

#include "Lumarch/Components/Cache/KyImageCache.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KyImageItemModelForSlideEdit.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyQImage.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/QuickLook.h"
#include "platform/ui/HexColor.h"

namespace {

QImage imageOf(const CGImagePtr& image, double scale) {
  return KySlideEditItemViewController::imageFromBitmap(image.get(), scale);
}

// A picture of the image file covering 120 x 80 points, decoded only as large as it is drawn.
CGImagePtr renderImageThumbnail(const std::filesystem::path& path, double scale) {
  auto reader = platform::ImageReader::createWithPath(path);
  // Both sizes are divisors below, so a picture without a positive width and height stops here.
  if (!reader || reader->width() <= 0 || reader->height() <= 0) return {};
  const double w = reader->width(), h = reader->height();
  const double bw = KySlideEditItemViewController::kThumbWidth, bh = KySlideEditItemViewController::kThumbHeight;
  // The longer side of the picture once it covers the thumbnail, in pixels. At scale 2 a 2000 x
  // 3000 file is fitted by width: 240 across and 120 * 1.5 * 2 = 360 down, so 360. A 6000 x 2000
  // file is fitted by height: 160 down and 80 * 3 * 2 = 480 across, so 480. Limiting the decode to
  // 120 x 80 itself would leave the covering picture short of pixels.
  const double drawnLongest =
      (h / bh > w / bw) ? std::max(bw * scale, bw * h / w * scale) : std::max(bh * w / h * scale, bh * scale);
  platform::ThumbnailOptions options;
  options.maxPixelSize = static_cast<int>(std::ceil(drawnLongest));
  auto picture = reader->thumbnail(options);
  if (!picture) return {};
  auto cover = KyPickedLittleThing::renderCover(*picture, static_cast<int>(bw), static_cast<int>(bh), scale);
  return cover.isNull() ? CGImagePtr() : CGImagePtr::make(std::move(cover));
}

}  // namespace

KySlideEditItemViewController::KySlideEditItemViewController(QWidget* parent) : platform::CollectionViewItem(parent) {
  maskView_ = new QWidget(this);
  maskView_->setAttribute(Qt::WA_StyledBackground, true);
  // An alpha of 128 out of 255 leaves the picture visible at about half strength under the mask.
  maskView_->setStyleSheet("background-color: rgba(0, 0, 0, 128);");
  maskView_->hide();
  setAttribute(Qt::WA_Hover, true);
}

KySlideEditItemViewController::~KySlideEditItemViewController() = default;

ImageButton* KySlideEditItemViewController::deleteButton() {
  if (!deleteButton_) {
    deleteButton_ = new ImageButton(maskView_);
    deleteButton_->cell().setImageName("slide_edit_delete", ImageButtonCell::kDefault);
    deleteButton_->setFocusPolicy(Qt::NoFocus);
    deleteButton_->setFixedSize(kDeleteButtonSide, kDeleteButtonSide);
    // The button is also the connection's context object. It is a descendant of the cell, so the
    // captured `this` is not used after the cell has gone.
    QObject::connect(deleteButton_, &QAbstractButton::clicked, deleteButton_, [this] { onDeleteButtonClick(); });
    deleteButton_->hide();
    // Earlier layouts ran without a button, so the new one has to be placed now instead of at the
    // next resize.
    layoutMask();
  }
  return deleteButton_;
}

void KySlideEditItemViewController::layoutMask() {
  maskView_->setGeometry(rect());
  // Top right corner in the mask's coordinates, which match the cell's because the mask covers it:
  // x is 107 in a cell 120 wide.
  if (deleteButton_) deleteButton_->move(width() - kDeleteButtonSide, 0);
}

void KySlideEditItemViewController::resizeEvent(QResizeEvent* event) {
  platform::CollectionViewItem::resizeEvent(event);
  layoutMask();
}

void KySlideEditItemViewController::setSelected(bool selected) {
  platform::CollectionViewItem::setSelected(selected);
  update();
}

void KySlideEditItemViewController::setDropTarget(bool on) {
  platform::CollectionViewItem::setDropTarget(on);
  update();
}

void KySlideEditItemViewController::prepareForReuse() {
  picture_ = QImage();
  // With no entry held, a thumbnail still on its way is refused by setClipsImage.
  itemModel_.reset();
  maskView_->hide();
  if (deleteButton_) deleteButton_->hide();
  update();
}

void KySlideEditItemViewController::setItemModel(const std::shared_ptr<KyImageItemModel>& entry) {
  itemModel_ = entry;
  // The earlier entry's picture must not stay visible while the new thumbnail loads, or for good
  // if loading fails.
  picture_ = QImage();
  const auto type = KyImageItemModelForSlideEdit::entryType(entry.get());
  if (type == KySlideEditEntryHead || type == KySlideEditEntryTail) {
    couldShowDeleteButton_ = false;
    loadPageHolder();
  } else {
    couldShowDeleteButton_ = true;
    loadThumbImage();
  }
  // The mask comes back only with the next mouseEntered, even if the pointer is resting on the
  // cell now.
  maskView_->hide();
  if (deleteButton_) deleteButton_->hide();
  update();
}

void KySlideEditItemViewController::loadPageHolder() {
  if (!itemModel_) return;
  // The page pictures are our own named images; the entry's path names the installed file.
  const std::string name = itemModel_->filePath().stem().string();
  picture_ = KyImages::imageNamed(name, QSize(kThumbWidth, kThumbHeight), false);
}

std::filesystem::path KySlideEditItemViewController::entryFileURL(const KyImageItemModel& entry) {
  // Image node before video node, the same order as in loadThumbImage. If the two differed, an
  // entry with both nodes would have its own thumbnail refused.
  if (auto node = entry.fileNode()) return node->fileURL();
  if (auto video = entry.videoNode()) return video->fileURL();
  return {};
}

void KySlideEditItemViewController::loadThumbImage() {
  if (!itemModel_) return;
  std::shared_ptr<KyFileSystemItem> node = itemModel_->fileNode();
  if (!node) node = itemModel_->videoNode();
  if (!node) return;
  const double scale = KyImages::screenScale();
  QPointer<KySlideEditItemViewController> self(this);
  // The work holds the node by shared pointer and the cell only by QPointer, so a cell may be
  // deleted meanwhile. The pointer is tested and used on the main queue alone, where widgets live;
  // the background part calls a static method and touches no member.
  platform::DispatchQueue::global().async([self, node, scale] {
    QImage image = thumbnailForNode(node, scale);
    if (image.isNull()) return;
    const std::filesystem::path url = node->fileURL();
    platform::DispatchQueue::main().async([self, image, url] {
      if (self) self->setClipsImage(image, url);
    });
  });
}

void KySlideEditItemViewController::setClipsImage(const QImage& image, const std::filesystem::path& fileURL) {
  // A reused cell shows another entry by now: a late picture of the earlier one is dropped.
  if (!itemModel_ || entryFileURL(*itemModel_) != fileURL) return;
  picture_ = image;
  update();
}

QImage KySlideEditItemViewController::imageFromBitmap(const platform::Bitmap* b, double scale) {
  if (!b) return {};
  // Copied: the decoded picture may go while the view still shows it.
  QImage out = KyQImageFromBitmap(*b);
  if (out.isNull()) return {};
  // The pixels stay as they are and only the logical size changes: 240 x 160 pixels at scale 2
  // count as 120 x 80 points when painted.
  out.setDevicePixelRatio(scale > 0 ? scale : 1);
  return out;
}

std::string KySlideEditItemViewController::imageItemKey(const KyFileSystemItem& node) {
  return "littleThingAlbumEdit_" + std::to_string(node.iNodeNumber());
}

QImage KySlideEditItemViewController::thumbnailForNode(const std::shared_ptr<KyFileSystemItem>& node, double scale) {
  if (!node) return {};
  // Written as a negation so that NaN is replaced by 1 as well as zero and negative values.
  if (!(scale > 0)) scale = 1;
  const std::string category = imageItemKey(*node);
  auto& cache = KyImageCache::sharedImageCache();
  if (CGImagePtr cached = cache.imageFromCacheForFileItem(node, category); cached.get()) return imageOf(cached, scale);
  CGImagePtr made;
  if (std::dynamic_pointer_cast<KyFSImageItem>(node)) {
    made = renderImageThumbnail(node->fullPath(), scale);
  } else {
    // Every node that is not an image file takes this path. At scale 2 the frame is requested
    // within 240 x 160 pixels.
    auto frame = platform::QuickLook::videoFrame(node->fullPath(), static_cast<int>(kThumbWidth * scale),
                                                 static_cast<int>(kThumbHeight * scale));
    if (frame && !frame->isNull()) made = CGImagePtr::make(std::move(*frame));
  }
  // A failure is not stored, so the next request for this node tries again.
  if (!made.get()) return {};
  cache.storeImage(made, node, category);
  return imageOf(made, scale);
}

void KySlideEditItemViewController::mouseEntered() {
  // The title and closing pages stop here and so never offer deletion.
  if (!couldShowDeleteButton_) return;
  layoutMask();
  maskView_->show();
  maskView_->raise();
  deleteButton()->show();
}

void KySlideEditItemViewController::mouseExited() {
  maskView_->hide();
  if (deleteButton_) deleteButton_->hide();
}

void KySlideEditItemViewController::onDeleteButtonClick() {
  if (delegate_) delegate_->slideEditItemDelete(this);
}

void KySlideEditItemViewController::enterEvent(QEnterEvent* event) {
  platform::CollectionViewItem::enterEvent(event);
  mouseEntered();
}

void KySlideEditItemViewController::leaveEvent(QEvent* event) {
  // Moving from the cell onto its mask or button is not a leave in Qt, since they are its
  // children, so the button stays reachable.
  platform::CollectionViewItem::leaveEvent(event);
  mouseExited();
}

void KySlideEditItemViewController::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  const QRectF bounds = rect();
  if (!picture_.isNull()) {
    // Fill the cell keeping the picture's aspect; what overflows is cut.
    const QSizeF pic = picture_.deviceIndependentSize();
    // The larger ratio makes both sides reach the cell's edges. A 120 x 90 picture in a 120 x 80
    // cell gives max(1, 0.89) = 1 and overflows by 5 points above and below.
    const double k = std::max(bounds.width() / pic.width(), bounds.height() / pic.height());
    const QSizeF drawn(pic.width() * k, pic.height() * k);
    const QRectF target(bounds.center().x() - drawn.width() / 2, bounds.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    p.save();
    p.setClipRect(bounds);
    p.drawImage(target, picture_);
    p.restore();
  }
  // The same frame marks the entry a dragged photo would be dropped on.
  if (isSelected() || isDropTarget()) {
    QPen pen(hx_colorWithHexString("#0096FF", 0.9), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen 2 wide reaches 1 to each side of its path, so moving the path in by 1 keeps the whole
    // frame inside the cell.
    p.drawRect(bounds.adjusted(1, 1, -1, -1));
  }
}
