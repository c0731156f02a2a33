#pragma once
// The recently-deleted page: the files in the application's own trash with the days each has left, a summary bar
// ("%ld 项", total size, "清空全部"), and the commands put back, delete for ever (to the system Trash, after the
// prompt), empty the trash, copy, drag out and open. Files trashed 30 days ago or more are purged whenever the page
// loads its list; a file without a trash time counts from now. Photos-library files are never deleted from here.
//
// Items: KyDeviceTrushImageCollectionViewItem (images) and KyDeviceTrushVideoCollectionViewItem (videos), both
// KyLocalTrashCollectionViewItem: a thumbnail, the days-left text and the context menu. Main thread only; the
// confirmed delete block runs on a global queue and sends its view changes back to the main queue.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"
#include "Lumarch/UserInterface/Shared/KyImageCollectionViewItem.h"
#include "platform/ui/CollectionView.h"

class QLabel;
class QMenu;
class QPushButton;
class KyAsyncImageView;
class KyFileSystemItem;
class KyFixedColumnLayout;
class KyGridLayoutDelegate;
class KyImageItemModel;

class KyDeviceTrashDelegate {
 public:
  virtual ~KyDeviceTrashDelegate() = default;
  virtual void updateToolbarState(bool /*hasSelection*/) {}
};

class KyDeviceTrashController;

class KyLocalTrashCollectionViewItem : public KyImageCollectionViewItem {
 public:
  explicit KyLocalTrashCollectionViewItem(QWidget* parent = nullptr);
  void setPage(KyDeviceTrashController* page) { page_ = page; }
  virtual void setImageWithImageModel(const std::shared_ptr<KyImageItemModel>& model);
  void setTimeString(const std::string& text);
  const std::string& leftTimeString() const { return leftTimeString_; }
  QLabel* timeLabel() const { return timeLabel_; }
  KyAsyncImageView* asyncImageView() const { return image_; }
  void setSelected(bool selected) override;
  void prepareForReuse() override;
  // The context menu, with "放回原处" enabled only for a file whose former folder is recorded.
  QMenu* menu();
  void themeChanged(bool dark);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  KyDeviceTrashController* page_ = nullptr;
  KyAsyncImageView* image_;
  QLabel* timeLabel_;
  QMenu* menu_ = nullptr;
  std::string leftTimeString_;
};

