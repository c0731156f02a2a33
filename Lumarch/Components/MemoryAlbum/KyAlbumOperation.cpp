#include "Lumarch/Components/MemoryAlbum/KyAlbumOperation.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <random>
#include <unordered_set>

#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FileSystem/KyExifResolveOperation.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/MemoryAlbum/KyAlbumFilter.h"
#include "Lumarch/Components/MemoryAlbum/KyAlbumPeriodCluster.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/geo/KyGeocoder.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "platform/system/Calendar.h"

namespace {
std::uint32_t randomNumber() {
  static std::mutex mu;  // guards engine
  static std::mt19937 engine{std::random_device{}()};
  std::lock_guard lock(mu);
  return static_cast<std::uint32_t>(engine());
}

std::string dayKey(platform::Date date, const platform::Calendar& calendar) {
  const auto c = calendar.components(date);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.year, c.month, c.day);
  return text;
}
}  // namespace

KyAlbumPipelineEnvironment KyAlbumPipelineEnvironment::resolved() const {
  KyAlbumPipelineEnvironment e = *this;
  if (!e.geocode) {
    e.geocode = [](const std::shared_ptr<KyLocation>& location,
                   std::function<void(std::shared_ptr<KyPlacemark>, std::optional<platform::Error>)> answer) {
      KyGeocoder().reverseGeocodeLocation(location, std::move(answer));
    };
  }
  if (!e.queryFaces) {
    e.queryFaces = [](const Items& items) {
      return std::make_shared<const std::vector<KyFaceLabelItem>>(KyFaceClusterUtils::queryFaceLabesWithImages(items));
    };
  }
  if (!e.placemarkCache) e.placemarkCache = &KyDummyLocationPlacemarkCache::sharedCache();
  if (!e.config) e.config = KyAlbumConfig::sharedConfig();
  if (!e.calendar) e.calendar = std::make_shared<const platform::Calendar>();
  if (!e.random) e.random = randomNumber;
  if (!e.readFile) e.readFile = KyAlbumOperation_FetchLocaiton::readImageFile;
  return e;
}

std::vector<std::shared_ptr<platform::Operation>> KyAlbumOperation::makeChain(
    const Files& items, const KyAlbumPipelineEnvironment& environment, std::function<void(Albums)> done) {
  auto imagefilter = std::make_shared<KyAlbumOperation_Imagefilter>(environment);
  auto timefilter = std::make_shared<KyAlbumOperation_Timefilter>(environment);
  auto fetch = std::make_shared<KyAlbumOperation_FetchLocaiton>(environment);
  auto cluster = std::make_shared<KyAlbumOperation_ClusterImage>(environment);
  auto mark = std::make_shared<KyAlbumOperation_MarkPlace>(environment);
  auto sort = std::make_shared<KyAlbumOperation_SortByDay>(environment);
  auto combine = std::make_shared<KyAlbumOperation_Combine>(environment);
  auto create = std::make_shared<KyAlbumOperation_Create>(environment);
  auto fillFace = std::make_shared<KyAlbumOperation_FillFace>(environment);

  imagefilter->setInputData(items);  // a copy: the caller's array may change afterwards
  // Each step hands its output to the next step, held weakly: the queue keeps the steps alive until they ran.
  auto wire = [](auto& from, const auto& to) {
    std::weak_ptr<std::remove_reference_t<decltype(*to)>> next = to;
    from->setCompletionHanlder([next](auto out) {
      if (auto n = next.lock()) n->setInputData(std::move(out));
    });
  };
  wire(imagefilter, timefilter);
  wire(timefilter, fetch);
  wire(fetch, cluster);
  wire(cluster, mark);
  wire(mark, sort);
  wire(sort, combine);
  wire(combine, create);
  wire(create, fillFace);
  fillFace->setCompletionHanlder(std::move(done));

  std::vector<std::shared_ptr<platform::Operation>> chain{imagefilter, timefilter, fetch, cluster, mark,
                                                          sort,        combine,    create, fillFace};
  for (std::size_t i = 1; i < chain.size(); ++i) chain[i]->addDependency(chain[i - 1]);
  return chain;
}

