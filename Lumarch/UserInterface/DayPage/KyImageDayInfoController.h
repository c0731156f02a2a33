#pragma once
// The day page: every image and video of one calendar day of the main grid, laid over the grid in the same content
// area. The user selects, grades, trashes (after the confirmation), copies, drags out, opens in the viewer and
// starts a slide show of the selected images; the toolbar shows the day's date, its count, a back button and the
// select-all button. Cells are the grid's (the day cell for images, the grid's video cell for videos) on the
// grid's fixed-column layout; the section header is the day header, laid out with no height.
//
// The page is the records' delegate while it is shown; whoever closes it gives the records back to their page.
// Main thread only; trash completions from other threads are carried to the main thread.
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/UserInterface/DayPage/KyDayPageHooks.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoHeaderView.h"
#include "Lumarch/UserInterface/DayPage/KyImageDayInfoModel.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"

class KyFixedColumnLayout;
class QMenu;

class KyImageDayInfoController : public KyBaseImageViewController,
                                 public KyImageItemModelDelegate,
                                 public KyImageItemViewControllerDelegate,
                                 public KyImageDayInfoHeaderViewDelegate,
                                 public KyToolbarTitleDelegate {
 public:
  using Records = KyDayRecords;
  using Trasher = std::function<void(const Records& records, std::function<void(Records)> done)>;
  using RemovePrompt = std::function<void(QWidget* view, const Records& records, std::function<void(Records)> confirmed)>;
  using MenuProvider = std::function<QMenu*(const std::shared_ptr<KyImageItemModel>& model)>;
  using SlideShow = std::function<void(const Records& images)>;

  // Stores a copy of `models`, builds the view (a child of `parent`, which may be null) and makes the page the
  // records' delegate.
  static std::shared_ptr<KyImageDayInfoController> initWithParentView(QWidget* parent, const Records& models);
  ~KyImageDayInfoController() override;

  void setLocations(std::string locations) { locations_ = std::move(locations); }
  const std::string& locations() const { return locations_; }
  void setHeaderDelegate(KyImageDayInfoHeaderViewDelegate* d) { headerDelegate_ = d; }  // borrowed: the grid
  // The main window's toolbar state (its delete button follows the selection): called with whether anything is
  // selected.
  void setToolbarState(std::function<void(bool)> f) { toolbarState_ = std::move(f); }
  // Hooks: the grid hands its own trash, confirmation and context menus; tests hand recorders.
  void setTrasher(Trasher t) { trasher_ = std::move(t); }
  void setRemovePrompt(RemovePrompt p) { removePrompt_ = std::move(p); }
  void setMenuProvider(MenuProvider p) { menuProvider_ = std::move(p); }
  static void setSlideShow(SlideShow s);
  static bool hasSlideShow();

  QWidget* view() const { return view_; }
  const Records& dataModels() const { return model_.models(); }
  const KyImageDayInfoModel& dayModel() const { return model_; }
  KyImageDayInfoHeaderView* header() const { return header_; }
  bool isDeleting() const { return inDeleteCount_ != 0; }

  // --- operations of the page ---
  void goBack() override;
  void onSelectButtonClicked() override;
  std::optional<bool> toggleSelectAll() override;
  std::optional<bool> isSelectAll() override;
  bool onGoBack() override;
  void deleteSelectedImages() { onDeleteSelectedImageToTrash(); }
  std::vector<std::string> selectedFileURLs() const;
  void reloadDataUpdateToolbar();
  // Records of files that changed on disk, replaced by their page with new ones: the page shows the new ones in
  // their places and their cells are made again (the selection stays).
  void replaceRecords(const KyImageSet::Replacements& replacements);
  void updateItemSize(bool keepInView);
  void themeChanged(bool dark);
  Records selectedRecords() const;
  std::shared_ptr<KyImageItemModel> getItemModelWithIndex(std::optional<platform::IndexPath> p) const;
  bool canItemViewSelectedInIndexPath(std::optional<platform::IndexPath> p) const;
  // Posts Ky_UpdateImagesSelectedNotification and refreshes the header's select-all title.
  void updateSelectedInfo();
  void postToolbarTitle();

  // --- KyImageItemModelDelegate ---
  void onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>& model) override;
  void onImageSelected(bool selected, std::int64_t index) override;
  void onDeleteSelectedImageToTrash() override;
  void onCopySelectedImage() override;
  void onCopySelectDaysImage() override { onCopySelectedImage(); }
  void onImageRename(const std::shared_ptr<KyImageItemModel>&, const std::filesystem::path&) override {}
  void updateImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) override;
  void updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) override;
  // Stores the records (their grade with them) and sets the grade's tag bits on their files; other pages that
  // grade day records (the search results) store them the same way.
  static void storeGrade(const Records& records, std::int64_t grade);
  // --- KyImageItemViewControllerDelegate ---
  std::optional<std::vector<std::string>> getCollectionViewSelectedItemModels() override { return selectedFileURLs(); }
  void onSlideShowSelectedImages() override;

 private:
  class Source;
  KyImageDayInfoController();
  void build(QWidget* parent);
  std::weak_ptr<KyImageDayInfoController> weakSelf();
  void finishTrash(const Records& trashed);

  KyImageDayInfoModel model_;
  std::string locations_;
  KyImageDayInfoHeaderViewDelegate* headerDelegate_ = nullptr;
  std::function<void(bool)> toolbarState_;
  KyImageDayInfoHeaderView* header_ = nullptr;  // made by the collection view; cleared when it is reused
  std::int64_t inDeleteCount_ = 0;
  // Cleared when a parent took them down first (a window that went before the grid holding this page).
  QPointer<QWidget> view_;
  QPointer<KyImageCollectionView> collectionView_;
  KyFixedColumnLayout* geometry_ = nullptr;
  std::unique_ptr<Source> source_;
  Trasher trasher_;
  RemovePrompt removePrompt_;
  MenuProvider menuProvider_;
};
