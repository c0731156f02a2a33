#include "Lumarch/UserInterface/FindImages/KyFindImagesEngineSource.h"

#include <algorithm>

#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "Lumarch/UserInterface/FindImages/KyFindImageSearchEngine.h"
#include "Lumarch/UserInterface/FindImages/KyFindImagesDataBean.h"
#include "Lumarch/UserInterface/FindImages/KyFindImagesSearchHistoryManager.h"

namespace {

KyFindImagesImage imageOf(const std::shared_ptr<KyFSImageItem>& node) {
  if (!node) return {};
  return {node->fullPathText(), node};
}

KyFindImagesImage imageOf(const std::shared_ptr<KyImageItemModel>& model) {
  if (!model) return {};
  return {model->filePath().string(), model->fileNode()};
}

template <class List>
KyFindImagesImages imagesOf(const List& list) {
  KyFindImagesImages images;
  images.reserve(list.size());
  for (const auto& item : list) {
    auto image = imageOf(item);
    if (!image.path.empty()) images.push_back(std::move(image));
  }
  return images;
}

// A city's photos: its merged files, else the located units it was made of.
KyFindImagesImages imagesOfCity(const KyLocationCluster& city) {
  KyFindImagesImages images;
  if (!city.annotations().empty()) {
    for (const auto& file : city.annotations())
      if (auto node = std::dynamic_pointer_cast<KyFSImageItem>(file)) images.push_back(imageOf(node));
  } else {
    for (const auto& adapter : city.adapters())
      if (adapter)
        if (auto node = std::dynamic_pointer_cast<KyFSImageItem>(adapter->fileItem())) images.push_back(imageOf(node));
  }
  return images;
}

std::vector<KyFindImagesGroup> groupsOf(const KyFindImagesDataBeans& beans) {
  std::vector<KyFindImagesGroup> groups;
  for (const auto& bean : beans) {
    if (!bean) continue;
    KyFindImagesGroup group;
    group.labelTitle = bean->labelTitle;
    if (const auto* models = bean->imageModels()) {
      group.images = imagesOf(*models);
    } else if (const auto* nodes = bean->fileNodes()) {
      group.images = imagesOf(*nodes);
    } else if (const auto* city = bean->city()) {
      if (*city) group.images = imagesOfCity(**city);
      group.isPlace = true;
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

KyFindImagesSearchResult resultOf(const KyFindSearchResult& found) {
  KyFindImagesSearchResult result;
  auto addNodes = [&](KySearchType type, const std::vector<std::pair<std::string, KyFindSearchResult::FileNodes>>& in) {
    for (const auto& [title, nodes] : in) result[type].push_back({title, {{imagesOf(nodes), {}}}});
  };
  addNodes(KySearchType::Moment, found.moments);
  addNodes(KySearchType::File, found.files);
  addNodes(KySearchType::Scene, found.scenes);
  for (const auto& [name, persons] : found.figures) {
    KyFindImagesEntry entry{name, {}};
    for (const auto& images : persons) entry.lists.push_back({imagesOf(images), {}});
    result[KySearchType::Figure].push_back(std::move(entry));
  }
  for (const auto& [text, cities] : found.places) {
    KyFindImagesEntry entry{text, {}};
    for (const auto& city : cities)
      if (city) entry.lists.push_back({imagesOfCity(*city), city->localityOrCity().value_or(std::string())});
    result[KySearchType::Geo].push_back(std::move(entry));
  }
  for (auto it = result.begin(); it != result.end();) it = it->second.empty() ? result.erase(it) : std::next(it);
  return result;
}

}  // namespace

KyFindImagesHomeSource KyFindImagesEngineHomeSource() {
  KyFindImagesHomeSource source;
  auto engine = []() -> KyFindImageSearchEngine& { return KyFindImageSearchEngine::sharedSearchEngine(); };
  source.history = [] {
    auto texts = KyFindImagesSearchHistoryManager::sharedInstance().getSearchHistoryData().value_or(
        std::vector<std::string>{});
    std::reverse(texts.begin(), texts.end());  // kept oldest first, shown newest first
    return texts;
  };
  source.clearHistory = [] { KyFindImagesSearchHistoryManager::sharedInstance().clearHistoryData(); };
  source.addHistory = [](const std::string& text) {
    KyFindImagesSearchHistoryManager::sharedInstance().addDataWithSearchStr(text);
  };
  source.faceAnalysisDone = [] {
    const auto connection = KyXPCConnectionFaceCluster::sharedConnection();
    return connection && connection->state() == 4;
  };
  source.people = [engine](auto done) {
    engine().figureDataSourceForFindHomePagewithBlock([done](KyFindImageSearchEngine::Persons persons) {
      std::vector<KyFindImagesPerson> people;
      for (const auto& person : persons) {
        if (!person) continue;
        KyFindImagesPerson p;
        p.name = person->dispalyName().value_or(std::string());
        p.avatar = imageOf(person->avatarModel());
        p.images = imagesOf(person->imageModelList());
        people.push_back(std::move(p));
      }
      done(std::move(people));
    });
  };
  auto groups = [](auto request) {
    return [request](auto done) { request([done](KyFindImagesDataBeans beans) { done(groupsOf(beans)); }); };
  };
  source.places = groups([engine](auto answer) { engine().geoDataSourceForFindHomePagewithBlock(answer); });
  source.moments = groups([engine](auto answer) { engine().momentDataSourceForFindHomePagewithBlock(answer); });
  source.moreDates =
      groups([engine](auto answer) { engine().getMoreDateDataSourceForHomePageWithCompleteBlock(answer); });
  source.others =
      groups([engine](auto answer) { engine().othersDataSourceForFindHomePageWithCompleteBlock(answer); });
  source.scenes = [engine](int count, auto done) {
    engine().sceneDataSourceForFindHomePage(count, [done](std::vector<std::string> labels) { done(std::move(labels)); });
  };
  source.search = [engine](const std::string& text, auto done) {
    engine().searchAllDataSourceForHomePageWithInputStr(text,
                                                        [done](KyFindSearchResult found) { done(resultOf(found)); });
  };
  // A scene tile's photos, read from the label store when the tile is opened (a single indexed query).
  source.labelImages = [labelled = KyFindImageSearchEngine::standardSources().fileItemWithLabel](const std::string& label) {
    return labelled ? imagesOf(labelled(label)) : KyFindImagesImages{};
  };
  return source;
}
