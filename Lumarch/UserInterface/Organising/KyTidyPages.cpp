/*
 * Fills three selectable grid pages with images above a size limit, screenshots and long videos,
 * and moves the selected files to the trash. The shared page class draws cells, header, toolbar
 * title and selection from one record list, while the three subclasses decide when to load and
 * where the records come from. Each create function builds the page, sets up its grid and then
 * subscribes to a notification. New records reach the screen through showList, fed by a background
 * workflow for images and videos and by a collector's snapshot for screenshots. When the file
 * system finishes loading, the image and video pages compare inode numbers off the main thread and
 * start a new workflow if they differ.
 */
#include "Lumarch/UserInterface/Organising/KyTidyPages.h"

#include <QTimer>
#include <algorithm>
#include <set>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/Operations/KyWorkflowManager.h"
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"
#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbumManager.h"
#include "Lumarch/Components/PhotoAlbum/KyTotalPhotoAlbum.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/Components/Tree/Neighbours/KyOrganisingServices.h"
#include "Lumarch/ui/KyAlert.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/system/DesktopApps.h"

namespace {
constexpr const char* kHeaderId = "KyFilterHeader";
constexpr double kTidyCellRoom = 25;  // the size text under each square thumbnail
}  // namespace

// --- shared ---

KyTidyPage::~KyTidyPage() = default;

// The page must already be owned by a shared_ptr here, because the queued block below is built
// from shared_from_this.
void KyTidyPage::setup(QWidget* parent) {
  buildGrid(parent, kTidyCellRoom);
  auto* grid = collectionView();
  grid->registerItem(KyImageTidyCollectionViewItem::kIdentifier, [] { return new KyImageTidyCollectionViewItem; });
  grid->registerItem(KyVideoTidyCollectionViewItem::kIdentifier, [] { return new KyVideoTidyCollectionViewItem; });
  grid->registerSupplementaryView(platform::kCollectionElementKindSectionHeader, kHeaderId, [] { return new KyFilterHeader; });
  grid->setPlaceholderText(kind_ == Kind::kLargeImages   ? "没有大于 6 MB 的图片"
                           : kind_ == Kind::kScreenShots ? "没有截图"
                                                         : "没有长视频");
  // The viewer's grade changes show on the visible cells.
  observe("Ky_ImageGradeChangedNotification", [this] { refreshVisibleTags(); });
  observe(Ky_ImageSelectInfoChanged, [this] { updateSelectedInfo(); });
  // The first appearance is queued, so it runs after create has returned to its caller. The weak
  // pointer lets the block do nothing if the page is destroyed before then.
  platform::DispatchQueue::main().async([weak = std::weak_ptr<platform::ViewController>(shared_from_this())] {
    if (auto page = std::dynamic_pointer_cast<KyTidyPage>(weak.lock())) page->viewWillAppear();
  });
}

// Each appearance runs the subclass's config again, which is what restarts a load that
// viewDidDisappear cancelled.
void KyTidyPage::viewWillAppear() {
  KyOrganisingGridPage::viewWillAppear();
  config();
  updateItemSize(false);
}

int KyTidyPage::numberOfItemsInSection(platform::CollectionView&, int section) {
  // On the long videos page the toolbar title is refreshed as a side effect of the grid asking for
  // its row count.
  if (kind_ == Kind::kLongVideos) updateToolbarHeader();
  return section == 0 ? static_cast<int>(list_.count()) : 0;
}

platform::CollectionViewItem* KyTidyPage::itemForIndexPath(platform::CollectionView& view, Path p) {
  const char* id = kind_ == Kind::kLongVideos ? KyVideoTidyCollectionViewItem::kIdentifier
                                              : KyImageTidyCollectionViewItem::kIdentifier;
  auto* cell = dynamic_cast<KyTidyCollectionViewItem*>(view.makeItem(id, p));
  if (!cell) return nullptr;
  cell->setDelegate(this);
  cell->setIndexPathOfItem(p);
  auto record = recordAt(p);
  // The record can be null here, so the delegate is set only when there is one; the cell is still
  // returned and receives the null record.
  if (record) record->setDelegate(recordDelegate());
  cell->setNeedShowTagButton(true);
  cell->setImageWithImageModel(record);
  return cell;
}

