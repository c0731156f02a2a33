#include "Lumarch/UserInterface/Littlething/KyLittlethingAlbumItem.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <cstring>

#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/UserInterface/Littlething/KyLittleThingAlbumLink.h"
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyQImage.h"
#include "platform/foundation/DispatchQueue.h"

namespace {

constexpr int kFaceSize = 44;
constexpr int kFaceGap = 10;
constexpr int kCaptionMargin = 24;
constexpr int kCheckBoxSize = 24;

// A round avatar of `size` points; a plain grey disc while the face's crop is not (or cannot be) made.
QPixmap roundAvatar(const QImage& face, int size, qreal scale) {
  QPixmap pm(QSize(size, size) * scale);
  pm.setDevicePixelRatio(scale);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addEllipse(QRectF(0, 0, size, size));
  p.setClipPath(clip);
  p.fillRect(QRectF(0, 0, size, size), QColor(200, 200, 200));
  if (!face.isNull()) {
    const QSizeF fill = QSizeF(face.size()).scaled(QSizeF(size, size), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF((size - fill.width()) / 2, (size - fill.height()) / 2, fill.width(), fill.height()), face);
  }
  return pm;
}

std::string coverPath(const KyPickedLittleThing& album) {
  const auto node = album.coverFileItem();
  return node ? node->fullPathText() : std::string();
}

}  // namespace

// The backdrop (black at 0.2) and the cover over it, both clipped to the curved corners.
class KyLittlethingAlbumItem::CoverView : public QWidget {
 public:
  explicit CoverView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void setImage(const QImage& image) {
    image_ = image;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.setClipPath(clip);
    p.fillRect(rect(), QColor(0, 0, 0, 51));
    if (image_.isNull()) return;
    // Aspect fill: the picture covers the view, centred, its overflow cut.
    const QSizeF fill = QSizeF(image_.size() / image_.devicePixelRatio()).scaled(QSizeF(size()),
                                                                               Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF((width() - fill.width()) / 2, (height() - fill.height()) / 2, fill.width(), fill.height()),
                image_);
  }

 private:
  QImage image_;
};

// The caption area: a shade that deepens towards the tile's bottom, so that white captions read on any cover.
class KyLittlethingAlbumItem::CaptionView : public QWidget {
 public:
  explicit CaptionView(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 115));
    QPainterPath clip;
    // Only the bottom corners are curved: the area ends where the cover ends.
    clip.addRoundedRect(QRectF(0, -kCornerRadius, width(), height() + kCornerRadius), kCornerRadius, kCornerRadius);
    p.setClipPath(clip);
    p.fillRect(rect(), shade);
  }
};

KyLittlethingAlbumItem::KyLittlethingAlbumItem(QWidget* parent) : platform::CollectionViewItem(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  coverView_ = new CoverView(this);

  albumInfoView_ = new CaptionView(this);
  albumInfoView_->setObjectName("albumInfoView");
  albumInfoView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  albumCreator_ = new QLabel(albumInfoView_);
  albumCreator_->setObjectName("albumCreator");
  QFont titleFont = KyFont::systemFont(26);
  titleFont.setBold(true);
  albumCreator_->setFont(titleFont);
  albumCreator_->setStyleSheet("color: white;");
  albumCreator_->setTextFormat(Qt::PlainText);
  albumTitle_ = new QLabel(albumInfoView_);
  albumTitle_->setObjectName("albumTitle");
  albumTitle_->setFont(KyFont::systemFont(15));
  albumTitle_->setStyleSheet("color: rgba(255, 255, 255, 220);");
  albumTitle_->setTextFormat(Qt::PlainText);
  for (int k = 0; k < kMaxFaces; ++k) {
    auto* face = new QLabel(albumInfoView_);
    face->setObjectName(QString("face%1").arg(k));
    face->setFixedSize(kFaceSize, kFaceSize);
    face->hide();
    faceImageViewArray_.push_back(face);
  }

  eventResponseView_ = new KyImageItemView(this);
  eventResponseView_->setDelegate(this);

  playButton_ = new WkHoverButton(this);
  playButton_->setObjectName("playButton");
  playButton_->setWkHoverButtonDisplayType(1);
  playButton_->setTitleColor(Qt::white);
  playButton_->setTitleHoverColor(QColor("#0096ff"));
  playButton_->setLeftMargin(0);
  playButton_->setMargin(5);
  playButton_->setTitleFont(KyFont::systemFont(16));
  playButton_->setNoneStateImage(KyImages::imageNamed("play_slide"), "播放影片");
  playButton_->setHoverStateMouseOverImage(KyImages::imageNamed("play_slide_hover"), Qt::transparent);
  playButton_->setFixedSize(110, 30);
  playButton_->update();
  QObject::connect(playButton_, &QAbstractButton::clicked, this, [this] { onShowSlideViewButtonClicked(); });

  selectImageView_ = new QLabel(this);
  selectImageView_->setObjectName("selectImageView");
  selectImageView_->setFixedSize(kCheckBoxSize, kCheckBoxSize);
  selectImageView_->setScaledContents(true);
  selectImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  setIsUpdateSelected(false);
  setHiddenSelectedButton(true);

  rightClickedMenu_ = new QMenu(this);
  rightClickedMenu_->addAction(QString::fromUtf8("从精选集移除"), this, [this] { onMenuDeleteButtonClicked(); });
  layoutViews();
}

