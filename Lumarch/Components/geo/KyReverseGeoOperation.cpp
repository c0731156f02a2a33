/*
 * Gives location clusters their placemarks, from a persisted cache where it can and from a
 * geocoder otherwise. The cache keeps one list in order of arrival, with positions and a grid
 * index built beside it under one mutex, so a lookup can find the oldest near entry without
 * reading the whole list. An operation's start() looks each cluster up and sends the misses to the
 * geocoder, whose answers come back through answered(), possibly on other threads. An atomic count
 * of open clusters joins the two paths, and whichever caller first sees it at zero flushes the
 * cache, runs the completion and finishes the operation.
 */
#include "Lumarch/Components/geo/KyReverseGeoOperation.h"

#include <cmath>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/geo/KyGeocoder.h"
#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "Lumarch/Components/geo/KyOfflineGeocoder.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "platform/data/Value.h"

// --- KyDummyLocationPlacemarkCache ---

KyDummyLocationPlacemarkCache& KyDummyLocationPlacemarkCache::sharedCache() {
  // Built once, on first call, even if several threads arrive together, and never deleted, so
  // answers that come in late during program exit still find it.
  static auto* cache = new KyDummyLocationPlacemarkCache();
  return *cache;
}

KyDummyLocationPlacemarkCache::KyDummyLocationPlacemarkCache() { load(); }

bool KyDummyLocationPlacemarkCache::hasContent(const KyPlacemark& p) {
  // A field that is set but empty counts as missing. The position is left out of the list on
  // purpose: alone it names nothing.
  for (const auto* f : {&p.address, &p.countryCode, &p.adcode, &p.cityCode, &p.name, &p.recommend, &p.rough,
                        &p.nation, &p.province, &p.city, &p.district, &p.street, &p.streetNumber, &p.ad_level_1,
                        &p.ad_level_2, &p.ad_level_3, &p.locality})
    if (*f && !(*f)->empty()) return true;
  return false;
}

namespace {

// The offline geocoder of earlier builds named cities in English, in this one form ("Beijing, 中国", no province);
// no web service answers so.
bool namedInEnglishOffline(const KyPlacemark& p) {
  return p.city && p.nation && p.address && *p.address == *p.city + ", " + *p.nation && !p.province && !p.district &&
         !p.adcode && !p.recommend && !p.street;
}

}  // namespace

void KyDummyLocationPlacemarkCache::load() {
  KyPlacemark::registerClass();
  const platform::Value stored = KyDatabaseManager::sharedDB().objectForKey(kStoreKey);
  std::vector<std::shared_ptr<const KyPlacemark>> list;
  bool renamed = false;
  // Anything but an array, such as nothing stored yet, leaves the list empty and the cache starts
  // from nothing.
  if (const auto* array = stored.asArray()) {
    for (const auto& v : *array) {
      auto p = v.object<KyPlacemark>();
      if (!p || !p->location || !hasContent(*p)) continue;
      // Named again in Chinese by today's offline data, so that a library named before shows no English city.
      if (namedInEnglishOffline(*p)) {
        const auto reply =
            KyOfflineGeocoder::shared().replyForCoordinate(p->location->latitude(), p->location->longitude());
        if (reply.valueForKey("status").int64Value(-1) == 0) {
          auto named = KyPlacemarkFactory::placemarkFromJSONObject(reply);
          // The stored position is kept, so the entry goes on answering for the same spot, and
          // indexLocked() can rely on it being there.
          named->location = p->location;
          // Only a name that really differs sets `renamed`; otherwise the list would be written
          // back on every load.
          if (named->city != p->city || named->address != p->address) p = std::move(named), renamed = true;
        }
      }
      list.push_back(std::move(p));
    }
  }
  // Reading and renaming worked on a local list, so the mutex is needed only for the swap and the
  // rebuilt index.
  std::lock_guard lock(mu_);
  placemarks_ = std::move(list);
  positions_.clear();
  grid_.clear();
  strays_.clear();
  for (std::uint32_t i = 0; i < placemarks_.size(); ++i) indexLocked(i);
  if (renamed) writeLocked();
}

