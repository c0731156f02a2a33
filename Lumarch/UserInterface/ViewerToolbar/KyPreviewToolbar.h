#pragma once
// The viewer toolbar: the row of buttons that floats over viewers of images that may be graded (previous, next,
// zoom, 1:1, fit, rotate, share, delete, info, back to the main window, the grade buttons), in a short form of
// 190 × 60 and a long form of 632 × 60 that the more and less buttons switch between. One for the process, inside
// the panel of KyPreviewToolbarWindowController. It follows the grade of the image shown
// (Ky_PreviewImageChangedNotification) and grades from the keys 1, 2, 3 ("key_press") while the active viewer's
// window is the main window. Usage events 700 to 718. Main thread only.
//
// KyPreviewToolbarView is its dark, rounded background; KyImageToolbarView a background that follows the theme.
#include <QWidget>

#include "Lumarch/UserInterface/ViewerToolbar/KyViewerToolbarBase.h"
#include "platform/foundation/NotificationCenter.h"

class KyPreviewToolbarView : public QWidget {
 public:
  explicit KyPreviewToolbarView(QWidget* parent = nullptr);
  // The dark, translucent surface under the buttons, clipped by the toolbar mask; it follows the view's size.
  QWidget* effectView() const { return effectView_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* effectView_;
};

class KyImageToolbarView : public QWidget {
 public:
  explicit KyImageToolbarView(QWidget* parent = nullptr);
  ~KyImageToolbarView() override;
  // Opaque grey RGB (17, 17, 17) when dark, clear otherwise.
  void themeChanged(bool dark);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool dark_ = false;
};

class KyPreviewToolbar : public KyViewerToolbarBase {
 public:
  static constexpr double kShortWidth = 190;
  static constexpr double kLongWidth = 632;

  explicit KyPreviewToolbar(KyPreviewToolbarDelegate* delegate);
  ~KyPreviewToolbar() override;

  bool isLongState() const { return isLongState_; }
  KyPreviewToolbarView* backgroundView() const { return backgroundView_; }

  // Long form: posts KyPreviewToolbarChangeFrame with width 632, shows the medium-grade button, hides more;
  // short form the reverse with 190.
  void onMorebutton();
  void onLessButton();
  // The "key_press" notification's key code: 18 grades good, 19 medium, 20 poor, only while the delegate answers
  // isMainWindow.
  void keyPressed(long keyCode);

 protected:
  double viewWidth() const override { return kShortWidth; }
  void configure() override;

 private:
  void setForm(bool longForm);

  bool isLongState_ = false;
  KyPreviewToolbarView* backgroundView_ = nullptr;  // owned by the view
  platform::NotificationCenter::Token keyObserver_;
  platform::NotificationCenter::Token imageObserver_;
};
