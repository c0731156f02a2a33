#include "Lumarch/UserInterface/Organising/KyOrganisingGridPage.h"

#include <QProgressBar>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/KyThemeManager.h"
#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"
#include "Lumarch/Components/Organising/KyGradePageModel.h"
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"
#include "Lumarch/UserInterface/Shared/KyVideoItemViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/ui/DragAndDrop.h"

KyOrganisingGridPage::KyOrganisingGridPage() = default;

KyOrganisingGridPage::~KyOrganisingGridPage() {
  auto& center = platform::NotificationCenter::defaultCenter();
  for (auto t : tokens_) center.removeObserver(t);
  KyThemeManager::sharedInstance().removeDelegate(static_cast<const void*>(this));
  // The view may have gone first (its window closed at the end of the program): the grid went with it.
  auto* grid = isViewLoaded() && view() ? collectionView() : nullptr;
  if (grid) {
    if (selectionObserver_ >= 0) grid->removeSelectionObserver(selectionObserver_);
    grid->setDelegate(nullptr);
    grid->setDataSource(nullptr);
  }
}

void KyOrganisingGridPage::buildGrid(QWidget* parent, double hwDiff) {
  auto* root = new QWidget(parent);
  setView(root);
  if (parent) root->setGeometry(parent->rect());
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  spinner_ = new QProgressBar(root);
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  spinner_->setFixedHeight(4);
  spinner_->hide();
  column->addWidget(spinner_);
  auto* grid = new KyImageCollectionView(root);
  grid->setFrameShape(QFrame::NoFrame);
  column->addWidget(grid, 1);
  setCollectionView(grid);
  layout_ = std::make_shared<KyFixedColumnLayout>();
  layout_->setDelegate(this);
  layout_->setHWScale(1.0);
  layout_->setHWdiff(hwDiff);
  layout_->setColumn(KySetting::sharedInstance().imageRowCount());
  grid->setGridGeometry(layout_);
  grid->setAllowsMultipleSelection(true);
  grid->setSelectable(true);
  grid->setDraggingSourceOperationMask(platform::kDragOperationCopy, true);
  grid->setDraggingSourceOperationMask(platform::kDragOperationCopy, false);
  grid->setDataSource(this);
  grid->setDelegate(this);
  grid->setPlaceholderImage(KyImages::imageNamed("big-image-icon"));
  grid->setPlaceholderHidden(true);
  selectionObserver_ = grid->addSelectionObserver([this](const std::set<Path>&) { updateSelectedInfo(); });
  observe(Ky_UpdateRowItemCountNotification, [this] {
    if (view() && view()->isVisible()) updateItemSize(true);
  });
  themeChanged(KyUtils::isDarkMode());
  KyThemeManager::sharedInstance().addDelegate(static_cast<const void*>(this), [this](bool dark) { themeChanged(dark); });
}

void KyOrganisingGridPage::observe(const char* name, std::function<void()> handler) {
  tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
      name, nullptr, [handler = std::move(handler)](const platform::Notification&) { handler(); }));
}

std::weak_ptr<KyImageItemModelDelegate> KyOrganisingGridPage::recordDelegate() {
  return std::dynamic_pointer_cast<KyImageItemModelDelegate>(shared_from_this());
}

std::weak_ptr<KyToolbarTitleDelegate> KyOrganisingGridPage::titleDelegate() {
  return std::dynamic_pointer_cast<KyToolbarTitleDelegate>(shared_from_this());
}

void KyOrganisingGridPage::postTitle(const std::shared_ptr<KyToolbarTitle>& title) {
  platform::NotificationCenter::defaultCenter().post(Ky_ToolbarTitleUpdateNotification, std::shared_ptr<void>(title));
}

KyOrganisingGridPage::Records KyOrganisingGridPage::selectedRecords() const {
  Records out;
  if (auto* grid = collectionView())
    for (const auto& p : grid->selectionIndexPaths())
      if (auto r = recordAt(p)) out.push_back(r);
  return out;
}

std::size_t KyOrganisingGridPage::selectedCount() const {
  return collectionView() ? collectionView()->selectionIndexPaths().size() : 0;
}

void KyOrganisingGridPage::selectAllImages() {
  if (auto* grid = collectionView()) grid->selectAll();
}

void KyOrganisingGridPage::deselectAll() {
  if (auto* grid = collectionView()) grid->deselectAll();
}

void KyOrganisingGridPage::updateSelectedInfo() {
  const auto selected = selectedRecords();
  if (selected.size() == 1) selected.front()->setDelegate(recordDelegate());
  platform::NotificationCenter::defaultCenter().post(
      "Ky_UpdateImagesSelectedNotification", nullptr,
      KyTidySelectionInfo(selected, static_cast<std::int64_t>(selectedCount()), selectedType()));
}

std::optional<bool> KyOrganisingGridPage::toggleSelectAll() {
  if (selectedCount() == totalCount()) deselectAll();
  else selectAllImages();
  return totalCount() > 0 && selectedCount() == totalCount();
}

std::optional<bool> KyOrganisingGridPage::isSelectAll() { return selectedCount() == totalCount(); }

void KyOrganisingGridPage::onOpenImageWithModel(const Record& model) {
  if (model) model->openFileWithModels(allRecords());
  updateSelectedInfo();
}