namespace {

// Square numbers of positions up to this many degrees out (coordinates proper lie within 180); beyond, strays.
constexpr double kFarthestSquared = 1e6;

// Rounds down rather than towards zero, so squares keep their width across the equator and the
// zero meridian: with size 0.01, 0.004 falls in row 0 and -0.004 in row -1, where truncation would
// put both in 0.
bool squareOf(double lat, double lon, double size, std::int64_t& row, std::int64_t& column) {
  if (!(std::abs(lat) <= kFarthestSquared && std::abs(lon) <= kFarthestSquared)) return false;  // NaN too
  row = static_cast<std::int64_t>(std::floor(lat / size));
  column = static_cast<std::int64_t>(std::floor(lon / size));
  return true;
}

std::uint64_t squareKey(std::int64_t row, std::int64_t column) {
  // Row in the high 32 bits, column in the low ones. The mask matters for negative columns: -1
  // becomes 0xffffffff instead of flipping the row's bits too. At squares of 0.01 degrees the
  // numbers stay within about 100 million either way, so two squares never share a key.
  return (static_cast<std::uint64_t>(row) << 32) ^ (static_cast<std::uint64_t>(column) & 0xffffffffu);
}

}  // namespace

void KyDummyLocationPlacemarkCache::indexLocked(std::uint32_t index) {
  const auto& at = placemarks_[index]->location;
  // Appends, so this must run exactly once per placemark and in list order, or positions_ no
  // longer matches placemarks_ and the index lists lose their ascending order.
  positions_.push_back({at->latitude(), at->longitude()});
  std::int64_t row = 0, column = 0;
  if (squareOf(at->latitude(), at->longitude(), kGridDegrees, row, column)) {
    grid_[squareKey(row, column)].push_back(index);
  } else {
    strays_.push_back(index);
  }
}

void KyDummyLocationPlacemarkCache::reloadForTesting() { load(); }

std::shared_ptr<const KyPlacemark> KyDummyLocationPlacemarkCache::avaliableDummyPlacemarkNearLocation(
    const KyLocation& location, double radius) {
  const double latitude = location.latitude(), longitude = location.longitude();
  // Placemark i's distance from its kept position, without reaching into the placemark.
  const auto near = [&](std::uint32_t i) {
    // Reads positions_, so `near` may only be called once the lock below is held.
    const double dLat = positions_[i].first - latitude;
    const double dLon = positions_[i].second - longitude;
    // Strictly closer: a placemark exactly `radius` away does not match, and a radius of 0 finds
    // nothing.
    return std::sqrt(dLat * dLat + dLon * dLon) < radius;
  };
  std::lock_guard lock(mu_);
  std::int64_t row = 0, column = 0;
  // A placemark closer than half a square lies in one of the nine squares around the position, in fact in at most
  // four of them (below); for wider radii, or a position without a square, the whole list is read.
  if (!(radius <= kGridDegrees / 2) || !squareOf(latitude, longitude, kGridDegrees, row, column)) {
    for (std::uint32_t i = 0; i < placemarks_.size(); ++i)
      if (near(i)) return placemarks_[i];
    return nullptr;
  }
  // Closer than half a square, a placemark lies in the position's own row of squares or the next one on the side
  // of the square's middle the position lies; near the middle (with room for rounding), both. Columns alike.
  const double rowPart = latitude / kGridDegrees - static_cast<double>(row);
  const double columnPart = longitude / kGridDegrees - static_cast<double>(column);
  constexpr double kMargin = 0.01;
  // For example, latitude 39.9072 is 3990.72 squares: row 3990, part 0.72, so rows 3990 and 3991
  // are read. A part of 0.2 reads the row before instead, and 0.505 reads both neighbours.
  const std::int64_t firstRow = row - (rowPart < 0.5 + kMargin ? 1 : 0), lastRow = row + (rowPart > 0.5 - kMargin ? 1 : 0);
  const std::int64_t firstColumn = column - (columnPart < 0.5 + kMargin ? 1 : 0);
  const std::int64_t lastColumn = column + (columnPart > 0.5 - kMargin ? 1 : 0);
  std::uint32_t oldest = UINT32_MAX;
  const auto look = [&](const std::vector<std::uint32_t>& indexes) {
    for (const auto i : indexes) {
      // Indexes ascend within a list, so nothing after this one can be older than the hit already
      // found. With `oldest` at 7, a square holding 3, 9 and 12 is tested at 3 and, if that fails,
      // left at 9.
      if (i >= oldest) return;
      if (near(i)) {
        oldest = i;
        return;
      }
    }
  };
  for (std::int64_t r = firstRow; r <= lastRow; ++r)
    for (std::int64_t c = firstColumn; c <= lastColumn; ++c)
      if (const auto it = grid_.find(squareKey(r, c)); it != grid_.end()) look(it->second);
  // A stray just past the limit can still be within the radius of a position just inside it.
  look(strays_);
  return oldest == UINT32_MAX ? nullptr : placemarks_[oldest];
}

