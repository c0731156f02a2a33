#include "Lumarch/Components/Tree/KyTreeManager.h"

#include <algorithm>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/Tree/KyTreeServices.h"
#include "Lumarch/Components/Tree/KyTreeCategoryAdapters.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StartOnce.h"

using namespace KyTreeNodeTypes;

KyTreeManager& KyTreeManager::sharedManager() {
  // Made first, started after: the start tells the monitors' delegates and posts synchronously, and those who
  // hear it (the sidebar) ask for the manager again.
  static const std::shared_ptr<KyTreeManager> shared = create();
  static platform::StartOnce started;
  started.run([] { shared->start(); });
  return *shared;
}

std::shared_ptr<KyTreeManager> KyTreeManager::create() { return std::shared_ptr<KyTreeManager>(new KyTreeManager()); }

void KyTreeManager::start() {
  if (started_) return;
  started_ = true;
  fsManager_ = &KyTreeServices::fsManager();
  std::weak_ptr<KyTreeManager> weak = weak_from_this();
  fieldObservers_.push_back(fsManager_->addFieldObserver(KyFSManager::Field::kCommons, [weak](KyFSManager::Field) {
    if (auto self = weak.lock()) self->onMain([](KyTreeManager& m) { m.onCommonsChanged(); });
  }));
  fieldObservers_.push_back(fsManager_->addFieldObserver(KyFSManager::Field::kLibrarys, [weak](KyFSManager::Field) {
    if (auto self = weak.lock()) self->onMain([](KyTreeManager& m) { m.onLibrarysChanged(); });
  }));
  platform::NotificationCenter::defaultCenter().addTargetObserver(
      this, Ky_FileSystemFinishLoadingNotification, nullptr, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->onMain([](KyTreeManager& m) { m.handleFileSystemFinishLoadingNotification(); });
      });
  // The roots exist before the monitors start: a disk already mounted is told at once, and the rebuild it
  // causes refills the devices category.
  loadRoots();
  KyDeviceManager::sharedManager().setDelegate(weak);
  KyDeviceManager::sharedManager().startDeviceMonitor();
  KyDiskMonitor::sharedInstance().setDelegate(weak);
  KyDiskMonitor::sharedInstance().startMonitor();
}

