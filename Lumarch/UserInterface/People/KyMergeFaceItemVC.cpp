#include "Lumarch/UserInterface/People/KyMergeFaceItemVC.h"

#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/FaceCluster/KyFaceClusterAvatarOperations.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/foundation/OperationQueue.h"

namespace {

constexpr double kSelectedBorderWidth = 2.0;
constexpr double kBoxCornerRadius = 2.0;

QColor selectedBorderColor() { return KyColor::colorWithRed(0, 144, 255, 1.0); }

// Our image of that name, else a drawn stand-in of `side` points.
QImage namedOrDrawn(const char* name, int side, const std::function<void(QPainter&, QRectF)>& draw) {
  // Drawn at twice the resolution: the tiles scale these pictures up to their avatar's size.
  QImage image = KyImages::imageNamed(name, QSize(side, side), 2, KyUtils::isDarkMode());
  if (!image.isNull()) return image;
  image = QImage(side * 2, side * 2, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p, QRectF(0, 0, side * 2, side * 2));
  return image;
}

QImage markImage(bool selected) {
  return namedOrDrawn(selected ? "face_item_selected" : "face_item_select", KyMergeFaceItemVC::kMarkSide,
                      [selected](QPainter& p, QRectF r) {
                        const QRectF circle = r.adjusted(3, 3, -3, -3);
                        if (selected) {
                          p.setPen(QPen(Qt::white, 3));
                          p.setBrush(selectedBorderColor());
                          p.drawEllipse(circle);
                          QPainterPath tick;
                          tick.moveTo(circle.left() + circle.width() * 0.27, circle.center().y());
                          tick.lineTo(circle.left() + circle.width() * 0.44, circle.top() + circle.height() * 0.68);
                          tick.lineTo(circle.left() + circle.width() * 0.74, circle.top() + circle.height() * 0.33);
                          p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                          p.setBrush(Qt::NoBrush);
                          p.drawPath(tick);
                        } else {
                          p.setPen(QPen(Qt::white, 3));
                          p.setBrush(QColor(0, 0, 0, 60));
                          p.drawEllipse(circle);
                        }
                      });
}

// The picture of a person without avatar image: a head and shoulders with a plus.
QImage drawnNewPhotosImage() {
  return namedOrDrawn("newphotos", 40, [](QPainter& p, QRectF r) {
    p.fillRect(r, QColor(0xE8, 0xEE, 0xF8));
    const double s = r.width();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xA5, 0xC9, 0xFF));
    p.drawEllipse(QPointF(s * 0.5, s * 0.38), s * 0.16, s * 0.16);
    p.drawChord(QRectF(s * 0.22, s * 0.58, s * 0.56, s * 0.5), 0, 180 * 16);
    p.setPen(QPen(QColor(0x00, 0x5C, 0xFF), s * 0.05, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.80, s * 0.66), QPointF(s * 0.80, s * 0.86));
    p.drawLine(QPointF(s * 0.70, s * 0.76), QPointF(s * 0.90, s * 0.76));
  });
}

}  // namespace

// --- the avatar view ---

KyMergeFaceAvatarView::KyMergeFaceAvatarView(QWidget* parent) : KyAsyncImageView(parent) {
  setCornerRadius(KyMergeFaceItemVC::kAvatarCornerRadius);
}

void KyMergeFaceAvatarView::setPlainImage(const QImage& image) {
  plain_ = image;
  update();
}

void KyMergeFaceAvatarView::setBorder(double width, const QColor& color) {
  if (borderWidth_ == width && borderColor_ == color) return;
  borderWidth_ = width;
  borderColor_ = color;
  update();
}