void KyDummyLocationPlacemarkCache::addDummyPlacemark(std::shared_ptr<const KyPlacemark> placemark, bool write) {
  if (!placemark || !placemark->location || !hasContent(*placemark)) return;
  std::lock_guard lock(mu_);
  // Nothing looks for duplicates: a second placemark at the same spot is kept too, but lookups go
  // on returning the older one.
  placemarks_.push_back(std::move(placemark));
  indexLocked(static_cast<std::uint32_t>(placemarks_.size() - 1));
  if (write) {
    writeLocked();
  } else {
    unwritten_ = true;
  }
}

void KyDummyLocationPlacemarkCache::flush() {
  std::lock_guard lock(mu_);
  if (unwritten_) writeLocked();
}

// The caller must hold mu_. The whole list is written, so this also settles earlier additions that
// were left unwritten.
void KyDummyLocationPlacemarkCache::writeLocked() {
  unwritten_ = false;
  platform::Value::Array array;
  array.reserve(placemarks_.size());
  for (const auto& p : placemarks_) array.emplace_back(std::const_pointer_cast<KyPlacemark>(p));
  KyDatabaseManager::sharedDB().syncSetObject(platform::Value(std::move(array)), kStoreKey);
}

std::vector<std::shared_ptr<const KyPlacemark>> KyDummyLocationPlacemarkCache::dummyPlacemarks() const {
  std::lock_guard lock(mu_);
  // The list is copied under the lock; later additions do not show in the copy, though the
  // placemarks themselves are shared.
  return placemarks_;
}

// --- KyReverseGeoOperation ---

std::shared_ptr<KyReverseGeoOperation> KyReverseGeoOperation::operationWithClusters(Clusters clusters,
                                                                                   Completion completion,
                                                                                   Geocode geocode,
                                                                                   KyDummyLocationPlacemarkCache* cache) {
  auto op = std::make_shared<KyReverseGeoOperation>();
  op->clusters_ = std::move(clusters);
  op->completion_ = std::move(completion);
  op->geocode_ = geocode ? std::move(geocode) : Geocode([](const std::shared_ptr<KyLocation>& location, auto answer) {
    KyGeocoder().reverseGeocodeLocation(location, std::move(answer));
  });
  // Not owned: a cache passed in must outlive the operation and its open requests. Null stands for
  // the shared cache.
  op->cache_ = cache;
  return op;
}

bool KyReverseGeoOperation::nameFromCache(const Clusters& clusters, KyDummyLocationPlacemarkCache* cache) {
  auto& c = cache ? *cache : KyDummyLocationPlacemarkCache::sharedCache();
  for (const auto& cluster : clusters) {
    if (!cluster || !cluster->location()) continue;
    auto hit = c.avaliableDummyPlacemarkNearLocation(*cluster->location(), KyDummyLocationPlacemarkCache::kRadiusDegrees);
    // Returns true only if every cluster with a position was found, so an empty list gives true as
    // well.
    if (!hit) return false;
    cluster->setPlaceMark(std::move(hit));
  }
  return true;
}

