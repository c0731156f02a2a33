#pragma once
// The clean-up pages, one grid of tidy cells each under a header with the count, the size and a select button:
//
// - KyImageTidyViewController (sidebar node 106): images above 6,000,000 bytes, largest first, listed by the
//   filter workflow; reloaded after a finished load of the file-system model when its large images changed.
// - KyScreenShotViewController (115): the screenshot collector's list, refreshed as the collector publishes.
// - KyBigVideoViewController (113): videos above 100,000,000 bytes, largest first, from the long-video workflow.
//
// Each page trashes, copies, compresses, drags, opens and grades its selection (a tag grades one file); a trash
// takes the moved files out of the grid at once. Whether a list changed is decided on the ordered inode lists; the
// checks that run off the main thread read a copy handed from it. Every completed load stops the spinner.
// Main thread only, except those checks.
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>

#include "Lumarch/Components/Organising/KyBigVideoWorkflow.h"
#include "Lumarch/Components/Organising/KyFileFilterWorkflow.h"
#include "Lumarch/Components/Organising/KyScreenShotWorkflow.h"
#include "Lumarch/Components/Organising/KyTidyListModel.h"
#include "Lumarch/UserInterface/Shared/KyCollectionHeaderView.h"
#include "Lumarch/UserInterface/Organising/KyOrganisingGridPage.h"

class KyTidyPage : public KyOrganisingGridPage, public KyFilterHeaderDelegate {
 public:
  enum class Kind { kLargeImages, kScreenShots, kLongVideos };
  ~KyTidyPage() override;

  Kind kind() const { return kind_; }
  const KyTidyListModel& list() const { return list_; }
  // Shows the page: starts the load or takes the collector's list (the page switch calls it).
  virtual void config() = 0;
  virtual void viewDidDisappear() {}
  void viewWillAppear() override;
  void updateToolbarHeader();
  void updateHeaderButtonTitle();
  KyFilterHeader* header() const { return header_.data(); }

  void onDeleteSelectedImageToTrash() override;
  void deleteSelectedImages() { onDeleteSelectedImageToTrash(); }
  void onHeaderButtonClick() override;
  std::optional<bool> toggleSelectAll() override;

  Record recordAt(Path p) const override { return p.section == 0 ? list_.at(p.item) : nullptr; }
  Records allRecords() const override { return list_.records(); }
  std::string selectedType() const override { return kind_ == Kind::kLongVideos ? "video" : "image"; }

  int numberOfItemsInSection(platform::CollectionView&, int section) override;
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, Path p) override;
  platform::CollectionReusableView* supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                      Path p) override;
  void willDisplayItem(platform::CollectionView& view, platform::CollectionViewItem& item, Path p) override;
  void didEndDisplayingItem(platform::CollectionView&, platform::CollectionViewItem& item, Path) override;
  void didSelectItems(platform::CollectionView&, const std::set<Path>&) override { updateHeaderButtonTitle(); }
  void didDeselectItems(platform::CollectionView& view, const std::set<Path>& paths) override;
  std::optional<platform::EdgeInsets> insetForSection(int) const override;
  std::optional<platform::LayoutSize> headerSize(int) const override;

 protected:
  explicit KyTidyPage(Kind kind) : kind_(kind) {}
  void setup(QWidget* parent);
  void showList(KyTidyListModel::Records records, bool reloadAlways);
  // Whether the toolbar offers its select button: while the page lists anything.
  virtual bool selectButtonShown() const { return list_.count() > 0; }
  // The header's size: the large images' disk usage, else the list's size.
  std::int64_t headerBytes() const;
  // Whether the grid has a header of its own over its section (the large images only).
  bool hasGridHeader() const;

  Kind kind_;
  KyTidyListModel list_;
  QPointer<KyFilterHeader> header_;
};

class KyImageTidyViewController : public KyTidyPage, public KyFileFilterWorkflowDelegate {
 public:
  static constexpr std::int64_t kLargeImageBytes = 6000000;
  static std::shared_ptr<KyImageTidyViewController> create(QWidget* parent);
  ~KyImageTidyViewController() override;
  void config() override;
  void viewDidDisappear() override;
  void loadLargeImages();
  void setFilterSource(std::shared_ptr<const KyFileFilterOperation::Source> source) { source_ = std::move(source); }
  std::shared_ptr<KyFileFilterWorkflow> workflow() const { return workflow_; }
  // The check after a finished load of the model: the large images now (largest first) against what is shown.
  static KyTidyListModel::Inodes largeImageInodes(const std::vector<std::shared_ptr<KyFSImageItem>>& images);
  KyFileFilterOperation::Rule filterRules() override { return KyFileFilterOperation::fileSizeAbove(kLargeImageBytes); }
  std::uint64_t filterType() override { return KyFileFilterOperation::kLargeImages; }

 private:
  KyImageTidyViewController() : KyTidyPage(Kind::kLargeImages) {}
  void onFileSystemFinishLoading();
  std::shared_ptr<KyFileFilterWorkflow> workflow_;
  std::shared_ptr<const KyFileFilterOperation::Source> source_;
};

class KyScreenShotViewController : public KyTidyPage {
 public:
  static std::shared_ptr<KyScreenShotViewController> create(QWidget* parent);
  // Cancels the page's screenshot scan, if one was given, before showing the collector's list.
  void config() override;
  void viewDidDisappear() override;
  void updateScreenShotData();
  std::size_t lastCount() const { return lastCount_; }
  // The page shows the collector's list; a scan handed to it here (the page starts none) stops when the page
  // is shown again or left.
  std::shared_ptr<KyScreenShotWorkflow> workflow() const { return workflow_; }
  void setWorkflow(std::shared_ptr<KyScreenShotWorkflow> workflow) { workflow_ = std::move(workflow); }

 protected:
  bool selectButtonShown() const override;

 private:
  KyScreenShotViewController() : KyTidyPage(Kind::kScreenShots) {}
  std::size_t lastCount_ = 0;
  std::shared_ptr<KyScreenShotWorkflow> workflow_;
};

class KyBigVideoViewController : public KyTidyPage {
 public:
  static std::shared_ptr<KyBigVideoViewController> create(QWidget* parent);
  ~KyBigVideoViewController() override;
  void config() override;
  void viewDidDisappear() override;
  void loadVideos();
  void setVideoSource(std::shared_ptr<const KyVideoSource> source) { source_ = std::move(source); }
  std::shared_ptr<KyBigVideoWorkflow> workflow() const { return workflow_; }
  // Opens the video by its path as it stands, with the desktop's default application.
  void onOpenImageWithModel(const Record& model) override;
  static KyTidyListModel::Inodes longVideoInodes(const std::vector<std::shared_ptr<KyFSVideoItem>>& videos);
  // How a video opens (the desktop's default application unless a test gives another).
  static void setOpenerForTesting(std::function<void(const std::filesystem::path&)> opener);

 private:
  KyBigVideoViewController() : KyTidyPage(Kind::kLongVideos) {}
  void onFileSystemFinishLoading();
  std::shared_ptr<KyBigVideoWorkflow> workflow_;
  std::shared_ptr<const KyVideoSource> source_;
};
