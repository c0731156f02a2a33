#include "Lumarch/UserInterface/People/KyFigureItemVC.h"

#include <QMouseEvent>

#include <QEnterEvent>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/FaceCluster/KyFaceClusterAvatarOperations.h"
#include "Lumarch/UserInterface/People/KyFigureItemPopover.h"
#include "Lumarch/UserInterface/People/KyMergeFaceItemVC.h"
#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyString.h"
#include "platform/foundation/OperationQueue.h"

namespace {

constexpr int kCheckBoxSide = 20;
constexpr double kAvatarRadius = 6.0;
const QColor kSelectionBlue(0, 144, 255);
constexpr const char* kPopDownKey = "scaleY";  // the pop-down animation's name on its view
constexpr int kPopDownMilliseconds = 200;

QString placeholderText() { return KyString::getFacePlaceHolderString().text; }

QString countText(std::int64_t count) { return QString::asprintf("%ld张", static_cast<long>(count)); }

QImage drawnCheckBox(bool on) {
  QImage image(kCheckBoxSide, kCheckBoxSide, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(1.5, 1.5, kCheckBoxSide - 3, kCheckBoxSide - 3);
  if (!on) {
    p.setPen(QPen(QColor(0xB3, 0xB3, 0xB3), 1.5));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(box, 4, 4);
    return image;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(kSelectionBlue);
  p.drawRoundedRect(box, 4, 4);
  QPainterPath tick;
  tick.moveTo(5.5, 10.5);
  tick.lineTo(8.5, 13.5);
  tick.lineTo(14.5, 6.5);
  p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
  return image;
}

// The picture stored under `key` in the application's pixmap cache, else a transparent one of `size` points that
// `draw` paints once and that is stored there.
template <class Draw>
QPixmap sharedPicture(const QString& key, QSize size, qreal dpr, Draw draw) {
  QPixmap picture;
  if (QPixmapCache::find(key, &picture)) return picture;
  picture = QPixmap(size * dpr);
  picture.setDevicePixelRatio(dpr);
  picture.fill(Qt::transparent);
  draw(picture);
  QPixmapCache::insert(key, picture);
  return picture;
}

// The tile's name field. An empty field that does not have the focus shows its placeholder, which the line edit
// shapes (measured, elided and laid out) anew on every paint; the grid repaints every tile on every scroll step,
// so that picture is made once per look (text, size, font, palette, state) and blitted. Any other state paints
// as usual.
class NameField : public QLineEdit {
 public:
  explicit NameField(QWidget* parent) : QLineEdit(parent) {}
  std::function<void()> onRefusedClick;  // a click while the name cannot be edited

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (isReadOnly() && event->button() == Qt::LeftButton && onRefusedClick) onRefusedClick();
    QLineEdit::mousePressEvent(event);
  }
  void paintEvent(QPaintEvent* event) override {
    if (!text().isEmpty() || hasFocus() || placeholderText().isEmpty()) {
      QLineEdit::paintEvent(event);
      return;
    }
    Look look{size(),       devicePixelRatioF(), font(),          palette().cacheKey(), alignment(), isEnabled(),
              isReadOnly(), hasFrame(),          layoutDirection(), textMargins(),       placeholderText()};
    if (picture_.isNull() || !(look == look_)) {
      look_ = std::move(look);
      const QString key = QStringLiteral("KyFigureItemVC.name.%1x%2@%3.%4.%5.%6.%7.%8.%9")
                              .arg(look_.size.width())
                              .arg(look_.size.height())
                              .arg(look_.dpr)
                              .arg(look_.font.key())
                              .arg(look_.palette)
                              .arg(int(look_.alignment) | (look_.enabled ? 0x100000 : 0) |
                                   (look_.readOnly ? 0x200000 : 0) | (look_.frame ? 0x400000 : 0) |
                                   (look_.direction == Qt::RightToLeft ? 0x800000 : 0))
                              .arg(look_.margins.left() + 1000 * look_.margins.right())
                              .arg(look_.margins.top() + 1000 * look_.margins.bottom())
                              .arg(look_.placeholder);
      picture_ = sharedPicture(key, look_.size, look_.dpr, [this](QPixmap& picture) {
        // A stand-in field with this one's looks draws it (a widget cannot draw itself inside its own paint).
        QLineEdit stamp;
        stamp.setFrame(look_.frame);
        stamp.setAlignment(look_.alignment);
        stamp.setFont(look_.font);
        stamp.setPalette(palette());
        stamp.setLayoutDirection(look_.direction);
        stamp.setTextMargins(look_.margins);
        stamp.setEnabled(look_.enabled);
        stamp.setReadOnly(look_.readOnly);
        stamp.setPlaceholderText(look_.placeholder);
        stamp.resize(look_.size);
        stamp.render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
      });
    }
    QPainter(this).drawPixmap(0, 0, picture_);
  }

 private:
  struct Look {
    QSize size;
    qreal dpr = 1;
    QFont font;
    qint64 palette = 0;
    Qt::Alignment alignment;
    bool enabled = true, readOnly = false, frame = true;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QMargins margins;
    QString placeholder;
    bool operator==(const Look&) const = default;
  };
  Look look_;
  QPixmap picture_;  // the placeholder picture of `look_`
};

}  // namespace

// Lies over the avatar: the faint shade that keeps a white face off a white page, and the selection frame.
class KyFigureItemVC::Mask : public QWidget {
 public:
  explicit Mask(QWidget* avatar) : QWidget(avatar) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar->installEventFilter(this);
  }
  void setFramed(bool on) {
    if (framed_ == on) return;
    framed_ = on;
    update();
  }
  bool framed() const { return framed_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == parent() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(o, e);
  }
  void paintEvent(QPaintEvent*) override {
    // Every tile of the grid has the same size: the shade (and frame) is drawn once per size and blitted, which
    // spares rasterising an antialiased rounded rectangle over the whole avatar for every tile of every frame.
    const qreal dpr = devicePixelRatioF();
    if (shade_.isNull() || shadeSize_ != size() || shadeDpr_ != dpr || shadeFramed_ != framed_) {
      shadeSize_ = size();
      shadeDpr_ = dpr;
      shadeFramed_ = framed_;
      const QString key = QStringLiteral("KyFigureItemVC.mask.%1x%2@%3.%4")
                              .arg(width())
                              .arg(height())
                              .arg(dpr)
                              .arg(framed_ ? 1 : 0);
      shade_ = sharedPicture(key, size(), dpr, [this](QPixmap& picture) {
        QPainter p(&picture);
        drawShade(p, QRectF(rect()), framed_);
      });
    }
    QPainter(this).drawPixmap(0, 0, shade_);
  }

