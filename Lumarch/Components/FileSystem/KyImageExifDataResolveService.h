#pragma once
// Reads, in the background, every image and video file's shot date, GPS position and pixel size, and keeps each as
// a KyExifInfoModel under "exif_info_<inode>", so that the places pages, the geo index, the memory albums and the
// day sets never read a file twice. The files wait in a list of their nodes (a large folder queues a hundred
// thousand of them: an operation object each would cost more than the node); at most as many readers as
// "KyExifOperationQueue" is wide (background, a quarter of the processors, at least one) take them one by one, each
// through a KyExifResolveOperation of its own. Reverse geocoding of records runs one at a time on
// "KyGeoOperationQueue", each request followed by a 1.2-second pause to limit the rate.
//
// Safe from any thread. The delegate is held weakly and is called on the operation's thread; it hands work to the
// main thread itself.
#include <cstddef>
#include <atomic>
#include <deque>
#include <mutex>
#include <memory>
#include <vector>

#include "Lumarch/Components/FileSystem/KyExifResolveOperation.h"

class KyDatabaseDAO;

namespace platform {
class OperationQueue;
}

class KyExifResolveServiceDelegate {
 public:
  virtual ~KyExifResolveServiceDelegate() = default;
  // A finished file: its summary (null when unreadable) and whether more queued work remains.
  virtual void imageItemExifInfomationResolved(const std::shared_ptr<KyFileSystemItem>& item,
                                               const std::shared_ptr<KyExifInfoModel>& exifInfo, bool moreOnGoing) {
    (void)item, (void)exifInfo, (void)moreOnGoing;
  }
};

class KyImageExifDataResolveService : public KyExifResolveOperationDelegate,
                                      public std::enable_shared_from_this<KyImageExifDataResolveService> {
 public:
  static constexpr const char* kQueueName = "KyExifOperationQueue";
  static constexpr const char* kGeoQueueName = "KyGeoOperationQueue";
  static constexpr double kGeoPauseSeconds = 1.2;

  // The shared service, created once, without delegate.
  static KyImageExifDataResolveService& defaultService();
  // A new service with its own queues.
  static std::shared_ptr<KyImageExifDataResolveService> serviceWithDelegate(
      std::weak_ptr<KyExifResolveServiceDelegate> delegate);
  // The EXIF queue's width for a processor count: a quarter, at least one.
  static int exifQueueWidth(unsigned processors);

  KyImageExifDataResolveService(const KyImageExifDataResolveService&) = delete;
  KyImageExifDataResolveService& operator=(const KyImageExifDataResolveService&) = delete;
  ~KyImageExifDataResolveService() override;

  // Queue the items' files and return at once. Null items are skipped.
  void resolveImageExif(const std::shared_ptr<KyFileSystemItem>& item);
  void resolveImagesExif(const std::vector<std::shared_ptr<KyFileSystemItem>>& items);
  // The same, dropping first the files queued before and not taken yet (they are not reported): for a caller whose
  // new list replaces the former one.
  void replaceQueuedImagesExif(const std::vector<std::shared_ptr<KyFileSystemItem>>& items);
  // Queues the record's file node when the record's image properties are not loaded yet.
  void resolveImage(const std::shared_ptr<KyImageItemModel>& model);
  // Queues reverse geocoding of a record that has a position, a file node and no placemark; the record is stored
  // under its node's inode once answered.
  void exifResolved(const std::shared_ptr<KyImageItemModel>& model);
  void suspendResolveWork();
  void resumeResolveWork();
  // Files queued or being read.
  std::size_t itemCountInQueue() const;
  // Returns once every queued operation of both queues has finished. For tests.
  void waitUntilIdleForTesting();

  // Stores the summary and tells the delegate.
  void exifResolved(KyExifResolveOperation& operation, std::shared_ptr<KyExifInfoModel> exifInfo) override;

 private:
  explicit KyImageExifDataResolveService(std::weak_ptr<KyExifResolveServiceDelegate> delegate);
  std::weak_ptr<KyExifResolveOperationDelegate> self();
  void enqueue(const std::vector<std::shared_ptr<KyFileSystemItem>>& items, bool replace);
  // Adds readers while files wait and fewer than the queue's width are at work.
  void startReaders();
  // A reader: reads queued files until none is left, the work is suspended or the service ends.
  void readQueuedFiles();

  const std::unique_ptr<platform::OperationQueue> exifWorkQueue_;
  const std::unique_ptr<platform::OperationQueue> geoWorkQueue_;
  const std::unique_ptr<KyDatabaseDAO> dao_;
  const std::weak_ptr<KyExifResolveServiceDelegate> delegate_;
  // Files queued and not yet reported. The queue's own count still holds operations that have reported but not
  // left it, so the last report could say more was coming.
  std::atomic<std::size_t> unreported_{0};
  // Reports leave one at a time, so the one that says nothing more is on going is also the last to arrive.
  std::mutex reportMutex_;
  mutable std::mutex pendingMu_;  // guards the members below
  std::deque<std::shared_ptr<KyFileSystemItem>> pending_;  // waiting, oldest first
  std::size_t reading_ = 0;  // taken by a reader, not yet reported
  int readers_ = 0;          // readers queued or running
  bool suspended_ = false;
  bool ending_ = false;  // the destructor runs: readers stop
};
