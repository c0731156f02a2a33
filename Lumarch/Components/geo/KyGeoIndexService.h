#pragma once
// The places index: the located files handed over by the located-image data source are cut into 0.5-degree cells,
// each cell is named by one reverse-geocoding operation, the named cells are merged into cities by place name and
// the cities into countries by country name, and the result is published as `clusterGroups`: countries by image
// count with China first, each with its cities by image count.
//
// Runs share one serial queue; a newer run that is still waiting replaces the older one, and a new run cancels the
// reverse-geocoding operation of the one before. A run whose cells the placemark cache names all (every run after
// the first over the same places) ends on the run queue and hands its result to the main thread once; otherwise
// its cells go to a reverse-geocoding operation on the naming queue. A result older than the one published is
// dropped. The published list is an immutable snapshot, swapped on the main thread; removals make a new one. What
// a run no longer needs (the previous tree, clusters, list and snapshot) is let go on a background queue. A failed
// run never empties the page: clusters it could not name take the placemark of a published city whose box holds
// them, and a run that names nothing keeps the result. While geocoding fails, runs are retried after 30 s, doubling
// up to 15 min; a success or a network change resets it.
//
// Notifications, posted on the main thread: kKyGeoIndexClusterUpdate when the number of countries changed,
// kKyGeoIndexClusterGroupsChanged on every new snapshot.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Lumarch/Components/geo/KyLocationCluster.h"
#include "Lumarch/Components/geo/KyReverseGeoOperation.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"

namespace platform {
class OperationQueue;
}
class KyLocationsClusterManager;

inline constexpr const char* kKyGeoIndexClusterUpdate = "kKyGeoIndexClusterUpdate";
inline constexpr const char* kKyGeoIndexClusterGroupsChanged = "kKyGeoIndexClusterGroupsChanged";

class KyGeoIndexService;

// The places page. Called on the main thread.
class KyGeoIndexServiceDelegate {
 public:
  virtual ~KyGeoIndexServiceDelegate() = default;
  virtual void geoserviceDidUpdatedLocationClusters(KyGeoIndexService& service,
                                                    const std::shared_ptr<const KyCountryList>& groups) {
    (void)service, (void)groups;
  }
  virtual void geoserviceDidFailReverseLocation(KyGeoIndexService& service, const platform::Error& error) {
    (void)service, (void)error;
  }
};

// The located-image data source, as far as the index asks it.
class KyGeoIndexDataSource {
 public:
  virtual ~KyGeoIndexDataSource() = default;
  virtual bool isCollecting() const = 0;
};

class KyGeoIndexService {
 public:
  using Adapters = KyLocationCluster::Adapters;
  using Clusters = std::vector<std::shared_ptr<KyLocationCluster>>;
  using Files = KyLocationCluster::Files;
  using Schedule = std::function<void(double seconds, std::function<void()> block)>;
  using SearchResult = std::vector<std::pair<std::string, Clusters>>;

  static constexpr double kCellDegrees = 0.5;
  static constexpr double kFirstRetrySeconds = 30;
  static constexpr double kLongestRetrySeconds = 15 * 60;

  // What a service works with; empty members: the real ones.
  struct Environment {
    KyReverseGeoOperation::Geocode geocode;      // default: KyGeocoder
    KyDummyLocationPlacemarkCache* cache = nullptr;  // default: the shared cache
    Schedule schedule;                           // retry timer; default: a global queue's after()
  };

  static KyGeoIndexService& defaultService();
  KyGeoIndexService();
  explicit KyGeoIndexService(Environment environment);
  ~KyGeoIndexService();
  KyGeoIndexService(const KyGeoIndexService&) = delete;
  KyGeoIndexService& operator=(const KyGeoIndexService&) = delete;

  // Installs the file-system model's trash hook (trashed images leave the index). Once, at start-up.
  void startService();
  void stopService();

  // Keeps the list for retries and queues a run with it. An empty list changes nothing.
  void startBusiness(Adapters adapters);
  void doLocationIndexCluster(Adapters adapters);
  // Named clusters to countries in display order (pure; any thread).
  static KyCountryList collectLocationGroup(const Clusters& clusters);

