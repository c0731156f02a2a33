#include "Lumarch/Components/geo/KyGeoIndexService.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyGeoIndexHook.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "Lumarch/Components/geo/KyQuadTree.h"
#include "platform/data/Value.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/system/Collation.h"

namespace {

std::size_t countryCount(const std::shared_ptr<const KyCountryList>& groups) { return groups ? groups->size() : 0; }

// Lets go of what a run no longer needs on a background queue: a tree, clusters, lists or snapshots hold counts on
// 100,000 files and units scattered over memory, milliseconds to drop that neither the main thread nor a run about
// to publish should wait for.
template <class... T>
void releaseInBackground(T... held) {
  platform::DispatchQueue::global(platform::QualityOfService::Background)
      .async([held = std::make_shared<std::tuple<T...>>(std::move(held)...)]() mutable { held.reset(); });
}

}  // namespace

KyGeoIndexService& KyGeoIndexService::defaultService() {
  static auto* service = new KyGeoIndexService();
  return *service;
}

KyGeoIndexService::KyGeoIndexService() : KyGeoIndexService(Environment{}) {}

KyGeoIndexService::KyGeoIndexService(Environment environment)
    : env_(std::move(environment)),
      locationsClusterManager_(std::make_unique<KyLocationsClusterManager>()),
      reverseGeoQueue_(std::make_unique<platform::OperationQueue>("KyReverseGeoQueue")),
      runQueue_(platform::DispatchQueue::serial("KyGeoIndexRunQueue", platform::QualityOfService::Utility)),
      alive_(std::make_shared<bool>(true)) {
  reverseGeoQueue_->setMaxConcurrentOperationCount(1);
  if (!env_.schedule) {
    env_.schedule = [](double seconds, std::function<void()> block) {
      platform::DispatchQueue::global().after(seconds, std::move(block));
    };
  }
}

KyGeoIndexService::~KyGeoIndexService() {
  *alive_ = false;
  reverseGeoQueue_->cancelAllOperations();
  reverseGeoQueue_->waitUntilAllOperationsAreFinished();
}

void KyGeoIndexService::startService() {
  KyGeoIndexHook::setRemoveAnnotations([this](const std::vector<std::shared_ptr<KyFileSystemItem>>& files) {
    removeAnnotations(files);
  });
}

void KyGeoIndexService::stopService() {
  KyGeoIndexHook::setRemoveAnnotations(nullptr);
  setRetryReverseGeo(false);
}

void KyGeoIndexService::startBusiness(Adapters adapters) {
  auto list = KyLocationsClusterManager::sharedList(std::move(adapters));
  auto previous = list;
  {
    std::lock_guard lock(mu_);
    std::swap(previous, waitClusterArray_);
  }
  queueRun(std::move(list));
  releaseInBackground(std::move(previous));
}

void KyGeoIndexService::doLocationIndexCluster(Adapters adapters) {
  queueRun(KyLocationsClusterManager::sharedList(std::move(adapters)));
}

void KyGeoIndexService::queueRun(SharedAdapters list) {
  KyLogInfo("%s locations count %zu", __func__, list ? list->size() : 0);
  if (!list || list->empty()) return;
  bool schedule = false;
  {
    std::lock_guard lock(mu_);
    schedule = !pending_;
    std::swap(pending_, list);  // a run still waiting takes the newer list
  }
  list.reset();  // a replaced list goes outside the lock
  if (schedule) {
    const std::weak_ptr<bool> alive = alive_;
    runQueue_.async([this, alive] {
      if (alive.lock() && *alive.lock()) runPending();
    });
  }
}

