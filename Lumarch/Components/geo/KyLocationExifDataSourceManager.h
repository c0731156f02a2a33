#pragma once
// Finds the user's located files and hands them, as KyLocationClusterAdapter units, to the places index and to the
// memory albums. It runs each time the file-system model finishes loading and each time the group-photo list
// changes: files whose EXIF summary is stored are handed over at once; the others go to an EXIF resolver of its
// own, whose results follow in batches at most every 10 seconds, and once more when the pass ends.
//
// Threads: collections run on a global queue; the resolver's callbacks arrive on its worker threads and are taken
// one at a time under the mutex, which is held only to hand a batch over: the index queues its run and returns.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Lumarch/Components/FileSystem/KyImageExifDataResolveService.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"

class KyFileSystemItem;

class KyLocationExifDataSourceManager : public KyExifResolveServiceDelegate,
                                        public KyGeoIndexDataSource,
                                        public std::enable_shared_from_this<KyLocationExifDataSourceManager> {
 public:
  using Adapters = KyLocationCluster::Adapters;
  using Files = std::vector<std::shared_ptr<KyFileSystemItem>>;
  using Consumer = std::function<void(const Adapters& adapters)>;

  static constexpr double kBatchSeconds = 10;
  static constexpr const char* KyPeopleGroupClusterChanged = "KyPeopleGroupClusterChanged";

  // What a manager works with; empty members: the real ones.
  struct Environment {
    KyGeoIndexService* geoService = nullptr;         // default: the shared index
    std::function<double()> clock;                   // seconds; default: a steady clock
    std::function<std::optional<Files>()> files;     // the files to look at; default: the file-system model's
    std::function<bool()> fileSystemLoaded;          // default: the model's totalImages() exists
  };

  static KyLocationExifDataSourceManager& sharedManager();
  static std::shared_ptr<KyLocationExifDataSourceManager> create(Environment environment);
  ~KyLocationExifDataSourceManager() override;

  // The memory albums' start (set by that subsystem; called with every list the index gets). The places start
  // before the albums do: a list handed over while no consumer was set is handed to the consumer when it is set
  // (at once, on the calling thread), so the albums never miss the located files of a pass that ended first.
  void setPickedBusiness(Consumer consumer);

  void addObserveFileChangeNotification();
  // Starts a collection, or marks one to run when the resolver's pass ends.
  void fileSystemChanged();
  // Sorts the files by their stored summaries and hands over what is known.
  void updateGeoIndexWithImageFiles(const Files& files);
  void callOtherBusinessToCalculate(const Adapters& adapters);
  bool isCollecting() const override;

  void imageItemExifInfomationResolved(const std::shared_ptr<KyFileSystemItem>& item,
                                       const std::shared_ptr<KyExifInfoModel>& exifInfo, bool moreOnGoing) override;

  Adapters readyForCalculateArray() const;
  // Waits until the resolver is idle and no collection is running (tests; never on the main thread).
  void waitUntilIdleForTesting();

  // The extensions located among images ("jpg", "jpeg", "arw", "raw", "nef", "heic", "dng"), compared lower-cased.
  static bool isLocatableImage(const KyFileSystemItem& item);

 private:
  explicit KyLocationExifDataSourceManager(Environment environment);
  void collect();
  KyGeoIndexService& geoService() const;

  Environment env_;
  std::shared_ptr<KyImageExifDataResolveService> exifResolveService_;
  std::atomic<bool> fileSystemChanged_{false};
  std::atomic<int> collecting_{0};

  mutable std::mutex mu_;  // serialises the resolver callbacks; guards everything below
  std::int64_t totalImageCount_ = 0;
  std::optional<double> lastClusterTime_;
  Adapters inProcessArray_;
  Files unresolvedImageArray_;
  Adapters readyForCalculateArray_;
  Consumer pickedBusiness_;
  std::optional<Adapters> missedHandOver_;  // the newest non-empty list handed over while no consumer was set
};