KyLittlethingAlbumItem::~KyLittlethingAlbumItem() = default;

void KyLittlethingAlbumItem::setLittleThing(std::shared_ptr<KyPickedLittleThing> album) {
  littleThing_ = std::move(album);
  albumCreator_->setText(littleThing_ ? QString::fromStdString(littleThing_->title()) : QString());
  albumTitle_->setText(littleThing_ ? QString::fromStdString(littleThing_->subTitle()) : QString());
  cover_ = QImage();
  coverView_->setImage(cover_);
  updateFaceInfo();
  updateContraint();
  loadCover();
}

void KyLittlethingAlbumItem::loadCover() {
  if (!littleThing_ || littleThing_->imageModels().empty()) return;
  const std::string path = coverPath(*littleThing_);
  if (path.empty()) return;
  const qreal scale = KyImages::screenScale();
  if (QImage cached = KyLittleThingCachedListCover(*littleThing_, scale); !cached.isNull())
    setClipsImage(cached, path, littleThing_.get());
  // Built (or read) off the main thread; applied only to this tile while it still shows this album.
  QPointer<KyLittlethingAlbumItem> self(this);
  std::shared_ptr<KyPickedLittleThing> album = littleThing_;
  const std::vector<Face> faces = facesOfAlbum(*album);
  const bool needCover = cover_.isNull();
  platform::DispatchQueue::global().async([self, album, path, faces, scale, needCover] {
    const QImage cover = needCover ? KyLittleThingListCover(*album, scale) : QImage();
    std::vector<QImage> avatars;
    for (const auto& f : faces)
      avatars.push_back(f.imageModel ? pictureOf(KyImageItemModelFace::avatarImageWithLabel(*f.imageModel, f.faceLabel))
                                     : QImage());
    platform::DispatchQueue::main().async([self, album, cover, avatars, path, scale] {
      if (!self || self->littleThing_ != album) return;
      if (!cover.isNull()) self->setClipsImage(cover, path, album.get());
      for (std::size_t k = 0; k < avatars.size() && k < self->faceImageViewArray_.size(); ++k)
        self->faceImageViewArray_[k]->setPixmap(roundAvatar(avatars[k], kFaceSize, scale));
    });
  });
}

void KyLittlethingAlbumItem::setClipsImage(const QImage& image, const std::string& filePath,
                                           const KyPickedLittleThing* album) {
  // A tile now showing another album (or another cover of this one) keeps what it shows.
  if (!littleThing_ || littleThing_.get() != album || coverPath(*littleThing_) != filePath) return;
  cover_ = image;
  coverView_->setImage(cover_);
}

QImage KyLittlethingAlbumItem::pictureOf(const CGImagePtr& image) {
  // Copied: the picture may leave its cache while a view still shows it.
  return KyQImageFromCGImage(image).copy();
}

QImage KyLittlethingAlbumItem::renderListCover(const QImage& picture, qreal scale) {
  if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) return {};
  const double w = picture.width(), h = picture.height();
  double dw = 0, dh = 0;
  if (h / kCoverHeight > w / kCoverWidth) {
    dw = kCoverWidth;
    dh = kCoverWidth * h / w;
  } else {
    dw = kCoverHeight * w / h;
    dh = kCoverHeight;
  }
  QImage out(QSize(kCoverWidth, kCoverHeight) * scale, QImage::Format_RGBA8888_Premultiplied);
  out.fill(Qt::transparent);
  {
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF((kCoverWidth - dw) / 2 * scale, (kCoverHeight - dh) / 2 * scale, dw * scale, dh * scale),
                picture);
  }
  out.setDevicePixelRatio(scale);
  return out;
}

std::vector<KyLittlethingAlbumItem::Face> KyLittlethingAlbumItem::facesOfAlbum(const KyPickedLittleThing& album) {
  std::vector<Face> faces = KyLittleThingAlbumFaces(album);
  if (faces.size() > static_cast<std::size_t>(kMaxFaces)) faces.resize(kMaxFaces);
  return faces;
}