void KyGeoIndexService::runPending() {
  SharedAdapters list;
  {
    std::lock_guard lock(mu_);
    std::swap(list, pending_);
  }
  if (!list) return;
  // The index and the clusters hold the list itself rather than a count on every member.
  std::unique_ptr<KyQuadTree> oldTree;
  Clusters clusters = locationsClusterManager_->clusteredAnnotationsOfList(list, kCellDegrees, &oldTree);
  const std::size_t count = list->size();
  std::uint64_t generation = 0;
  std::shared_ptr<KyReverseGeoOperation> previous;
  {
    std::lock_guard lock(mu_);
    generation = ++runGeneration_;
    if (reverseGeoOperation_) reverseGeoOperation_->cancel();
    previous = std::exchange(reverseGeoOperation_, nullptr);
  }
  if (KyReverseGeoOperation::nameFromCache(clusters, env_.cache)) {
    // What the run no longer needs goes once its result is out, not while the main thread takes it over; the
    // clusters go with it (completed() is done with them when it hands the result over).
    auto leftovers = std::make_shared<std::tuple<Clusters, std::unique_ptr<KyQuadTree>,
                                                 std::shared_ptr<KyReverseGeoOperation>, SharedAdapters>>(
        std::move(clusters), std::move(oldTree), std::move(previous), std::move(list));
    const Clusters& named = std::get<0>(*leftovers);
    completed(named, std::nullopt, count, generation, std::move(leftovers));
    return;
  }
  const std::weak_ptr<bool> alive = alive_;
  auto op = KyReverseGeoOperation::operationWithClusters(
      clusters,
      [this, alive, count, generation](const Clusters& named, const std::optional<platform::Error>& error) {
        if (const auto a = alive.lock(); a && *a) completed(named, error, count, generation);
      },
      env_.geocode, env_.cache);
  {
    std::lock_guard lock(mu_);
    reverseGeoOperation_ = op;  // only runs set it, one at a time
  }
  reverseGeoQueue_->addOperation(std::move(op));
  // The previous run's tree and clusters (and, once they go, its list) are let go elsewhere.
  releaseInBackground(std::move(oldTree), std::move(previous), std::move(clusters), std::move(list));
}

void KyGeoIndexService::completed(const Clusters& clusters, const std::optional<platform::Error>& error,
                                  std::size_t adapterCount, std::uint64_t generation, std::shared_ptr<void> leftovers) {
  KyLogInfo("%s location count %zu", __func__, adapterCount);
  if (clusters.empty()) return;  // nothing lay inside the world: nothing to publish
  const auto current = clusterGroups();
  if (error) {
    // Clusters left unnamed borrow the place of a published city whose box holds them.
    if (current) {
      for (const auto& cluster : clusters) {
        if (cluster->placeMark() || !cluster->location()) continue;
        const double lat = cluster->location()->latitude(), lon = cluster->location()->longitude();
        for (const auto& country : *current) {
          for (const auto& city : country->cities()) {
            if (city->placeMark() && KyBoundingBoxContainsCoordinate(city->boundingBox(), lat, lon)) {
              cluster->setPlaceMark(city->placeMark());
              break;
            }
          }
          if (cluster->placeMark()) break;
        }
      }
    }
    setRetryReverseGeo(true);
  } else {
    setRetryReverseGeo(false);
  }
  auto groups = std::make_shared<const KyCountryList>(collectLocationGroup(clusters));
  const bool namedNothing = groups->empty() && !clusters.empty();
  const std::weak_ptr<bool> alive = alive_;
  platform::DispatchQueue::main().async([this, alive, groups, error, namedNothing, generation,
                                         leftovers = std::move(leftovers)]() mutable {
    // The run's leftovers and the list this result replaces go on a background queue once the result is out.
    std::shared_ptr<void> replaced;
    struct Later {
      std::shared_ptr<void>& a;
      std::shared_ptr<void>& b;
      ~Later() {
        if (a || b) releaseInBackground(std::move(a), std::move(b));
      }
    } later{leftovers, replaced};
    const auto a = alive.lock();
    if (!a || !*a) return;
    std::weak_ptr<KyGeoIndexServiceDelegate> delegate;
    {
      std::lock_guard lock(mu_);
      if (generation < publishedGeneration_) return;  // a newer run's result is out already
      delegate = delegate_;
    }
    if (error) {
      if (auto d = delegate.lock()) d->geoserviceDidFailReverseLocation(*this, *error);
    }
    if (error && namedNothing) return;  // keep what the page shows
    {
      std::lock_guard lock(mu_);
      publishedGeneration_ = generation;
    }
    // The readers move on to the new list; the old one goes with the leftovers (when they held the last of it).
    replaced = std::const_pointer_cast<KyCountryList>(swapClusterGroups(groups));
    if (auto d = delegate.lock()) d->geoserviceDidUpdatedLocationClusters(*this, groups);
  });
}

void KyGeoIndexService::setClusterGroups(std::shared_ptr<const KyCountryList> groups) {
  releaseInBackground(swapClusterGroups(std::move(groups)));
}