  // A change of the network: a pending retry runs now, and the back-off starts again from 30 s.
  void networkStateChanged();
  void setRetryReverseGeo(bool retry);
  bool retryReverseGeo() const;
  // The delay the next retry waits (30 s, doubling to 15 min).
  double nextRetryDelay() const;

  // True while the data source still collects (EXIF reading queued, or the file system still loading).
  bool isCollecting() const;
  void setDataSource(std::weak_ptr<KyGeoIndexDataSource> dataSource);
  // The places page (held weakly). One delegate: the last set.
  void setDelegate(std::weak_ptr<KyGeoIndexServiceDelegate> delegate);

  // The published countries; null until the first result. Any thread.
  std::shared_ptr<const KyCountryList> clusterGroups() const;
  // Publishes a list (main thread; tests and the index itself).
  void setClusterGroups(std::shared_ptr<const KyCountryList> groups);
  // Every file of every city, in country, city and file order.
  Files allImageFiles() const;

  // Takes trashed files out of the cities whose boxes hold their stored positions; a new snapshot is published on
  // the main queue. Files without a stored position are passed over. Any thread.
  void removeAnnotations(const Files& files);
  // Takes the files out of every city equal to `cluster` (same representative point). Main thread.
  void removeAnnotationsInCluster(const Files& files, const KyLocationCluster& cluster);

  // Cities whose "address[,recommend]" text contains `text` (case-sensitive), grouped by that text. Empty while
  // collecting.
  SearchResult searchByKyGeoIndexServicewithInputStr(const std::string& text) const;
  // The same search over a published list (any thread): both texts compared in their composed form (NFC), so a
  // decomposed address still matches; an empty text matches nothing.
  static SearchResult searchCountries(const KyCountryList& groups, const std::string& text);
  static std::vector<std::string> locationNameFromArray(const Clusters& clusters);

  // Waits until queued runs and their geocoding have finished (tests; never on the main thread).
  void waitUntilIdleForTesting();

 private:
  using SharedAdapters = std::shared_ptr<const Adapters>;
  void queueRun(SharedAdapters list);
  void runPending();
  void completed(const Clusters& clusters, const std::optional<platform::Error>& error, std::size_t adapterCount,
                 std::uint64_t generation, std::shared_ptr<void> leftovers = {});
  // Swaps in the snapshot and posts the notifications; returns the one it replaced.
  std::shared_ptr<const KyCountryList> swapClusterGroups(std::shared_ptr<const KyCountryList> groups);
  void scheduleRetry();
  static KyCountryList removing(const KyCountryList& groups, const std::function<Files(const KyLocationCluster&)>& keep);

  Environment env_;
  std::unique_ptr<KyLocationsClusterManager> locationsClusterManager_;
  std::unique_ptr<platform::OperationQueue> reverseGeoQueue_;
  platform::DispatchQueue runQueue_;
  std::shared_ptr<bool> alive_;  // cleared at destruction; scheduled blocks check it

  mutable std::mutex mu_;  // guards everything below
  SharedAdapters pending_;  // the list of the run waiting on runQueue_, replaced by newer ones; null: none
  SharedAdapters waitClusterArray_;  // the last list handed over, for retries
  std::shared_ptr<KyReverseGeoOperation> reverseGeoOperation_;
  bool retryReverseGeo_ = false;
  double retryDelay_ = kFirstRetrySeconds;
  std::uint64_t retryGeneration_ = 0;  // a retry fires only when no newer one was scheduled or cancelled
  std::weak_ptr<KyGeoIndexDataSource> dataSource_;
  std::weak_ptr<KyGeoIndexServiceDelegate> delegate_;
  std::shared_ptr<const KyCountryList> clusterGroups_;
  std::uint64_t runGeneration_ = 0;        // runs started
  std::uint64_t publishedGeneration_ = 0;  // the run whose result was published last
};