void KyLittlethingAlbumItem::updateFaceInfo() {
  const std::vector<Face> faces = littleThing_ ? facesOfAlbum(*littleThing_) : std::vector<Face>{};
  const qreal scale = KyImages::screenScale();
  for (std::size_t k = 0; k < faceImageViewArray_.size(); ++k) {
    QLabel* view = faceImageViewArray_[k];
    if (k < faces.size()) {
      view->setPixmap(roundAvatar(QImage(), kFaceSize, scale));
      view->show();
    } else {
      view->clear();
      view->hide();
    }
  }
}

bool KyLittlethingAlbumItem::isNeedShowFaceInfo() const {
  for (const QLabel* v : faceImageViewArray_)
    if (!v->isHidden()) return true;
  return false;
}

int KyLittlethingAlbumItem::contentHeight() const {
  return isNeedShowFaceInfo() ? kCaptionHeightWithFaces : kCaptionHeight;
}

void KyLittlethingAlbumItem::updateContraint() { layoutViews(); }

void KyLittlethingAlbumItem::setIsUpdateSelected(bool on) {
  isUpdateSelected_ = on;
  selectImageView_->setPixmap(QPixmap::fromImage(KyImages::imageNamed(on ? "backup_cb_on" : "backup_cb_off",
                                                                      QSize(kCheckBoxSize, kCheckBoxSize), false)));
}

void KyLittlethingAlbumItem::setHiddenSelectedButton(bool hidden) {
  hiddenSelectedButton_ = hidden;
  selectImageView_->setVisible(!hidden);
}

void KyLittlethingAlbumItem::setPlayButtonHidden(bool hidden) {
  playHidden_ = hidden;
  playButton_->setVisible(!hidden);
}

void KyLittlethingAlbumItem::setSelected(bool selected) {
  platform::CollectionViewItem::setSelected(selected);
  if (delegate_ && delegate_->isEnableForRightMenu()) showBolder(selected);
}

void KyLittlethingAlbumItem::showBolder(bool on) {
  border_ = on;
  update();
}

void KyLittlethingAlbumItem::onClearOtherSelectedState() {
  if (!collectionView_) return;
  collectionView_->setSelectionIndexPaths({indexPath()});
}

void KyLittlethingAlbumItem::prepareForReuse() {
  setLittleThing(nullptr);
  albumCreator_->show();
  showBolder(false);
}

void KyLittlethingAlbumItem::onClick(KyImageItemView& sender) {
  if (&sender != eventResponseView_ || !delegate_) return;
  delegate_->collectionViewItemDidClicked(*this, indexPath());
}

void KyLittlethingAlbumItem::onShowRightMenu() {
  if (!delegate_ || !delegate_->isEnableForRightMenu()) return;
  if (collectionView_ && !collectionView_->selectionIndexPaths().count(indexPath())) onClearOtherSelectedState();
  showBolder(true);
}

void KyLittlethingAlbumItem::onMenuDeleteButtonClicked() {
  if (delegate_) delegate_->didSelectedDeleteItemInRightMouseMenu();
}

void KyLittlethingAlbumItem::onShowSlideViewButtonClicked() {
  if (delegate_) delegate_->onSlideShowButtonClicked(*this);
}

void KyLittlethingAlbumItem::paintEvent(QPaintEvent*) {
  if (!border_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(KyColor::colorWithRed(0, 90, 217, 1));
  pen.setWidth(kBorderWidth);
  p.setPen(pen);
  const qreal half = kBorderWidth / 2.0;
  p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kCornerRadius, kCornerRadius);
}

void KyLittlethingAlbumItem::resizeEvent(QResizeEvent* event) {
  platform::CollectionViewItem::resizeEvent(event);
  layoutViews();
}

void KyLittlethingAlbumItem::layoutViews() {
  const QRect inner = rect().adjusted(kBorderWidth, kBorderWidth, -kBorderWidth, -kBorderWidth);
  coverView_->setGeometry(inner);
  const int captionH = contentHeight();
  albumInfoView_->setGeometry(inner.left(), inner.bottom() + 1 - captionH, inner.width(), captionH);
  const int textW = std::max(0, inner.width() - 2 * kCaptionMargin - playButton_->width() - 10);
  int y = captionH - kCaptionMargin;
  albumTitle_->setGeometry(kCaptionMargin, y - 20, textW, 20);
  albumCreator_->setGeometry(kCaptionMargin, y - 20 - 8 - 36, textW, 36);
  int x = kCaptionMargin;
  for (QLabel* face : faceImageViewArray_) {
    face->move(x, 12);
    x += kFaceSize + kFaceGap;
  }
  eventResponseView_->setGeometry(rect());
  playButton_->move(inner.right() + 1 - kCaptionMargin - playButton_->width(),
                    inner.bottom() + 1 - kCaptionMargin - playButton_->height());
  selectImageView_->move(inner.right() + 1 - 16 - kCheckBoxSize, inner.top() + 16);
  playButton_->raise();
  selectImageView_->raise();
}