std::shared_ptr<const KyCountryList> KyGeoIndexService::swapClusterGroups(std::shared_ptr<const KyCountryList> groups) {
  std::size_t before = 0, after = countryCount(groups);
  {
    std::lock_guard lock(mu_);
    before = countryCount(clusterGroups_);
    std::swap(clusterGroups_, groups);
  }
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(kKyGeoIndexClusterGroupsChanged);
  if (after != before) center.post(kKyGeoIndexClusterUpdate);
  return groups;
}

std::shared_ptr<const KyCountryList> KyGeoIndexService::clusterGroups() const {
  std::lock_guard lock(mu_);
  return clusterGroups_;
}

KyCountryList KyGeoIndexService::collectLocationGroup(const Clusters& clusters) {
  // Cities, by place name, in the order first met; a city's cells in the order met. The city keeps its first
  // cell's point and place; its members become the files of all its cells, in cell order (the adapters are not
  // copied). Each city's file list is made once, at its full size.
  // The names are read in the placemarks, which the clusters keep alive throughout.
  std::vector<std::vector<const KyLocationCluster*>> cityCells;
  std::unordered_map<std::string_view, std::size_t> cityIndex;
  cityIndex.reserve(clusters.size());
  std::size_t memberCount = 0;
  for (const auto& source : clusters) {
    if (!source) continue;
    const std::string* key = source->localityOrCityField();
    if (!key) continue;
    const auto [it, added] = cityIndex.try_emplace(*key, cityCells.size());
    if (added) cityCells.emplace_back();
    cityCells[it->second].push_back(source.get());
    memberCount += source->adapters().size();
  }
  // Every member in city order, read in one pass: the members lie anywhere in memory, so the pass asks for them a
  // little ahead. A city's file shares the ownership of its member (which holds the file) instead of counting on
  // the file itself: a run's members all share their list's one count, while the files' own counts lie anywhere in
  // memory, each a miss to take and another to let go.
  std::vector<const std::shared_ptr<KyLocationClusterAdapter>*> members;
  members.reserve(memberCount);
  for (const auto& cells : cityCells)
    for (const auto* cell : cells)
      for (const auto& a : cell->adapters()) members.push_back(&a);
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < members.size() && i < kAhead; ++i) __builtin_prefetch(members[i]->get());
  std::vector<std::shared_ptr<KyLocationCluster>> cities;
  cities.reserve(cityCells.size());
  std::size_t next = 0;
  for (const auto& cells : cityCells) {
    auto city = std::make_shared<KyLocationCluster>();
    city->setLocation(cells.front()->location());
    city->setPlaceMark(cells.front()->placeMark());
    std::size_t count = 0;
    for (const auto* cell : cells) count += cell->adapters().size();
    KyBoundingBox box{90, 180, -90, -180};
    Files files;
    files.reserve(count);
    for (const std::size_t end = next + count; next < end; ++next) {
      if (next + kAhead < members.size()) __builtin_prefetch(members[next + kAhead]->get());
      const auto& member = *members[next];
      const auto* a = member.get();
      const auto c = a->coordinate();
      box.x0 = std::min(box.x0, c.latitude);
      box.y0 = std::min(box.y0, c.longitude);
      box.xf = std::max(box.xf, c.latitude);
      box.yf = std::max(box.yf, c.longitude);
      files.emplace_back(member, a->fileItem().get());
    }
    city->setBoundingBox(box);
    city->setAnnotations(std::move(files));
    cities.push_back(std::move(city));
  }
  // Countries, by country name; a city without a country name is filed under an empty one. Each country's cities
  // are gathered first and the country made from the whole list: its box is the union of its cities' boxes either
  // way, without going over all of them again at every city.
  struct Gathered {
    std::string nation, code;
    KyCountryCluster::Cities cities;
  };
  std::vector<Gathered> gathered;
  std::unordered_map<std::string_view, std::size_t> countryIndex;
  for (auto& city : cities) {
    const auto& p = *city->placeMark();
    const std::string_view nation = p.nation ? std::string_view(*p.nation) : std::string_view();
    if (const auto it = countryIndex.find(nation); it != countryIndex.end()) {
      gathered[it->second].cities.push_back(city);
    } else {
      countryIndex.emplace(nation, gathered.size());
      gathered.push_back({std::string(nation), p.countryCode.value_or(""), {city}});
    }
  }
  std::vector<std::shared_ptr<KyCountryCluster>> countries;
  countries.reserve(gathered.size());
  for (auto& g : gathered)
    countries.push_back(
        KyCountryCluster::countryClusterWithCityList(std::move(g.cities), std::move(g.nation), std::move(g.code)));
  for (auto& c : countries) c->sortCities();
  std::stable_sort(countries.begin(), countries.end(),
                   [](const auto& a, const auto& b) { return a->totalImageCount() > b->totalImageCount(); });
  // China first; the others keep their order by image count.
  std::stable_partition(countries.begin(), countries.end(), [](const auto& c) { return c->isChina(); });
  return KyCountryList(countries.begin(), countries.end());
}