  static void drawShade(QPainter& p, const QRectF& r, bool framed) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 8));  // "#000000" at alpha 0.03
    p.drawRoundedRect(r, kAvatarRadius, kAvatarRadius);
    if (!framed) return;
    p.setPen(QPen(kSelectionBlue, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), kAvatarRadius, kAvatarRadius);
  }

 private:
  bool framed_ = false;
  QPixmap shade_;  // the picture of the size, scale and frame below
  QSize shadeSize_;
  qreal shadeDpr_ = 0;
  bool shadeFramed_ = false;
};

QImage KyFigureItemVC::checkImage(bool on) {
  const char* name = on ? "backup_cb_on" : "backup_cb_off";
  QImage image = KyImages::imageNamed(name, QSize(kCheckBoxSide, kCheckBoxSide), KyUtils::isDarkMode());
  return image.isNull() ? drawnCheckBox(on) : image;
}

KyFigureItemVC::KyFigureItemVC() {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  avatar_ = new QLabel(this);
  avatar_->setAlignment(Qt::AlignCenter);
  avatar_->setScaledContents(true);
  avatar_->setMinimumSize(40, 40);
  mask_ = new Mask(avatar_);
  checkBox_ = new QLabel(avatar_);
  checkBox_->setObjectName("checkBox");
  checkBox_->setFixedSize(kCheckBoxSide, kCheckBoxSide);
  checkBox_->move(4, 4);
  checkBox_->setAttribute(Qt::WA_TransparentForMouseEvents);  // a click anywhere on the tile checks it
  checkBox_->hide();
  name_ = new NameField(this);
  name_->setAlignment(Qt::AlignCenter);
  name_->setFrame(false);
  name_->setPlaceholderText(placeholderText());
  QObject::connect(name_, &QLineEdit::editingFinished, this, [this] {
    if (!person_ || !person_->figureAvatarLabel() || !onRename_ || name_->isReadOnly()) return;
    const QString text = name_->text().trimmed();
    // An emptied name is stored too (the placeholder comes back); an unchanged one is not written again.
    if (text.toStdString() == person_->dispalyName().value_or("")) return;
    onRename_(*person_->figureAvatarLabel(), text.toStdString());
  });
  // Return ends the edit: the field gives up the focus (the grid's keys work again).
  QObject::connect(name_, &QLineEdit::returnPressed, this, [this] { name_->clearFocus(); });
  count_ = new QLabel(this);
  count_->setAlignment(Qt::AlignCenter);
  count_->setStyleSheet("color: #999999; font-size: 11px;");
  l->addWidget(avatar_, 1);
  l->addWidget(name_);
  l->addWidget(count_);
  // Hidden while choosing, they keep their room: the avatar keeps its shape under the check box.
  for (QWidget* w : {static_cast<QWidget*>(name_), static_cast<QWidget*>(count_)}) {
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
  }
  pin_ = new QPushButton(this);
  pin_->setObjectName("pinButton");
  pin_->setFixedSize(22, 22);
  pin_->setFlat(true);
  pin_->hide();
  QObject::connect(pin_, &QPushButton::clicked, this, [this] {
    if (onTogglePin_) onTogglePin_(!isTop_);
  });
}

