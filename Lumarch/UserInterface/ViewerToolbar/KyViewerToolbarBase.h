#pragma once
// What the viewer toolbar and the device viewer toolbar share: a row of image buttons over a view of a fixed
// height, each button sending one command to the delegate (the viewer window manager) and recording a usage event
// (protocol 9200), the grade buttons with their selected look, grading (only while the delegate allows it, then on
// to the next image), and sharing the active picture by e-mail. Each toolbar gives its own event keys, size and
// button placement. Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

class ImageButton;
class KyPreviewToolbarDelegate;
class KySharingService;
class QAbstractButton;
class QMenu;

class KyViewerToolbarBase : public platform::ViewController {
 public:
  enum Button {
    kPrevious, kNext, kGood, kNormal, kBad, kZoomOut, kZoomIn, kOneToOne, kFit, kRotate, kShare, kDelete,
    kRetToManager, kInfo, kMore, kLess, kButtonCount
  };
  // Usage event keys; 0 records nothing.
  struct EventKeys {
    std::int64_t previous = 0, next = 0, good = 0, normal = 0, bad = 0, zoomOut = 0, zoomIn = 0, oneToOne = 0,
                 fit = 0, rotate = 0, deleteImage = 0, retToManager = 0;
    // A chosen share service: compose e-mail, AirDrop, add to Photos, compose message.
    std::array<std::int64_t, 4> share{};
  };
  static constexpr std::int64_t kReportProtocol = 9200;
  static constexpr double kButtonSize = 30;
  static constexpr double kEdgeInset = 6;

  // `delegate` is borrowed: the window manager owns the toolbars and outlives them (null: commands do nothing).
  KyViewerToolbarBase(KyPreviewToolbarDelegate* delegate, EventKeys keys);
  ~KyViewerToolbarBase() override;

  KyPreviewToolbarDelegate* toolbarDelegate() const { return delegate_; }
  void setToolbarDelegate(KyPreviewToolbarDelegate* delegate) { delegate_ = delegate; }
  // The button (made with the view); null before the view is loaded.
  ImageButton* button(Button b) const { return buttons_[b]; }
  // The name of the picture a button's cell holds for a state ("" when none).
  std::string pictureName(Button b, int state) const { return pictureNames_[b][static_cast<std::size_t>(state)]; }

  // Grade buttons: all off with their own pictures back, then the grade's button on with its selected picture
  // (1000 good, 2000 medium, 3000 poor; anything else leaves all off).
  void updateImageGrade(std::int64_t grade);
  // `b` a grade button: the two others go off. Anything else (null too): all three off, pictures back.
  void clearOtherButtonState(QAbstractButton* b);
  // Whether a grade button's state is on (kGood, kNormal, kBad).
  bool isGradeSelected(Button b) const { return b >= kGood && b <= kBad && gradeOn_[b - kGood]; }

  // The button actions.
  void onPreviousAction();
  void onNextAction();
  void onGoodButtonAction();
  void onNormalButtonAction();
  void onBadButtonAction();
  void zoomOutAction();
  void zoomInAction();
  void oneToOneAction();
  void onFitToWindowAction();
  void rotateAction();
  void deleteAction();
  void onReturnToManager();
  // Offers the active picture to the sharing services under `sender`; returns the menu shown, or null when there
  // is no active picture or no service for it (nothing recorded then).
  QMenu* shareAction(QWidget* sender);

  // Of the services proposed for the items, those named compose e-mail, AirDrop, add to Photos and compose
  // message, in that order; all others dropped.
  static std::vector<std::shared_ptr<KySharingService>> sharingServicesForItems(
      const std::vector<std::shared_ptr<KySharingService>>& proposed);
  // Logs the chosen service and records its event (by the first of the four names its identifier contains).
  void didChooseSharingService(const KySharingService& service);

 protected:
  // Sets the view's size, makes the buttons with their pictures and tool tips, then configure().
  void loadView() override;
  virtual double viewWidth() const = 0;
  virtual void configure() {}
  // Spreads the buttons evenly across the view in this order, vertically centred; hides the others.
  void placeButtons(const std::vector<Button>& order);
  // The width each of `count` buttons gets across the view (at least the button's own).
  double buttonStep(std::size_t count);
  void setPicture(Button b, const std::string& name, int state);
  static void report(std::int64_t key);

 private:
  void grade(std::int64_t gradeValue, void (KyPreviewToolbarDelegate::*tag)(), std::int64_t key);
  void setGradePictures(Button b, bool selected);

  KyPreviewToolbarDelegate* delegate_;  // borrowed, see the constructor
  const EventKeys keys_;
  std::array<ImageButton*, kButtonCount> buttons_{};  // owned by the view
  std::array<std::array<std::string, 3>, kButtonCount> pictureNames_{};
  std::array<bool, 3> gradeOn_{};  // good, normal, bad
};
