#pragma once
// The grade pages: good (sidebar node 103), medium (104) and poor (105). One page lists every image and video
// whose file tag is its grade's, one section per day, newest day first, and offers the grid's commands plus
// re-grading the selection (the same grade again removes it), on the good page selecting a whole day from its
// header, and on the poor page deleting the whole page followed by a summary panel.
//
// The list comes from the filter workflow (one load at a time for the whole program); the page reloads after a
// re-grade, a rename and a grade change made in a viewer. A trash edits the page in place: only what the trash
// reports moved loses its grade and tag and leaves the page; files of a system Photos library keep both.
// Main thread only.
#include <QPointer>
#include <memory>

#include "Lumarch/Components/Organising/KyFileFilterWorkflow.h"
#include "Lumarch/Components/Organising/KyGradePageModel.h"
#include "Lumarch/UserInterface/Organising/KyBadImageAlertController.h"
#include "Lumarch/UserInterface/Organising/KyImageLabelSectionHeader.h"
#include "Lumarch/UserInterface/Organising/KyOrganisingGridPage.h"

class KyItemMenu;

class KyImageLabelController : public KyOrganisingGridPage,
                               public KyFileFilterWorkflowDelegate,
                               public KyImageLabelSectionHeaderDelegate {
 public:
  static std::shared_ptr<KyImageLabelController> create(QWidget* parent);
  ~KyImageLabelController() override;

  void showLabelType(std::int64_t labelType);
  std::int64_t labelType() const { return model_.labelType(); }
  const KyGradePageModel& model() const { return model_; }
  // Where the workflows read the file-system model (tests); the shared model otherwise.
  void setFilterSource(std::shared_ptr<const KyFileFilterOperation::Source> source) { source_ = std::move(source); }
  bool isLoading() const { return workFlow_ != nullptr; }
  KyBadImageAlertController* alertController() const { return alertController_.data(); }
  std::string totalSize() const;
  void updateToolbarHeader();
  void updateHeader();
  void viewDidDisappear();

  // Commands.
  void onDeleteSelectedImageToTrash() override;
  void deleteSelectedImages() { onDeleteSelectedImageToTrash(); }
  bool removeAll() override;
  void onClickDeleteAll();
  void onImageRename(const Record& model, const std::filesystem::path& newPath) override;
  void updateImageModelGrade(const Record& model) override;
  void updateSelfImageModelGrade(const Record&) override {}
  void onImageFolderChanged();
  std::optional<bool> canCreateAlbum() override;
  void onCreateAlbumFromSelectedImages() override;
  // The selected images as a slide show, from the cell menu (event 9200/803); nothing without an image.
  void onSlideShowSelectedImages() override;
  // Who makes a good-images album from records (the people pages' album sheet over `host`); without one the good
  // page offers no album.
  using AlbumMaker = std::function<void(QWidget* host, const Records& records)>;
  static void setAlbumMaker(AlbumMaker maker);
  void showDeleteWindowWith(std::int64_t count, const std::string& sizeText);

  // Content.
  Record recordAt(Path p) const override { return model_.recordAt(p.section, p.item); }
  Records allRecords() const override { return model_.allRecords(); }
  std::size_t totalCount() const override { return static_cast<std::size_t>(model_.totalImageCount()); }

  // Workflow delegate.
  KyFileFilterOperation::Rule filterRules() override;
  std::uint64_t filterType() override { return KyFileFilterOperation::kGradedMedia; }

  // Grid.
  int numberOfSections(platform::CollectionView&) override { return model_.numberOfSections(); }
  int numberOfItemsInSection(platform::CollectionView&, int section) override { return model_.numberOfItems(section); }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, Path p) override;
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      Path p) override;
  void willDisplayItem(platform::CollectionView& view, platform::CollectionViewItem& item, Path p) override;
  QMenu* menuForItem(platform::CollectionView& view, Path p) override;
  std::optional<platform::EdgeInsets> insetForSection(int) const override { return platform::EdgeInsets{0, 25, 27, 25}; }
  std::optional<platform::LayoutSize> headerSize(int) const override;
  void imageLabelSectionHeaderDidSelectChanged(KyImageLabelSectionHeader& header, bool selected) override;

 private:
  KyImageLabelController() = default;
  void loadTagImages(std::int32_t fileTag);
  void reloadGrid();
  void afterTrash(const Records& moved, bool wholePage);
  // After a delete-all: names the asked records that the trash did not take (none: nothing shown).
  void tellNotMoved(const Records& asked, const Records& moved);

  KyGradePageModel model_;
  std::shared_ptr<KyFileFilterWorkflow> workFlow_;
  std::shared_ptr<const KyFileFilterOperation::Source> source_;
  QPointer<KyBadImageAlertController> alertController_;
  std::unique_ptr<KyItemMenu> imageMenu_, videoMenu_;
  Path menuPath_{0, 0};
};