void KyTidyPage::willDisplayItem(platform::CollectionView& view, platform::CollectionViewItem& item, Path p) {
  // The selected state is taken from the grid's index paths each time a cell is about to show, so
  // a cell that scrolls back in matches the selection and not its earlier state.
  item.setSelected(view.selectionIndexPaths().count(p) != 0);
}

void KyTidyPage::didEndDisplayingItem(platform::CollectionView&, platform::CollectionViewItem& item, Path) {
  // Only the large images page takes the record away from a cell that leaves the screen;
  // itemForIndexPath hands a record over again when a cell is next made.
  if (kind_ != Kind::kLargeImages) return;
  if (auto* cell = dynamic_cast<KyTidyCollectionViewItem*>(&item)) cell->setImageWithImageModel(nullptr);
}

void KyTidyPage::didDeselectItems(platform::CollectionView& view, const std::set<Path>& paths) {
  updateHeaderButtonTitle();
  KyOrganisingGridPage::didDeselectItems(view, paths);
}

std::int64_t KyTidyPage::headerBytes() const {
  // The large images total comes from the photo album's own figure, not from summing the rows, and
  // is 0 when there is no album. The other kinds sum the list.
  if (kind_ != Kind::kLargeImages) return list_.totalSize();
  auto album = KyPhotoAlbumManager::sharedManager().totalPhotoAlbum();
  return album ? album->largeImageDiskUsage() : 0;
}

platform::CollectionReusableView* KyTidyPage::supplementaryView(platform::CollectionView& view, const std::string& kind,
                                                                Path p) {
  // This test has to agree with headerSize: where a header is refused here, its size there is 0 by
  // 0.
  if (kind != platform::kCollectionElementKindSectionHeader || list_.count() == 0 || !hasGridHeader()) return nullptr;
  auto* header = dynamic_cast<KyFilterHeader*>(view.makeSupplementaryView(kind, kHeaderId, p));
  if (!header) return nullptr;
  // Kept so that later selection changes can update the button title without asking the grid for
  // the header again.
  header_ = header;
  header->setDelegate(this);
  header->updateHeaderWithSize(static_cast<std::int64_t>(list_.count()), headerBytes());
  updateHeaderButtonTitle();
  return header;
}

std::optional<platform::EdgeInsets> KyTidyPage::insetForSection(int) const {
  return kind_ == Kind::kLargeImages ? platform::EdgeInsets{0, 30, 0, 30} : platform::EdgeInsets{5, 30, 0, 30};
}

bool KyTidyPage::hasGridHeader() const {
  // The screenshots and the long videos are one section each, whose count, size and select button the toolbar's
  // title row shows already: a header over the grid would say it all a second time.
  return kind_ == Kind::kLargeImages;
}

std::optional<platform::LayoutSize> KyTidyPage::headerSize(int) const {
  if (list_.count() == 0 || !hasGridHeader()) return platform::LayoutSize{0, 0};
  // Tall enough for the header's title, size and button.
  return platform::LayoutSize{10, 44};
}

void KyTidyPage::updateHeaderButtonTitle() {
  if (!header_) return;
  const auto n = selectedCount(), m = list_.count();
  header_->updateButtonTitle(kind_ == Kind::kScreenShots ? KyTidyListModel::screenShotHeaderButtonTitle(n, m)
                                                         : KyTidyListModel::largeImagesHeaderButtonTitle(n, m));
}

void KyTidyPage::onHeaderButtonClick() {
  // With 3 of 10 rows selected, the screenshots page clears the selection, while the other two
  // select all 10 and clear only at 10 of 10. On an empty list the other two compare 0 with 0 and
  // take the clearing branch.
  const bool clear = kind_ == Kind::kScreenShots ? selectedCount() > 0 : selectedCount() == list_.count();
  if (clear) deselectAll();
  else selectAllImages();
  updateHeaderButtonTitle();
}

std::optional<bool> KyTidyPage::toggleSelectAll() {
  onHeaderButtonClick();
  // Counted after the click has been applied, so the result describes the new state. An empty list
  // gives false even though both counts are 0.
  return list_.count() > 0 && selectedCount() == list_.count();
}

