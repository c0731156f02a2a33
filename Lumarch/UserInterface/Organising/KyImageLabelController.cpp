#include "Lumarch/UserInterface/Organising/KyImageLabelController.h"

#include <QMenu>
#include <QTimer>
#include <set>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/Operations/KyWorkflowManager.h"
#include "Lumarch/Components/GridLayout/KyFixedColumnLayout.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbumManager.h"
#include "Lumarch/Components/PhotoAlbum/KyTotalPhotoAlbum.h"
#include "Lumarch/Components/Tree/KyTreeNodeType.h"
#include "Lumarch/UserInterface/Shared/KyVideoItemViewController.h"
#include "Lumarch/UserInterface/MainGrid/KyImagesController.h"
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"
#include "Lumarch/UserInterface/Organising/KyBadImageAlertController.h"
#include "Lumarch/ui/KyNotDeletedAlert.h"
#include "Lumarch/ui/KySharingMenu.h"
#include "platform/system/ByteCountFormatter.h"

std::shared_ptr<KyImageLabelController> KyImageLabelController::create(QWidget* parent) {
  std::shared_ptr<KyImageLabelController> page(new KyImageLabelController());
  page->buildGrid(parent, 0);
  auto* grid = page->collectionView();
  grid->registerItem(kKyImageItemViewControllerIdentifier, [] { return new KyImageItemViewController; });
  grid->registerItem(kKyVideoItemViewControllerIdentifier, [] { return new KyVideoItemViewController; });
  grid->registerSupplementaryView(platform::kCollectionElementKindSectionHeader, KyImageLabelSectionHeader::kIdentifier,
                                  [] { return new KyImageLabelSectionHeader; });
  grid->setPlaceholderText("没有标记的图片");
  std::weak_ptr<KyImageLabelController> weak = page;
  auto on = [weak](void (KyImageLabelController::*handler)()) {
    return [weak, handler] {
      if (auto p = weak.lock()) (p.get()->*handler)();
    };
  };
  page->observe(Ky_TreeSelectedChangedNotification, on(&KyImageLabelController::onImageFolderChanged));
  page->observe("Ky_ImageGradeChangedNotification", [weak] {
    if (auto p = weak.lock()) p->showLabelType(p->labelType());
  });
  page->collectionView()->addSelectionObserver([weak](const std::set<platform::IndexPath>&) {
    if (auto p = weak.lock()) p->updateHeader();
  });
  return page;
}

KyImageLabelController::~KyImageLabelController() {
  if (workFlow_) workFlow_->cancel();
}

KyFileFilterOperation::Rule KyImageLabelController::filterRules() {
  return KyFileFilterOperation::fileTagEquals(model_.grade().fileTag);
}

void KyImageLabelController::showLabelType(std::int64_t labelType) {
  model_.setLabelType(labelType);
  updateItemSize(false);
  loadTagImages(model_.grade().fileTag);
}

void KyImageLabelController::loadTagImages(std::int32_t fileTag) {
  if (fileTag == 0) return;
  if (workFlow_) workFlow_->cancel();
  // One usage event per load.
  if (auto key = model_.grade().usageKey) KyReportManager::reportManager().reportWithProtocol(9200, *key);
  auto workflow = std::make_shared<KyFileFilterWorkflow>();
  workflow->setDelegate(std::dynamic_pointer_cast<KyFileFilterWorkflowDelegate>(shared_from_this()));
  if (source_) workflow->setSource(source_);
  std::weak_ptr<KyImageLabelController> weak = std::dynamic_pointer_cast<KyImageLabelController>(shared_from_this());
  workflow->setCompleteBlock([weak](const std::shared_ptr<KyFileFilterWorkflow>& finished) {
    auto page = weak.lock();
    if (!page || finished->isCanceled() || finished != page->workFlow_) return;
    page->model_.setRecords(finished->imageModels());
    page->workFlow_.reset();
    page->reloadGrid();
  });
  workFlow_ = workflow;
  KyWorkflowManager::sharedManager().excuteWorkflow(workflow);
}

void KyImageLabelController::reloadGrid() {
  auto* grid = collectionView();
  if (!grid) return;
  grid->reloadData();
  grid->setPlaceholderHidden(!model_.isEmpty());
  updateSelectedInfo();
  updateToolbarHeader();
}

void KyImageLabelController::viewDidDisappear() {
  if (workFlow_) workFlow_->cancel();
  workFlow_.reset();
}

std::string KyImageLabelController::totalSize() const {
  const auto grade = model_.grade().grade;
  if (grade == 0) return {};
  auto album = KyPhotoAlbumManager::sharedManager().totalPhotoAlbum();
  const std::int64_t bytes = album ? album->tagImageDiskUsageWithGrade(grade) : 0;
  return bytes > 0 ? platform::formatByteCount(bytes) : std::string();
}

void KyImageLabelController::updateToolbarHeader() {
  if (isDisappearing()) return;
  auto title = std::make_shared<KyToolbarTitle>();
  title->treeNodeType = static_cast<unsigned>(model_.labelType());
  title->firstTitle = model_.firstTitle();
  title->secondTitle = totalSize();
  title->fileCount = static_cast<long>(model_.totalImageCount());
  title->hasSelectButton = model_.totalImageCount() > 0;
  title->delegate = titleDelegate();
  postTitle(title);
}