// --- Retry ---

void KyGeoIndexService::setRetryReverseGeo(bool retry) {
  bool schedule = false;
  {
    std::lock_guard lock(mu_);
    if (retry) {
      schedule = true;  // every failed run waits its turn, a little longer each time
    } else {
      retryDelay_ = kFirstRetrySeconds;
      ++retryGeneration_;  // a pending retry no longer fires
    }
    retryReverseGeo_ = retry;
  }
  if (schedule) scheduleRetry();
}

void KyGeoIndexService::scheduleRetry() {
  double delay = 0;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mu_);
    delay = retryDelay_;
    retryDelay_ = std::min(retryDelay_ * 2, kLongestRetrySeconds);
    generation = ++retryGeneration_;
  }
  const std::weak_ptr<bool> alive = alive_;
  env_.schedule(delay, [this, alive, generation] {
    const auto a = alive.lock();
    if (!a || !*a) return;
    SharedAdapters list;
    {
      std::lock_guard lock(mu_);
      if (generation != retryGeneration_ || !retryReverseGeo_) return;
      list = waitClusterArray_;
    }
    queueRun(std::move(list));
  });
}

bool KyGeoIndexService::retryReverseGeo() const {
  std::lock_guard lock(mu_);
  return retryReverseGeo_;
}

double KyGeoIndexService::nextRetryDelay() const {
  std::lock_guard lock(mu_);
  return retryDelay_;
}

void KyGeoIndexService::networkStateChanged() {
  SharedAdapters list;
  {
    std::lock_guard lock(mu_);
    if (!retryReverseGeo_) return;
    retryDelay_ = kFirstRetrySeconds;
    ++retryGeneration_;  // the waiting retry is replaced by this run
    list = waitClusterArray_;
  }
  queueRun(std::move(list));
}

// --- Queries ---

bool KyGeoIndexService::isCollecting() const {
  std::weak_ptr<KyGeoIndexDataSource> source;
  {
    std::lock_guard lock(mu_);
    source = dataSource_;
  }
  const auto s = source.lock();
  return s && s->isCollecting();
}

void KyGeoIndexService::setDataSource(std::weak_ptr<KyGeoIndexDataSource> dataSource) {
  std::lock_guard lock(mu_);
  dataSource_ = std::move(dataSource);
}

void KyGeoIndexService::setDelegate(std::weak_ptr<KyGeoIndexServiceDelegate> delegate) {
  std::lock_guard lock(mu_);
  delegate_ = std::move(delegate);
}

KyGeoIndexService::Files KyGeoIndexService::allImageFiles() const {
  Files files;
  if (const auto groups = clusterGroups())
    for (const auto& country : *groups)
      for (const auto& city : country->cities()) files.insert(files.end(), city->annotations().begin(), city->annotations().end());
  return files;
}

KyCountryList KyGeoIndexService::removing(const KyCountryList& groups,
                                          const std::function<Files(const KyLocationCluster&)>& remove) {
  KyCountryList out;
  out.reserve(groups.size());
  for (const auto& country : groups) {
    bool changed = false;
    KyCountryCluster::Cities cities;
    for (const auto& city : country->cities()) {
      const Files gone = remove(*city);
      if (gone.empty()) {
        cities.push_back(city);
        continue;
      }
      auto copy = std::make_shared<KyLocationCluster>(*city);
      const auto before = copy->annotations().size();
      copy->removeAnnotations(gone);
      changed = changed || copy->annotations().size() != before;
      cities.push_back(std::move(copy));
    }
    if (!changed) {
      out.push_back(country);
      continue;
    }
    auto c = std::make_shared<KyCountryCluster>(*country);
    c->setCities(std::move(cities));
    out.push_back(std::move(c));
  }
  return out;
}

