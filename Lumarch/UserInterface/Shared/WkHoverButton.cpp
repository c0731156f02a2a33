/*
 * Provides buttons that change their look with the pointer. HoverButton keeps a state of 0
 * (pointer outside), 1 (over) or 2 (pressed), fed by a tracking area and the press and release
 * events, and repaints when it changes; WkHoverButton picks background, picture and title from
 * that state and places them by display type. ImageButton works apart from these: it passes its
 * enabled, down and window state to an ImageButtonCell, which chooses one of six picture slots.
 * KyButtonTitleColor attaches a title colour to any button.
 */
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

#include "Lumarch/ui/KyColor.h"
#include "platform/ui/TrackingArea.h"

HoverButton::HoverButton(QWidget* parent) : QAbstractButton(parent) {
  setTrackingEnabled(true);
}

HoverButton::~HoverButton() { setTrackingEnabled(false); }

void HoverButton::setHoverState(int state) {
  // Mouse moves report the same state over and over; returning here keeps them from repainting
  // each time.
  if (state == hoverState_) return;
  hoverState_ = state;
  update();
}

void HoverButton::setTrackingEnabled(bool enabled) {
  using namespace platform;
  if (enabled) {
    if (trackingArea_) return;
    // The enter and exit callbacks test trackingArea_ again, so one that arrives after tracking
    // was turned off leaves the state alone.
    trackingArea_ = TrackingArea::create(
        QRectF(), kTrackingMouseEnteredAndExited | kTrackingMouseMoved | kTrackingActiveAlways | kTrackingInVisibleRect,
        {.mouseEntered = [this](const TrackingArea::Event&) { if (trackingArea_) setHoverState(1); },
         .mouseExited = [this](const TrackingArea::Event&) { if (trackingArea_) setHoverState(0); },
         .mouseMoved = [this](const TrackingArea::Event&) { checkImageState(); },
         .cursorUpdate = nullptr});
    TrackingArea::addTrackingArea(this, trackingArea_);
    // The pointer may already be over the button, in which case no enter event need come. The
    // check waits for the event loop, when the button has had a chance to be laid out; Qt drops
    // the call if the button is destroyed first.
    QTimer::singleShot(0, this, [this] { checkImageState(); });
  } else if (trackingArea_) {
    // Written directly, so turning tracking off asks for no repaint; the destructor comes through
    // here too.
    hoverState_ = 0;
    TrackingArea::removeTrackingArea(this, trackingArea_);
    trackingArea_.reset();
  }
}

void HoverButton::checkImageState() {
  if (!trackingArea_) return;
  setHoverState(rect().contains(mapFromGlobal(QCursor::pos())) ? 1 : 0);
}

void HoverButton::setAccessibilityTitle(const std::string& title) { setAccessibleName(QString::fromStdString(title)); }

void HoverButton::mousePressEvent(QMouseEvent* event) {
  setHoverState(2);
  QAbstractButton::mousePressEvent(event);
}

void HoverButton::mouseReleaseEvent(QMouseEvent* event) {
  QAbstractButton::mouseReleaseEvent(event);
  // Where the button was let go decides between hover and outside.
  if (trackingArea_) setHoverState(rect().contains(event->position().toPoint()) ? 1 : 0);
}

// Draws nothing, but QAbstractButton leaves this method pure virtual; subclasses do the painting.
void HoverButton::paintEvent(QPaintEvent*) {}

WkHoverButton::WkHoverButton(QWidget* parent) : HoverButton(parent) {
  titleFont_ = KyFont::systemFont(12);
  titleColor_.setRgbF(0.2f, 0.2f, 0.2f, 1.0f);
}

void WkHoverButton::setHoverState(int state) { HoverButton::setHoverState(state); }

void WkHoverButton::setTitleColor(const QColor& color) {
  if (color.isValid()) titleColor_ = color;
}

void WkHoverButton::setEnableBackColor(const QColor& c) {
  if (!c.isValid()) return;
  enableBackColor_ = c;
  noneBackColor_ = c;
}

void WkHoverButton::setEnabledState(bool enabled) {
  setEnabled(enabled);
  // Only the resting background follows the enabled state, and it replaces whatever resting colour
  // was set before. Hover and press colours stay.
  noneBackColor_ = enabled ? enableBackColor_ : noEnableBackColor_;  // an unset colour reads as clear
}