void KyReverseGeoOperation::start() {
  if (isCancelled()) {
    {
      std::lock_guard lock(mu_);
      // Dropped uncalled, which also releases whatever it captured.
      completion_ = nullptr;
    }
    setFinished();
    return;
  }
  setExecuting(true);
  auto& cache = cache_ ? *cache_ : KyDummyLocationPlacemarkCache::sharedCache();
  // The count starts full, so no answer can finish the operation before every cluster has been asked about.
  taskCount_ = static_cast<std::int64_t>(clusters_.size());
  // Held by each request's callback, so the operation lives until the last answer even if its
  // creator lets go of it.
  const auto self = std::static_pointer_cast<KyReverseGeoOperation>(shared_from_this());
  for (const auto& cluster : clusters_) {
    const auto hit = cluster && cluster->location()
                         ? cache.avaliableDummyPlacemarkNearLocation(*cluster->location(),
                                                                     KyDummyLocationPlacemarkCache::kRadiusDegrees)
                         : nullptr;
    if (hit || !cluster || !cluster->location()) {
      if (hit) {
        // Requests sent for earlier clusters may already be answering on other threads.
        std::lock_guard lock(mu_);
        cluster->setPlaceMark(hit);
      }
      --taskCount_;
    } else {
      // The callback must be called exactly once per request: without a call the count never
      // reaches zero, and a second call would take away another cluster's share. It may come
      // before this call returns.
      geocode_(cluster->location(), [self, cluster](std::shared_ptr<KyPlacemark> placemark,
                                                    std::optional<platform::Error> error) {
        self->answered(cluster, std::move(placemark), std::move(error));
      });
    }
    // Needed when the last open cluster was settled right here by a hit; the completion then runs
    // inside start(). With a hit, a miss and a cluster without position, the count goes from 3 to
    // 1, and the answer brings it to 0.
    checkAllReverseTaskDone();
  }
  // With no clusters the loop never checks, and the operation would not finish.
  if (clusters_.empty()) checkAllReverseTaskDone();
}

void KyReverseGeoOperation::answered(const std::shared_ptr<KyLocationCluster>& cluster,
                                     std::shared_ptr<KyPlacemark> placemark, std::optional<platform::Error> error) {
  {
    std::lock_guard lock(mu_);
    if (error) {
      KyLogDebug("Geocode failed with error: %s", error->description().c_str());
      // The latest error replaces an earlier one, and a later success does not clear it, so the
      // completion can get an error although other clusters were named.
      error_ = std::move(error);
    } else if (placemark) {
      cluster->setPlaceMark(placemark);
    }
  }
  // Answers still fill the cache after a cancel. Empty placemarks are never kept.
  if (placemark && (cache_ ? cache_ : &KyDummyLocationPlacemarkCache::sharedCache())) {
    auto& cache = cache_ ? *cache_ : KyDummyLocationPlacemarkCache::sharedCache();
    // Called after mu_ is released, so the operation's mutex is not held while waiting for the
    // cache's.
    cache.addDummyPlacemark(placemark, /*write=*/false);
  }
  // Comes last: whoever sees zero flushes the cache and hands out the clusters, so this answer
  // must already be in both.
  --taskCount_;
  checkAllReverseTaskDone();
}

void KyReverseGeoOperation::checkAllReverseTaskDone() {
  if (taskCount_.load() != 0) return;
  // Two threads can both read zero: from 2, one counts down to 1 and the other to 0 before either
  // reads. The exchange lets just one of them through.
  if (finishing_.exchange(true)) return;  // another caller saw zero first
  (cache_ ? *cache_ : KyDummyLocationPlacemarkCache::sharedCache()).flush();
  Completion completion;
  std::optional<platform::Error> error;
  {
    // Taken out under the lock but called without it, so a completion that takes time or calls
    // back into the operation does not block on mu_.
    std::lock_guard lock(mu_);
    completion = std::move(completion_);
    completion_ = nullptr;
    error = error_;
  }
  // Runs after the flush and before setFinished(). After a cancel it is skipped, but the operation
  // still finishes.
  if (completion && !isCancelled()) completion(clusters_, error);
  setFinished();
}
