#pragma once
// The one owner of the logged-in account's album uploads: keeps the account's batches in a list, stores them and
// their id list (KyFileUploadTaskDAO), owns the operation queue every file upload runs on (three at a time), starts
// one batch at a time in list order, merges a repeated upload of the same memory album into the listed batch, and
// follows login (reload) and logout (pause, empty the list). The memory-album pages hand it batches, the upload
// manager window shows and changes its list, the memory pages watch its `uploading` flag.
//
// Threads: lives on the main queue. Call it on the main thread; batch changes observed on another thread (a recount
// after byte progress) are carried over to the main queue before they touch the list. Observers of the list and of
// "uploading" are told on the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Lumarch/Common/KyObservable.h"
#include "Lumarch/Components/Cloud/Upload/Task/KyFileUploadTask.h"
#include "platform/foundation/NotificationCenter.h"

class KyFileUploadTaskDAO;
namespace platform {
class OperationQueue;
}

class KyImageUploadManager {
 public:
  using Batch = std::shared_ptr<KyFileBatchUploadTask>;
  using Batches = std::vector<Batch>;
  using Observer = std::function<void(bool uploading)>;
  static constexpr int kMaxConcurrentUploads = 3;

  // What the manager asks of its surroundings; the shared manager uses the login manager and the notification
  // centre, tests their own.
  struct Services {
    // OpenID of the logged-in account; empty when nobody is logged in.
    std::function<std::string()> openid;
    // The centre whose login and logout notifications it follows (null: none). Must outlive the manager.
    platform::NotificationCenter* center = nullptr;
  };

  static KyImageUploadManager& sharedManager();
  // A manager over `services`; loads the logged-in account's batches at once.
  explicit KyImageUploadManager(Services services);
  ~KyImageUploadManager();
  KyImageUploadManager(const KyImageUploadManager&) = delete;
  KyImageUploadManager& operator=(const KyImageUploadManager&) = delete;

  // --- Queries ---
  // True while a batch uploads.
  bool uploading() const;
  // The batches in list order (new ones at the end).
  Batches taskList() const;
  // The list for display: uploading, then waiting, then paused, then the rest newest first.
  Batches allTask() const;
  platform::OperationQueue& uploadQueue();

  // --- Commands (main thread) ---
  // Hands a batch over: merged into the listed batch of the same memory album, else appended; then the next
  // waiting batch starts when none uploads, and the batch and the id list are stored.
  void excuteUploadTask(const std::shared_ptr<KyFileBatchUploadTask>& batch);
  // Cancels the batch, takes it off the list and deletes its record.
  void removeUploadTask(const std::shared_ptr<KyFileBatchUploadTask>& batch);
  // Empties the list and reads the logged-in account's batches (none without login). Batches read back never
  // start by themselves.
  void reloadTaskList();
  void onReceiveLoginSuccessNotification();
  // Pauses the running and waiting batches (stored as paused) and empties the list without telling its observers.
  void onReceiveLogoutNotification();

  // --- Observers (told on the main thread) ---
  // "uploading": told after every change. Returns a token for removeUploadingObserver().
  int addUploadingObserver(Observer observer);
  void removeUploadingObserver(int token);
  // "taskList": told when a batch joins or leaves the list, and after a reload.
  int addTaskListObserver(std::function<void()> observer);
  void removeTaskListObserver(int token);

  // The store it writes; for tests that read back what was written.
  KyFileUploadTaskDAO& dao() { return *dao_; }

 private:
  void observeBatch(const Batch& batch);
  void unobserveBatch(const Batch& batch);
  void batchChanged(const std::weak_ptr<KyFileBatchUploadTask>& batch);
  void updateTaskState();
  void storeBatch(const Batch& batch);
  void storeTaskKeyList();
  void setUploading(bool uploading);
  void tellTaskListObservers();

  const Services services_;
  std::unique_ptr<platform::OperationQueue> queue_;
  std::unique_ptr<KyFileUploadTaskDAO> dao_;
  platform::NotificationCenter::Token loginToken_;
  platform::NotificationCenter::Token logoutToken_;
  // Main thread only:
  Batches taskList_;
  struct Watch {
    KyObservable<std::uint64_t>::Token state = 0, uploaded = 0, failed = 0;
  };
  std::map<const KyFileBatchUploadTask*, Watch> watches_;
  bool updating_ = false;    // inside updateTaskState (a started batch re-enters through its state)
  bool again_ = false;       // a re-entry asked for another look
  bool loggingOut_ = false;  // no batch starts while logout pauses the list
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<void> uploadingTask_;  // held while a batch uploads: a closed main window waits for it

  mutable std::mutex mu_;  // guards the members below (the flag is read from any thread)
  bool uploading_ = false;
  int nextToken_ = 1;
  std::map<int, Observer> observers_;
  std::map<int, std::function<void()>> listObservers_;
};