void WkHoverButton::setHoverStateNoneImage(const QImage& image, const QColor& back) {
  noneImage_ = image;
  noneBackColor_ = back;
}
void WkHoverButton::setHoverStateMouseOverImage(const QImage& image, const QColor& back) {
  mouseOverImage_ = image;
  mouseOverBackColor_ = back;
}
void WkHoverButton::setHoverStateMouseDownImage(const QImage& image, const QColor& back) {
  mouseDownImage_ = image;
  mouseDownBackColor_ = back;
}
void WkHoverButton::setNoneStateImage(const QImage& image, const std::string& title) {
  noneImage_ = image;
  title_ = title;
}
void WkHoverButton::setBackColorForNone(const QColor& none, const QColor& over, const QColor& down) {
  noneBackColor_ = none;
  mouseOverBackColor_ = over;
  mouseDownBackColor_ = down;
}
void WkHoverButton::setOnlyImageUseImage(const QImage& none, const QImage& over, const QImage& down) {
  // Display type 2 draws the picture alone, so a title set earlier is no longer painted.
  displayType_ = 2;
  noneImage_ = none;
  mouseOverImage_ = over;
  mouseDownImage_ = down;
  update();
}

// A hover or press colour that was never set falls back to the resting one, and that to
// transparent.
QColor WkHoverButton::backgroundFor(int state) const {
  const QColor none = noneBackColor_.isValid() ? noneBackColor_ : QColor(Qt::transparent);
  if (state == 1) return mouseOverBackColor_.isValid() ? mouseOverBackColor_ : none;
  if (state == 2) return mouseDownBackColor_.isValid() ? mouseDownBackColor_ : none;
  return none;
}

QImage WkHoverButton::imageFor(int state) const {
  if (state == 1 && !mouseOverImage_.isNull()) return mouseOverImage_;
  if (state == 2 && !mouseDownImage_.isNull()) return mouseDownImage_;
  return noneImage_;
}

QSizeF WkHoverButton::titleSize() const {
  if (title_.empty()) return QSizeF();
  const QFontMetricsF fm(titleFont_);
  // The width is rounded up so that the last glyph is not cut by a fraction of a point.
  return QSizeF(std::ceil(fm.horizontalAdvance(QString::fromStdString(title_))), fm.height());
}

// Placement is computed bottom-up (as the arrangements are given) and turned into widget coordinates at the end.
QRectF WkHoverButton::imageRect() const {
  const QImage img = imageFor(hoverState());
  if (img.isNull()) return QRectF();
  const double w = width(), h = height();
  const QSizeF s = img.deviceIndependentSize();
  // A positive offset moves the picture up. At height 40 with a picture 16 high, offset 0 gives
  // yUp 12 and a top of 40 - 12 - 16 = 12; offset 4 gives yUp 16 and a top of 8.
  const double yUp = std::floor(imageCenterToBottomPoint_ + h / 2 - s.height() / 2);
  double x = 0;
  switch (displayType_) {
    case 0: x = leftMargin_; break;
    case 1: x = leftMargin_ + titleSize().width() + margin_; break;
    case 2: x = std::trunc(w / 2 - s.width() / 2 + 0.5); break;
    default: return QRectF();
  }
  return QRectF(x, h - yUp - s.height(), s.width(), s.height());
}

QRectF WkHoverButton::titleRect() const {
  const QSizeF t = titleSize();
  if (t.isEmpty()) return QRectF();
  const double h = height();
  const double yUp = std::trunc(titleCenterToBottomPoint_ + h / 2 - t.height() / 2 - 0.5);
  const QImage img = imageFor(hoverState());
  double x = 0;
  switch (displayType_) {
    // The picture of the current state sets the title's start, so pictures of unequal width make
    // the title shift on hover. With left margin 8, gap 4 and a picture 16 wide the title starts
    // at 28; without a picture the gap still counts and it starts at 12.
    case 0: x = leftMargin_ + (img.isNull() ? 0 : img.deviceIndependentSize().width()) + margin_; break;
    case 1:
    case 3: x = leftMargin_; break;
    default: return QRectF();
  }
  return QRectF(std::floor(x), std::floor(h - yUp - t.height()), t.width(), t.height());
}