KyTreeManager::~KyTreeManager() {
  if (fsManager_)
    for (auto id : fieldObservers_) fsManager_->removeFieldObserver(id);
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void KyTreeManager::onMain(std::function<void(KyTreeManager&)> work) {
  if (platform::DispatchQueue::isMainQueueCurrent()) {
    work(*this);
    return;
  }
  std::weak_ptr<KyTreeManager> weak = weak_from_this();
  platform::DispatchQueue::main().async([weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

void KyTreeManager::loadRoots() {
  List roots;
  libraryCategory_ = KyTreeNodeAdapter::create(kSystemLibrary);
  loadChildrenForLibraryCategory(*libraryCategory_);
  if (libraryCategory_->numberOfChildes() > 0) roots.push_back(libraryCategory_);
  commonCategory_ = KyTreeNodeAdapter::create(kCommonFolders);
  loadChildrenForCommonCategory(*commonCategory_);
  roots.push_back(commonCategory_);
  devicesCategory_ = KyTreeNodeAdapter::create(kDevices);
  loadDeviceCategoryChildren(*devicesCategory_);
  roots.push_back(devicesCategory_);
  organizeCategory_ = KyTreeNodeAdapter::create(kFilters);
  loadOrgnizedCategoryChildren(*organizeCategory_);
  roots.push_back(organizeCategory_);
  labelCategory_ = KyTreeNodeAdapter::create(kLabels);
  loadLabelCategoryChildren(*labelCategory_);
  roots.push_back(labelCategory_);
  treeRoots_ = std::move(roots);
}

void KyTreeManager::reloadTreeRoots() {
  if (devicesCategory_) loadDeviceCategoryChildren(*devicesCategory_);
  treeRoots_ = {libraryCategory_, commonCategory_, devicesCategory_, organizeCategory_, labelCategory_};
  platform::NotificationCenter::defaultCenter().post(KyNTreeRootsChanged, this);
}

void KyTreeManager::loadChildrenForLibraryCategory(KyTreeNodeAdapter& adapter) {
  if (adapter.type() != kSystemLibrary) return;
  const auto libraries = KyTreeServices::fsManager().librarys();
  if (!libraries || libraries->empty()) {
    adapter.setChildren(std::nullopt);
    return;
  }
  List rows;
  for (const auto& lib : *libraries) rows.push_back(KyTreeNodeAdapter::create(kPhotoLibrary, lib));
  adapter.setChildren(std::move(rows));
}

void KyTreeManager::loadChildrenForCommonCategory(KyTreeNodeAdapter& adapter) {
  if (adapter.type() != kCommonFolders) return;
  const auto commons = KyTreeServices::fsManager().commons();
  if (!commons || commons->empty()) {
    adapter.setChildren(std::nullopt);
    return;
  }
  std::vector<std::string> pending;
  for (const auto& item : *commons) pending.push_back(item->fullPathText());
  List rows;
  rows.reserve(commons->size());
  // The rows of folders still listed stay (same objects, so the outline keeps them), then the new folders follow.
  if (const auto current = adapter.children()) {
    for (const auto& child : *current) {
      const auto path = child->fullPath();
      if (!path) continue;
      const auto it = std::remove(pending.begin(), pending.end(), *path);
      if (it == pending.end()) continue;
      pending.erase(it, pending.end());
      rows.push_back(child);
    }
  }
  for (const auto& item : *commons) {
    const std::string path = item->fullPathText();
    const auto it = std::find(pending.begin(), pending.end(), path);
    if (it == pending.end()) continue;
    pending.erase(it);
    rows.push_back(KyTreeNodeAdapter::create(kCommonFolder, item));
  }
  adapter.setChildren(std::move(rows));
}

void KyTreeManager::loadLabelCategoryChildren(KyTreeNodeAdapter& adapter) {
  if (adapter.type() != kLabels) return;
  adapter.setChildren(List{KyTreeNodeAdapter::create(kGood), KyTreeNodeAdapter::create(kMedium),
                           KyTreeNodeAdapter::create(kPoor)});
}

void KyTreeManager::loadOrgnizedCategoryChildren(KyTreeNodeAdapter& adapter) {
  if (adapter.type() != kFilters) return;
  adapter.setChildren(List{KyTreeNodeAdapter::create(kLargeImages), KyTreeNodeAdapter::create(kScreenshots),
                           KyVideoTreeNodeAdapter::create(kVideos), KyFaceClusterTreeNodeAdapter::create(kPeople),
                           KyTreeNodeAdapter::create(kPlaces), KyTreeNodeAdapter::create(kPicks),
                           KyTreeNodeAdapter::create(kDuplicates), KyTreeNodeAdapter::create(kRecentlyDeleted)});
}

void KyTreeManager::loadDeviceCategoryChildren(KyTreeNodeAdapter& adapter) {
  if (adapter.type() != kDevices) return;
  List rows;
  if (const auto devices = KyDeviceManager::sharedManager().devices())
    for (const auto& device : *devices) rows.push_back(KyDeviceTreeNodeAdapter::initWithCameraDevice(device));
  for (auto& disk : loadExDiskCategoryChildren()) rows.push_back(std::move(disk));
  adapter.setChildren(std::move(rows));
}

KyTreeManager::List KyTreeManager::loadExDiskCategoryChildren() {
  List rows;
  for (const auto& disk : KyDiskMonitor::sharedInstance().mountedDisks())
    rows.push_back(KyDiskTreeNodeAdapter::initWithExternalDisk(disk));
  return rows;
}

namespace {
KyTreeNodeAdapter::Ptr findIn(const KyTreeNodeAdapter::Ptr& category, const std::string& path) {
  if (!category) return nullptr;
  if (const auto children = category->children())
    for (const auto& child : *children)
      if (auto found = child->findDirectory(path)) return found;
  return nullptr;
}
}  // namespace

KyTreeNodeAdapter::Ptr KyTreeManager::findFirstCommonNodeOfPath(const std::string& path) {
  return findIn(commonCategory_, path);
}
KyTreeNodeAdapter::Ptr KyTreeManager::findFirstLibNodeOfPath(const std::string& path) {
  return findIn(libraryCategory_, path);
}

void KyTreeManager::fetchImagesForPath(const std::string& path, const FetchBlock& block) {
  constexpr std::string_view kLibrary = "photoslibrary";
  const bool library = path.size() >= kLibrary.size() && path.compare(path.size() - kLibrary.size(), kLibrary.size(), kLibrary) == 0;
  fetchImagesForType(library ? kPhotoLibrary : kSubFolder, path, block);
}

void KyTreeManager::fetchImagesForType(KyTreeNodeType type, const std::string& path, const FetchBlock& block) {
  KyTreeNodeAdapter::Ptr node;
  if (type == kCommonFolder || type == kSubFolder)
    node = findFirstCommonNodeOfPath(LumarchPath::localPath(path));
  else if (type == kPhotoLibrary)
    node = findFirstLibNodeOfPath(path);
  else
    return;
  if (block) block(node ? node->images() : nullptr);
}

void KyTreeManager::onCommonsChanged() {
  KyLogDebug("begin to load common category");
  if (commonCategory_) loadChildrenForCommonCategory(*commonCategory_);
  platform::NotificationCenter::defaultCenter().post(Ky_CommonShouldReloadNotification);
}

void KyTreeManager::onLibrarysChanged() {
  KyLogDebug("begin to load library category");
  if (libraryCategory_) loadChildrenForLibraryCategory(*libraryCategory_);
  loadRoots();
  platform::NotificationCenter::defaultCenter().post(Ky_LibraryShouldReloadNotification);
}

void KyTreeManager::handleFileSystemFinishLoadingNotification() {
  if (commonCategory_) loadChildrenForCommonCategory(*commonCategory_);
  platform::NotificationCenter::defaultCenter().post(Ky_CommonShouldReloadNotification);
}

void KyTreeManager::deviceManagerDidAddedNewDevice(KyDeviceManager&, const std::shared_ptr<KyCameraDevice>&) {
  onMain([](KyTreeManager& m) {
    m.reloadTreeRoots();
    platform::NotificationCenter::defaultCenter().post(KyDeviceAddNotification);
  });
}
void KyTreeManager::deviceManagerDidRemovedDevice(KyDeviceManager&, const std::shared_ptr<KyCameraDevice>&) {
  onMain([](KyTreeManager& m) { m.reloadTreeRoots(); });
}
void KyTreeManager::diskMonitorDidAddedNewDisk(KyDiskMonitor&, const KyDisk&) {
  onMain([](KyTreeManager& m) {
    m.reloadTreeRoots();
    platform::NotificationCenter::defaultCenter().post(KyDeviceAddNotification);
  });
}
void KyTreeManager::diskMonitorDidRemovedDisk(KyDiskMonitor&, const KyDisk&) {
  onMain([](KyTreeManager& m) { m.reloadTreeRoots(); });
}
