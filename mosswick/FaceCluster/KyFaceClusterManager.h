#pragma once
// The face service's one exported object: it serves the program's `FaceCluster` calls, keeps the analysis state
// (stored in the app-group suite under "KyPrefFaceClusterState"), feeds image files to the detection queue,
// runs cluster passes over the analysed images and reports every change through the `FaceClusterCallBack` of
// every live connection (the state is the service's one state: any program window connected hears it). It stores no face results of its own: the program sends what it stored with each
// call and keeps what the service reports.
//
// States (see KyFaceClusterState): commonInit() restores the stored one (-100 reads as 0), turns 0 into 3 when
// analysis is switched on and 2 into 3 (paused, detection suspended); -> 3 on suspend and at the start of a clean;
// -> 2 on a start while loading, on a start that queued files, at the end of a clean; -> 2 or 4 on a start with
// an unchanged list; -> 4 when a pass finishes with every image analysed or no detection waiting.
//
// Threads: calls arrive on the connection's delivery queue; taking over a file list runs on the serial
// "FaceClusterImagePrepareQueue"; analysed images arrive on detection threads; cluster passes run one at a time on
// the cluster queue and report on the main thread. `mu_` guards the lists and values; the resolve count is atomic.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "mosswick/FaceCluster/Services/KyFaceClusterOperation.h"
#include "mosswick/FaceCluster/Services/KyFaceFeatureResolveService.h"
#include "platform/foundation/DispatchQueue.h"

class KyFSImageItem;
class NZFaceCluster;
namespace platform {
class OperationQueue;
class UserDefaults;
}  // namespace platform

