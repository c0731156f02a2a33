#pragma once
// The list of every memory album the application shows: the albums the user made (group photos, persons, good
// images), rebuilt from the store at each load, and the place memories that the pipeline makes from the located
// images. The places index starts a load whenever its located files grow; the people pages add albums, the memories
// page removes them; every change is announced by "KyPickedCollectDataChanged" and then
// Ky_OnPickedAlbumCountChangeNotification on the main thread (no object, no user information).
//
// States: not prepared -> idle (prepareWork) -> loading (a pipeline run queued or running; isLoading) -> idle (the
// run's last step handed its albums over). A load asked for while loading is not started beside the run: the
// newest one with located files waits and starts when the run ends (the places index hands over growing lists, and
// a run over an earlier, shorter list would otherwise be the last word); loads without located files are dropped.
// Threads: safe from any thread. The list is guarded by the manager's lock; snapshots are copies. The pipeline runs
// on "KyDailyMemoryOperationQueue" (one operation at a time, background quality of service).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Lumarch/Components/MemoryAlbum/KyAlbumOperation.h"

inline constexpr const char* Ky_OnPickedAlbumCountChangeNotification = "Ky_OnPickedAlbumCountChangeNotification";

class KyFileSystemItem;
class KyLocationClusterAdapter;
class KyPickedLittleThing;

namespace platform {
class OperationQueue;
}

class KyPickedCollectMemoryDataManager {
 public:
  using Album = std::shared_ptr<KyPickedLittleThing>;
  using Albums = std::vector<Album>;
  using Adapters = std::vector<std::shared_ptr<KyLocationClusterAdapter>>;
  static constexpr const char* kDataChangedNotification = "KyPickedCollectDataChanged";
  static constexpr const char* kQueueName = "KyDailyMemoryOperationQueue";

  // The one manager of the program, made on first use.
  static KyPickedCollectMemoryDataManager& sharedManager();
  // A manager of its own (tests).
  KyPickedCollectMemoryDataManager();
  KyPickedCollectMemoryDataManager(const KyPickedCollectMemoryDataManager&) = delete;
  KyPickedCollectMemoryDataManager& operator=(const KyPickedCollectMemoryDataManager&) = delete;
  ~KyPickedCollectMemoryDataManager();

  // Makes the empty list and the pipeline's queue and clears isLoading. Called once at start-up, before anything
  // else; calling it again (tests) waits for a run under way and starts over.
  void prepareWork();

  // A load. While a run is under way, keeps `adapters` (when not empty, replacing any kept before) for a load when
  // the run ends, and returns. Otherwise empties the list, loads the stored albums of types 2, 4 and 8 (in that
  // order) on the calling thread, and, when `adapters` is not empty, queues a pipeline run over their files (the
  // call does not wait). The run's end posts the notifications; a load without a run posts none.
  void startPickedBusiness(const Adapters& adapters);
  // Appends the albums of each type's id list (list order) that still rebuild; the store drops the others.
  void loadLocalAlbums(const std::vector<std::uint64_t>& types);
  // Sets isLoading and queues the nine steps; when the last hands its albums over they are appended, isLoading is
  // cleared and the notifications are posted (without waiting).
  void loadSystemAlbums(const std::vector<std::shared_ptr<KyFileSystemItem>>& items);

  // A snapshot of the list. Order right after a load: stored albums by type 2, 4, 8, then the run's place memories;
  // albums added later come first. Pages sort by orderTime where they need a time order
  // (KyPickedLittleThing::sortedByOrderTime).
  Albums provideDataSource() const;
  // The albums whose type shares a bit with `mask`, in list order (0: none).
  Albums pickedCollectDataForType(std::uint64_t mask) const;
  // The number of albums, for the sidebar's counter.
  std::int64_t albumCount() const;
  bool isPickedAlbumCalculating() const { return isLoading(); }

  // Replaces the equal album (same uuid) in place, or inserts the new one at the front; its adding time becomes
  // now; then the notifications (not waiting). The album is not saved here: its maker saves it.
  void addLittleThing(const Album& album);
  // Removes the first equal album and posts the notifications; nothing (and no notification) when none is listed.
  // The store is not touched.
  void removeLittleThing(const Album& album);
  // Posts the two notifications on the main thread: at once when called there (whatever `wait`), otherwise handed
  // to the main queue, waiting until they were posted only when `wait` is true.
  void notifyDataSourceChanged(bool wait);

  Albums albumArray() const { return provideDataSource(); }
  void setAlbumArray(Albums albums);
  // Null before prepareWork.
  platform::OperationQueue* dailyMemoryQueue() const { return dailyMemoryQueue_.get(); }
  bool isLoading() const { return isLoading_.load(); }
  void setIsLoading(bool loading) { isLoading_.store(loading); }

  // What the pipeline's steps use (geocoder, face lookup, placemark cache, configuration, titles' random source);
  // empty members take the real ones. Applies to runs queued afterwards.
  void setPipelineEnvironment(KyAlbumPipelineEnvironment environment);
  // Waits until the queued run (if any) has finished and handed its albums over. Tests.
  void waitUntilIdle();
  // Shutdown: the steps not yet started are dropped, the one under way ends (geocoding answers already asked for
  // are awaited), and no later load starts a run. The next start makes every place memory again.
  void endWork();

 private:
  std::atomic<bool> isLoading_{false};
  std::atomic<bool> ended_{false};
  std::unique_ptr<platform::OperationQueue> dailyMemoryQueue_;  // made by prepareWork
  // Starts the load kept while a run was under way, if any.
  void startPendingLoad();
  std::mutex pendingMu_;  // guards pending_
  std::optional<Adapters> pending_;  // the newest load with located files asked for during a run
  mutable std::recursive_mutex lock_;                            // guards albumArray_ and environment_
  Albums albumArray_;
  KyAlbumPipelineEnvironment environment_;
};