class KyDeviceTrushImageCollectionViewItem : public KyLocalTrashCollectionViewItem {
 public:
  using KyLocalTrashCollectionViewItem::KyLocalTrashCollectionViewItem;
};
// A video of the trash: its cover, the video mark of the thumbnail size class ("videoIcon_small" ...) and a band
// with its duration, shown while the thumbnail view wants video information (a video without a cover has none).
class KyDeviceTrushVideoCollectionViewItem : public KyLocalTrashCollectionViewItem {
 public:
  explicit KyDeviceTrushVideoCollectionViewItem(QWidget* parent = nullptr);
  void setImageWithImageModel(const std::shared_ptr<KyImageItemModel>& model) override;
  void prepareForReuse() override;
  bool canPlay() const { return canPlay_; }
  QLabel* durationLabel() const { return timeinfoNew_; }
  QWidget* videoInfo() const { return videoInfo_; }
  QLabel* videoIcon() const { return videoIcon_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateVideoIcon();
  void addVideoInfoView();
  void needVideoInfoChanged(bool need);
  bool canPlay_ = false;
  QWidget* videoInfo_;
  QLabel* timeinfoNew_;
  QLabel* videoIcon_;
};

class KyDeviceTrashController : public KyBaseImageViewController,
                                public KyCollectionViewDelegate,
                                public KyImageCollectionViewItemDelegate,
                                public platform::CollectionViewDataSource {
 public:
  using Models = std::vector<std::shared_ptr<KyImageItemModel>>;
  using Items = std::vector<std::shared_ptr<KyFileSystemItem>>;

  // Seams for tests: the trash list, a file's trash time, the clock, putting the purged and deleted files into the
  // system Trash (`done` gets the paths that stayed in the trash), and the delete prompt.
  struct Services {
    using DeleteDone = std::function<void(const std::vector<std::string>& stayed)>;
    std::function<Items()> trashItems;
    std::function<double(const KyFileSystemItem&)> trashTime;
    std::function<double()> now;
    std::function<void(const std::vector<std::string>& paths, DeleteDone done)> deleteForever;
    std::function<void()> rereadTrash;
    std::function<void(QWidget* view, long count, std::function<void()> confirmed)> deletePrompt;
  };

  static std::shared_ptr<KyDeviceTrashController> create(QWidget* parent, KyDeviceTrashDelegate* delegate,
                                                         Services services = {});
  ~KyDeviceTrashController() override;

  QWidget* pageView() const { return view_; }
  const Models& currentImages() const { return currentImages_; }
  void setCurrentImages(const Models& models);
  QWidget* topBox() const { return topBox_; }
  QLabel* trashCount() const { return trashCount_; }
  QLabel* deviceSize() const { return deviceSize_; }
  QPushButton* deleteAllButton() const { return deleteAll_; }

  void config();
  void loadTrashModels();
  std::string calculateLeftTimeStringWithModel(const std::shared_ptr<KyImageItemModel>& model) const;
  std::string getSizeString() const;
  void updateBoxSubViews();
  void updateSelectedInfo();
  void updateItemSize(bool keepInView);

  // Commands (index paths: the grid's selection unless given).
  // Puts the files back where they came from; a file whose place is taken stays in the trash, and an alert on the
  // page's window lists every file that stayed (by the path it belongs at).
  void recoverItems(const std::set<platform::IndexPath>& paths);
  // The alert's text: the count, then up to ten of the paths, one a line, then how many more.
  static std::string recoverFailureMessage(const std::vector<std::string>& stayed);
  void deleteItems(const std::set<platform::IndexPath>& paths);
  std::set<platform::IndexPath> cleanAllIndexPaths() const;
  void copyItems(const std::set<platform::IndexPath>& paths);
  void displayItem(const std::shared_ptr<KyImageItemModel>& model);
  void showGetInfo(const std::shared_ptr<KyImageItemModel>& model);
  void selectAllImages();
  void deleteSelectedImages();
  void showQuickLookView();
  std::shared_ptr<KyImageItemModel> getItemModel(platform::IndexPath p) const;
  // The file node of a listed model (image node, else video node).
  static std::shared_ptr<KyFileSystemItem> fileNodeOf(const KyImageItemModel& model);

  // --- item requests (on the grid's selection) ---
  void displayItem(KyImageCollectionViewItem& item, const Paths&) override { displayItem(item.itemModel()); }
  void recoverItem(KyImageCollectionViewItem&, const Paths& paths) override { recoverItems(paths); }
  bool deleteItem(KyImageCollectionViewItem&, const Paths& paths) override {
    deleteItems(paths);
    return true;
  }
  bool answersDeleteItem() const override { return true; }
  Paths cleanAllWithCollectionViewItem(KyImageCollectionViewItem&) override { return cleanAllIndexPaths(); }
  void copyPasteboard(KyImageCollectionViewItem&, const Paths& paths, std::optional<platform::Date>) override {
    copyItems(paths);
  }
  void selectItem(KyImageCollectionViewItem&, const Paths&, bool selected) override {
    if (selected && delegate_) delegate_->updateToolbarState(true);
  }

  // --- collection view ---
  int numberOfItemsInSection(platform::CollectionView&, int) override { return int(currentImages_.size()); }
  platform::CollectionViewItem* itemForIndexPath(platform::CollectionView& view, platform::IndexPath p) override;
  void willDisplayItem(platform::CollectionView&, platform::CollectionViewItem& item, platform::IndexPath p) override;
  void didEndDisplayingItem(platform::CollectionView&, platform::CollectionViewItem& item, platform::IndexPath) override;
  void didSelectItems(platform::CollectionView&, const std::set<platform::IndexPath>&) override;
  void didDeselectItems(platform::CollectionView&, const std::set<platform::IndexPath>&) override;
  void didDoubleClickItem(platform::CollectionView&, platform::IndexPath p) override;
  bool canDragItems(platform::CollectionView&, const std::set<platform::IndexPath>&) override { return true; }
  std::optional<platform::PasteboardItem> pasteboardItem(platform::CollectionView&, platform::IndexPath p) override;
  QMenu* menuForItem(platform::CollectionView&, platform::IndexPath p) override;
  bool canItemViewSelectedInIndexPath(platform::IndexPath p) override { return bool(getItemModel(p)); }
  void copySelectionIndexPathsItems() override;
  std::optional<std::string> itemFilePathForIndexPath(platform::IndexPath p) override;
  std::optional<KyCollectionItemInfo> itemModelForIndexPath(platform::IndexPath p) override;

 private:
  void showRecoverFailures(const std::vector<std::string>& stayed);
  KyDeviceTrashController(KyDeviceTrashDelegate* delegate, Services services);
  void build(QWidget* parent);
  std::weak_ptr<KyDeviceTrashController> weakSelf();

  KyDeviceTrashDelegate* delegate_;
  Services services_;
  QWidget* view_ = nullptr;
  QWidget* topBox_ = nullptr;
  QLabel* trashCount_ = nullptr;
  QLabel* deviceSize_ = nullptr;
  QPushButton* deleteAll_ = nullptr;
  KyImageCollectionView* grid_ = nullptr;
  KyFixedColumnLayout* geometry_ = nullptr;
  std::unique_ptr<KyGridLayoutDelegate> answers_;
  Models currentImages_;
};