KyFigureItemVC::~KyFigureItemVC() {
  // The window closes after our members are gone; the name field losing the focus then must not reach them.
  QObject::disconnect(name_, nullptr, this, nullptr);
  cancelAvatar();
}

void KyFigureItemVC::bind(const std::shared_ptr<KyFigureItemModel>& person, bool editable,
                          platform::OperationQueue& queue, Rename onRename) {
  hidePopover();
  imageModel_.reset();
  person_ = person;
  onRename_ = std::move(onRename);
  name_->setPlaceholderText(placeholderText());
  setNameEditable(editable);
  count_->setText(countText(static_cast<std::int64_t>(person->imageModelList().size())));
  queueAvatar(person->avatarModel(), queue);
}

void KyFigureItemVC::setImageModel(const std::shared_ptr<KyImageItemModel>& model, std::int64_t totalImageCount,
                                   platform::OperationQueue& queue) {
  dropPerson();
  imageModel_ = model;
  if (!model || !KyFaceClusterAvatarOperation::showCachedAvatar(*model, *avatar_)) queueAvatar(model, queue);
  name_->setPlaceholderText(placeholderText());
  name_->setText(QString::fromStdString(storedName()));
  count_->setText(countText(totalImageCount));
}

std::optional<std::int32_t> KyFigureItemVC::figureLabel() const {
  if (!imageModel_) return std::nullopt;
  auto info = KyImageItemModelFace::faceInfo(*imageModel_);
  auto ids = info ? info->faceIDs() : nullptr;
  const std::int64_t i = imageModel_->usingFaceIndex();
  // An index outside the labels (a record older than its face record) is nobody, not a crash or person 0.
  if (!ids || i < 0 || static_cast<std::uint64_t>(i) >= ids->size()) return std::nullopt;
  return static_cast<std::int32_t>((*ids)[static_cast<std::size_t>(i)]);
}

void KyFigureItemVC::updateNewFigureVC() {
  dropPerson();
  count_->clear();
  // Nobody's tile: no name and no invitation to type one.
  name_->clear();
  name_->setPlaceholderText(QString());
  avatar_->setPixmap(QPixmap::fromImage(KyMergeFaceItemVC::newPhotosImage()));
}

