#pragma once
// The model behind the sidebar: builds the root categories as node adapters (library, common folders, devices,
// filters, labels), fills them from the file-system manager, the device manager and the disk monitor, rebuilds them
// when those change and announces it (Ky_CommonShouldReloadNotification, Ky_LibraryShouldReloadNotification,
// KyNTreeRootsChanged, KyDeviceAddNotification). It also finds the row of a folder path and hands out its files.
//
// Main thread only: every rebuild runs there. Changes of the file-system lists that arrive on its load queue are
// carried to the main queue first, so rows never change under a reader of treeRoots().
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"
#include "Lumarch/Components/Tree/KyTreeNodeAdapter.h"
#include "Lumarch/Components/DeviceManager/KyDeviceManager.h"

class KyFSManager;

class KyTreeManager : public KyDeviceManagerDelegate,
                      public KyDiskMonitorDelegate,
                      public std::enable_shared_from_this<KyTreeManager> {
 public:
  using List = KyTreeNodeAdapter::List;
  using FetchBlock = std::function<void(std::shared_ptr<const KyTreeNodeAdapter::MediaList> images)>;

  // The one manager, made on first use (main thread): starts the device and disk monitors and builds the roots.
  static KyTreeManager& sharedManager();
  // A manager of its own over the installed services (tests, tools). Call start() once it is owned.
  static std::shared_ptr<KyTreeManager> create();
  // Observes the file-system manager, becomes the monitors' delegate, starts them and builds the roots.
  void start();
  ~KyTreeManager() override;
  KyTreeManager(const KyTreeManager&) = delete;
  KyTreeManager& operator=(const KyTreeManager&) = delete;

  const List& treeRoots() const { return treeRoots_; }
  const KyTreeNodeAdapter::Ptr& libraryCategory() const { return libraryCategory_; }
  const KyTreeNodeAdapter::Ptr& commonCategory() const { return commonCategory_; }
  const KyTreeNodeAdapter::Ptr& LabelCategory() const { return labelCategory_; }
  const KyTreeNodeAdapter::Ptr& organizeCategory() const { return organizeCategory_; }
  const KyTreeNodeAdapter::Ptr& devicesCategory() const { return devicesCategory_; }

  // Replaces every category by new ones. Posts nothing.
  void loadRoots();
  // Refills the devices, lists all five categories and posts KyNTreeRootsChanged.
  void reloadTreeRoots();
  void loadChildrenForLibraryCategory(KyTreeNodeAdapter& adapter);
  void loadChildrenForCommonCategory(KyTreeNodeAdapter& adapter);
  void loadLabelCategoryChildren(KyTreeNodeAdapter& adapter);
  void loadOrgnizedCategoryChildren(KyTreeNodeAdapter& adapter);
  void loadDeviceCategoryChildren(KyTreeNodeAdapter& adapter);
  List loadExDiskCategoryChildren();

  KyTreeNodeAdapter::Ptr findFirstCommonNodeOfPath(const std::string& path);
  KyTreeNodeAdapter::Ptr findFirstLibNodeOfPath(const std::string& path);
  // Calls `block` at once with the files of the row of `path` (null when no row answers).
  void fetchImagesForPath(const std::string& path, const FetchBlock& block);
  // Types 101, 102 and 100 only; any other type returns without calling the block.
  void fetchImagesForType(KyTreeNodeType type, const std::string& path, const FetchBlock& block);

  void handleFileSystemFinishLoadingNotification();

  void deviceManagerDidAddedNewDevice(KyDeviceManager&, const std::shared_ptr<KyCameraDevice>&) override;
  void deviceManagerDidRemovedDevice(KyDeviceManager&, const std::shared_ptr<KyCameraDevice>&) override;
  void diskMonitorDidAddedNewDisk(KyDiskMonitor&, const KyDisk&) override;
  void diskMonitorDidRemovedDisk(KyDiskMonitor&, const KyDisk&) override;

 private:
  KyTreeManager() = default;
  void onCommonsChanged();
  void onLibrarysChanged();
  // Runs `work` on the main queue (at once when already there), only while this manager lives.
  void onMain(std::function<void(KyTreeManager&)> work);

  List treeRoots_;
  KyTreeNodeAdapter::Ptr libraryCategory_, commonCategory_, labelCategory_, organizeCategory_, devicesCategory_;
  KyFSManager* fsManager_ = nullptr;  // borrowed from KyTreeServices; outlives the manager
  std::vector<std::uint64_t> fieldObservers_;
  bool started_ = false;
};