void KyMergeFaceAvatarView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF r = QRectF(rect());
  const double radius = std::min(cornerRadius(), std::min(r.width(), r.height()) / 2);
  QPainterPath clip;
  clip.addRoundedRect(r, radius, radius);
  p.setClipPath(clip);
  const QImage& picture = contents().isNull() ? plain_ : contents();
  if (!contents().isNull() || plain_.isNull()) {
    if (auto bg = backgroundColor()) p.fillRect(r, *bg);
  }
  if (!picture.isNull()) {
    // Scaled once per picture and size: a grid of tiles repaints them all while it scrolls.
    const QSize target = size() * devicePixelRatioF();
    if (scaled_.isNull() || scaledKey_ != picture.cacheKey() || scaled_.size() != target) {
      scaled_ = QPixmap::fromImage(picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
      scaled_.setDevicePixelRatio(devicePixelRatioF());
      scaledKey_ = picture.cacheKey();
    }
    p.drawPixmap(rect(), scaled_);
  }
  p.setClipping(false);
  if (borderWidth_ > 0 && borderColor_.alpha() > 0) {
    const double half = borderWidth_ / 2;
    p.setPen(QPen(borderColor_, borderWidth_));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(half, half, -half, -half), std::max(0.0, radius - half), std::max(0.0, radius - half));
  }
}

// --- the tile ---

platform::OperationQueue& KyMergeFaceItemVC::mergeItemProcessQueue() {
  // Lives for the whole process: an operation may still run when the last tile goes.
  static auto* queue = [] {
    auto* q = new platform::OperationQueue("mergeItemProcessQueue");
    q->setQualityOfService(platform::QualityOfService::UserInteractive);
    q->setMaxConcurrentOperationCount(std::max(1, QThread::idealThreadCount()));
    return q;
  }();
  return *queue;
}

QImage KyMergeFaceItemVC::newPhotosImage() { return drawnNewPhotosImage(); }

KyMergeFaceItemVC::KyMergeFaceItemVC() {
  setObjectName(kIdentifier);
  setMouseTracking(true);
  avatarImageView_ = new KyMergeFaceAvatarView(this);
  avatarImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  addMemberBox_ = new QFrame(this);
  addMemberBox_->setObjectName("addMemberBox");
  addMemberBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* plus = new QLabel("+", addMemberBox_);
  plus->setAlignment(Qt::AlignCenter);
  plus->setStyleSheet("color: #909090; font-size: 28px; background: transparent; border: none;");
  (new QVBoxLayout(addMemberBox_))->addWidget(plus);
  memberMoreBox_ = new QFrame(this);
  memberMoreBox_->setObjectName("memberMoreBox");
  memberMoreBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
  memberMoreBox_->setStyleSheet(
      QString("#memberMoreBox { background: #F2F2F2; border-radius: %1px; }").arg(kBoxCornerRadius));
  memberMoreLabel_ = new QLabel(memberMoreBox_);
  memberMoreLabel_->setAlignment(Qt::AlignCenter);
  memberMoreLabel_->setStyleSheet("color: #606060; font-size: 13px; background: transparent;");
  (new QVBoxLayout(memberMoreBox_))->addWidget(memberMoreLabel_);
  nameLabel_ = new QLabel(this);
  nameLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  nameLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  nameLabel_->setStyleSheet("font-size: 12px; background: transparent;");
  selectedStateImage_ = new QLabel(this);
  selectedStateImage_->setFixedSize(kMarkSide, kMarkSide);
  selectedStateImage_->setScaledContents(true);
  selectedStateImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
  updateSelectedInfo(false);
  nameLabel_->hide();
  updateItemLayout();
}

KyMergeFaceItemVC::~KyMergeFaceItemVC() { cancelOperation(); }

void KyMergeFaceItemVC::cancelOperation() {
  if (operation_) operation_->cancel();
  operation_.reset();
}

