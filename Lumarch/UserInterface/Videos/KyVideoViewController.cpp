#include "Lumarch/UserInterface/Videos/KyVideoViewController.h"

#include <QLabel>

#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyMonthlyImageSet.h"
#include "Lumarch/UserInterface/MainGrid/KyImagesController.h"
#include "Lumarch/UserInterface/Videos/KyVideoControllerHeader.h"
#include "platform/foundation/NotificationCenter.h"
#include "Lumarch/UserInterface/Grid/KyBaseImageViewController.h"

namespace {
constexpr const char* kVideosKey = "halcyra:videos";  // the page's key in the grid's per-folder state
}

KyVideoViewController::KyVideoViewController(QWidget* parent, KyImagesControllerDelegate* delegate)
    : grid_(KyImagesController::create(parent, delegate, KyImageManager::kVideosPageType)) {
  grid_->view()->setObjectName("KyVideoViewController");
  if (parent) grid_->view()->setGeometry(parent->rect());
  grid_->collectionView()->registerSupplementaryView(platform::kCollectionElementKindSectionHeader,
                                                     KyGridIdentifier::kVideoHeader,
                                                     [] { return new KyVideoControllerHeader; });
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
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, "Ky_FileSystemFinishLoadingNotification", nullptr, [this](const platform::Notification&) { config(); });
  config();
}

KyVideoViewController::~KyVideoViewController() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

QWidget* KyVideoViewController::view() const { return grid_->view(); }

void KyVideoViewController::config() {
  auto& fs = KyFSManager::sharedManager();
  KyImagesController::FileItems items;
  if (auto videos = fs.totalVideos())
    for (const auto& v : *videos) items.push_back(v);
  if (fs.isLoading() && items.empty()) {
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
