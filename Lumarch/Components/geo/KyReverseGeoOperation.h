#pragma once
// Naming of location clusters: the placemark cache (every placemark the geocoder returned, persisted under
// "kDummyKyPlacemarkCacheKey_v5") and the asynchronous operation that gives each cluster a placemark, from the
// cache when one lies within 0.005 degrees, else from KyGeocoder, all requests started at once (the geocoder
// keeps at most four in flight).
//
// Threads: the cache is safe from any thread (its mutex is held across the store write of an add). The
// operation's completion runs once, on the thread that handled the last cluster, unless it was cancelled. The
// operation writes the cache's answers once, when its last cluster is answered (cancelled or not): writing the
// whole list after every answer made a first run over thousands of places quadratic.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"

class KyLocation;
class KyLocationCluster;
class KyPlacemark;

class KyDummyLocationPlacemarkCache {
 public:
  static constexpr const char* kStoreKey = "kDummyKyPlacemarkCacheKey_v5";
  static constexpr double kRadiusDegrees = 0.005;

  // The shared cache, read from the store on first use. Placemarks without any field or without a position are
  // skipped on load; those an earlier build's offline geocoder named in English are named again by today's offline
  // data (and the list written back).
  static KyDummyLocationPlacemarkCache& sharedCache();
  // A cache over the store's current list (tests).
  KyDummyLocationPlacemarkCache();

  // The oldest placemark whose position lies closer than `radius` degrees (plain planar distance), or null.
  std::shared_ptr<const KyPlacemark> avaliableDummyPlacemarkNearLocation(const KyLocation& location, double radius);
  // Appends the placemark and writes the whole list; with `write` false the list is written at the next flush()
  // instead (a batch of answers writes once, not once per answer). Empty placemarks (no field but the position) are
  // not kept.
  void addDummyPlacemark(std::shared_ptr<const KyPlacemark> placemark, bool write = true);
  // Writes the list if placemarks were added without writing since the last write.
  void flush();
  std::vector<std::shared_ptr<const KyPlacemark>> dummyPlacemarks() const;
  // Re-reads the store (tests reopen it).
  void reloadForTesting();

  // True when a placemark has some field besides its position.
  static bool hasContent(const KyPlacemark& placemark);

 private:
  void load();
  void writeLocked();
  // Files placemark `index` under its grid square (or among the strays).
  void indexLocked(std::uint32_t index);
  mutable std::mutex mu_;  // guards every member below
  std::vector<std::shared_ptr<const KyPlacemark>> placemarks_;
  std::vector<std::pair<double, double>> positions_;  // placemarks_[i]'s latitude and longitude, at i
  bool unwritten_ = false;
  // The positions of placemarks_ by square of kGridDegrees, so that a lookup within half a square reads at most
  // four squares near it instead of the whole list. Each square lists its placemarks oldest first. Positions too far
  // out for a square number are strays, read by every lookup.
  static constexpr double kGridDegrees = 2 * kRadiusDegrees;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grid_;
  std::vector<std::uint32_t> strays_;
};

class KyReverseGeoOperation : public platform::Operation {
 public:
  using Clusters = std::vector<std::shared_ptr<KyLocationCluster>>;
  using Completion = std::function<void(const Clusters& clusters, const std::optional<platform::Error>& error)>;
  // How a cluster is asked about on a cache miss; the default is KyGeocoder. Tests put a fake in.
  using Geocode = std::function<void(const std::shared_ptr<KyLocation>& location,
                                     std::function<void(std::shared_ptr<KyPlacemark>, std::optional<platform::Error>)>)>;

  static std::shared_ptr<KyReverseGeoOperation> operationWithClusters(Clusters clusters, Completion completion,
                                                                      Geocode geocode = {},
                                                                      KyDummyLocationPlacemarkCache* cache = nullptr);

  // Names every cluster from the cache alone, as the operation would, in order; stops at the first cluster the
  // cache cannot name and returns false (the ones before it keep their names). A cluster without a position counts
  // as done, unnamed. Any thread; the clusters must not be shared yet.
  static bool nameFromCache(const Clusters& clusters, KyDummyLocationPlacemarkCache* cache = nullptr);

  bool isAsynchronous() const override { return true; }
  void start() override;

  const Clusters& clusters() const { return clusters_; }

 private:
  void checkAllReverseTaskDone();
  void answered(const std::shared_ptr<KyLocationCluster>& cluster, std::shared_ptr<KyPlacemark> placemark,
                std::optional<platform::Error> error);

  Clusters clusters_;
  Geocode geocode_;
  KyDummyLocationPlacemarkCache* cache_ = nullptr;
  std::mutex mu_;  // guards completion_, error_ and the clusters' placemarks while answers arrive
  Completion completion_;
  std::optional<platform::Error> error_;
  std::atomic<std::int64_t> taskCount_{0};
  std::atomic<bool> finishing_{false};
};