void KyMergeFaceItemVC::setFigureItemModel(std::shared_ptr<KyFigureItemModel> model) {
  cancelOperation();
  model_ = std::move(model);
  avatarImageView_->setPlainImage(QImage());
  auto avatar = model_ ? model_->avatarModel() : nullptr;
  if (!avatar) {
    avatarImageView_->setAvatarImage(CGImagePtr());
    avatarImageView_->setPlainImage(newPhotosImage());
  } else if (auto cached = KyImageItemModelFace::existsAvatarImage(*avatar)) {
    avatarImageView_->setAvatarImage(cached);
  } else {
    avatarImageView_->clearAvatarImge();
    operation_ = std::make_shared<KyFigureAvatarOperation>(avatar, avatarImageView_, nullptr);
    mergeItemProcessQueue().addOperation(operation_);
  }
  updateItemLayout();
  const auto name = model_ ? model_->dispalyName() : std::nullopt;
  nameLabel_->setText(name ? QString::fromStdString(*name) : QString());
  nameLabel_->setVisible(itemType_ == kPersonTile && name && !name->empty());
  updateToolTip();
}

void KyMergeFaceItemVC::updateToolTip() {
  // Only a chooser's person tile can stand for a person not yet found (the new-person entry).
  const bool newPerson = itemType_ == kPersonTile && model_ && !model_->figureAvatarLabel();
  setToolTip(newPerson ? QString("新人物") : QString());
}

void KyMergeFaceItemVC::resetItemType(unsigned type) {
  const bool relayout = (type == kPersonTile) != (itemType_ == kPersonTile);
  itemType_ = type;
  if (relayout) layoutSubviews();
  updateItemLayout();
}

void KyMergeFaceItemVC::resetMoreLabel(const std::string& text) {
  if (!text.empty()) memberMoreLabel_->setText(QString::fromStdString(text));
}

void KyMergeFaceItemVC::updateItemLayout() {
  applyCornerRadius();
  memberMoreBox_->setVisible(itemType_ == kMoreBox);
  addMemberBox_->setVisible(itemType_ == kAddMemberBox);
  avatarImageView_->setVisible(itemType_ == kPersonTile || itemType_ == kAvatarTile);
  const bool person = itemType_ == kPersonTile;
  nameLabel_->setVisible(person && !nameLabel_->text().isEmpty());
  selectedStateImage_->setVisible(person);
  updateToolTip();
  avatarImageView_->update();
  update();
}

void KyMergeFaceItemVC::updateCellCornerUI() {
  round_ = true;
  applyCornerRadius();
}

void KyMergeFaceItemVC::applyCornerRadius() {
  const bool box = itemType_ == kAddMemberBox || itemType_ == kMoreBox;
  const double side = avatarImageView_->width();
  avatarImageView_->setCornerRadius(box ? kBoxCornerRadius : round_ ? side / 2 : kAvatarCornerRadius);
  addMemberBox_->setStyleSheet(
      QString("#addMemberBox { background: #F2F2F2; border: 1px dashed #B8B8B8; border-radius: %1px; }")
          .arg(round_ ? side / 2 : kBoxCornerRadius));
  avatarImageView_->update();
}

void KyMergeFaceItemVC::setSelected(bool selected) {
  CollectionViewItem::setSelected(selected);
  if (selected) avatarImageView_->decodeContents();
  updateSelectedInfo(selected);
}

void KyMergeFaceItemVC::setHighlightState(bool highlightForSelection) {
  update();
  updateSelectedInfo(highlightForSelection || isSelected());
}

void KyMergeFaceItemVC::updateSelectedInfo(bool selected) {
  chosen_ = selected;
  avatarImageView_->setBorder(selected ? kSelectedBorderWidth : 0, selected ? selectedBorderColor() : QColor(Qt::transparent));
  markName_ = selected ? "face_item_selected" : "face_item_select";
  selectedStateImage_->setPixmap(QPixmap::fromImage(markImage(selected)));
}

QRect KyMergeFaceItemVC::itemFrameInWindow() const {
  const QRect frame = avatarImageView_->geometry();
  QWidget* viewport = parentWidget();
  if (!viewport) return frame;
  return QRect(mapTo(viewport, frame.topLeft()), frame.size());
}