void WkHoverButton::paintEvent(QPaintEvent*) {
  const int state = hoverState();
  if (state < 0 || state > 2) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
  p.fillPath(path, backgroundFor(state));
  // An unknown display type still gets its background, whereas an unknown state above paints
  // nothing at all.
  if (displayType_ < 0 || displayType_ > 3) return;
  const QImage img = imageFor(state);
  auto drawImage = [&] {
    if (img.isNull() || displayType_ == 3) return;
    if (displayType_ == 2 && isDrawInBoundsForOnlyImage_) {
      p.drawImage(QRectF(rect()), img);
    } else {
      p.drawImage(imageRect(), img);
    }
  };
  auto drawTitle = [&] {
    if (title_.empty() || displayType_ == 2) return;
    // The hover colour applies to state 1 only; a pressed button goes back to the normal title
    // colour.
    const QColor color = (state == 1 && titleHoverColor_.isValid()) ? titleHoverColor_ : titleColor_;
    p.setFont(titleFont_);
    p.setPen(color);
    p.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(title_));
  };
  // The later one lies on top where the two overlap: the picture for type 1, the title for type 0.
  if (displayType_ == 1) {
    drawTitle();
    drawImage();
  } else {
    drawImage();
    drawTitle();
  }
}

void ImageButtonCell::setImageName(const std::string& name, int state) {
  if (state < 0 || state > 5) return;
  // A slot holds either a name or a picture: setting one clears the other, since imageForState
  // would prefer a leftover name.
  slots_[state].name = name;
  slots_[state].image = QImage();
}

void ImageButtonCell::setImage(const QImage& image, int state) {
  if (state < 0 || state > 5) return;
  slots_[state].image = image;
  slots_[state].name.clear();
}

QImage ImageButtonCell::imageForState(int state) const {
  if (state < 0 || state > 5) return QImage();
  const Slot& s = slots_[state];
  if (!s.name.empty()) return KyImages::imageNamed(s.name);
  return s.image;
}

// Disabled wins over pressed and pressed over hover, but a state counts only if its slot is
// filled. A disabled button without a disabled picture can therefore still show its pressed, hover
// or default one.
int ImageButtonCell::currentButtonState(bool enabled, bool highlighted) const {
  if (!enabled && slots_[kDisabled].filled()) return kDisabled;
  if (highlighted && slots_[kPressed].filled()) return kPressed;
  if (isMouseInside_ && slots_[kHover].filled()) return kHover;
  return kDefault;
}

// Answers whether the value changed, so that the button repaints only then.
bool ImageButtonCell::setIsMouseInside(bool inside) {
  if (inside == isMouseInside_) return false;
  isMouseInside_ = inside;
  return true;
}

void ImageButtonCell::draw(QPainter& painter, const QRect& frame, bool enabled, bool highlighted,
                           bool windowActive) const {
  const int state = currentButtonState(enabled, highlighted);
  QImage img = imageForState(state);
  // Only the default and hover pictures have inactive-window variants; pressed and disabled look
  // the same in any window.
  if (!windowActive) {
    if (state == kDefault && slots_[kInactiveDefault].filled()) img = imageForState(kInactiveDefault);
    if (state == kHover && slots_[kInactiveHover].filled()) img = imageForState(kInactiveHover);
  }
  if (img.isNull()) return;
  const QSizeF s = img.deviceIndependentSize();
  // Rounded to whole points to keep the picture sharp: a frame 25 wide and a picture 16 wide give
  // 4.5, so an inset of 5.
  const double x = frame.x() + std::round((frame.width() - s.width()) / 2);
  const double y = frame.y() + std::round((frame.height() - s.height()) / 2);
  painter.drawImage(QPointF(x, y), img);
}

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent) {}

void ImageButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  cell_.draw(p, rect(), isEnabled(), isDown(), window()->isActiveWindow());
}

void ImageButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  if (cell_.setIsMouseInside(true)) update();
}

void ImageButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  if (cell_.setIsMouseInside(false)) update();
}

// Empty for a null button or one whose colour was never set through setTitleColor; the palette
// alone could not tell a set colour from an inherited one.
std::optional<QColor> KyButtonTitleColor::titleColor(const QAbstractButton* button) {
  const QVariant v = button ? button->property("_ky_titleColor") : QVariant();
  if (!v.isValid()) return std::nullopt;
  return v.value<QColor>();
}

void KyButtonTitleColor::setTitleColor(QAbstractButton* button, const QColor& color) {
  if (!button) return;
  button->setProperty("_ky_titleColor", color);
  QPalette pal = button->palette();
  pal.setColor(QPalette::ButtonText, color);
  pal.setColor(QPalette::WindowText, color);
  button->setPalette(pal);
}