void KyImageLabelController::updateHeader() {
  auto* grid = collectionView();
  if (model_.labelType() != KyTreeNodeTypes::kGood || !grid) return;
  std::map<int, std::size_t> selected;
  for (const auto& p : grid->selectionIndexPaths()) ++selected[p.section];
  for (int s = 0; s < model_.numberOfSections(); ++s) {
    auto* header = dynamic_cast<KyImageLabelSectionHeader*>(
        grid->supplementaryView(platform::kCollectionElementKindSectionHeader, {s, 0}));
    const auto day = model_.daySet(s);
    if (header && day) header->setSelectedAll(day->imageCount() == selected[s]);
  }
}

std::optional<platform::LayoutSize> KyImageLabelController::headerSize(int) const {
  return model_.numberOfSections() > 0 ? platform::LayoutSize{10, 42} : platform::LayoutSize{0, 0};
}

platform::CollectionViewItem* KyImageLabelController::itemForIndexPath(platform::CollectionView& view, Path p) {
  auto record = recordAt(p);
  const bool image = record && record->nodeType() == KyImageItemModel::kNodeTypeImage;
  auto* item = view.makeItem(image ? kKyImageItemViewControllerIdentifier : kKyVideoItemViewControllerIdentifier, p);
  if (record) record->setDelegate(recordDelegate());
  if (auto* cell = dynamic_cast<KyImageItemViewController*>(item)) {
    cell->setCanShowDailyImagesCount(false);
    cell->setItemDelegate(this);
    cell->setNeedShowTagButton(false);
    cell->setModel(record, p);
  } else if (auto* video = dynamic_cast<KyVideoItemViewController*>(item)) {
    video->setCanShowDailyImagesCount(false);
    video->setItemDelegate(this);
    video->setNeedShowTagButton(false);
    video->setModel(record, p);
  }
  return item;
}

void KyImageLabelController::willDisplayItem(platform::CollectionView& view, platform::CollectionViewItem& item, Path p) {
  item.setSelected(view.selectionIndexPaths().count(p) != 0);
}

platform::CollectionReusableView* KyImageLabelController::supplementaryView(platform::CollectionView& view,
                                                                            const std::string& kind, Path p) {
  const auto day = model_.daySet(p.section);
  if (kind != platform::kCollectionElementKindSectionHeader || !day) return nullptr;
  auto* header = dynamic_cast<KyImageLabelSectionHeader*>(
      view.makeSupplementaryView(kind, KyImageLabelSectionHeader::kIdentifier, p));
  if (!header) return nullptr;
  header->setDelegate(this);
  header->setLabelType(model_.labelType());
  header->setSection(p.section);
  header->setCurrentImageSet(day);
  std::size_t selected = 0;
  for (const auto& s : view.selectionIndexPaths())
    if (s.section == p.section) ++selected;
  header->setSelectedAll(selected == day->imageCount());
  return header;
}

void KyImageLabelController::imageLabelSectionHeaderDidSelectChanged(KyImageLabelSectionHeader& header, bool selected) {
  auto* grid = collectionView();
  const auto day = model_.daySet(static_cast<int>(header.section()));
  if (!grid || !day) return;
  std::set<Path> paths;
  for (std::size_t i = 0; i < day->imageCount(); ++i) paths.insert({static_cast<int>(header.section()), static_cast<int>(i)});
  if (selected) grid->selectItems(paths, platform::CollectionScrollPosition::None);
  else grid->deselectItems(paths);
  updateSelectedInfo();
}

QMenu* KyImageLabelController::menuForItem(platform::CollectionView& view, Path p) {
  auto r = recordAt(p);
  if (!r || r->nodeType() == KyImageItemModel::kNodeTypePlaceholder) return nullptr;
  const bool video = r->nodeType() == KyImageItemModel::kNodeTypeVideo;
  auto& menu = video ? videoMenu_ : imageMenu_;
  if (!menu) {
    std::weak_ptr<KyImageLabelController> weak = std::dynamic_pointer_cast<KyImageLabelController>(shared_from_this());
    KyItemMenu::Actions actions;
    actions.command = [weak](int tag) {
      auto s = weak.lock();
      if (!s) return;
      auto model = s->recordAt(s->menuPath_);
      namespace T = KyItemMenuTag;
      switch (tag) {
        case T::kOpen: if (model) s->onOpenImageWithModel(model); break;
        case T::kTrash: s->onDeleteSelectedImageToTrash(); break;
        case T::kCopy: s->onCopySelectedImage(); break;
        case T::kCompress: s->onCompressSelectedImage(); break;
        case T::kCreateAlbum: s->onCreateAlbumFromSelectedImages(); break;
        case T::kSlideShow: s->onSlideShowSelectedImages(); break;
        default: KyItemMenu::runFileCommand(tag, model ? model->filePath() : std::filesystem::path()); break;
      }
    };
    actions.grade = [weak](std::int64_t grade) {
      auto s = weak.lock();
      if (!s) return;
      if (auto model = s->recordAt(s->menuPath_)) model->updateGrade(grade);
    };
    actions.share = [](const std::shared_ptr<KySharingService>& service, const std::vector<std::filesystem::path>& items) {
      if (service && !items.empty()) service->performWithItems(items);
    };
    menu = std::make_unique<KyItemMenu>(video ? KyItemMenu::Kind::kVideo : KyItemMenu::Kind::kImage, actions, view.window());
  }
  menuPath_ = p;
  KyItemMenu::Context c;
  c.selectedCount = long(std::max<std::size_t>(1, selectedCount()));
  c.file = r->filePath();
  for (const auto& r : selectedRecords())
    if (!r->filePath().empty()) c.shareItems.push_back(r->filePath());
  c.canShowDailyImagesCount = false;
  c.canCreateAlbum = canCreateAlbum();
  c.offersSlideShow = KyImagesController::hasSlideShow();
  menu->setGrade(r->grade());
  menu->prepare(c);
  return menu->menu();
}

