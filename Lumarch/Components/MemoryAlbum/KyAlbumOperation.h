#pragma once
// The memory-album pipeline: nine operations run one after the other on the manager's queue, each handing its
// output to the next one's input. Located image and movie files are filed by calendar day (Imagefilter), thin days
// dropped (Timefilter), every item given a position (FetchLocaiton), each day's items clustered by place
// (ClusterImage), every cluster named (MarkPlace), the days ordered (SortByDay), consecutive days at one place joined
// into periods (Combine), every period with enough items made into a place memory and saved (Create), and the
// persons of each album listed (FillFace).
//
// Runs are repeatable: Imagefilter hands its days over in date order and Combine its periods in closing order, then
// the periods still open in the order they were opened.
// Threads: an operation belongs to the queue that runs it; only MarkPlace's geocoding answers arrive on other
// threads, and they are taken under its lock. Operations are made afresh for every run.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Lumarch/Components/MemoryAlbum/KyAlbumConfig.h"
#include "Lumarch/Components/geo/KyReverseGeoOperation.h"
#include "platform/data/Value.h"
#include "platform/foundation/Operation.h"

class KyAlbumDayCluster;
class KyAlbumPeriodCluster;
class KyDatabaseDAO;
class KyDummyLocationPlacemarkCache;
class KyExifInfoModel;
class KyFileSystemItem;
class KyImageItemModel;
class KyLocationClusterAdapter;
class KyPickedLittleThing;
struct KyFaceLabelItem;

namespace platform {
class Calendar;
}

// What the steps use; empty members take the real ones (see each).
struct KyAlbumPipelineEnvironment {
  using Items = std::vector<std::shared_ptr<KyImageItemModel>>;
  using FaceInfo = std::shared_ptr<const std::vector<KyFaceLabelItem>>;
  // Reverse geocoding of one cluster's position (default: a new KyGeocoder per request). The answer may come on any
  // thread, exactly once.
  KyReverseGeoOperation::Geocode geocode;
  // The persons of an album's items (default: KyFaceClusterUtils::queryFaceLabesWithImages).
  std::function<FaceInfo(const Items& items)> queryFaces;
  // Default: the shared cache. Must outlive the runs that use it.
  KyDummyLocationPlacemarkCache* placemarkCache = nullptr;
  // Default: the shared configuration.
  std::shared_ptr<KyAlbumConfig> config;
  // The calendar of days and titles (default: the device's zone as it is when the run is made).
  std::shared_ptr<const platform::Calendar> calendar;
  // Picks a title pattern (default: a uniformly random 32-bit number).
  std::function<std::uint32_t()> random;
  // Reads one file's EXIF summary, which the step then stores (default: KyAlbumOperation_FetchLocaiton::readImageFile).
  std::function<std::shared_ptr<KyExifInfoModel>(const KyFileSystemItem& item)> readFile;

  // A copy with every empty member filled with the real one.
  KyAlbumPipelineEnvironment resolved() const;
};

class KyAlbumOperation : public platform::Operation {
 public:
  using Files = std::vector<std::shared_ptr<KyFileSystemItem>>;
  using Days = std::vector<std::shared_ptr<KyAlbumDayCluster>>;
  using Periods = std::vector<std::shared_ptr<KyAlbumPeriodCluster>>;
  using Albums = std::vector<std::shared_ptr<KyPickedLittleThing>>;

  explicit KyAlbumOperation(KyAlbumPipelineEnvironment environment) : environment_(std::move(environment)) {}
  const KyAlbumPipelineEnvironment& environment() const { return environment_; }

  // The nine steps, wired: each output becomes the next input and each step depends on the one before. `done`
  // receives the albums on the queue's thread (not when a step was cancelled). The environment must be resolved.
  static std::vector<std::shared_ptr<platform::Operation>> makeChain(
      const Files& items, const KyAlbumPipelineEnvironment& environment, std::function<void(Albums)> done);

 private:
  const KyAlbumPipelineEnvironment environment_;
};

// A step with a typed input and output. `completionHanlder` is called by main() with the output when set.
template <class In, class Out>
class KyAlbumStep : public KyAlbumOperation {
 public:
  using Input = In;
  using Output = Out;
  using KyAlbumOperation::KyAlbumOperation;

  const In& inputData() const { return inputData_; }
  void setInputData(In input) { inputData_ = std::move(input); }
  void setCompletionHanlder(std::function<void(Out)> handler) { completionHanlder_ = std::move(handler); }

  // The step's work on `input`, without calling the handler (tests call it directly).
  virtual Out run(In input) = 0;
  void main() override {
    Out out = run(std::move(inputData_));
    if (completionHanlder_ && !isCancelled()) completionHanlder_(std::move(out));
  }

 protected:
  In inputData_;
  std::function<void(Out)> completionHanlder_;
};

// Files of the configured kinds filed by their day ("yyyy-MM-dd" of originalDate in the run's calendar); the days
// in date order. A day's date is the originalDate of its first item.
class KyAlbumOperation_Imagefilter : public KyAlbumStep<KyAlbumOperation::Files, KyAlbumOperation::Days> {
 public:
  using KyAlbumStep::KyAlbumStep;
  Days run(Files input) override;
  template <class Filters>
  static bool canImageItem(const KyFileSystemItem& item, const Filters& filters) {
    for (const auto& f : filters)
      if (!f->passWithValue(item)) return false;
    return true;
  }
  void clusterImageItem(const std::shared_ptr<KyFileSystemItem>& item,
                        std::map<std::string, std::shared_ptr<KyAlbumDayCluster>>& container) const;
};

