#pragma once
// The people page: the persons the face service found, as tiles in one grid (the group row, the top persons and
// the other persons, or the familiar persons), with the analysis state above it. Its sections, layout, drag
// decisions and commands come from `lumarch_people`; this class applies them to the toolkit's views.
//
// Child pages (a person's images, a figure group, the group-photo query) are opened through callbacks the owner
// sets, so the page does not depend on the grid and viewer pages that show them.
//
// Threads: main thread only; avatars are cut on "figureProcessQueue" and handed back on the main thread.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <memory>

#include "Lumarch/Components/People/KyFigureCheckMode.h"
#include "Lumarch/Components/People/KyPeopleCommands.h"
#include "Lumarch/Components/People/KyPeoplePageModel.h"
#include "platform/ui/CollectionLayout.h"

class KyCollectionView;
class KyCreateAlbumHInt;
class KyFigureItemNameBubble;
class KyFaceDragMergeVC;
class KyMergeFaceVC;
class KyRemoveFigureGroupVC;
class QRect;
class KyXPCConnectionFaceCluster;
class KyToolbarTitleDelegate;
class QFrame;
class QLabel;
class QTimer;
class KyThinProgressIndicator;
class KyFaceClusterProgressIndicator;
class QPushButton;

namespace platform {
class OperationQueue;
}

class KyFaceClusterViewController : public QWidget {
 public:
  // Where the page hands over what other pages show.
  struct Seams {
    std::function<void(const KyPersonImages&)> openPersonImages;  // the person page
    std::function<void(std::shared_ptr<KyFigureGroupModel>)> openFigureGroup;
    std::function<void()> openGroupQuery;
  };

  // `familiar`: the familiar page (type 116) rather than the people page (type 110).
  KyFaceClusterViewController(std::shared_ptr<KyXPCConnectionFaceCluster> client, bool familiar,
                              QWidget* parent = nullptr);
  ~KyFaceClusterViewController() override;

  void setSeams(Seams seams) {
    seams_ = std::move(seams);
    updateFaceClusterControlState();
  }
  // Rebuilds the person lists from the people model and reloads the grid.
  void configFaceClusterImageModels();
  void updateFaceClusterControlState();
  void updateDisplayMode(std::int64_t mode);
  // A child page was closed: keys, grid, buttons and the page's own mode come back.
  void gobackToList();
  // Takes the main toolbar's title: an empty one answered by this page (the toolbar's back returns to the list).
  // Always on the familiar page; on the people page only while its grid has the keys (no child page shown).
  void postToolbarTitle();

  KyPeoplePageModel& pageModel() { return model_; }
  KyPeoplePageNavigation& navigation() { return nav_; }
  KyCollectionView& collectionView() { return *grid_; }
  QLabel& stateLabel() { return *stateLabel_; }
  QLabel& doneLabel() { return *doneLabel_; }
  QLabel& descLabel() { return *descLabel_; }
  QLabel& familiarCountLabel() { return *familiarCountLabel_; }  // "%lu 人", shown on the familiar page
  KyThinProgressIndicator& progressIndicator() { return *progress_; }
  KyThinProgressIndicator& groupProgressIndicator() { return *groupProgress_; }
  QPushButton& pauseResumeButton() { return *pauseResume_; }
  KyFaceClusterProgressIndicator& progressView() { return *progressView_; }
  // The grid's distance from the page's top: 80 while the progress box shows, 50 with the done box.
  int gridTopOffset() const;
  // The 100 ms progress tick runs (analysis running, not busy): each tick reads the client's two counters; the
  // chunk text and bar follow at once, the overall bar and count text every tenth tick.
  void startUpdateFaceClusterProgress();
  void stopUpdateFaceClusterProgress();
  bool isProgressTicking() const;
  std::int64_t tickCount() const { return tickCount_; }
  // Offers once per run to analyse every face again while the service says its stored data needs fixing, unless
  // the user took the offer in an earlier run ("fix_face_cluster_data_v1_6_1"). Runs when the page is made and
  // whenever the service's need changes.
  void showFixDataAlert();
  static constexpr const char* kFixDataDoneKey = "fix_face_cluster_data_v1_6_1";
  // The toast that refuses a person command while analysis runs.
  void faceClusterProgressAlertNotification();
  // Pins or unpins the selection with the clicked person, and reloads.
  void togglePinned(const std::vector<KyIndexPath>& selected, KyIndexPath clicked, bool pin);
  // Opens the merge sheet for the clicked person with the other selected persons; the lists rebuild after a merge.
  KyMergeFaceVC* openMerge(const std::vector<KyIndexPath>& selected, KyIndexPath clicked);
  // A person dropped on another: the confirmation sheet for merging the dragged person into the target; the
  // lists rebuild after a merge and the dragged person stays selected.
  KyFaceDragMergeVC* mergeTwoFiguresWithDragAndDrop(KyIndexPath dragged, KyIndexPath dropped);
  bool sheetShown() const;
  // Makes a memory album of the person (the sheet shows the progress and the outcome).
  KyCreateAlbumHInt* openCreateAlbum(const std::shared_ptr<KyFigureItemModel>& person);
  // The new-group tile: the sheet to choose the persons of a new figure group.
  KyMergeFaceVC* openNewGroup();
  // Opens a figure group's page through the owner's seam (nothing without one, or while a child page shows).
  void openFigureGroup(const std::shared_ptr<KyFigureGroupModel>& group);
  // Asks to remove a whole figure group (the sheet, made once and reused).
  KyRemoveFigureGroupVC* removeFigureGroup(const std::shared_ptr<KyFigureGroupModel>& group);
  // The once-ever hint over the second group tile (`itemInGrid`: its avatar box in the grid's coordinates).
  void showSmartCircleBubble(const QRect& itemInGrid);
  KyFigureItemNameBubble* firstCircleBubble() const { return firstCircleBubble_.get(); }