// --- Imagefilter ---

KyAlbumOperation::Days KyAlbumOperation_Imagefilter::run(Files input) {
  if (input.empty()) return {};
  const std::vector<std::shared_ptr<KyAlbumImageSuffixFilter>> filters{
      KyAlbumImageSuffixFilter::filter(environment().config)};
  // Keyed by "yyyy-MM-dd": the map hands the days over in date order, so runs are repeatable.
  std::map<std::string, std::shared_ptr<KyAlbumDayCluster>> days;
  for (const auto& item : input) {
    if (item && canImageItem(*item, filters)) clusterImageItem(item, days);
  }
  Days out;
  out.reserve(days.size());
  for (auto& [key, day] : days) out.push_back(std::move(day));
  return out;
}

void KyAlbumOperation_Imagefilter::clusterImageItem(
    const std::shared_ptr<KyFileSystemItem>& item,
    std::map<std::string, std::shared_ptr<KyAlbumDayCluster>>& container) const {
  const auto date = item->originalDate().value_or(platform::Date::fromTimeIntervalSince1970(0));
  auto& day = container[dayKey(date, *environment().calendar)];
  if (!day) day = std::make_shared<KyAlbumDayCluster>(date, environment().config);
  day->addImageData(item);
}

// --- Timefilter ---

KyAlbumOperation::Days KyAlbumOperation_Timefilter::run(Days input) {
  const auto filter = KyAlbumDayNumberFilter::filter(environment().config);
  Days out;
  for (auto& day : input)
    if (day && filter->passWithValue(*day)) out.push_back(std::move(day));
  return out;
}

// --- FetchLocaiton ---

KyAlbumOperation_FetchLocaiton::KyAlbumOperation_FetchLocaiton(KyAlbumPipelineEnvironment environment)
    : KyAlbumStep(std::move(environment)), dao_(KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName)) {}

KyAlbumOperation_FetchLocaiton::~KyAlbumOperation_FetchLocaiton() = default;

KyAlbumOperation::Days KyAlbumOperation_FetchLocaiton::run(Days input) {
  // What is read is stored in batches: one queued write for many summaries costs far less than one each.
  // The stored summaries are looked up the same way, a batch at a time. A day's files are taken in the order of
  // their keys (their inode numbers as text): the look-ups and writes of a batch then touch neighbouring keys, and
  // files with neighbouring inodes are read together. The adapters keep the day's order.
  constexpr std::size_t kBatch = 512;
  std::vector<platform::Value> read;
  std::vector<std::string> keys, batchKeys;
  std::vector<std::size_t> order;
  for (const auto& day : input) {
    if (!day) continue;
    const auto& items = day->dataArray();
    keys.resize(items.size());
    order.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!items[i]) continue;
      keys[i] = KyExifInfoModel::databaseKeyByINode(items[i]->iNodeNumber());
      order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::shared_ptr<KyLocationClusterAdapter>> placed(items.size());
    for (std::size_t from = 0; from < order.size(); from += kBatch) {
      const std::size_t to = std::min(order.size(), from + kBatch);
      batchKeys.clear();
      for (std::size_t k = from; k < to; ++k) batchKeys.push_back(std::move(keys[order[k]]));
      const auto stored = dao_ ? dao_->objectsForKeys(batchKeys) : std::vector<platform::Value>(batchKeys.size());
      for (std::size_t k = from; k < to; ++k) {
        const std::size_t i = order[k];
        placed[i] = clusterAdapter(items[i], stored[k - from].object<KyExifInfoModel>(), &read);
      }
      if (read.size() >= kBatch) store(&read);
    }
    std::vector<std::shared_ptr<KyLocationClusterAdapter>> adapters;
    for (auto& a : placed)
      if (a) adapters.push_back(std::move(a));
    day->setAdapters(std::move(adapters));
  }
  store(&read);
  return input;
}