// The days holding at least "Album_MinNumberOfDay" items, in input order.
class KyAlbumOperation_Timefilter : public KyAlbumStep<KyAlbumOperation::Days, KyAlbumOperation::Days> {
 public:
  using KyAlbumStep::KyAlbumStep;
  Days run(Days input) override;
};

// Each day's files replaced, in order, by their located adapters; files without a position drop out. A file is
// read only when no usable summary is stored, and what is read is stored (in batches).
class KyAlbumOperation_FetchLocaiton : public KyAlbumStep<KyAlbumOperation::Days, KyAlbumOperation::Days> {
 public:
  explicit KyAlbumOperation_FetchLocaiton(KyAlbumPipelineEnvironment environment);
  ~KyAlbumOperation_FetchLocaiton() override;
  Days run(Days input) override;
  // One file's adapter; a summary read for it is stored.
  std::shared_ptr<KyLocationClusterAdapter> getClusterAdapter(const std::shared_ptr<KyFileSystemItem>& item);
  // A new summary read from the file (state 1, or 2 with an EXIF or GPS dictionary), with the file's inode and
  // identity; null when the file cannot be opened as an image. Not stored.
  static std::shared_ptr<KyExifInfoModel> readImageFile(const KyFileSystemItem& item);
  // The same, stored under its key.
  static std::shared_ptr<KyExifInfoModel> treatImageFile(const KyFileSystemItem& item);

 private:
  // The adapter from the stored summary `record` (null: none stored), or from one read (then added to `read`, to
  // be stored).
  std::shared_ptr<KyLocationClusterAdapter> clusterAdapter(const std::shared_ptr<KyFileSystemItem>& item,
                                                           std::shared_ptr<KyExifInfoModel> record,
                                                           std::vector<platform::Value>* read);
  void store(std::vector<platform::Value>* summaries);

  std::unique_ptr<KyDatabaseDAO> dao_;
};

// Each day's adapters grouped around seeds: a seed takes every later adapter closer than "Album_Location_radius"
// degrees (plane distance from the seed); the day then holds the clusters in the order made.
class KyAlbumOperation_ClusterImage : public KyAlbumStep<KyAlbumOperation::Days, KyAlbumOperation::Days> {
 public:
  using KyAlbumStep::KyAlbumStep;
  Days run(Days input) override;
};

// Names every cluster: the placemark cache within 0.005 degrees, else one geocoding request per cluster. The step
// finishes once, after every request was issued and every answer arrived (a failed one leaves the cluster unnamed).
class KyAlbumOperation_MarkPlace : public KyAlbumStep<KyAlbumOperation::Days, KyAlbumOperation::Days> {
 public:
  using KyAlbumStep::KyAlbumStep;
  bool isAsynchronous() const override { return true; }
  void start() override;
  void main() override;
  // Synchronous form for tests: issues the requests and waits for the answers.
  Days run(Days input) override;
  // Number of requests sent to the geocoder by this step.
  std::int64_t geocodeRequests() const;

 private:
  void checkAllReverseTaskDone();
  void finishOperation();

  mutable std::mutex mu_;  // guards the members below and the clusters' placemarks while answers arrive
  std::int64_t count_ = 0;
  std::int64_t requests_ = 0;
  bool issuedAll_ = false;
  bool finished_ = false;
  Days days_;
};

// A new array of the days, earliest first (stable).
class KyAlbumOperation_SortByDay : public KyAlbumStep<KyAlbumOperation::Days, KyAlbumOperation::Days> {
 public:
  using KyAlbumStep::KyAlbumStep;
  Days run(Days input) override;
};

// Consecutive days at one place joined into periods; those with at least "Album_MinNumberOfCluster" items.
class KyAlbumOperation_Combine : public KyAlbumStep<KyAlbumOperation::Days, KyAlbumOperation::Periods> {
 public:
  using KyAlbumStep::KyAlbumStep;
  Periods run(Days input) override;
};

// The place memories of the periods, saved as they are made. The permanent location is the place whose periods add
// up to the most days; equal sums go to the place of the earliest period.
class KyAlbumOperation_Create : public KyAlbumStep<KyAlbumOperation::Periods, KyAlbumOperation::Albums> {
 public:
  using KyAlbumStep::KyAlbumStep;
  Albums run(Periods input) override;
  static std::string permanentLocation(const Periods& periods);
};

// Every album without faceInfo gets the persons of its items (an empty list when nobody is found).
class KyAlbumOperation_FillFace : public KyAlbumStep<KyAlbumOperation::Albums, KyAlbumOperation::Albums> {
 public:
  using KyAlbumStep::KyAlbumStep;
  Albums run(Albums input) override;
};

// Outside the chain: hands its input on unchanged.
class KyAlbumOperation_DeleteSimilar : public KyAlbumStep<KyAlbumOperation::Albums, KyAlbumOperation::Albums> {
 public:
  using KyAlbumStep::KyAlbumStep;
  Albums run(Albums input) override { return input; }
};