  // The choosing mode: person tiles show check boxes, a click checks or unchecks one person, and the checked
  // persons are the grid's selection for the tile menu's commands. Entered through the choose button (only with
  // persons shown and no child page); left through the button, Escape, opening a child page or a mode change.
  // Returns whether the mode is on afterwards.
  bool setCheckBoxMode(bool on);
  bool checkBoxMode() const { return checkMode_.isOn(); }
  // While choosing, the arrow keys move a focus frame over the person tiles and Space checks or unchecks the framed
  // person, keeping the other checks; a click on a person moves the frame there. None outside choosing.
  std::optional<KyIndexPath> choosingFocus() const;
  QWidget& choosingFocusFrame();
  QPushButton& chooseButton() { return *chooseButton_; }
  QLabel& chooseLabel() { return *chooseLabel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Grid;
  friend class Grid;
  void openPerson(KyIndexPath p);
  // A child page is about to cover the grid: choosing ends first.
  void willOpenChild();
  void updateChooseControls();
  std::vector<KyIndexPath> checkedPaths() const;
  // After a reload: the remembered persons are checked again where they are now.
  void restoreChecks();
  // Reloads the grid as it is (the "more" tile unfolded) without losing the checks.
  void reloadKeepingChecks();
  // The choosing mode's answer to a click on the grid; true when the click was taken.
  bool choosingClick(QPoint viewportPoint, bool rightButton);
  // The choosing mode's answer to a key on the grid; true when the key was taken.
  bool choosingKey(int key);
  void updateFocusFrame();
  bool fromOwnDrag(const QWidget* source) const;
  void onProgressTick();
  void showProgressAnimation(bool show);
  // A dragged person resting on another person: both selected, the target grown by a tenth; none: the focus goes
  // (only the dragged person stays selected).
  void setDropFocus(std::optional<platform::IndexPath> target);
  void releaseFocusScale();

  std::shared_ptr<KyXPCConnectionFaceCluster> client_;
  KyPeoplePageModel model_;
  KyPeoplePageNavigation nav_;
  Seams seams_;
  std::unique_ptr<Grid> gridImpl_;
  std::unique_ptr<platform::OperationQueue> avatarQueue_;
  KyCollectionView* grid_ = nullptr;
  std::optional<platform::IndexPath> dropFocus_;
  QPointer<QWidget> scaledItem_;  // the focused target while it is shown grown
  QRect scaledFrom_;
  QWidget* progressBox_ = nullptr;
  QLabel* stateLabel_ = nullptr;
  QLabel* descLabel_ = nullptr;
  QWidget* stateBand_ = nullptr;
  KyThinProgressIndicator* progress_ = nullptr;
  KyThinProgressIndicator* groupProgress_ = nullptr;
  QPushButton* faqButton_ = nullptr;
  KyFaceClusterProgressIndicator* progressView_ = nullptr;
  QLabel* progressLabelView_ = nullptr;
  QTimer* tick_ = nullptr;
  std::int64_t tickCount_ = 0;  // ticks since the tick started
  QPushButton* pauseResume_ = nullptr;
  QLabel* doneLabel_ = nullptr;
  QLabel* familiarCountLabel_ = nullptr;
  QPushButton* queryButton_ = nullptr;
  QWidget* emptyBox_ = nullptr;
  QPushButton* enableButton_ = nullptr;
  QPushButton* chooseButton_ = nullptr;
  QLabel* chooseLabel_ = nullptr;
  QFrame* focusFrame_ = nullptr;  // a child of the grid's viewport
  KyFigureCheckMode checkMode_;
  int selectionToken_ = 0;
  std::vector<std::int64_t> tokens_;
  std::shared_ptr<KyToolbarTitleDelegate> titleDelegate_;
  KyMergeFaceVC* mergeSheet_ = nullptr;  // a child widget
  KyRemoveFigureGroupVC* removeGroupSheet_ = nullptr;  // a child widget
  QPointer<KyCreateAlbumHInt> albumSheet_;              // deleted when it closes
  std::unique_ptr<KyFigureItemNameBubble> firstCircleBubble_;
  KyFaceDragMergeVC* dragMergeSheet_ = nullptr;  // a child widget, made anew for every drop
};

// Registers the people page for the sidebar's people (110) and familiar people (116) nodes. The registered page
// hides the main toolbar's thumbnail-size control over its list of persons and shows it while images fill the page
// (a person, a figure group, a group-photo result), through the page context's `setSizeControlHidden`; a page
// leaving shows it again.
void KyPeoplePagesRegister(std::function<KyFaceClusterViewController::Seams()> seams = {});
