#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"

#include <algorithm>
#include <atomic>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "Lumarch/Common/KyScreenHelper.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/Cache/KyAsyncImageViewImageProcessOperation.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

namespace {

const QColor kWaitingBackground(0, 0, 0, 26);    // black, alpha 0.1
const QColor kPreparingBackground(0, 0, 0, 13);  // black, alpha 0.05
const QColor kNeutralBorder(0, 0, 0, 26);
const QColor kVideoCoverBorder(0, 144, 255);
const QColor kAvatarDark(0x44, 0x44, 0x44);
const QColor kAvatarLight(0xF5, 0xF5, 0xF5);

QImage composeScaled(const QImage& contents, QSize target, double borderWidthPx, QColor borderColor);

std::atomic<int> gComposesInFlight{0};  // see composesInFlight()

// Wraps the picture without copying it: the holder's pixels never change, and the image keeps the holder alive.
// (A copy per arriving thumbnail is 1.4 MB of fresh pages for the main thread to fault in while the grid scrolls.)
QImage toQImage(const CGImagePtr& image) {
  if (!image || image.get()->isNull()) return {};
  const auto* b = image.get();
  auto* keep = new std::shared_ptr<const platform::Bitmap>(image.shared());
  return QImage(
      b->pixels.data(), b->width, b->height, static_cast<qsizetype>(b->bytesPerRow()), QImage::Format_RGBA8888,
      [](void* info) { delete static_cast<std::shared_ptr<const platform::Bitmap>*>(info); }, keep);
}

}  // namespace

// Forwards finished loads to the view while it exists; the view owns it, the operations hold it weakly.
class KyAsyncImageView::Receiver : public KyAsyncImageReceiver {
 public:
  explicit Receiver(KyAsyncImageView* view) : view_(view) {}
  KyAsyncImageView* view() const { return view_; }
  void asyncImageDidLoad(KyAsyncImageViewImageProcessOperation& operation, const KyAsyncImageResult& result) override {
    view_->didLoad(operation, result);
  }

 private:
  KyAsyncImageView* const view_;  // the owner; this object dies with it
};

KyAsyncImageView::KyAsyncImageView(QWidget* parent)
    : QWidget(parent), receiver_(std::make_shared<Receiver>(this)), background_(kWaitingBackground) {
  KyThemeManager::sharedInstance().addDelegate(static_cast<const void*>(this), [this](bool dark) { themeChanged(dark); });
}

KyAsyncImageView::~KyAsyncImageView() {
  KyThemeManager::sharedInstance().removeDelegate(this);
  cancelOperation();
}

void KyAsyncImageView::cancelOperation() {
  if (!operation_) return;
  operation_->cancel();
  operation_->forgetReceiver();
  operation_.reset();
}

void KyAsyncImageView::startLoad(const std::shared_ptr<KyImageItemModel>& model) {
  ++generation_;
  KyAsyncImageViewImageProcessOperation::Drawing drawing;
  drawing.contentMode = contentMode_;
  drawing.cornerRadius = cornerRadius_;
  drawing.screenScale = KyScreenHelper::mainScreenScale();
  operation_ = std::make_shared<KyAsyncImageViewImageProcessOperation>(model, receiver_, generation_, drawing);
  KyAsyncImageViewImageProcessOperation::sharedQueue().addOperation(operation_);
}

void KyAsyncImageView::setImageWithImageModel(const std::shared_ptr<KyImageItemModel>& model) {
  if (model != imageModel_) {
    imageModel_ = model;
    contents_ = QImage();
    showsBroken_ = false;
    placeholderName_.clear();
  }
  background_ = kWaitingBackground;
  cancelOperation();
  if (model) {
    if (model->nodeType() == KyImageItemModel::kNodeTypePlaceholder) {
      isNeedBolder_ = false;
      setIsNeedVideoInfo(false);
    }
    startLoad(model);
    borderWidth_ = 2;
  }
  update();
}

void KyAsyncImageView::setVideoCoverWithImageModel(const std::shared_ptr<KyImageItemModel>& model) {
  imageModel_ = model;
  cancelOperation();
  contents_ = QImage();
  showsBroken_ = false;
  placeholderName_.clear();
  if (model) {
    startLoad(model);
    background_ = kWaitingBackground;
    borderColor_ = kVideoCoverBorder;
    borderWidth_ = 2;
  }
  update();
}

void KyAsyncImageView::didLoad(KyAsyncImageViewImageProcessOperation& operation, const KyAsyncImageResult& result) {
  // An answer to an earlier request, or one cancelled while it was on its way: only the neutral border.
  if (operation.generation() != generation_ || operation_.get() != &operation || operation.isCancelled()) {
    layerBorderWidth_ = 1;
    layerBorderColor_ = kNeutralBorder;
    update();
    return;
  }
  if (result.dropBorderAndVideoInfo) {
    isNeedBolder_ = false;
    setIsNeedVideoInfo(false);
  }
  if (result.placeholder) {
    placeholderName_ = *result.placeholder;
    contents_ = QImage();
    showsBroken_ = false;
  } else if (result.undecodable) {
    contents_ = brokenImagePicture();
    placeholderName_.clear();
    showsBroken_ = true;
  } else {
    setContents(result.picture);
    composeInBackground();
  }
  background_ = result.preparingBackground ? std::optional<QColor>(kPreparingBackground) : std::nullopt;
  operation_.reset();
  update();
}

