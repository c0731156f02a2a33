#pragma once
// The application's flat, self-drawn buttons.
//
// HoverButton tracks whether the pointer is over it (1), pressing it (2) or outside (0) and repaints when that
// changes. WkHoverButton draws everything itself: a rounded background, one image and a title chosen by the hover
// state, in one of four arrangements (0 image then title, 1 title then image, 2 image only centred, 3 title only).
// ImageButtonCell draws only an image chosen by the button's state (normal, hover, pressed, disabled, and two
// variants for inactive windows); ImageButton is the button that carries one. KyButtonTitleColor gives any button
// a title colour. Main thread only.
#include <array>
#include <memory>
#include <string>

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <optional>

namespace platform {
class TrackingArea;
}

class HoverButton : public QAbstractButton {
 public:
  explicit HoverButton(QWidget* parent = nullptr);
  ~HoverButton() override;

  int hoverState() const { return hoverState_; }
  // Stores the state and repaints when it changed.
  virtual void setHoverState(int state);
  void setTrackingEnabled(bool enabled);
  // Hover state 1 when the pointer lies inside the button now, else 0 (only while tracking).
  void checkImageState();
  void setAccessibilityTitle(const std::string& title);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int hoverState_ = 0;
  std::shared_ptr<platform::TrackingArea> trackingArea_;
};

class WkHoverButton : public HoverButton {
 public:
  explicit WkHoverButton(QWidget* parent = nullptr);

  void setHoverState(int state) override;

  std::string title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  void setTitleFont(const QFont& font) { titleFont_ = font; }
  void setTitleColor(const QColor& color);
  void setTitleHoverColor(const QColor& color) { titleHoverColor_ = color; }
  void setNoneBackColor(const QColor& c) { noneBackColor_ = c; }
  void setMouseOverBackColor(const QColor& c) { mouseOverBackColor_ = c; }
  void setMouseDownBackColor(const QColor& c) { mouseDownBackColor_ = c; }
  // Ignores an invalid colour; otherwise sets both the enabled and the state-0 background.
  void setEnableBackColor(const QColor& c);
  void setNoEnableBackColor(const QColor& c) { noEnableBackColor_ = c; }
  void setNoneImage(const QImage& image) { noneImage_ = image; }
  void setMouseOverImage(const QImage& image) { mouseOverImage_ = image; }
  void setMouseDownImage(const QImage& image) { mouseDownImage_ = image; }
  int wkHoverButtonDisplayType() const { return displayType_; }
  void setWkHoverButtonDisplayType(int type) { displayType_ = type; }
  void setLeftMargin(float v) { leftMargin_ = v; }
  void setMargin(float v) { margin_ = v; }
  void setCornerRadius(float v) { cornerRadius_ = v; }
  void setImageCenterToBottomPoint(float v) { imageCenterToBottomPoint_ = v; }
  void setTitleCenterToBottomPoint(float v) { titleCenterToBottomPoint_ = v; }
  void setIsDrawInBoundsForOnlyImage(bool v) { isDrawInBoundsForOnlyImage_ = v; }

  // The button's enabled state, then the state-0 background follows it.
  void setEnabledState(bool enabled);
  void setHoverStateNoneImage(const QImage& image, const QColor& back);
  void setHoverStateMouseOverImage(const QImage& image, const QColor& back);
  void setHoverStateMouseDownImage(const QImage& image, const QColor& back);
  void setNoneStateImage(const QImage& image, const std::string& title);
  void setBackColorForNone(const QColor& none, const QColor& over, const QColor& down);
  void setOnlyImageUseImage(const QImage& none, const QImage& over, const QImage& down);

  // The rectangles the drawing uses (widget coordinates), for the current state.
  QRectF imageRect() const;
  QRectF titleRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor backgroundFor(int state) const;
  QImage imageFor(int state) const;
  QSizeF titleSize() const;

  std::string title_;
  QFont titleFont_;
  QColor titleColor_;
  QColor titleHoverColor_;
  QColor noneBackColor_, mouseOverBackColor_, mouseDownBackColor_, enableBackColor_, noEnableBackColor_;
  QImage noneImage_, mouseOverImage_, mouseDownImage_;
  int displayType_ = 0;
  float leftMargin_ = 21;
  float margin_ = 0;
  float cornerRadius_ = 0;
  float imageCenterToBottomPoint_ = 0;
  float titleCenterToBottomPoint_ = 0;
  bool isDrawInBoundsForOnlyImage_ = false;
};

class ImageButtonCell {
 public:
  enum State { kDefault = 0, kHover = 1, kPressed = 2, kDisabled = 3, kInactiveDefault = 4, kInactiveHover = 5 };

  void setImageName(const std::string& name, int state);
  void setImage(const QImage& image, int state);
  // The slot's image: by name (our named images) when the name is not empty, else the image; null when neither.
  QImage imageForState(int state) const;
  // The state to draw: disabled, pressed, hover or default, each only when its slot is filled.
  int currentButtonState(bool enabled, bool highlighted) const;
  bool isMouseInside() const { return isMouseInside_; }
  // Returns true when the flag changed (the button then repaints).
  bool setIsMouseInside(bool inside);
  // Draws the current image centred in `frame` (offsets rounded to whole points); `windowActive` false picks the
  // inactive-window variants when present.
  void draw(QPainter& painter, const QRect& frame, bool enabled, bool highlighted, bool windowActive) const;

 private:
  struct Slot {
    std::string name;
    QImage image;
    bool filled() const { return !name.empty() || !image.isNull(); }
  };
  std::array<Slot, 6> slots_;
  bool isMouseInside_ = false;
};

// A button drawn only by its ImageButtonCell; passes pointer entry and exit to the cell.
class ImageButton : public QAbstractButton {
 public:
  explicit ImageButton(QWidget* parent = nullptr);
  ImageButtonCell& cell() { return cell_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  ImageButtonCell cell_;
};

class KyButtonTitleColor {
 public:
  KyButtonTitleColor() = delete;
  static std::optional<QColor> titleColor(const QAbstractButton* button);
  // Keeps the colour with the button and gives its title that colour.
  static void setTitleColor(QAbstractButton* button, const QColor& color);
};