void KyAlbumOperation_FetchLocaiton::store(std::vector<platform::Value>* summaries) {
  if (summaries->empty()) return;
  if (dao_) dao_->insertObjects(*summaries);
  summaries->clear();
}

std::shared_ptr<KyLocationClusterAdapter> KyAlbumOperation_FetchLocaiton::getClusterAdapter(
    const std::shared_ptr<KyFileSystemItem>& item) {
  std::vector<platform::Value> read;
  std::shared_ptr<KyExifInfoModel> record;
  if (dao_) record = dao_->objectForKey(KyExifInfoModel::databaseKeyByINode(item->iNodeNumber())).object<KyExifInfoModel>();
  auto adapter = clusterAdapter(item, std::move(record), &read);
  store(&read);
  return adapter;
}

std::shared_ptr<KyLocationClusterAdapter> KyAlbumOperation_FetchLocaiton::clusterAdapter(
    const std::shared_ptr<KyFileSystemItem>& item, std::shared_ptr<KyExifInfoModel> record,
    std::vector<platform::Value>* read) {
  bool mustRead = !record;
  if (record) {
    if (record->resolvedState == KyExifInfoModel::kResolvedNothing) return nullptr;
    if (record->resolvedState == KyExifInfoModel::kResolved && !record->location) return nullptr;
    if (record->resolvedState == KyExifInfoModel::kNeverResolved) mustRead = true;
    if (record->location && !record->latRef) mustRead = true;
    // A summary of an earlier file under a reused inode (or kept without the file's identity) is read again.
    if (record->hasFileIdentity && !record->describesFile(item->fileSize(), item->birthTime())) mustRead = true;
  }
  if (mustRead) {
    record = environment().readFile(*item);
    if (!record) return nullptr;
    read->emplace_back(record);
  }
  if (record->resolvedState != KyExifInfoModel::kResolved || !record->location) return nullptr;
  return KyLocationClusterAdapter::createAdapter(item, record);
}

std::shared_ptr<KyExifInfoModel> KyAlbumOperation_FetchLocaiton::readImageFile(const KyFileSystemItem& item) {
  // The same reading as the EXIF resolve service's, so a summary means the same whoever stored it. Movies give
  // their container's date and place.
  auto summary = dynamic_cast<const KyFSVideoItem*>(&item) ? KyExifResolveOperation::readVideo(item)
                                                           : KyExifResolveOperation::readImage(&item, nullptr);
  if (!summary) return nullptr;
  summary->iNode = item.iNodeNumber();
  summary->setFileIdentity(item.fileSize(), item.birthTime());
  return summary;
}

std::shared_ptr<KyExifInfoModel> KyAlbumOperation_FetchLocaiton::treatImageFile(const KyFileSystemItem& item) {
  auto summary = readImageFile(item);
  if (summary)
    if (auto dao = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName)) dao->insertObject(platform::Value(summary));
  return summary;
}

// --- ClusterImage ---

KyAlbumOperation::Days KyAlbumOperation_ClusterImage::run(Days input) {
  const double radius =
      static_cast<float>(environment().config->readConfig("Album_Location_radius", platform::Value(0.003)).doubleValue());
  for (const auto& day : input) {
    if (!day) continue;
    auto remaining = day->adapters();
    std::vector<std::shared_ptr<KyLocationCluster>> clusters;
    while (!remaining.empty()) {
      const auto seed = remaining.front();
      const auto [slat, slon] = seed->coordinate();
      KyLocationCluster::Adapters members{seed};
      std::vector<bool> taken(remaining.size(), false);
      taken[0] = true;
      for (std::size_t i = 1; i < remaining.size(); ++i) {
        const auto [lat, lon] = remaining[i]->coordinate();
        // Always measured from the seed, on the plane of degrees.
        if (std::sqrt((slat - lat) * (slat - lat) + (slon - lon) * (slon - lon)) < radius) {
          members.push_back(remaining[i]);
          taken[i] = true;
        }
      }
      auto cluster = std::make_shared<KyLocationCluster>(std::make_shared<KyLocation>(slat, slon), members);
      clusters.push_back(std::move(cluster));
      KyLocationCluster::Adapters rest;
      // Adapters of one file count as one: a member's duplicates leave with it. One look-up each, not a pass over
      // the members, so a day of many photos costs what its photos do.
      std::unordered_set<std::uint64_t> memberKeys;
      for (const auto& m : members) memberKeys.insert(m->equalityKey());
      for (std::size_t i = 0; i < remaining.size(); ++i) {
        if (taken[i]) continue;
        if (!memberKeys.count(remaining[i]->equalityKey())) rest.push_back(remaining[i]);
      }
      remaining = std::move(rest);
    }
    day->setLocationClusters(std::move(clusters));
  }
  return input;
}

