#pragma once
// The details page of the find pages: the images of one result (a moment, a place, a scene label, a group of other
// files, a calendar day, a map selection or a suggestion) in a grid of month sections, under the result's title.
// A month of more than thirty images shows twenty-nine and a "more" tile until it is opened. The user selects,
// opens in the viewer (browsing the whole result), previews, copies, drags out, compresses, grades (the selection
// takes the grade) and moves to the application's trash after the confirmation; what moved leaves the page.
// Laid over the page that opened it; the find page's back takes it off. Main thread only.
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/FindImages/KyFindImagesDetailsModel.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Shared/KyCollectionHeaderView.h"
#include "Lumarch/UserInterface/Shared/KyDotMoreItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "Lumarch/UserInterface/Shared/KyToolbarTitle.h"

class KyFileSystemItem;
class KyFixedColumnLayout;
class KyItemMenu;
class KyMainWindowHost;
class QLabel;
class QMenu;

class KyFindImagesDetailsViewController : public KyBaseImageViewController,
                                          public KyImageItemModelDelegate,
                                          public KyImageItemViewControllerDelegate,
                                          public KyCollectionHeaderDelegate,
                                          public KyDotMoreItemDelegate,
                                          public KyToolbarTitleDelegate {
 public:
  using Records = KyFindImagesDetailsModel::Records;
  // Moves records to the trash and reports those really moved; the page's own (the application's trash) unless
  // the program lends the folder grid's, which also takes them off its list.
  using Trasher = std::function<void(const Records& records, std::function<void(Records)> done)>;
  // Asks the user; `confirmed` gets the removable records, only after a confirmation.
  using RemovePrompt = std::function<void(QWidget* view, const Records& records, std::function<void(Records)> confirmed)>;

  // The page over `parent` (its view filling it) with `records`, grouped by month; style 0.
  static std::shared_ptr<KyFindImagesDetailsViewController> initWithParentView(QWidget* parent, const Records& records,
                                                                              KyMainWindowHost* windowController);
  // The same with file nodes (image and video nodes become their shared records, in order).
  static std::shared_ptr<KyFindImagesDetailsViewController> initWithParentView(
      QWidget* parent, const std::vector<std::shared_ptr<KyFileSystemItem>>& nodes, KyMainWindowHost* windowController);
  ~KyFindImagesDetailsViewController() override;

  // The title the opener gives (shown by changeCollectionStyle); none for a day or a map selection.
  void setTitleString(std::string title) { model_.setTitleString(std::move(title)); }
  const std::string& titleString() const { return model_.titleString(); }
  // The style: 0 moments, others, days and map selections; 1 places; 2 scene labels. Shows the title when there is
  // one and reloads.
  void changeCollectionStyle(int type);

  void setTrasher(Trasher trasher) { trasher_ = std::move(trasher); }
  void setRemovePrompt(RemovePrompt prompt) { removePrompt_ = std::move(prompt); }
  // The main window's toolbar state (its delete button follows the selection).
  void setToolbarState(std::function<void(bool)> f) { toolbarState_ = std::move(f); }

  const KyFindImagesDetailsModel& detailsModel() const { return model_; }
  const Records& dataArray() const { return model_.dataArray(); }
  QLabel* titleTextField() const { return titleField_; }
  QLabel* noneResultTextField() const { return noResultField_; }
  bool isDeleting() const { return deleting_ != 0; }

  // --- page commands ---
  void selectAllImages();
  void deleteSelectedImages() { onDeleteSelectedImageToTrash(); }
  void showQuickLookView();
  std::optional<bool> toggleSelectAll() override;
  std::optional<bool> isSelectAll() override;
  bool onGoBack() override { return false; }  // the find page hears the toolbar's back
  std::int64_t totalSize() const { return model_.totalSize(); }
  std::shared_ptr<KyImageItemModel> itemModelForIndexPath(std::optional<platform::IndexPath> p) const;
  bool canItemViewSelectedInIndexPath(std::optional<platform::IndexPath> p) const;
  std::optional<std::string> itemFilePathForIndexPath(std::optional<platform::IndexPath> p) const;
  Records selectedRecords() const;
  std::vector<std::string> selectedFileURLs() const;
  // Posts Ky_UpdateImagesSelectedNotification for the selection.
  void updateSelectedInfo();
  void postToolbarTitle();
  // The cell menu of the record at `p` (null for a placeholder or nothing there).
  QMenu* menuForItem(platform::IndexPath p);
  void runMenuCommand(int tag);
  void themeChanged(bool dark);
  void updateItemSize();

  // --- KyImageItemModelDelegate ---
  void onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>& model) override;
  void onImageSelected(bool, std::int64_t) override {}
  void onDeleteSelectedImageToTrash() override;
  void onCopySelectedImage() override;
  void onCopySelectDaysImage() override {}
  void onImageRename(const std::shared_ptr<KyImageItemModel>&, const std::filesystem::path&) override {}
  void updateImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) override;
  void updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>& model) override;
  void onCompressSelectedImage() override;
  // --- KyImageItemViewControllerDelegate ---
  void showSectionInfo(platform::IndexPath p) override { showSectionImages(p.section, true); }
  std::optional<std::vector<std::string>> getCollectionViewSelectedItemModels() override { return selectedFileURLs(); }
  // --- KyCollectionHeaderDelegate, KyDotMoreItemDelegate ---
  void showSectionImages(std::int64_t section, bool all) override;
  void moreButtonClicked(KyDotMoreItemViewController& tile) override;

 private:
  class Source;
  KyFindImagesDetailsViewController();
  void build(QWidget* parent);
  std::weak_ptr<KyFindImagesDetailsViewController> weakSelf();
  void setupData(Records records);
  void updateFields();
  void finishTrash(const Records& trashed);

  KyFindImagesDetailsModel model_;
  KyMainWindowHost* windowController_ = nullptr;
  std::unique_ptr<Source> source_;
  QPointer<QWidget> view_;
  QPointer<KyImageCollectionView> collectionView_;
  KyFixedColumnLayout* geometry_ = nullptr;
  QLabel* titleField_ = nullptr;
  QLabel* noResultField_ = nullptr;
  Trasher trasher_;
  RemovePrompt removePrompt_;
  std::function<void(bool)> toolbarState_;
  std::unique_ptr<KyItemMenu> menu_;       // the images' cell menu
  std::unique_ptr<KyItemMenu> videoMenu_;  // the videos' one
  std::shared_ptr<KyImageItemModel> menuRecord_;
  int deleting_ = 0;
};
