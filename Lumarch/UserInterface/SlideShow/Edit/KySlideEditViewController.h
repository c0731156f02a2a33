#pragma once
// The slide-show editor of a memory album: the content of the edit window. It first plays the album's slide show
// over the whole window (the story page, whose toolbar offers an edit button); editing shows the cover area with
// the title page and closing page as editable overlays, the thumbnail strip of every page, the settings panel
// (play styles and people), and the finish, cancel and show buttons. Finishing saves the document and plays again;
// closing the window with unsaved changes asks first.
//
// The logic lives in KySlideEditModel (state, caption rules, change check) and KySlideEditStripModel (the strip);
// this page builds the widgets in code and binds them. The player page is the story page (tests install a factory
// of a recording stand-in). Made with no arguments by the window, which hands it the
// album and the document before its view loads. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QSizeF>

#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/SlideShow/Base/KySlideShowViewControllerDelegate.h"
#include "Lumarch/UserInterface/SlideShow/Base/KySlideShowWindowDelegate.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditModel.h"
#include "Lumarch/UserInterface/SlideShow/Edit/KySlideEditStripModel.h"
#include "Lumarch/UserInterface/SlideShow/Settings/KySlideEditSettingViewController.h"
#include "Lumarch/ui/KyTrackingView.h"

class ImageButton;
class KyBaseSlideShowViewController;
class KyImageItemModel;
class KyPickedLittleThing;
class KyScrollView;
class KySlideEditThumbnailCollectionView;
class KySlideShowData;
class KyTextField;
class QAbstractButton;
class QLabel;
class QPushButton;
class WkHoverButton;