// --- MarkPlace ---

void KyAlbumOperation_MarkPlace::start() {
  if (isCancelled()) {
    setFinished();
    return;
  }
  setExecuting(true);
  main();
}

void KyAlbumOperation_MarkPlace::main() {
  auto self = std::static_pointer_cast<KyAlbumOperation_MarkPlace>(shared_from_this());
  {
    std::lock_guard lock(mu_);
    days_ = std::move(inputData_);
    count_ = 0;
    for (const auto& day : days_)
      if (day) count_ += static_cast<std::int64_t>(day->locationClusters().size());
  }
  auto* cache = environment().placemarkCache;
  for (const auto& day : days_) {
    if (!day) continue;
    for (const auto& cluster : day->locationClusters()) {
      const auto location = cluster->location();
      auto known = location ? cache->avaliableDummyPlacemarkNearLocation(*location, KyDummyLocationPlacemarkCache::kRadiusDegrees)
                            : nullptr;
      // A cancelled step (shutdown) asks nothing more; answers already asked for are awaited.
      if (known || !location || isCancelled()) {
        std::lock_guard lock(mu_);
        if (known) cluster->setPlaceMark(std::move(known));
        --count_;
        continue;
      }
      {
        std::lock_guard lock(mu_);
        ++requests_;
      }
      environment().geocode(location, [self, cluster, cache](std::shared_ptr<KyPlacemark> placemark,
                                                             std::optional<platform::Error> error) {
        if (!error && placemark) cache->addDummyPlacemark(placemark, /*write=*/false);  // written once, at the end
        {
          std::lock_guard lock(self->mu_);
          if (!error && placemark) cluster->setPlaceMark(std::move(placemark));
          --self->count_;
        }
        self->checkAllReverseTaskDone();
      });
    }
  }
  {
    std::lock_guard lock(mu_);
    issuedAll_ = true;
  }
  checkAllReverseTaskDone();
}

void KyAlbumOperation_MarkPlace::checkAllReverseTaskDone() {
  {
    // Decided under the lock: an answer arriving while the loop still issues requests cannot finish the step, and
    // of two last answers only one finishes it.
    std::lock_guard lock(mu_);
    if (!issuedAll_ || count_ > 0 || finished_) return;
    finished_ = true;
  }
  finishOperation();
}

void KyAlbumOperation_MarkPlace::finishOperation() {
  if (auto* cache = environment().placemarkCache) cache->flush();
  Days out;
  {
    std::lock_guard lock(mu_);
    out = days_;
  }
  if (!isCancelled() && completionHanlder_) completionHanlder_(std::move(out));
  setExecuting(false);
  setFinished();
}

KyAlbumOperation::Days KyAlbumOperation_MarkPlace::run(Days input) {
  // The same steps, waited for on the calling thread.
  std::mutex doneMu;
  std::condition_variable doneCv;
  bool done = false;
  Days result;
  setInputData(std::move(input));
  setCompletionHanlder([&](Days out) {
    std::lock_guard lock(doneMu);
    result = std::move(out);
    done = true;
    doneCv.notify_all();
  });
  start();
  std::unique_lock lock(doneMu);
  doneCv.wait(lock, [&] { return done; });
  return result;
}

