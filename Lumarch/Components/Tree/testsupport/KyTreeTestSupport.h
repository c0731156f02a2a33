#pragma once
// Test helpers of the sidebar's models: a file-system manager over a temporary home installed as the tree's
// services, the neighbouring services put back to "nothing connected, nothing analysed", and a loader of favourite
// folders. Header-only so the library's sources stay test-free.
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/Neighbours/KyDiskMonitor.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSManagerTestSupport.h"
#include "Lumarch/Components/Tree/KyTreeNode.h"
#include "Lumarch/Components/Tree/KyTreeServices.h"
#include "Lumarch/Components/DeviceManager/KyDeviceManager.h"
#include "Lumarch/Components/Tree/Neighbours/KyOrganisingServices.h"
#include "Lumarch/Components/Tree/Neighbours/KyPeopleServices.h"

namespace kytreetest {

// A places index of countries with named, empty cities.
inline std::shared_ptr<const KyCountryList> countries(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& names) {
  KyCountryList list;
  for (const auto& [country, cities] : names) {
    KyCountryCluster::Cities clusters;
    for (const auto& city : cities) {
      auto p = std::make_shared<KyPlacemark>();
      p->nation = country;
      p->city = city;
      auto c = std::make_shared<KyLocationCluster>();
      c->setPlaceMark(p);
      clusters.push_back(c);
    }
    list.push_back(KyCountryCluster::countryClusterWithCityList(clusters, country, ""));
  }
  return std::make_shared<const KyCountryList>(std::move(list));
}

inline void resetNeighbours() {
  KyDeviceManager::sharedManager().stopDeviceMonitor();
  KyDeviceManager::sharedManager().setDelegate({});
  KyDiskMonitor::sharedInstance().setDisks({});
  KyDiskMonitor::sharedInstance().setDelegate({});
  KyGeoIndexService::defaultService().setClusterGroups(nullptr);
  KyTreePeopleState::sharedConnection().setState(KyTreePeopleState::kNotDetermined);
  KyTreePeopleState::sharedConnection().setClusterImages({});
  KyTreeGroupPhotos::faceGroupManager().setFaceGroupItemCount(0);
  KyScreenShotDataManager::sharedManager().setState(false, false, 0);
  KyPickedCollectMemoryDataManager::sharedManager().setAlbumArray({});
}

class KyTreeTest : public kyfstest::KyFSManagerTest {
 protected:
  void SetUp() override {
    KyFSManagerTest::SetUp();
    resetNeighbours();
    KyTreeDirectoryNode::setImageSink([](const std::shared_ptr<KyTreeFileNode>&) {});
    makeManager();
    KyTreeServices::install(manager_, settings_.get());
  }
  void TearDown() override {
    KyTreeServices::install(nullptr, nullptr);
    KyTreeDirectoryNode::setImageSink(nullptr);
    resetNeighbours();
    KyFSManagerTest::TearDown();
  }
  // Makes the folders favourites and loads them fully.
  void loadFavourites(const std::vector<kyfstest::fs::path>& folders) {
    std::vector<std::string> paths;
    for (const auto& f : folders) paths.push_back(f.string());
    settings_->setFavorPaths(paths);
    kyfstest::NotificationCounter counter({Ky_FileSystemFinishLoadingNotification});
    manager_->preloadFileSystem();
    ASSERT_TRUE(runUntil([&] { return counter.count(Ky_FileSystemFinishLoadingNotification) > 0; }));
    waitIdle();
  }
};

}  // namespace kytreetest
