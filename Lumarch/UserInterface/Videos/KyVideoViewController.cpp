/*
 * Puts the videos of the file-system model on a main-grid page, which this class owns and drives
 * through binders instead of subclassing. The constructor registers the header, cell and tile
 * factories, then installs the binders that fill them from the state the grid hands over. Next it
 * subscribes to the model's and the grades' notifications and calls config() for the first fill.
 * From then on a finished load runs config() again with the whole list, while a grade or tag
 * change only refreshes the tag buttons of the visible cells.
 */
#include "Lumarch/UserInterface/Videos/KyVideoViewController.h"

#include <QLabel>

#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyMonthlyImageSet.h"
#include "Lumarch/UserInterface/MainGrid/KyImagesController.h"
#include "Lumarch/UserInterface/Shared/KyTidyCollectionViewItem.h"
#include "Lumarch/UserInterface/Shared/KyVideoControllerHeader.h"
#include "platform/foundation/NotificationCenter.h"
#include "Lumarch/UserInterface/Shared/KyBaseImageViewController.h"

namespace {
constexpr const char* kVideosKey = "halcyra:videos";  // the page's key in the grid's per-folder state
}

// Factories and binders are in place before config() at the end supplies data, so the first cells
// and headers can already be made and filled.
KyVideoViewController::KyVideoViewController(QWidget* parent, KyImagesControllerDelegate* delegate)
    : grid_(KyImagesController::create(parent, delegate, KyImageManager::kVideosPageType)) {
  grid_->view()->setObjectName("KyVideoViewController");
  if (parent) grid_->view()->setGeometry(parent->rect());
  grid_->collectionView()->registerSupplementaryView(platform::kCollectionElementKindSectionHeader,
                                                     KyGridIdentifier::kVideoHeader,
                                                     [] { return new KyVideoControllerHeader; });
  // The header binder is stored in the grid, so capturing grid_ itself would make the grid own
  // itself and never be freed. The header's callback takes the same weak pointer and does nothing
  // once the grid is gone.
  std::weak_ptr<KyImagesController> weak = grid_;
  grid_->setHeaderBinder([weak](platform::CollectionReusableView& view, const KyGridHeaderState& h) {
    auto* header = dynamic_cast<KyVideoControllerHeader*>(&view);
    if (!header) return false;
    header->setMonthSet(std::dynamic_pointer_cast<KyMonthlyImageSet>(h.set));
    header->onShowSectionImages = [weak](int section, bool all) {
      if (auto g = weak.lock(); g && g->imageManager()) g->imageManager()->showSectionImages(section, all);
    };
    header->updateHeader(h.set ? std::optional<std::string>(h.set->timeString()) : std::nullopt, h.locations,
                         long(h.imageCount), h.section, h.showAll);
    return true;
  });
  // The clean-up pages' video cell and "more" tile, bound here.
  grid_->collectionView()->registerItem(KyGridIdentifier::kVideoCell, [] { return new KyVideoTidyCollectionViewItem; });
  grid_->collectionView()->registerItem(KyGridIdentifier::kMoreTile, [] { return new KyDotMoreTidyCollectionViewItem; });
  grid_->setCellBinder([this](platform::CollectionViewItem& item, const KyGridCellState& s) {
    auto* cell = dynamic_cast<KyTidyCollectionViewItem*>(&item);
    if (!cell) return false;
    cell->setDelegate(this);
    cell->setIndexPathOfItem(s.indexPath);
    // The "more" tile is also a tidy cell, so it is told apart here and returns early: it gets a
    // picture and its text, but no tag button and no selection state.
    if (auto* more = dynamic_cast<KyDotMoreTidyCollectionViewItem*>(cell)) {
      more->setImageWithImageModel(s.model);
      more->setDotMoreText(s.dotMoreText.value_or(std::string()), s.itemSizeValue);
      return true;
    }
    cell->setNeedShowTagButton(true);
    cell->setImageWithImageModel(s.model);
    if (s.model) cell->setSelected(s.selected);
    return true;
  });
  auto& center = platform::NotificationCenter::defaultCenter();
  // The callbacks capture this, so every observer is registered under this as its target; that
  // lets the destructor drop them with one removeObserver call.
  center.addTargetObserver(this, "Ky_FileSystemFinishLoadingNotification", nullptr,
                           [this](const platform::Notification&) { config(); });
  // A grade changed elsewhere (the viewer, a tag, the menu): the visible cells show it.
  for (const char* name : {"Ky_ImageGradeChangedNotification", "Ky_UpdateImageTagsNotification"})
    center.addTargetObserver(this, name, nullptr, [this](const platform::Notification&) { updateTagButtons(); });
  // The model may have finished loading before this page existed, in which case no notification
  // would come to fill it.
  config();
}

KyVideoViewController::~KyVideoViewController() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

QWidget* KyVideoViewController::view() const { return grid_->view(); }

void KyVideoViewController::showSectionImages(int section, bool all) {
  if (grid_->imageManager()) grid_->imageManager()->showSectionImages(section, all);
}

// The result always holds a vector, empty when nothing is selected; nullopt is not used.
std::optional<std::vector<std::string>> KyVideoViewController::getCollectionViewSelectedItemModels() {
  std::vector<std::string> files;
  for (const auto& p : grid_->selectedFilePaths()) files.push_back(p.string());
  return files;
}

void KyVideoViewController::updateTagButtons() {
  for (platform::CollectionViewItem* item : grid_->collectionView()->visibleItems())
    if (auto* cell = dynamic_cast<KyVideoTidyCollectionViewItem*>(item)) cell->updateTagButtonState();
}

void KyVideoViewController::config() {
  auto& fs = KyFSManager::sharedManager();
  KyImagesController::FileItems items;
  if (auto videos = fs.totalVideos())
    for (const auto& v : *videos) items.push_back(v);
  // The loading text needs both conditions. Videos already found are shown even while loading goes
  // on, and a finished load without videos passes its empty list to the grid. The early return
  // leaves the grid's images alone until the finish notification calls config() again.
  if (fs.isLoading() && items.empty()) {
    grid_->collectionView()->setPlaceholderImageName("");  // words only while loading
    grid_->collectionView()->setPlaceholderText("正在加载…");
    grid_->collectionView()->setPlaceholderHidden(false);
    return;
  }
  KyImagesController::UserInfo info;
  info["path"] = std::string(kVideosKey);
  info["node_title"] = std::string("视频");
  info["image_models"] = items;
  grid_->updateImages(info, true);
}