std::int64_t KyAlbumOperation_MarkPlace::geocodeRequests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

// --- SortByDay ---

KyAlbumOperation::Days KyAlbumOperation_SortByDay::run(Days input) {
  std::erase(input, nullptr);
  std::stable_sort(input.begin(), input.end(), [](const auto& a, const auto& b) {
    return a->date().timeIntervalSince1970() < b->date().timeIntervalSince1970();
  });
  return input;
}

// --- Combine ---

KyAlbumOperation::Periods KyAlbumOperation_Combine::run(Days input) {
  const auto& env = environment();
  std::map<std::string, std::shared_ptr<KyAlbumPeriodCluster>> open;
  Periods opened;  // every period in the order it was opened
  Periods done;
  for (const auto& day : input) {
    if (!day) continue;
    for (const auto& cluster : day->locationClusters()) {
      const auto name = cluster->locationDescribe();
      if (name.empty()) continue;
      auto it = open.find(name);
      if (it != open.end()) {
        const int answer = it->second->tryToCombine(*cluster, day->date());
        if (answer == KyAlbumPeriodCluster::kJoined) continue;
        if (answer == KyAlbumPeriodCluster::kBeyondReach) done.push_back(it->second);
      }
      auto period = KyAlbumPeriodCluster::createByCluster(*cluster, day->date(), env.config, env.calendar, env.random);
      open[name] = period;
      opened.push_back(std::move(period));
    }
  }
  // The periods still open, in the order they were opened.
  for (const auto& p : opened) {
    auto it = open.find(p->suggestPlaceMark());
    if (it != open.end() && it->second == p) done.push_back(p);
  }
  const auto minimum = env.config->readConfig("Album_MinNumberOfCluster", platform::Value(std::int64_t{10})).int64Value();
  Periods out;
  for (auto& p : done)
    if (static_cast<std::int64_t>(p->countOfTheCluster()) >= minimum) out.push_back(std::move(p));
  return out;
}

// --- Create ---

std::string KyAlbumOperation_Create::permanentLocation(const Periods& periods) {
  struct Place {
    std::string name;
    std::uint64_t days = 0;
    double earliest = 0;
  };
  std::vector<Place> places;  // in the order first met
  for (const auto& p : periods) {
    if (!p) continue;
    auto it = std::find_if(places.begin(), places.end(), [&](const auto& x) { return x.name == p->suggestPlaceMark(); });
    const double start = p->startDate().timeIntervalSince1970();
    if (it == places.end()) {
      places.push_back({p->suggestPlaceMark(), p->periodOfTheCluster(), start});
    } else {
      it->days += p->periodOfTheCluster();
      it->earliest = std::min(it->earliest, start);
    }
  }
  const Place* best = nullptr;
  for (const auto& place : places) {
    if (place.days == 0) continue;
    // A larger sum wins; of equal sums the place of the earliest period, so the answer does not depend on order.
    if (!best || place.days > best->days || (place.days == best->days && place.earliest < best->earliest))
      best = &place;
  }
  return best ? best->name : std::string();
}

KyAlbumOperation::Albums KyAlbumOperation_Create::run(Periods input) {
  const auto permanent = permanentLocation(input);
  Albums out;
  for (const auto& period : input) {
    if (!period) continue;
    period->setPermanentLocation(!permanent.empty() && period->suggestPlaceMark() == permanent);
    auto album = period->createLittleThing();
    if (!album) continue;
    KyModifiedLittleThingCache::sharedCache().saveLittleThing(*album, album->type());
    out.push_back(std::move(album));
  }
  return out;
}

// --- FillFace ---

KyAlbumOperation::Albums KyAlbumOperation_FillFace::run(Albums input) {
  for (const auto& album : input) {
    if (!album || album->faceInfo()) continue;
    auto persons = environment().queryFaces(album->imageModels());
    album->setFaceInfo(persons ? std::move(persons) : std::make_shared<const std::vector<KyFaceLabelItem>>());
  }
  return input;
}