void KyGeoIndexService::removeAnnotations(const Files& files) {
  // The stored positions are read here, on the caller's thread; the new snapshot is made on the main queue.
  const auto dao = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName);
  std::vector<std::pair<std::shared_ptr<KyFileSystemItem>, KyCoordinate>> located;
  for (const auto& f : files) {
    if (!f || !dao) continue;
    const auto record = dao->objectForKey(KyExifInfoModel::databaseKeyByINode(f->iNodeNumber())).object<KyExifInfoModel>();
    if (!record || !record->location) continue;
    located.push_back({f, {record->location->latitude(), record->location->longitude()}});
  }
  if (located.empty()) return;
  {
    // The kept list is shared with queued runs: the files stay out of a new one.
    const auto gone = [&](const std::shared_ptr<KyLocationClusterAdapter>& a) {
      return std::any_of(located.begin(), located.end(), [&](const auto& l) {
        return a && a->fileItem() && a->fileItem()->iNodeNumber() == l.first->iNodeNumber();
      });
    };
    SharedAdapters previous;
    std::lock_guard lock(mu_);
    if (waitClusterArray_ && std::any_of(waitClusterArray_->begin(), waitClusterArray_->end(), gone)) {
      Adapters kept;
      kept.reserve(waitClusterArray_->size());
      for (const auto& a : *waitClusterArray_)
        if (!gone(a)) kept.push_back(a);
      previous = std::exchange(waitClusterArray_, KyLocationsClusterManager::sharedList(std::move(kept)));
    }
  }
  const std::weak_ptr<bool> alive = alive_;
  platform::DispatchQueue::main().async([this, alive, located] {
    const auto a = alive.lock();
    if (!a || !*a) return;
    const auto groups = clusterGroups();
    if (!groups) return;
    auto next = removing(*groups, [&](const KyLocationCluster& city) {
      Files gone;
      for (const auto& [file, c] : located)
        if (KyBoundingBoxContainsCoordinate(city.boundingBox(), c.latitude, c.longitude)) gone.push_back(file);
      return gone;
    });
    setClusterGroups(std::make_shared<const KyCountryList>(std::move(next)));
  });
}

void KyGeoIndexService::removeAnnotationsInCluster(const Files& files, const KyLocationCluster& cluster) {
  const auto groups = clusterGroups();
  if (!groups || files.empty()) return;
  auto next = removing(*groups, [&](const KyLocationCluster& city) { return city.isEqual(cluster) ? files : Files{}; });
  setClusterGroups(std::make_shared<const KyCountryList>(std::move(next)));
}

KyGeoIndexService::SearchResult KyGeoIndexService::searchByKyGeoIndexServicewithInputStr(const std::string& text) const {
  if (isCollecting()) return {};
  const auto groups = clusterGroups();
  if (!groups) return {};
  return searchCountries(*groups, text);
}

KyGeoIndexService::SearchResult KyGeoIndexService::searchCountries(const KyCountryList& groups, const std::string& text) {
  SearchResult result;
  if (text.empty()) return result;
  const std::string wanted = platform::normalizedNFC(text);
  std::map<std::string, std::size_t> index;
  for (const auto& country : groups) {
    if (!country) continue;
    for (const auto& city : country->cities()) {
      const auto& p = city ? city->placeMark() : nullptr;
      if (!p) continue;
      std::string key = p->address.value_or("");
      if (p->recommend && !p->recommend->empty()) key += "," + *p->recommend;
      if (platform::normalizedNFC(key).find(wanted) == std::string::npos) continue;
      if (const auto it = index.find(key); it != index.end()) {
        result[it->second].second.push_back(city);
      } else {
        index.emplace(key, result.size());
        result.push_back({key, {city}});
      }
    }
  }
  return result;
}

std::vector<std::string> KyGeoIndexService::locationNameFromArray(const Clusters& clusters) {
  std::vector<std::string> names;
  for (const auto& c : clusters)
    if (c) names.push_back(c->locationDescribe());
  return names;
}

void KyGeoIndexService::waitUntilIdleForTesting() {
  runQueue_.sync([] {});
  reverseGeoQueue_->waitUntilAllOperationsAreFinished();
}