class KySlideEditViewController : public KyBaseImageViewController,
                                  public KySlideEditThumbnailCollectionViewDelegate,
                                  public KySlideEditSettingViewDelegate,
                                  public NSViewTrackingAreaDelegate,
                                  public KySlideShowViewControllerDelegate,
                                  public KySlideShowWindowDelegate {
 public:
  // The player page the editor embeds and its two story commands.
  struct PlayerPage {
    std::shared_ptr<KyBaseSlideShowViewController> page;
    std::function<void()> previewStorySetup;  // toolbar hidden, the story from the start
    std::function<void()> playStorySetup;     // toolbar shown, the story from the start
  };
  using PlayerPageFactory = std::function<PlayerPage(KySlideEditViewController& editor)>;
  // Tests install a stand-in; without one the editor embeds the story page.
  static void setPlayerPageFactory(PlayerPageFactory factory);
  // The files the add button's open panel returns; installed by tests (null: the file dialog).
  using OpenPanel = std::function<std::vector<std::string>(QWidget* parent)>;
  static void setOpenPanelForTesting(OpenPanel panel);

  KySlideEditViewController();
  ~KySlideEditViewController() override;

  // --- Set by the window before the view loads ---
  const std::shared_ptr<KySlideShowData>& showData() const { return model_.showData(); }
  void setShowData(std::shared_ptr<KySlideShowData> data);
  const std::shared_ptr<KyPickedLittleThing>& littleThing() const { return model_.littleThing(); }
  void setLittleThing(std::shared_ptr<KyPickedLittleThing> album) { model_.setLittleThing(std::move(album)); }

  // --- State ---
  std::int64_t state() const { return model_.state(); }
  void updateState(std::int64_t state);
  bool isPlayerShowing() const { return model_.isPlayerShowing(); }
  bool isPreShowPlaying() const;
  KySlideEditModel& model() { return model_; }
  const std::shared_ptr<KyBaseSlideShowViewController>& playerController() const { return player_.page; }
  const std::shared_ptr<KySlideEditSettingViewController>& settingViewController() const { return settings_; }
  // Records picked with the add button, in order.
  const std::vector<std::shared_ptr<KyImageItemModel>>& imageModels() const { return imageModels_; }

  // --- Window (KySlideShowWindowDelegate) ---
  bool windowShouldClose(QWidget* window) override;
  QSizeF windowWillResize(QWidget* window, QSizeF size) override;

  // --- Story page (KySlideShowViewControllerDelegate) ---
  void enterEditPlayerMode() override;
  void storyPlayerEnded(OvraStoryPlayer& player) override;
  // The end of a story, as the player page reports it.
  void storyEnded();

  // --- Strip ---
  void slideEditThumbnailCollectionViewDidSelectItems(KySlideEditThumbnailCollectionView* strip, const Entries& items,
                                                      platform::IndexPath index) override;
  void slideEditThumbnailCollectionViewUpdateItemCount(KySlideEditThumbnailCollectionView* strip,
                                                       std::uint64_t count) override;
  bool slideEditThumbnailCollectionViewShouldDeleteItemForIndex(KySlideEditThumbnailCollectionView* strip,
                                                                platform::IndexPath index,
                                                                const Entries& imageList) override;
  void slideEditThumbnailCollectionViewDataDidChanged(KySlideEditThumbnailCollectionView* strip,
                                                      const Entries& entries) override;

  // --- Settings panel (the placement messages are accepted and ignored: the signature's place never changes) ---
  void animateStyleChanged(std::int64_t styleId) override;

  // --- Decorative panel ---
  void onClick(QWidget* view) override;

  // --- Control actions ---
  void exitEditMode();
  void onCancelButtonClicked();
  void onshowButtonclicked();
  void onEditSlideTailButtonClicked();
  void onClickAddImageButton();
  void onPeopleFaceClicked(int number);  // 1 to 5

  // --- Text fields (tags 301 to 305) ---
  void controlTextDidChange(int tag);
  void controlTextDidEndEditing(int tag);
  KyTextField* textFieldForTag(int tag) const;
  // The field's "width" constraint: the larger of its value's and its placeholder's widths, plus 15 points.
  double textFieldWidth(int tag) const;

  // --- Own operations ---
  void reset();
  void changeCoverImageView(const std::shared_ptr<KyImageItemModel>& entry);
  void updateCoverImage(const QImage& image);
  const QImage& coverImage() const { return coverImage_; }
  void showDecorativePanel(const std::shared_ptr<KyImageItemModel>& entry);
  void showLastTextFieldContent();
  void updateLastDataFromUI();
  void setStringValue(const std::string& value, KyTextField* field);
  void updateTextFieldConstraints(KyTextField* field);
  static QSizeF getStringSizeWithString(const std::string& text, int fontSize);
  void resignTextFieldResponder();
  void changeShowButtonImage(const std::string& name);
  const std::string& showButtonImageName() const { return showButtonImageName_; }
  void setupPeopleFaceButton();
  void updateFacesUI();
  void updateCoverFaceInfo(const std::vector<QImage>& avatars);
  void showDataNotEnoughWarning(platform::IndexPath index);

  // --- Views (null before the view loads) ---
  KySlideEditThumbnailCollectionView* thumbCollectionView() const { return thumbCollectionView_; }
  KyScrollView* thumbnailScrollView() const { return thumbnailScrollView_; }
  QLabel* thumbnailTextField() const { return thumbnailTextField_; }
  QWidget* coverImageView() const { return coverImageView_; }
  QWidget* previewBgView() const { return previewBgView_; }
  QWidget* settingBGView() const { return settingBGView_; }
  KyTrackingView* bgView() const { return bgView_; }
  QWidget* slideHeadContentView() const { return slideHeadContentView_; }
  QWidget* slideTailContentView() const { return slideTailContentView_; }
  WkHoverButton* editSlideTailButton() const { return editSlideTailButton_; }
  WkHoverButton* finishButton() const { return finishButton_; }
  WkHoverButton* cancelButton() const { return cancelButton_; }
  ImageButton* showButton() const { return showButton_; }
  ImageButton* addImageButton() const { return addImageButton_; }
  QWidget* peopleContentView() const { return peopleContentView_; }
  QAbstractButton* peopleButton(int i) const;  // 1 to 5
  // The face row's width constraint and the strip's "ThumbnailHeight" constraint.
  double peopleRowWidth() const { return peopleRowWidth_; }
  double thumbnailHeight() const { return thumbnailHeight_; }

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayout() override;

 private:
  class FieldWatcher;
  void setupPlayer();
  void settingViewControllerInit();
  void sildeContentInit();
  void editSlideTailButtonInit();
  void layoutViews();
  void layoutFields();
  void setEditButtonsVisible(bool visible);
  void applyState();
  void endEditing();
  void toast(const std::string& text);
  QWidget* window() const;

  KySlideEditModel model_;
  PlayerPage player_;
  std::shared_ptr<KySlideEditSettingViewController> settings_;
  std::vector<std::shared_ptr<KyImageItemModel>> imageModels_;
  QImage coverImage_;
  std::string showButtonImageName_;
  double peopleRowWidth_ = 0;
  double thumbnailHeight_ = 123;  // a 768-point window's
  std::map<int, double> fieldWidths_;  // the "width" constraint of each field, by tag
  std::uint64_t coverGeneration_ = 0;  // pictures decoded for an earlier selection are dropped
  std::uint64_t facesGeneration_ = 0;
  bool closeConfirmed_ = false;        // the save question was answered: the next close goes through
  platform::IndexPath pendingDelete_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // Views, owned by Qt through the page's view.
  QPointer<QWidget> customBackgroundView_;
  KySlideEditThumbnailCollectionView* thumbCollectionView_ = nullptr;
  KyScrollView* thumbnailScrollView_ = nullptr;
  QLabel* thumbnailTextField_ = nullptr;
  QWidget* coverImageView_ = nullptr;
  QWidget* previewBgView_ = nullptr;
  QWidget* settingBGView_ = nullptr;
  KyTrackingView* bgView_ = nullptr;
  QWidget* slideHeadContentView_ = nullptr;
  QWidget* slideTailContentView_ = nullptr;
  std::map<int, KyTextField*> fields_;
  WkHoverButton* editSlideTailButton_ = nullptr;
  WkHoverButton* finishButton_ = nullptr;
  WkHoverButton* cancelButton_ = nullptr;
  ImageButton* showButton_ = nullptr;
  ImageButton* addImageButton_ = nullptr;
  QWidget* peopleContentView_ = nullptr;
  std::array<QAbstractButton*, 5> peopleButtons_{};
  QPointer<QWidget> playerHost_;  // where the player page's view is shown now
};