void KyFigureItemVC::dropPerson() {
  hidePopover();
  cancelAvatar();
  avatar_->clear();
  // A name being typed goes with its person, unsaved: the tile is about to show someone else.
  name_->setReadOnly(true);
  if (name_->hasFocus()) name_->clearFocus();
  person_.reset();
  imageModel_.reset();
  onRename_ = nullptr;
  onTogglePin_ = nullptr;
  isDone_ = nullptr;
  isTop_ = false;
  pin_->hide();
}

void KyFigureItemVC::cancelAvatar() {
  // A late avatar of the previous person or image must never land on the reused tile.
  if (op_) op_->cancel();
  op_.reset();
}

void KyFigureItemVC::queueAvatar(const std::shared_ptr<KyImageItemModel>& model, platform::OperationQueue& queue) {
  cancelAvatar();
  avatar_->clear();
  if (!model) return;
  op_ = std::make_shared<KyFaceClusterAvatarOperation>(model, avatar_);
  queue.addOperation(op_);
}

void KyFigureItemVC::setRefusedHandler(std::function<void()> refused) {
  static_cast<NameField*>(name_)->onRefusedClick = std::move(refused);
}

void KyFigureItemVC::setNameEditable(bool editable) {
  if (!person_) return;
  // A name being typed when the analysis restarts is dropped with the focus, not stored half-way.
  if (!editable && name_->hasFocus()) {
    name_->setReadOnly(true);
    name_->clearFocus();
  }
  // The name shows in every state; only typing one waits for the analysis to finish.
  name_->setText(QString::fromStdString(person_->dispalyName().value_or("")));
  name_->setReadOnly(!editable);
}

void KyFigureItemVC::bindPin(bool isTop, std::function<bool()> isDone, TogglePin onToggle) {
  isTop_ = isTop;
  isDone_ = std::move(isDone);
  onTogglePin_ = std::move(onToggle);
  // Tiles are bound as they scroll in: the picture changes only with the state and the appearance.
  const bool dark = KyUtils::isDarkMode();
  const int look = (isTop ? 1 : 0) + (dark ? 2 : 0);
  if (pinLook_ != look) {
    pinLook_ = look;
    const char* image = isTop ? "face_top_person" : "face_add_to_top_person";
    pin_->setProperty("imageName", QString::fromLatin1(image));
    pin_->setIcon(QIcon(QPixmap::fromImage(KyImages::imageNamed(image, QSize(16, 16), dark))));
    pin_->setIconSize(QSize(16, 16));
    pin_->setToolTip(isTop ? "从常用人物移除" : "添加到常用人物");
  }
  pin_->setVisible(isTop);
}

void KyFigureItemVC::setShowCheckBox(bool on) {
  if (showCheckBox_ == on) return;
  showCheckBox_ = on;
  hidePopover();
  if (on) {
    // Choosing is not renaming: a half-typed name is left as it was stored.
    if (name_->hasFocus()) name_->clearFocus();
    name_->hide();
    count_->hide();
    checkBox_->show();
    checkBox_->raise();
    if (!isTop_) pin_->hide();
  } else {
    checkBox_->hide();
    // The name comes back with the count: a tile that once chose must not lose its name for good.
    name_->show();
    count_->show();
  }
  updateSelectedInfo(isSelected());
}

void KyFigureItemVC::updateSelectedInfo(bool selected) {
  mask_->setFramed(selected);
  if (showCheckBox_) checkBox_->setPixmap(QPixmap::fromImage(checkImage(selected)));
}

void KyFigureItemVC::setSelected(bool selected) {
  platform::CollectionViewItem::setSelected(selected);
  updateSelectedInfo(selected);
}

void KyFigureItemVC::setHighlightState(int state) {
  update();
  updateSelectedInfo(state == kHighlightForSelection || isSelected());
}