class KyFaceClusterManager : public FaceCluster,
                             public FaceClusterProperty,
                             public KyFaceFeatureResolveDelegate,
                             public KyFaceClusterOperationDelegate,
                             public std::enable_shared_from_this<KyFaceClusterManager> {
 public:
  static constexpr const char* kPrepareQueueLabel = "FaceClusterImagePrepareQueue";

  // The process's one manager, over the shared resolve service and the app-group suite.
  static std::shared_ptr<KyFaceClusterManager> sharedManager();
  // A manager of its own (tests). `defaults` must outlive it.
  KyFaceClusterManager(std::shared_ptr<KyFaceFeatureResolveService> resolver, platform::UserDefaults& defaults);
  KyFaceClusterManager(const KyFaceClusterManager&) = delete;
  KyFaceClusterManager& operator=(const KyFaceClusterManager&) = delete;
  ~KyFaceClusterManager() override;

  // Adds the callbacks of an accepted connection (held weakly: they stop when that connection ends). Reports go
  // to every connection still live.
  void addConnection(std::weak_ptr<FaceClusterCallBack> connection);
  // After every accepted connection: waits for the work queued on the old queues, replaces them, restores the
  // stored state and reports it. Requires: not on the main thread while a pass may run (a pass's finish waits
  // for the main thread), nor on the prepare queue.
  void commonInit();

  // --- FaceCluster ---
  void loadPreviousFaceClusterData(bool loading, std::shared_ptr<FaceTransObject> object) override;
  void fileSystemFinishLoading(bool loading, std::shared_ptr<FaceTransObject> object) override;
  void startFaceClusterIfFileSystemLoaded(bool loading, std::shared_ptr<FaceTransObject> object) override;
  void updateClusterImages(FaceClusterResult images) override;
  void suspendFaceCluster() override;
  void resumeFaceCluster(bool loading, std::shared_ptr<FaceTransObject> object) override;
  void cleanFaceClusterResult(bool loading, std::shared_ptr<FaceTransObject> object,
                              std::function<void()> finish) override;
  void testme(std::shared_ptr<FaceTransObject> object) override;
  void updatePathAuth() override;

  // --- FaceClusterProperty ---
  std::int64_t state() const override;
  bool isPending() const override;
  bool isNeedFixData() const override;
  std::int64_t maxPeopelNumber() const override;

  // --- Setters: store, then report through the connection when there is one ---
  void setState(std::int64_t state);
  void setIsPending(bool pending);
  void setIsNeedFixData(bool needFix);
  void setMaxPeopelNumber(std::int64_t number);
  void setClusterImages(FaceClusterResult images);
  void setImageFiles(std::vector<std::shared_ptr<KyFSImageItem>> files);
  void setResolveCount(std::int64_t count);

  // --- Queries ---
  std::int64_t totalImageCountInQueue() const;
  std::int64_t extractedImageCountInQueue() const { return resolveCount_.load(); }
  std::vector<std::shared_ptr<KyImageItemModel>> imageModels() const;
  std::vector<std::shared_ptr<KyFSImageItem>> dataErrorFiles() const;
  std::int64_t excludeFileCount() const;
  FaceClusterResult clusterImages() const;
  const std::shared_ptr<KyFaceFeatureResolveService>& resolveService() const { return resolver_; }
  // Returns once the work queued on the prepare queue so far has run, and the cluster passes queued have ended.
  void waitForQueuedWork();
  // True while detection or a cluster pass has work queued or running.
  bool hasQueuedWork() const;

  // The tag of a file list: SHA-256 over its inode numbers sorted (so two lists are "the same" only when they
  // hold the same files); empty for an empty list.
  static std::string imageListTag(const std::vector<std::shared_ptr<KyFSImageItem>>& files);
  // Counts of analysed images at which a partial pass runs: 60, 120, 300, 500, 1000, and multiples of 1500.
  static bool isPartialPassCount(std::int64_t n);

  // --- Delegates ---
  void imageFaceFeatureExtracted(const std::shared_ptr<KyImageItemModel>& model) override;
  void imageModelsFaceModified(const std::shared_ptr<KyImageItemModel>& model) override;
  void imageModelsClusterFinished(const std::shared_ptr<KyFaceClusterOperation>& operation) override;

 private:
  void adoptPreviousData(const std::shared_ptr<FaceTransObject>& object);
  void startClusterImages(const std::shared_ptr<FaceTransObject>& object);
  void reloadResolverData(const std::vector<std::shared_ptr<KyFSImageItem>>& files, std::int64_t alreadyResolved);
  void doPartCluster();
  // Takes over the stored face records and the files with inconsistent records of a start call; runs a partial
  // pass when records came. Returns whether any came.
  bool takeOverStoredResults(const FaceTransObject& o);
  std::vector<std::shared_ptr<FaceClusterCallBack>> connections() const;
  platform::DispatchQueue prepareQueue() const;
  std::shared_ptr<platform::OperationQueue> clusterQueue() const;

  const std::shared_ptr<KyFaceFeatureResolveService> resolver_;
  platform::UserDefaults& defaults_;
  std::atomic<std::int64_t> resolveCount_{0};

  mutable std::mutex mu_;  // guards every member below
  std::unique_ptr<NZFaceCluster> face_cluster_;
  std::string hashTag_;
  platform::DispatchQueue faceClusterImagePrepareQueue_;
  std::shared_ptr<platform::OperationQueue> clusterOperationQueue_;
  std::shared_ptr<KyFaceClusterOperation> clusterOperation_;
  std::int64_t state_ = 0;
  bool isPending_ = true;  // from creation until data is ready
  bool isNeedFixData_ = false;
  std::int64_t maxPeopelNumber_ = 0;
  std::vector<std::weak_ptr<FaceClusterCallBack>> connections_;
  std::vector<std::shared_ptr<KyFSImageItem>> imageFiles_;
  std::vector<std::shared_ptr<KyImageItemModel>> imageModels_;
  std::vector<std::shared_ptr<KyFSImageItem>> dataErrorFiles_;
  std::int64_t excludeFileCount_ = 0;
  FaceClusterResult clusterImages_;
};
