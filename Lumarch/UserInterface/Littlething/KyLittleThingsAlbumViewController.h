#pragma once
// The memories page (sidebar node 118, "精选集"): the memory albums as large tiles, newest first, narrowed by the
// type filter of the header's bubble menu; the computing, empty and list looks; opening an album in the album page
// and coming back; choosing albums for upload (after login); removing an album from its tile's context menu; and
// an album's slide show from its play button. The decisions live in KyLittleThingsAlbumModel; this class binds it
// to the widgets. Main thread only.
#include <QPointer>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Littlething/KyLittleThingsAlbumModel.h"
#include "Lumarch/UserInterface/Littlething/KyLittlethingAlbumItem.h"
#include "Lumarch/UserInterface/Shared/KyWindowOpeners.h"

class KyPopUpMenuController;
class KyLittleThingCollectionLayout;
class QLabel;
class QPushButton;
class QTimer;
class WkHoverButton;

class KyLittleThingsAlbumViewController : public KyBaseImageViewController,
                                          public platform::CollectionViewDataSource,
                                          public platform::CollectionViewDelegate,
                                          public KyLittlethingAlbumItemDelegate {
 public:
  // Builds the page over `parent` (sized to it). `source` is the memory-album manager (tests give their own).
  static std::shared_ptr<KyLittleThingsAlbumViewController> initWithParentView(
      QWidget* parent, std::shared_ptr<KyLittleThingAlbumSource> source,
      KyLittleThingsAlbumModel::Services services = KyLittleThingsAlbumModel::realServices());
  ~KyLittleThingsAlbumViewController() override;

  KyLittleThingsAlbumModel& model() { return *model_; }
  // The toolbar's size control, shown in album mode only (empty outside a main window).
  void setSizeControlHidden(std::function<void(bool)> f) { sizeControlHidden_ = std::move(f); }

  void viewWillAppear() override;
  void viewDidAppear();
  void viewWillDisappear() override;

  // --- header ---
  void filterButtonClicked();
  void onMenuItemViewClicked(const std::string& title);
  void onKyPopUpMenuWillClose();
  bool filterMenuOpen() const { return popUpMenu_ != nullptr; }
  KyPopUpMenuController* filterMenu() const { return popUpMenu_.get(); }
  void cloudAlbumButtonClicked() { model_->cloudAlbumButtonClicked(); }
  void enterUpdateSelectButtonClicked();
  void confirmUpdateButtonClicked() { model_->confirmUpdateButtonClicked(); }
  void cancelButtonClicked();
  void onClickQuestionButton();
  void onQuestionButtonExited();
  void themeChanged(bool dark);

  // --- album page and main-window commands ---
  // The open album's page (made by the registered KyWindowOpeners::makeAlbumPage on the first album; null before,
  // or when no album page is registered).
  KyEmbeddedAlbumPage* upLoadController() const { return upLoadController_.get(); }
  void goBack();  // the album page's back button
  void selectAllImages();
  void showQuickLookView();
  void deleteSelectedImages();
  void showDeleteWarning();
  // The alert's answer: the first button (1000) removes the selected album.
  void deleteSelectedItems();
  // Replaces the removal question (tests); it calls its argument with the response.
  void setDeleteWarning(std::function<void(std::function<void(int)>)> ask) { deleteWarning_ = std::move(ask); }

  // --- views, for tests ---
  KyLittlethingAlbumItem* tileAt(int item) const;
  QWidget* headerView() const { return customHeaderView_; }
  WkHoverButton* filterButton() const { return filterButton_; }
  QPushButton* confirmUpdateButton() const { return confirmUpdateButton_; }
  QPushButton* enterUpdateSelectButton() const { return enterUpdateSelectButton_; }
  QLabel* calculatingImageView() const { return calculatingImageView_; }
  QLabel* noAlbumText() const { return noAlbumText_; }
  QLabel* explainView() const { return explainView_; }
  QLabel* tips() const { return tips_; }

  // --- data source and delegate ---
  int numberOfItemsInSection(platform::CollectionView&, int section) override;
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override;
  void willDisplayItem(platform::CollectionView&, platform::CollectionViewItem& item, platform::IndexPath p) override;
  QMenu* menuForItem(platform::CollectionView&, platform::IndexPath p) override;

  // --- KyLittlethingAlbumItemDelegate ---
  void onSlideShowButtonClicked(KyLittlethingAlbumItem& item) override;
  void collectionViewItemDidClicked(KyLittlethingAlbumItem& item, platform::IndexPath indexPath) override;
  void didSelectedDeleteItemInRightMouseMenu() override { showDeleteWarning(); }
  bool isEnableForRightMenu() override { return model_->isEnableForRightMenu(); }

 private:
  class MenuDelegate;
  KyLittleThingsAlbumViewController() = default;
  void build(QWidget* parent, std::shared_ptr<KyLittleThingAlbumSource> source,
             KyLittleThingsAlbumModel::Services services);
  void applyLook();
  void applyEditState();
  void updateFilterButtonContent(bool open);
  void layoutViews();
  void reloadTiles();
  void setupUploadController(const std::shared_ptr<KyPickedLittleThing>& album);
  void startAnimation();
  void stopAnimation();

  std::unique_ptr<KyLittleThingsAlbumModel> model_;
  std::shared_ptr<MenuDelegate> menuDelegate_;
  std::unique_ptr<KyPopUpMenuController> popUpMenu_;
  std::shared_ptr<KyEmbeddedAlbumPage> upLoadController_;
  std::function<void(bool)> sizeControlHidden_;
  std::function<void(std::function<void(int)>)> deleteWarning_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int uploadingToken_ = 0;

  QPointer<QWidget> view_;  // children below are owned by Qt
  QWidget* customHeaderView_ = nullptr;
  WkHoverButton* filterButton_ = nullptr;
  QPushButton* questionButton_ = nullptr;
  QPushButton* cloudAlbumButton_ = nullptr;
  QLabel* upArrow_ = nullptr;
  QPushButton* enterUpdateSelectButton_ = nullptr;
  QPushButton* confirmUpdateButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QLabel* calculatingImageView_ = nullptr;
  QLabel* calculatingText_ = nullptr;
  QLabel* loadingText_ = nullptr;
  QLabel* noAlbumText_ = nullptr;
  QLabel* explainView_ = nullptr;
  QWidget* backgroundShape_ = nullptr;
  QLabel* tips_ = nullptr;
  QTimer* uploadIndicatorBlinkTimer_ = nullptr;
};