void KyFigureItemVC::prepareForReuse() {
  dropPerson();
  name_->clear();
  name_->setPlaceholderText(placeholderText());
  count_->clear();
  updateSelectedInfo(false);
}

std::int64_t KyFigureItemVC::avatarViewHeight() const { return avatar_->height(); }

QPropertyAnimation* KyFigureItemVC::popDownAnimation(QWidget* view) const {
  if (!view) return nullptr;
  QPoint place = view->pos();
  // A second pop while one runs starts again from the top; the view's place is where the first one ends.
  for (auto* running : view->findChildren<QPropertyAnimation*>(kPopDownKey, Qt::FindDirectChildrenOnly)) {
    if (running->state() != QAbstractAnimation::Running) continue;
    place = running->endValue().toPoint();
    running->stop();
  }
  auto* animation = new QPropertyAnimation(view, "pos", view);
  animation->setObjectName(kPopDownKey);
  animation->setDuration(kPopDownMilliseconds);
  // The platform's ease-out: a cubic Bezier through (0.58, 1).
  QEasingCurve easeOut(QEasingCurve::BezierSpline);
  easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  animation->setEasingCurve(easeOut);
  animation->setStartValue(place - QPoint(0, pin_->height()));
  animation->setEndValue(place);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  return animation;
}

KyFigureItemPopover* KyFigureItemVC::popover() const {
  return popover_ && popover_->isVisible() ? popover_ : nullptr;
}

std::string KyFigureItemVC::storedName() const {
  if (person_) return person_->dispalyName().value_or("");
  if (auto label = figureLabel()) return KyFaceClusterUtils::faceLabelDispalyNameForLabel(*label).value_or("");
  return {};
}

std::string KyFigureItemVC::hiddenName() const {
  const std::string name = storedName();
  if (name.empty()) return {};
  if (showCheckBox_ || !name_->isVisible()) return name;
  // A name being typed is the user's own view of it; otherwise the bubble shows only what the field cuts off.
  if (name_->hasFocus()) return {};
  if (name_->text().toStdString() != name) return name;  // the field shows no name while analysis runs
  const int room = name_->contentsRect().width() - 4;
  return name_->fontMetrics().horizontalAdvance(QString::fromStdString(name)) > room ? name : std::string();
}

void KyFigureItemVC::showPopover() {
  const std::string name = hiddenName();
  if (name.empty()) return;
  if (!popover_) popover_ = new KyFigureItemPopover(this);
  popover_->updateName(name);
  popover_->showUnder(avatar_, avatar_->rect());
}

void KyFigureItemVC::hidePopover() {
  if (popover_) popover_->hide();
}

void KyFigureItemVC::enterEvent(QEnterEvent* event) {
  platform::CollectionViewItem::enterEvent(event);
  // Hover over a tile of a finished page shows the pin of a person who is not pinned yet, except while choosing.
  if (!isTop_ && !showCheckBox_ && onTogglePin_ && isDone_ && isDone_()) pin_->show();
  showPopover();
}

void KyFigureItemVC::leaveEvent(QEvent* event) {
  platform::CollectionViewItem::leaveEvent(event);
  if (!isTop_) pin_->hide();
  hidePopover();
}

void KyFigureItemVC::resizeEvent(QResizeEvent* event) {
  platform::CollectionViewItem::resizeEvent(event);
  pin_->move(width() - pin_->width() - 2, 2);
  pin_->raise();
}

void KyFigureItemVC::moveEvent(QMoveEvent* event) {
  platform::CollectionViewItem::moveEvent(event);
  hidePopover();  // scrolled: the bubble would float over another tile
}

void KyFigureItemVC::hideEvent(QHideEvent* event) {
  platform::CollectionViewItem::hideEvent(event);
  hidePopover();
}

void KyFigureItemVC::paintEvent(QPaintEvent* event) {
  // A selected tile is shown by its avatar's frame; the grid's own frame is left to drops.
  if (isSelected() && !isDropTarget()) return;
  platform::CollectionViewItem::paintEvent(event);
}
