/*
 * Paints one saved query as a tile, fetches its cover in the background and plays its images on
 * request. updateFaceGroupItem() stores the query and starts loadGroupPhotoImage(), whose
 * global-queue job calls coverForFile() and passes the result to setCoverImage() on the main
 * queue. The file's path travels with the cover, because the tile may hold another query by then.
 * coverForFile() is static and touches no tile members, so the job needs the tile only for the
 * hand-over.
 */
#include "Lumarch/UserInterface/People/KyFaceGroupPhotoItem.h"

#include <cstring>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>

#include "Lumarch/Common/KyScreenHelper.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/Cache/KyImageCache.h"
#include "Lumarch/Components/FaceCluster/KyFaceGroupManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/People/KyGroupPhotoGeometry.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/imageio/ImageReader.h"

namespace {

constexpr int kCornerRadius = 16;

KyFaceGroupPhotoItem::SlideShow& slideShowHook() {
  // Built on first use and empty until setSlideShow() fills it; all tiles share this one function.
  static KyFaceGroupPhotoItem::SlideShow show;
  return show;
}

QImage toQImage(const CGImagePtr& image) {
  const auto* b = image.get();
  if (!b || b->isNull()) return {};
  // copy() detaches the result from the bitmap, which may be freed once `image` is gone.
  return QImage(b->pixels.data(), b->width, b->height, static_cast<qsizetype>(b->bytesPerRow()),
                QImage::Format_RGBA8888)
      .copy();
}

CGImagePtr toCGImage(const QImage& image) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  platform::Bitmap b;
  b.width = rgba.width();
  b.height = rgba.height();
  b.hasAlpha = true;
  b.pixels.resize(b.bytesPerRow() * static_cast<std::size_t>(b.height));
  for (int y = 0; y < b.height; ++y)
    std::memcpy(b.pixels.data() + b.bytesPerRow() * static_cast<std::size_t>(y), rgba.constScanLine(y), b.bytesPerRow());
  return CGImagePtr::make(std::move(b));
}

}  // namespace

void KyFaceGroupPhotoItem::setSlideShow(SlideShow show) { slideShowHook() = std::move(show); }
const KyFaceGroupPhotoItem::SlideShow& KyFaceGroupPhotoItem::slideShow() { return slideShowHook(); }

KyFaceGroupPhotoItem::KyFaceGroupPhotoItem() {
  setObjectName("KyFaceGroupPhotoItem");
  title_ = new QLabel(this);
  title_->setStyleSheet("color: white; font-size: 28px; font-weight: bold; background: transparent;");
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  play_ = new QPushButton("▶", this);
  play_->setFixedSize(48, 48);
  play_->setStyleSheet("QPushButton { color: white; font-size: 22px; border-radius: 24px;"
                       " background: rgba(255,255,255,60); }");
  QObject::connect(play_, &QPushButton::clicked, this, [this] { onPlayGroupPhotos(); });
}

void KyFaceGroupPhotoItem::resizeEvent(QResizeEvent* event) {
  platform::CollectionViewItem::resizeEvent(event);
  // On a 666 x 366 tile the title spans x 32 to 578 and the 48-pixel button starts at x 586; both
  // end 32 above the bottom edge. max() keeps the title's width from going negative on tiles
  // narrower than 120.
  title_->setGeometry(32, height() - 76, std::max(0, width() - 120), 44);
  play_->move(width() - 32 - play_->width(), height() - 32 - play_->height());
}

void KyFaceGroupPhotoItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  p.setClipPath(clip);
  p.fillRect(rect(), KyUtils::isDarkMode() ? QColor(48, 48, 48) : QColor(230, 230, 230));  // until the cover is cut
  if (!cover_.isNull()) {
    // Aspect fill of the tile (the cover already has the tile's proportions).
    const QSizeF scaled = QSizeF(cover_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    // The offsets are zero or negative and the clip cuts the overhang: an 800 x 440 cover on a 666
    // x 366 tile scales to about 666 x 366.3.
    p.drawImage(QRectF(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), cover_);
  }
  // Child widgets paint after their parent, so the title and the button are not dimmed.
  p.fillRect(rect(), QColor(0, 0, 0, 51));  // the dimming layer: black at alpha 0.2
}