void KyAsyncImageView::setContents(const CGImagePtr& image) {
  contents_ = toQImage(image);
  placeholderName_.clear();
  showsBroken_ = false;
}

const QImage& KyAsyncImageView::brokenImagePicture() {
  static const QImage picture = [] {
    constexpr int kSide = KyAsyncImageViewImageProcessOperation::kThumbnailPixels;
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(236, 236, 236));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor mark(160, 160, 160);
    // A photo mark (frame, hills, sun) of about a third of the square, centred.
    const QRectF frame(kSide * 0.3, kSide * 0.33, kSide * 0.4, kSide * 0.34);
    auto drawHalf = [&](const QPainterPath& clip, QPointF shift) {
      p.save();
      p.setClipPath(clip);
      p.translate(shift);
      p.setPen(QPen(mark, kSide * 0.02, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(frame, kSide * 0.02, kSide * 0.02);
      QPainterPath hills;
      hills.moveTo(frame.left(), frame.bottom());
      hills.lineTo(frame.left() + frame.width() * 0.35, frame.top() + frame.height() * 0.45);
      hills.lineTo(frame.left() + frame.width() * 0.55, frame.top() + frame.height() * 0.7);
      hills.lineTo(frame.left() + frame.width() * 0.72, frame.top() + frame.height() * 0.55);
      hills.lineTo(frame.right(), frame.bottom());
      hills.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(mark);
      p.drawPath(hills);
      p.drawEllipse(QPointF(frame.left() + frame.width() * 0.75, frame.top() + frame.height() * 0.28),
                    kSide * 0.03, kSide * 0.03);
      p.restore();
    };
    // Torn along a zigzag: the right part drops a little, leaving a light gap.
    QPolygonF tear;
    const double x0 = kSide * 0.5;
    for (int i = 0; i <= 8; ++i) {
      const double y = kSide * 0.28 + i * kSide * 0.055;
      tear << QPointF(x0 + ((i % 2) ? kSide * 0.025 : -kSide * 0.025), y);
    }
    QPainterPath left;
    left.moveTo(0, 0);
    left.lineTo(x0, 0);
    for (const QPointF& pt : tear) left.lineTo(pt);
    left.lineTo(x0, kSide);
    left.lineTo(0, kSide);
    left.closeSubpath();
    QPainterPath whole;
    whole.addRect(0, 0, kSide, kSide);
    const QPainterPath right = whole.subtracted(left);
    drawHalf(left, QPointF(-kSide * 0.012, 0));
    drawHalf(right, QPointF(kSide * 0.012, kSide * 0.03));
    return image;
  }();
  return picture;
}

KyAsyncImageView::ScaledKey KyAsyncImageView::currentScaledKey() const {
  const bool border = layerBorderWidth_ > 0 && layerBorderColor_.alpha() > 0;
  return {contents_.cacheKey(), size() * devicePixelRatioF(), border ? layerBorderWidth_ : 0,
          border ? layerBorderColor_.rgba() : 0u};
}

void KyAsyncImageView::composeInBackground() {
  pendingKey_.reset();
  if (contents_.isNull()) return;
  const ScaledKey key = currentScaledKey();
  if (key.size.isEmpty() || (!scaled_.isNull() && key == scaledKey_)) return;
  pendingKey_ = key;
  const double dpr = devicePixelRatioF();
  std::weak_ptr<Receiver> weak = receiver_;
  ++gComposesInFlight;
  platform::DispatchQueue::global(platform::QualityOfService::UserInitiated)
      .async([weak, source = contents_, key, dpr] {
        if (weak.expired()) {
          --gComposesInFlight;
          return;
        }
        QImage composed = composeScaled(source, key.size, key.borderWidth * dpr, QColor::fromRgba(key.borderColor));
        platform::DispatchQueue::main().async([weak, key, dpr, composed = std::move(composed)]() mutable {
          --gComposesInFlight;
          const auto receiver = weak.lock();
          if (!receiver) return;
          receiver->view()->didCompose(key, dpr, std::move(composed));
        });
      });
}

int KyAsyncImageView::composesInFlight() { return gComposesInFlight.load(); }

void KyAsyncImageView::didCompose(const ScaledKey& key, double dpr, QImage composed) {
  if (!pendingKey_ || !(*pendingKey_ == key)) return;  // another picture, size or border since
  pendingKey_.reset();
  if (!(currentScaledKey() == key)) {
    update();
    return;
  }
  scaled_ = QPixmap::fromImage(std::move(composed));
  scaled_.setDevicePixelRatio(dpr);
  scaledKey_ = key;
  update();
}

void KyAsyncImageView::setDeviceVideoThumbnailImage(const CGImagePtr& image) {
  setContents(image);
  update();
}

void KyAsyncImageView::setAvatarImage(const CGImagePtr& image) {
  isAvatarView_ = true;
  setContents(image);
  background_ = image ? QColor(Qt::white) : kWaitingBackground;
  update();
}

void KyAsyncImageView::clearAvatarImge() {
  isAvatarView_ = true;
  contents_ = QImage();
  showsBroken_ = false;
  background_ = KyUtils::isDarkMode() ? kAvatarDark : kAvatarLight;
  update();
}

void KyAsyncImageView::themeChanged(bool dark) {
  if (!isAvatarView_) return;
  background_ = dark ? kAvatarDark : kAvatarLight;
  update();
}

void KyAsyncImageView::updateVideoDefaultImage() {
  placeholderName_ = KyAsyncImageViewImageProcessOperation::videoPlaceholderName(
      platform::UserDefaults::standardUserDefaults().integerForKey("KyRowItemCountKind"));
  contents_ = QImage();
  showsBroken_ = false;
  setIsNeedVideoInfo(false);
  update();
}

void KyAsyncImageView::setSelected(bool selected) {
  if (selected) {
    decodeContents();
    layerBorderWidth_ = borderWidth();
    layerBorderColor_ = borderColor().value_or(QColor(Qt::transparent));
  } else if (isNeedBolder_) {
    layerBorderWidth_ = 1;
    layerBorderColor_ = kNeutralBorder;
  } else {
    layerBorderWidth_ = 0;
    layerBorderColor_ = Qt::transparent;
  }
  selected_ = selected;
  update();
}

void KyAsyncImageView::setIsNeedVideoInfo(bool v) {
  if (v == isNeedVideoInfo_) return;
  isNeedVideoInfo_ = v;
  if (needVideoInfoObserver_) needVideoInfoObserver_(v);
}

void KyAsyncImageView::setNeedVideoInfoObserver(std::function<void(bool)> observer) {
  needVideoInfoObserver_ = std::move(observer);
  if (needVideoInfoObserver_) needVideoInfoObserver_(isNeedVideoInfo_);
}

void KyAsyncImageView::reuseForBolder() {
  isNeedBolder_ = true;
  layerBorderWidth_ = 1;
  layerBorderColor_ = kNeutralBorder;
  update();
}

namespace {

// The border as four strips inside the edges of `r`.
void fillBorder(QPainter& painter, const QRectF& r, double width, const QColor& color) {
  const double w = std::min({width, r.width() / 2, r.height() / 2});
  painter.fillRect(QRectF(r.left(), r.top(), r.width(), w), color);
  painter.fillRect(QRectF(r.left(), r.bottom() - w, r.width(), w), color);
  painter.fillRect(QRectF(r.left(), r.top() + w, w, r.height() - 2 * w), color);
  painter.fillRect(QRectF(r.right() - w, r.top() + w, w, r.height() - 2 * w), color);
}

// The picture scaled to `target` pixels with the border blended in. Plain image work: safe on any thread.
QImage composeScaled(const QImage& contents, QSize target, double borderWidthPx, QColor borderColor) {
  QImage composed = contents.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (borderWidthPx > 0 && borderColor.alpha() > 0) {
    QPainter p(&composed);
    fillBorder(p, QRectF(QPointF(0, 0), QSizeF(target)), borderWidthPx, borderColor);
  }
  return composed;
}

}  // namespace

void KyAsyncImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (background_) painter.fillRect(rect(), *background_);
  const bool border = layerBorderWidth_ > 0 && layerBorderColor_.alpha() > 0;
  if (contents_.isNull()) {
    if (border) fillBorder(painter, QRectF(rect()), layerBorderWidth_, layerBorderColor_);
    return;
  }
  // The square fills the view; the cell decides the view's size. The picture is scaled and its border blended in
  // once per picture, size and border: a scrolling grid repaints every visible cell on each step, and scaling
  // 600 × 600 pixels or blending a translucent border at paint time costs most of a frame. A picture that just
  // arrived is composed on a worker (composeInBackground()); until then the cell shows its background.
  const ScaledKey key = currentScaledKey();
  if (scaled_.isNull() || !(key == scaledKey_)) {
    if (pendingKey_ && *pendingKey_ == key) {
      if (border) fillBorder(painter, QRectF(rect()), layerBorderWidth_, layerBorderColor_);
      return;
    }
    scaled_ = QPixmap::fromImage(composeScaled(contents_, key.size, key.borderWidth * devicePixelRatioF(),
                                               QColor::fromRgba(key.borderColor)));
    scaled_.setDevicePixelRatio(devicePixelRatioF());
    scaledKey_ = key;
  }
  painter.drawPixmap(rect(), scaled_);
}
