#pragma once
// The player toolbar's background: a dark translucent panel in the shape of a mask image (the material of the bar
// and of the play-style panel; nothing behind it is blurred). KySlideShowToolbarView is a bar of buttons over such
// a panel, its `effectView`, which sits behind all other children and follows the bar's size. Main thread only.
#include <string>

#include <QWidget>

// The alpha of a toolbar part as the toolbar's logic sees it: the value last set, which a fade shows over a short
// animation (the drawn opacity catches up when the fade ends).
class KySlideShowFade {
 public:
  static constexpr double kDuration = 0.25;
  static float alpha(const QWidget* view);
  // Sets the alpha at once, or fades to it (an unfinished fade on the view is finished first).
  static void setAlpha(QWidget* view, float alpha, bool animated);
};

// A dark translucent panel whose shape is the named mask image drawn at the view's size (opaque parts only).
class KySlideShowMaterialView : public QWidget {
 public:
  explicit KySlideShowMaterialView(QWidget* parent = nullptr);
  void setMaskImageName(std::string name);
  const std::string& maskImageName() const { return maskImageName_; }
  // The panel's colour: near-black at 82 %.
  static QColor materialColor();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string maskImageName_;
};

class KySlideShowToolbarView : public QWidget {
 public:
  static constexpr const char* kMaskWithEdit = "slide_show_toolbar_mask";
  static constexpr const char* kMaskWithoutEdit = "slide_show_toolbar_mask_without_edit";

  explicit KySlideShowToolbarView(QWidget* parent = nullptr);

  // The background panel, made (and put behind every other child) on first use.
  KySlideShowMaterialView* effectView();
  // True: the mask of the bar with the edit buttons; false: the one without.
  void changeBackgroundMask(bool withEdit);
  // An action that does nothing (clicks on the bar's background are not passed to what lies under it).
  void pauseButton() {}

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  KySlideShowMaterialView* effectView_ = nullptr;
};