namespace {
KyImageLabelController::AlbumMaker& albumMaker() {
  static KyImageLabelController::AlbumMaker maker;
  return maker;
}
}  // namespace

void KyImageLabelController::setAlbumMaker(AlbumMaker maker) { albumMaker() = std::move(maker); }

std::optional<bool> KyImageLabelController::canCreateAlbum() {
  return albumMaker() && model_.labelType() == KyTreeNodeTypes::kGood && selectedCount() > 1;
}

void KyImageLabelController::onSlideShowSelectedImages() { KyImagesController::playSelectedImages(selectedRecords()); }

void KyImageLabelController::onCreateAlbumFromSelectedImages() {
  const Records records = selectedRecords();
  if (albumMaker() && !records.empty()) albumMaker()(view(), records);
}

void KyImageLabelController::updateImageModelGrade(const Record& model) {
  if (!model) return;
  Records records = selectedRecords();
  if (records.empty()) records.push_back(model);
  KyStoreGrades(records, model->grade());
  showLabelType(model_.labelType());
}

void KyImageLabelController::onImageRename(const Record& model, const std::filesystem::path& newPath) {
  KyOrganisingGridPage::onImageRename(model, newPath);
  showLabelType(model_.labelType());
  updateSelectedInfo();
}

void KyImageLabelController::onDeleteSelectedImageToTrash() {
  const Records records = selectedRecords();
  if (records.empty()) return;
  std::weak_ptr<KyImageLabelController> weak = std::dynamic_pointer_cast<KyImageLabelController>(shared_from_this());
  alertRemoveItems(records, [weak](const Records& confirmed) {
    auto page = weak.lock();
    if (!page || confirmed.empty()) return;
    page->trashImageModels(confirmed, [weak](const Records& moved) {
      if (auto p = weak.lock()) p->afterTrash(moved, false);
    });
  });
}

bool KyImageLabelController::removeAll() {
  onClickDeleteAll();
  return true;
}

void KyImageLabelController::onClickDeleteAll() {
  const Records records = model_.allRecords();
  if (records.empty()) return;
  std::weak_ptr<KyImageLabelController> weak = std::dynamic_pointer_cast<KyImageLabelController>(shared_from_this());
  alertRemoveItems(records, [weak](const Records& confirmed) {
    auto page = weak.lock();
    if (!page || confirmed.empty()) return;
    page->trashImageModels(confirmed, [weak, confirmed](const Records& moved) {
      auto p = weak.lock();
      if (!p) return;
      p->afterTrash(moved, true);
      p->tellNotMoved(confirmed, moved);
    });
  });
}

void KyImageLabelController::afterTrash(const Records& moved, bool wholePage) {
  // Only what the trash reports moved loses its grade and leaves; the page is rebuilt from what is left.
  const KyDeleteSummary summary = KyClearGradesOfMoved(moved);
  model_.removeRecords(moved);
  if (!moved.empty()) platform::NotificationCenter::defaultCenter().post(Ky_LargeFileCountChangedNotification);
  if (auto* grid = collectionView()) grid->deselectAll();
  reloadGrid();
  if (wholePage && summary.count > 0) showDeleteWindowWith(summary.count, summary.sizeText);
}

void KyImageLabelController::tellNotMoved(const Records& asked, const Records& moved) {
  std::set<const KyImageItemModel*> gone;
  for (const auto& r : moved) gone.insert(r.get());
  std::vector<std::string> names;
  for (const auto& r : asked)
    if (r && !gone.count(r.get())) names.push_back(r->fileName());
  if (names.empty()) return;
  KyNotDeletedAlert::show(view() ? view()->window() : nullptr,
                          std::to_string(names.size()) + " 项没有删除：文件已不在原处，或无法移到废纸篓。", names);
}

void KyImageLabelController::showDeleteWindowWith(std::int64_t count, const std::string& sizeText) {
  alertController_ = new KyBadImageAlertController(view(), count, sizeText);
}

void KyImageLabelController::onImageFolderChanged() {
  if (model_.removeVanished().empty()) return;
  reloadGrid();
}