void KyFaceGroupPhotoItem::updateFaceGroupItem(std::shared_ptr<KyFaceGroupItem> item) {
  itemModel_ = std::move(item);
  title_->setText(itemModel_ ? QString::fromStdString(itemModel_->title()) : QString());
  loadGroupPhotoImage();
}

// A cover job already under way is not cancelled; with `itemModel_` empty, setCoverImage() drops
// its result.
void KyFaceGroupPhotoItem::prepareForReuse() {
  itemModel_.reset();
  cover_ = QImage();
  title_->setText(QString());
  update();
}

QImage KyFaceGroupPhotoItem::coverForFile(const std::shared_ptr<KyFSImageItem>& file, double scale) {
  if (!file) return {};
  const std::string category = KyGroupPhotoGeometry::coverCategory(file->iNodeNumber());
  auto& cache = KyImageCache::sharedImageCache();
  if (auto cached = cache.imageFromCacheForFileItem(file, category)) return toQImage(cached);
  const double s = scale > 0 ? scale : 1;
  // A thumbnail large enough for the cut: the aspect ratio, all the arithmetic depends on, is the file's.
  auto decoded = platform::createThumbnailAtPath(file->fullPath(), static_cast<int>(2 * KyGroupPhotoGeometry::kCoverWidth * s));
  if (!decoded || decoded->isNull()) return {};  // nothing stored
  // Filling 800 x 440 from a 400 x 100 picture takes a height factor of 4.4, so it is drawn 1760
  // wide and 960 columns fall outside the bitmap.
  const auto cut = KyGroupPhotoGeometry::coverCut(decoded->width, decoded->height, s);
  if (cut.bitmapWidth <= 0 || cut.bitmapHeight <= 0) return {};
  // No copy here: `decoded` outlives this borrowed view.
  QImage source(decoded->pixels.data(), decoded->width, decoded->height, static_cast<qsizetype>(decoded->bytesPerRow()),
                QImage::Format_RGBA8888);
  QImage cover(cut.bitmapWidth, cut.bitmapHeight, QImage::Format_ARGB32_Premultiplied);
  cover.fill(Qt::transparent);
  {
    // The inner block ends the painter before `cover` is converted and returned.
    QPainter p(&cover);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(cut.originX, cut.originY, cut.pixelWidth, cut.pixelHeight), source);
  }
  // Later calls return at the cache lookup above, with an RGBA8888 image instead of this
  // premultiplied one, so callers should not rely on the pixel format.
  cache.storeImage(toCGImage(cover), file, category);
  return cover;
}

void KyFaceGroupPhotoItem::loadGroupPhotoImage() {
  if (!itemModel_) return;
  auto file = itemModel_->getCoverFileItem();
  if (!file) return;  // no cover file: the tile keeps an empty cover
  const double scale = KyScreenHelper::mainScreenScale();
  // The tile may be destroyed while the job runs; the guard is tested on the main queue, just
  // before use.
  QPointer<KyFaceGroupPhotoItem> self(this);
  platform::DispatchQueue::global().async([self, file, scale] {
    QImage cover = coverForFile(file, scale);
    const auto path = file->fullPath();
    platform::DispatchQueue::main().async([self, cover = std::move(cover), path] {
      if (self) self->setCoverImage(cover, path);
    });
  });
}

void KyFaceGroupPhotoItem::setCoverImage(const QImage& cover, const std::filesystem::path& file) {
  auto current = itemModel_ ? itemModel_->getCoverFileItem() : nullptr;
  if (!current || current->fullPath() != file) return;  // a reused tile shows only its current query's cover
  // A null cover is taken too and brings back the plain fill.
  cover_ = cover;
  update();
}

void KyFaceGroupPhotoItem::onClick() {
  if (delegate_ && indexPath_) delegate_->onMouseClicked(*indexPath_);
}

void KyFaceGroupPhotoItem::mouseReleaseEvent(QMouseEvent* event) {
  platform::CollectionViewItem::mouseReleaseEvent(event);
  // A press that is dragged off the tile and released outside does not count as a click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClick();
}

void KyFaceGroupPhotoItem::onPlayGroupPhotos() {
  if (!itemModel_) return;
  // The stored list also serves when no requery function is set. An empty answer is still passed
  // to the slide show.
  const auto images = isFromRelateGroup_ || !requery_ ? itemModel_->imageList() : requery_(*itemModel_);
  const auto& show = slideShow();
  if (!show) return;
  show(images);
  KyReportManager::reportManager().reportWithProtocol(9200, 810);
}