void KyOrganisingGridPage::onCopySelectedImage() {
  std::vector<std::filesystem::path> urls;
  for (const auto& r : selectedRecords())
    if (!r->filePath().empty()) urls.push_back(r->filePath());
  KyLogDebug("%s", KyImageUtilUI::copyImagesWithURLS(urls) ? "paste was successful" : "paste was error");
}

void KyOrganisingGridPage::onCompressSelectedImage() {
  std::vector<std::filesystem::path> urls;
  for (const auto& r : selectedRecords())
    if (!r->filePath().empty()) urls.push_back(r->filePath());
  KyImageUtilUI::compressImagesWithURLs(std::move(urls), view());
}

void KyOrganisingGridPage::onImageRename(const Record& model, const std::filesystem::path& newPath) {
  if (model) fileSystemManager().renameImagePath(model->filePath(), newPath);
}

void KyOrganisingGridPage::updateImageModelGrade(const Record& model) {
  if (!model) return;
  Records records = selectedRecords();
  if (records.empty()) records.push_back(model);
  KyStoreGrades(records, model->grade());
  refreshVisibleTags();
  afterGrade();
}

void KyOrganisingGridPage::updateSelfImageModelGrade(const Record& model) {
  if (!model) return;
  KyStoreGrades({model}, model->grade());
  afterGrade();
}

void KyOrganisingGridPage::refreshVisibleTags() {
  if (!collectionView()) return;
  for (platform::CollectionViewItem* item : collectionView()->visibleItems()) {
    if (auto* tidy = dynamic_cast<KyTidyCollectionViewItem*>(item)) tidy->updateTagButtonState();
    else if (auto* image = dynamic_cast<KyImageItemViewController*>(item)) image->updateTagButtonState();
    else if (auto* video = dynamic_cast<KyVideoItemViewController*>(item)) video->updateTagButtonState();
  }
}

void KyOrganisingGridPage::showQuickLookView() {
  if (auto* grid = collectionView()) grid->showQuickLook();
}

std::optional<std::vector<std::string>> KyOrganisingGridPage::getCollectionViewSelectedItemModels() {
  std::vector<std::string> files;
  for (const auto& r : selectedRecords())
    if (!r->filePath().empty()) files.push_back(r->filePath().string());
  return files;
}

bool KyOrganisingGridPage::canItemViewSelectedInIndexPath(Path p) {
  auto r = recordAt(p);
  return r && r->nodeType() != KyImageItemModel::kNodeTypePlaceholder;
}

std::optional<std::string> KyOrganisingGridPage::itemFilePathForIndexPath(Path p) {
  if (!canItemViewSelectedInIndexPath(p)) return std::nullopt;
  return recordAt(p)->filePath().string();
}

std::optional<KyCollectionItemInfo> KyOrganisingGridPage::itemModelForIndexPath(Path p) {
  auto r = recordAt(p);
  if (!r) return std::nullopt;
  return KyCollectionItemInfo{static_cast<int>(r->nodeType()), r->filePath().string()};
}

std::optional<platform::PasteboardItem> KyOrganisingGridPage::pasteboardItem(platform::CollectionView&, Path p) {
  auto r = recordAt(p);
  if (!r || r->filePath().empty()) return std::nullopt;
  return platform::PasteboardItem::fileUrl(r->filePath().string());
}

std::set<platform::IndexPath> KyOrganisingGridPage::shouldSelectItems(platform::CollectionView&, std::set<Path> proposed) {
  std::erase_if(proposed, [this](const Path& p) { return !canItemViewSelectedInIndexPath(p); });
  return proposed;
}

void KyOrganisingGridPage::didDeselectItems(platform::CollectionView&, const std::set<Path>&) {
  if (selectedCount() == 0) platform::NotificationCenter::defaultCenter().post("Ky_MaskTreeViewFirstResponderNotification");
}

QMenu* KyOrganisingGridPage::menuForItem(platform::CollectionView& view, Path p) {
  if (auto* tidy = dynamic_cast<KyTidyCollectionViewItem*>(view.itemAtIndexPath(p))) return tidy->contextMenu();
  return nullptr;
}

void KyOrganisingGridPage::updateItemSize(bool keepAnchor) {
  if (!layout_) return;
  layout_->setColumn(KySetting::sharedInstance().imageRowCount());
  auto* grid = collectionView();
  if (!keepAnchor || !grid) return;
  const auto& selection = grid->selectionIndexPaths();
  const auto visible = grid->indexPathsForVisibleItems();
  if (selection.empty() && visible.empty()) return;
  const Path p = !selection.empty() ? *selection.begin() : *visible.begin();
  grid->scrollToPoint(layout_->scrollViewPositionForIndexPath(p, layout_->column()));
}

void KyOrganisingGridPage::themeChanged(bool dark) {
  if (auto* grid = collectionView()) {
    grid->setBackgroundColor(dark ? QColor(17, 17, 17) : QColor(Qt::white));
    grid->themeChanged(dark);
  }
}

void KyOrganisingGridPage::setSpinning(bool on) {
  if (spinner_) spinner_->setVisible(on);
}

bool KyOrganisingGridPage::isSpinning() const { return spinner_ && !spinner_->isHidden(); }