void KyTidyPage::updateToolbarHeader() {
  // A page on its way out posts no title, so it can't replace the one set by the page that follows
  // it.
  if (isDisappearing()) return;
  auto title = std::make_shared<KyToolbarTitle>();
  const auto count = static_cast<long>(list_.count());
  const std::int64_t bytes = kind_ == Kind::kLargeImages ? headerBytes() : list_.totalSize();
  // The long videos page shows its count and size even when empty, as in "0 项". The other pages
  // leave both texts blank for an empty list, and also hide the size when it is 0.
  title->firstTitle = count > 0 || kind_ == Kind::kLongVideos ? std::to_string(count) + " 项" : std::string();
  if (kind_ == Kind::kLongVideos) title->firstTitle += " ";
  title->secondTitle = (count > 0 && bytes > 0) || kind_ == Kind::kLongVideos ? platform::formatByteCount(bytes) : std::string();
  title->fileCount = count;
  title->hasSelectButton = selectButtonShown();
  title->delegate = titleDelegate();
  postTitle(title);
}

void KyTidyPage::showList(KyTidyListModel::Records records, bool reloadAlways) {
  // The screenshots keep their selection over a reload: the same files, wherever they now stand.
  std::set<std::filesystem::path> kept;
  // Paths are gathered before setRecords replaces the list, while the selected rows still refer to
  // the old records. A file selected at row 4 that comes back at row 2 is selected again at row 2.
  if (kind_ == Kind::kScreenShots)
    for (const auto& record : selectedRecords()) kept.insert(record->filePath());
  const bool changed = list_.setRecords(std::move(records));
  setSpinning(false);
  if (auto* grid = collectionView()) {
    grid->setPlaceholderHidden(list_.count() > 0);
    // When the records are unchanged and no reload is forced, the grid is left alone, and with it
    // the user's selection.
    if (changed || reloadAlways) {
      // The old index paths would point at other files after the reload, so they are dropped first
      // and the kept files are selected again below.
      grid->deselectAll();
      grid->reloadData();
      std::set<Path> paths;
      for (std::size_t i = 0; !kept.empty() && i < list_.count(); ++i)
        if (kept.count(list_.at(i)->filePath())) paths.insert({0, static_cast<int>(i)});
      if (!paths.empty()) grid->setSelectionIndexPaths(paths);
    }
  }
  updateToolbarHeader();
  updateSelectedInfo();
}

// Runs in three steps: ask for confirmation, move the files, then update the page from what really
// moved. Both callbacks hold the page weakly, since it may be gone by the time either one runs.
void KyTidyPage::onDeleteSelectedImageToTrash() {
  const Records records = selectedRecords();
  if (records.empty()) return;
  auto weak = std::weak_ptr<platform::ViewController>(shared_from_this());
  alertRemoveItems(records, [weak](const Records& confirmed) {
    auto page = std::dynamic_pointer_cast<KyTidyPage>(weak.lock());
    if (!page || confirmed.empty()) return;
    // Selecting is switched off while the files are being moved, and the completion below switches
    // it back on.
    if (auto* grid = page->collectionView()) grid->setSelectable(false);
    page->trashImageModels(confirmed, [weak](const Records& moved) {
      auto p = std::dynamic_pointer_cast<KyTidyPage>(weak.lock());
      if (!p) return;
      auto* grid = p->collectionView();
      // Done before the check for an empty result, so that a move in which nothing succeeded still
      // leaves the grid selectable.
      if (grid) grid->setSelectable(true);
      if (moved.empty()) return;
      // What moved leaves at once; the next check against the model reloads the list from it.
      p->list_.removeRecords(moved);
      if (grid) {
        grid->deselectAll();
        grid->reloadData();
        grid->setPlaceholderHidden(p->list_.count() > 0);
      }
      // The large images and screenshots pages announce the changed count; the long videos page
      // does not.
      if (p->kind_ != Kind::kLongVideos)
        platform::NotificationCenter::defaultCenter().post(Ky_LargeFileCountChangedNotification);
      p->updateToolbarHeader();
      p->updateSelectedInfo();
    });
  });
}

