#pragma once
// The screenshot collector, as the sidebar's counters read it (the memory-album manager is the album engine's).
// Until the collector is prepared no scan will ever start, so it reports a finished scan with nothing found (not "about to load", which
// would leave the row loading for ever). Safe from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Lumarch/Components/MemoryAlbum/KyPickedCollectMemoryDataManager.h"

inline constexpr const char* Ky_OnScreenShotCountChangeNotification = "Ky_OnScreenShotCountChangeNotification";

class KyFSImageItem;
class KyImageItemModel;
namespace platform {
class FolderWatcher;
}

// The one collector of the library's screenshots. After each finished load of the file-system model it walks
// every image through a recogniser (the organising subsystem installs it with prepareWork) on its serial queue
// "screenshot_Queue", keeps the records of the screenshots in library order, and publishes the growing list as
// immutable snapshots: after image 0, after every 10,000 images, at every 200th screenshot and at the end, each
// time posting "KyScreenShotDatechanged" and then Ky_OnScreenShotCountChangeNotification on the main queue.
// Scans never overlap; a request during a scan runs a whole new scan after it. A scan that met an image modified a
// moment ago and did not list it (its writer may not have been done) is followed by one more a few seconds later:
// a file written while the library is watched changes no folder listing, so no load would bring it back. For the same
// reason the folders of screenshots modified within the last minute are watched after a scan: a write that ends
// there (a screenshot accepted while its writer paused) brings a scan a few seconds later, which sees the file as
// it is then. Readers on any thread take the snapshot (never changed once published) and the flags (atomic).
class KyScreenShotDataManager {
 public:
  using Record = std::shared_ptr<KyImageItemModel>;
  using Items = std::shared_ptr<const std::vector<Record>>;
  using Recognizer = std::function<Record(const std::shared_ptr<KyFSImageItem>& node)>;
  using ImageSource = std::function<std::vector<std::shared_ptr<KyFSImageItem>>()>;
  static constexpr const char* kDataChangedNotification = "KyScreenShotDatechanged";
  static constexpr const char* kQueueLabel = "screenshot_Queue";
  static constexpr std::size_t kPublishEveryImages = 10000;
  static constexpr std::size_t kPublishStep = 200;
  // An unlisted image modified less than this before a scan brings another scan after kRescanDelaySeconds.
  static constexpr double kRecentSeconds = 10.0;
  static constexpr double kRescanDelaySeconds = 3.0;
  // A listed screenshot modified less than this before a scan has its folder watched for the end of its write.
  static constexpr double kYoungWriteSeconds = 60.0;

  static KyScreenShotDataManager& sharedManager();
  KyScreenShotDataManager();
  ~KyScreenShotDataManager();

  // Prepares the collector: flags set, the queue made, a scan queued after every
  // Ky_FileSystemFinishLoadingNotification. `images` gives the library's images (the file-system model's
  // totalImages unless a test gives another). Calling it again replaces the recogniser and source.
  void prepareWork(Recognizer recognizer, ImageSource images = {});
  // Queues one full scan (the loading notification's handler).
  void fileSystemChanged();
  // Runs one scan on the calling thread (the queue's block; tests).
  void scan();
  // Waits until the scans queued so far have finished (tests, shutdown).
  void waitForScans();

  bool isLoading() const { return loading_.load(); }
  bool isPrepareLoading() const { return prepareLoading_.load(); }
  // The published list; null until the first scan started.
  Items screenShotItems() const;
  std::int64_t screenShotItemCount() const;
  // The sidebar's state as a test sets it (no scan).
  void setState(bool prepareLoading, bool loading, std::int64_t count);

 private:
  void publish(Items items);
  void postUpdateUINotification();
  // Queues one scan after kRescanDelaySeconds unless one is queued already.
  void rescanSoon();
  // Watches `folders` (alone, not their subfolders) for changes, each bringing rescanSoon(); none: stops watching.
  void watchWrites(std::set<std::string> folders);

  std::atomic<bool> prepareLoading_{false};
  std::atomic<bool> loading_{false};
  mutable std::mutex mu_;  // guards the members below
  Items items_;
  std::int64_t count_ = 0;
  Recognizer recognizer_;
  ImageSource images_;
  std::shared_ptr<void> queue_;  // the serial queue (a platform::DispatchQueue), made by prepareWork
  bool observing_ = false;
  bool rescanQueued_ = false;
  std::set<std::string> watchedFolders_;
  std::shared_ptr<char> life_ = std::make_shared<char>();  // a delayed scan runs only while it lives
  // Over watchedFolders_ (guarded by mu_; replaced on the queue). Last: nothing after it can fail to be made.
  std::unique_ptr<platform::FolderWatcher> writeWatcher_;
};
