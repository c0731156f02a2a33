#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"

#include <algorithm>

#include <QPainter>
#include <QPixmap>

#include "Lumarch/Common/KyScreenHelper.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/Cache/KyAsyncImageViewImageProcessOperation.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/OperationQueue.h"

namespace {

const QColor kWaitingBackground(0, 0, 0, 26);    // black, alpha 0.1
const QColor kPreparingBackground(0, 0, 0, 13);  // black, alpha 0.05
const QColor kNeutralBorder(0, 0, 0, 26);
const QColor kVideoCoverBorder(0, 144, 255);
const QColor kAvatarDark(0x44, 0x44, 0x44);
const QColor kAvatarLight(0xF5, 0xF5, 0xF5);

QImage toQImage(const CGImagePtr& image) {
  if (!image || image.get()->isNull()) return {};
  const auto* b = image.get();
  // Deep copy: the picture's pixels belong to the holder.
  return QImage(b->pixels.data(), b->width, b->height, static_cast<qsizetype>(b->bytesPerRow()),
                QImage::Format_RGBA8888)
      .copy();
}

}  // namespace

// Forwards finished loads to the view while it exists; the view owns it, the operations hold it weakly.
class KyAsyncImageView::Receiver : public KyAsyncImageReceiver {
 public:
  explicit Receiver(KyAsyncImageView* view) : view_(view) {}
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
  } else {
    setContents(result.picture);
  }
  background_ = result.preparingBackground ? std::optional<QColor>(kPreparingBackground) : std::nullopt;
  operation_.reset();
  update();
}

void KyAsyncImageView::setContents(const CGImagePtr& image) {
  contents_ = toQImage(image);
  placeholderName_.clear();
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
  // 600 × 600 pixels or blending a translucent border at paint time costs most of a frame.
  const QSize target = size() * devicePixelRatioF();
  const ScaledKey key{contents_.cacheKey(), target, border ? layerBorderWidth_ : 0,
                      border ? layerBorderColor_.rgba() : 0u};
  if (scaled_.isNull() || !(key == scaledKey_)) {
    QImage composed = contents_.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (border) {
      QPainter p(&composed);
      fillBorder(p, QRectF(QPointF(0, 0), QSizeF(target)), layerBorderWidth_ * devicePixelRatioF(), layerBorderColor_);
    }
    scaled_ = QPixmap::fromImage(std::move(composed));
    scaled_.setDevicePixelRatio(devicePixelRatioF());
    scaledKey_ = key;
  }
  painter.drawPixmap(rect(), scaled_);
}