// --- large images ---

std::shared_ptr<KyImageTidyViewController> KyImageTidyViewController::create(QWidget* parent) {
  // The shared_ptr has to exist before setup is called, as setup relies on shared_from_this.
  std::shared_ptr<KyImageTidyViewController> page(new KyImageTidyViewController());
  page->setup(parent);
  std::weak_ptr<KyImageTidyViewController> weak = page;
  page->observe(Ky_FileSystemFinishLoadingNotification, [weak] {
    if (auto p = weak.lock()) p->onFileSystemFinishLoading();
  });
  return page;
}

KyImageTidyViewController::~KyImageTidyViewController() {
  if (workflow_) workflow_->cancel();
}

void KyImageTidyViewController::viewDidDisappear() {
  // A cancelled workflow leaves the rows as they are; config starts a new one when the page next
  // appears.
  if (workflow_) workflow_->cancel();
}

// Any earlier workflow is cancelled first, so its late result can't overwrite the new one. While
// the file system is loading, the spinner is shown and a workflow is started anyway; showList
// stops the spinner when the records arrive.
void KyImageTidyViewController::config() {
  if (workflow_) workflow_->cancel();
  auto& fs = fileSystemManager();
  auto* grid = collectionView();
  if (fs.isLoading()) {
    grid->setPlaceholderHidden(true);
    setSpinning(true);
  } else {
    const auto images = fs.totalImages();
    // The empty placeholder is shown straight away only without a source of its own. With source_
    // set, the workflow runs whatever the file system's image list holds.
    if (!source_ && (!images || images->empty())) {
      grid->setPlaceholderHidden(false);
      setSpinning(false);
      return;
    }
    grid->setPlaceholderHidden(true);
    setSpinning(false);
  }
  loadLargeImages();
}

void KyImageTidyViewController::loadLargeImages() {
  auto workflow = std::make_shared<KyFileFilterWorkflow>();
  workflow->setDelegate(std::dynamic_pointer_cast<KyFileFilterWorkflowDelegate>(shared_from_this()));
  if (source_) workflow->setSource(source_);
  std::weak_ptr<KyImageTidyViewController> weak =
      std::dynamic_pointer_cast<KyImageTidyViewController>(shared_from_this());
  workflow->setCompleteBlock([weak](const std::shared_ptr<KyFileFilterWorkflow>& finished) {
    auto page = weak.lock();
    // Completion can come after the page has gone or the workflow was cancelled; in both cases the
    // result is dropped.
    if (!page || finished->isCanceled()) return;
    page->showList(finished->imageModels(), false);
  });
  // Stored before it is run, so that config, viewDidDisappear and the destructor can cancel it.
  workflow_ = workflow;
  KyWorkflowManager::sharedManager().excuteWorkflow(workflow);
}

// Gives the inode numbers of the images strictly above the limit, largest first, for comparison
// with the rows on show. For a limit L and sizes L, L+2, L+5, L+2, the result is the L+5 image
// followed by the two L+2 images in their original order; the one of exactly L is left out.
KyTidyListModel::Inodes KyImageTidyViewController::largeImageInodes(
    const std::vector<std::shared_ptr<KyFSImageItem>>& images) {
  std::vector<std::shared_ptr<KyFSImageItem>> large;
  for (const auto& i : images)
    if (i && i->fileSize() > kLargeImageBytes) large.push_back(i);
  std::stable_sort(large.begin(), large.end(), [](const auto& a, const auto& b) { return a->fileSize() > b->fileSize(); });
  KyTidyListModel::Inodes out;
  for (const auto& i : large) out.push_back(i->iNodeNumber());
  return out;
}

