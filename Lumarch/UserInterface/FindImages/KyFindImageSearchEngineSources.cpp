// The find engine over the program's own models and services.
#include "Lumarch/UserInterface/FindImages/KyFindImageSearchEngine.h"

#include <mutex>
#include <random>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/ImageLabel/ImageLabelManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedCollectMemoryDataManager.h"
#include "Lumarch/Components/Tree/Neighbours/KyOrganisingServices.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"

KyFindImageSearchEngine::Sources KyFindImageSearchEngine::standardSources() {
  Sources s;
  s.images = [] { return KyFSManager::sharedManager().totalImages(); };
  s.albums = [] { return KyPickedCollectMemoryDataManager::sharedManager().provideDataSource(); };
  s.countries = [] { return KyGeoIndexService::defaultService().clusterGroups(); };
  s.placesCollecting = [] { return KyGeoIndexService::defaultService().isCollecting(); };
  s.personsForFindImages = [] {
    const auto client = KyXPCConnectionFaceCluster::sharedConnection();
    return client ? client->getFaceClusterForFindImages() : std::map<std::string, PersonImages>{};
  };
  s.searchPersons = [](const std::string& text) {
    std::vector<std::pair<std::string, std::vector<PersonImages>>> out;
    const auto client = KyXPCConnectionFaceCluster::sharedConnection();
    if (!client) return out;
    for (auto& entry : client->searchByKyXPCConnectionFaceClusterwithInputStr(text))
      for (auto& [name, persons] : entry) out.emplace_back(name, std::move(persons));
    return out;
  };
  s.figureModels = [] {
    auto& manager = KyFigureModelManager::figureModelManager();
    manager.configModels();
    return Persons(manager.normalFaces().begin(), manager.normalFaces().end());
  };
  s.avx2supported = [] { return KyUtils::avx2supported(); };
  s.topLabels = [](int count) { return ImageLabelManager::sharedInstance().topLabels(count); };
  s.fileItemWithLabel = [](const std::string& label) {
    return ImageLabelManager::sharedInstance().fileItemWithLabel(label).value_or(FileNodes{});
  };
  s.searchLabels = [](const std::string& text) {
    std::vector<std::pair<std::string, FileNodes>> out;
    for (auto& found : ImageLabelManager::sharedInstance().searchLabels(text))
      out.emplace_back(std::move(found.label), std::move(found.items));
    return out;
  };
  s.screenShots = [] {
    const auto items = KyScreenShotDataManager::sharedManager().screenShotItems();
    return items ? PersonImages(items->begin(), items->end()) : PersonImages{};
  };
  s.random = [] {
    static std::mutex mu;  // guards the generator
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard lock(mu);
    return static_cast<std::uint32_t>(generator());
  };
  return s;
}