QMenu* KyMergeFaceItemVC::menu() {
  if (itemType_ != kAvatarTile) return nullptr;  // only avatar-only tiles have a menu
  menu_ = std::make_unique<QMenu>();
  QPointer<KyMergeFaceItemVC> self(this);
  menu_->addAction("查看人物", menu_.get(), [self] {
    if (self && self->delegate_) self->delegate_->onShowFigureDetails(self->indexPath_);
  });
  menu_->addAction("移出分组", menu_.get(), [self] {
    if (self && self->delegate_) self->delegate_->onRemoveFigureItem(self->indexPath_);
  });
  return menu_.get();
}

void KyMergeFaceItemVC::prepareForReuse() {
  cancelOperation();
  model_.reset();
  avatarImageView_->setPlainImage(QImage());
  avatarImageView_->setAvatarImage(CGImagePtr());
  nameLabel_->clear();
  nameLabel_->hide();
  hovered_ = false;
  CollectionViewItem::setSelected(false);
  updateSelectedInfo(false);
  resetItemType(kPersonTile);
  delegate_ = nullptr;
}

bool KyMergeFaceItemVC::avatarShown() const { return !avatarImageView_->isHidden(); }
bool KyMergeFaceItemVC::nameShown() const { return !nameLabel_->isHidden(); }
bool KyMergeFaceItemVC::markShown() const { return !selectedStateImage_->isHidden(); }
bool KyMergeFaceItemVC::addMemberBoxShown() const { return !addMemberBox_->isHidden(); }
bool KyMergeFaceItemVC::moreBoxShown() const { return !memberMoreBox_->isHidden(); }
QString KyMergeFaceItemVC::nameText() const { return nameLabel_->text(); }
QString KyMergeFaceItemVC::moreText() const { return memberMoreLabel_->text(); }

void KyMergeFaceItemVC::resizeEvent(QResizeEvent* event) {
  CollectionViewItem::resizeEvent(event);
  layoutSubviews();
}

void KyMergeFaceItemVC::layoutSubviews() {
  // A square as wide as the tile less its margins, above the name line; the types without a name (a member's
  // avatar, the add and more boxes in a square cell) take the whole height.
  const int nameRoom = itemType_ == kPersonTile ? kNameHeight : kMargin;
  const int side = std::max(0, std::min(width() - 2 * kMargin, height() - nameRoom - kMargin));
  const QRect square((width() - side) / 2, kMargin, side, side);
  avatarImageView_->setGeometry(square);
  addMemberBox_->setGeometry(square);
  if (round_) applyCornerRadius();
  memberMoreBox_->setGeometry(square);
  nameLabel_->setGeometry(0, square.bottom() + 3, width(), kNameHeight);
  selectedStateImage_->move(square.right() - kMarkSide - 2, square.top() + 3);
  selectedStateImage_->raise();
}

void KyMergeFaceItemVC::paintEvent(QPaintEvent*) {
  if (!hovered_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // A faint shade that shows on the page behind: darker on a light page, lighter on a dark one.
  const bool darkPage = palette().color(QPalette::Window).lightness() < 128;
  p.setBrush(darkPage ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 14));
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

void KyMergeFaceItemVC::onHover(bool entered) {
  hovered_ = entered;
  update();
  if (itemType_ == kAvatarTile && delegate_) delegate_->onMouseHover(entered, indexPath_, itemFrameInWindow());
}

void KyMergeFaceItemVC::enterEvent(QEnterEvent*) { onHover(true); }
void KyMergeFaceItemVC::leaveEvent(QEvent*) { onHover(false); }

void KyMergeFaceItemVC::mousePressEvent(QMouseEvent* event) {
  QPointer<KyMergeFaceItemVC> self(this);
  if (event->button() == Qt::LeftButton && delegate_) delegate_->onMouseClicked(indexPath_);
  // The grid sees the press too: its own selection, menus and drags stay the page's to allow or refuse.
  if (self) event->ignore();
}

void KyMergeFaceItemVC::mouseDoubleClickEvent(QMouseEvent* event) {
  QPointer<KyMergeFaceItemVC> self(this);
  if (event->button() == Qt::LeftButton && itemType_ == kAvatarTile && delegate_)
    delegate_->onMouseDoubleClicked(indexPath_);
  if (self) event->ignore();
}