void KyImageTidyViewController::onFileSystemFinishLoading() {
  // The check runs off the main thread on a copy of what is shown.
  std::weak_ptr<KyImageTidyViewController> weak =
      std::dynamic_pointer_cast<KyImageTidyViewController>(shared_from_this());
  // Copied before the hop, so the background block never reads list_ itself.
  auto shown = list_.shownInodes();
  platform::DispatchQueue::global().async([weak, shown = std::move(shown)] {
    auto all = KyFSManager::sharedManager().totalImages();
    // A missing image list is treated as an empty one, so rows still on show are compared with
    // nothing.
    const auto now = largeImageInodes(all ? std::vector<std::shared_ptr<KyFSImageItem>>(all->begin(), all->end())
                                          : std::vector<std::shared_ptr<KyFSImageItem>>());
    if (!KyTidyListModel::differs(shown, now)) return;
    // Back to the main queue, because loading replaces workflow_ and its result ends up in the
    // grid.
    platform::DispatchQueue::main().async([weak] {
      if (auto p = weak.lock()) p->loadLargeImages();
    });
  });
}

// --- screenshots ---

std::shared_ptr<KyScreenShotViewController> KyScreenShotViewController::create(QWidget* parent) {
  std::shared_ptr<KyScreenShotViewController> page(new KyScreenShotViewController());
  page->setup(parent);
  std::weak_ptr<KyScreenShotViewController> weak = page;
  page->observe(KyScreenShotDataManager::kDataChangedNotification, [weak] {
    // The update is queued on the main queue, so the list and grid are changed there whichever
    // thread the notification arrives on.
    platform::DispatchQueue::main().async([weak] {
      if (auto p = weak.lock()) p->updateScreenShotData();
    });
  });
  return page;
}

void KyScreenShotViewController::viewDidDisappear() {
  if (workflow_) workflow_->cancel();
}

// Works from the collector's latest snapshot without starting a workflow. While the file system is
// loading it only shows the spinner, and the collector's change notification brings the records in
// later.
void KyScreenShotViewController::config() {
  if (workflow_) workflow_->cancel();
  auto* grid = collectionView();
  if (fileSystemManager().isLoading()) {
    grid->setPlaceholderHidden(true);
    setSpinning(true);
    return;
  }
  auto& collector = KyScreenShotDataManager::sharedManager();
  const auto items = collector.screenShotItems();
  if (items && !items->empty()) {
    grid->setPlaceholderHidden(true);
    setSpinning(false);
    showList(*items, true);
    // Remembered so that updateScreenShotData can tell whether the next snapshot has grown or
    // shrunk.
    lastCount_ = list_.count();
    return;
  }
  // With no items yet, spinner and placeholder are opposites: a scan that is running or about to
  // start shows the spinner, otherwise the page says there are no screenshots.
  const bool scanning = collector.isLoading() || collector.isPrepareLoading();
  setSpinning(scanning);
  grid->setPlaceholderHidden(scanning);
  updateToolbarHeader();
}

bool KyScreenShotViewController::selectButtonShown() const {
  // The collector's list, not the page's: screenshots trashed here stay in it until its next scan.
  const auto items = KyScreenShotDataManager::sharedManager().screenShotItems();
  return items && !items->empty();
}

void KyScreenShotViewController::updateScreenShotData() {
  auto& collector = KyScreenShotDataManager::sharedManager();
  const auto items = collector.screenShotItems();
  // A missing snapshot becomes an empty list, which clears the grid.
  KyTidyListModel::Records records = items ? *items : KyTidyListModel::Records();
  // While the collector scans, a snapshot of the same size is not drawn again; its last one always is.
  const bool reload = !collector.isLoading() || records.size() != lastCount_;
  lastCount_ = records.size();
  // During a scan, going from 40 to 45 records forces a reload, while 40 to 40 leaves the decision
  // to showList, which still reloads if setRecords reports a change.
  showList(std::move(records), reload);
}

// --- long videos ---

std::shared_ptr<KyBigVideoViewController> KyBigVideoViewController::create(QWidget* parent) {
  std::shared_ptr<KyBigVideoViewController> page(new KyBigVideoViewController());
  page->setup(parent);
  std::weak_ptr<KyBigVideoViewController> weak = page;
  page->observe(Ky_FileSystemFinishLoadingNotification, [weak] {
    if (auto p = weak.lock()) p->onFileSystemFinishLoading();
  });
  return page;
}

KyBigVideoViewController::~KyBigVideoViewController() {
  if (workflow_) workflow_->cancel();
}

void KyBigVideoViewController::viewDidDisappear() {
  if (workflow_) workflow_->cancel();
}

void KyBigVideoViewController::config() {
  if (workflow_) workflow_->cancel();
  auto& fs = fileSystemManager();
  auto* grid = collectionView();
  if (fs.isLoading()) {
    grid->setPlaceholderHidden(true);
    setSpinning(true);
  } else {
    const auto videos = fs.totalBigVideos();
    if (!source_ && (!videos || videos->empty())) {
      setSpinning(false);
      grid->setPlaceholderHidden(false);
      // This branch returns without reaching showList, so the title with its zero count has to be
      // posted here.
      updateToolbarHeader();
      return;
    }
    grid->setPlaceholderHidden(true);
    setSpinning(false);
  }
  loadVideos();
}

void KyBigVideoViewController::loadVideos() {
  auto workflow = std::make_shared<KyBigVideoWorkflow>();
  if (source_) workflow->setSource(source_);
  std::weak_ptr<KyBigVideoViewController> weak = std::dynamic_pointer_cast<KyBigVideoViewController>(shared_from_this());
  workflow->setCompleteBlock([weak](const std::shared_ptr<KyBigVideoWorkflow>& finished) {
    auto page = weak.lock();
    if (!page || finished->isCanceled()) return;
    // The reload isn't forced, so a workflow that brings back the same videos keeps the selection.
    page->showList(finished->imageModels(), false);
  });
  workflow_ = workflow;
  KyWorkflowManager::sharedManager().excuteWorkflow(workflow);
}

namespace {
std::function<void(const std::filesystem::path&)>& videoOpener() {
  // One opener is shared by all pages for the life of the process and is created on first use. It
  // starts out empty, which means the system's default application is used.
  static std::function<void(const std::filesystem::path&)> opener;
  return opener;
}
}  // namespace

// Passing an empty function brings back the default way of opening.
void KyBigVideoViewController::setOpenerForTesting(std::function<void(const std::filesystem::path&)> opener) {
  videoOpener() = std::move(opener);
}

void KyBigVideoViewController::onOpenImageWithModel(const Record& model) {
  // The path as the file system has it: no URL prefix to strip, nothing to decode ("%20" is part of the name).
  if (model && !model->filePath().empty()) {
    // An opener that has been set replaces the system call entirely, so the alert for a failed
    // open appears only on the default path.
    if (videoOpener()) videoOpener()(model->filePath());
    else if (!platform::openFileWithDefaultApplication(model->filePath()))
      KyAlert::showCannotOpenFileAlert(view(), model->filePath());
  }
  // Runs for a null model or an empty path too, where nothing is opened.
  updateSelectedInfo();
}

KyTidyListModel::Inodes KyBigVideoViewController::longVideoInodes(
    const std::vector<std::shared_ptr<KyFSVideoItem>>& videos) {
  auto sorted = videos;
  // Null entries go first, because the sort and the loop below dereference each pointer. There is
  // no size limit here, unlike for the images: each remaining video is kept.
  std::erase_if(sorted, [](const auto& v) { return !v; });
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->fileSize() > b->fileSize(); });
  KyTidyListModel::Inodes out;
  for (const auto& v : sorted) out.push_back(v->iNodeNumber());
  return out;
}

void KyBigVideoViewController::onFileSystemFinishLoading() {
  std::weak_ptr<KyBigVideoViewController> weak = std::dynamic_pointer_cast<KyBigVideoViewController>(shared_from_this());
  auto shown = list_.shownInodes();
  platform::DispatchQueue::global().async([weak, shown = std::move(shown)] {
    auto big = KyFSManager::sharedManager().totalBigVideos();
    const auto now = longVideoInodes(big ? std::vector<std::shared_ptr<KyFSVideoItem>>(big->begin(), big->end())
                                         : std::vector<std::shared_ptr<KyFSVideoItem>>());
    // When the inode numbers match, no workflow is started and the page stays as it is.
    if (!KyTidyListModel::differs(shown, now)) return;
    platform::DispatchQueue::main().async([weak] {
      if (auto p = weak.lock()) p->loadVideos();
    });
  });
}
