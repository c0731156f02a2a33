#include "Lumarch/Components/Cloud/Upload/KyImageUploadManager.h"

#include <algorithm>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyUserTaskTracker.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/Components/Cloud/Upload/DataProvider/KyImageUploadDataProvider.h"
#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

namespace {

// Runs `block` now on the main thread, else queues it there.
void onMain(std::function<void()> block) {
  if (platform::DispatchQueue::isMainQueueCurrent())
    block();
  else
    platform::DispatchQueue::main().async(std::move(block));
}

}  // namespace

KyImageUploadManager& KyImageUploadManager::sharedManager() {
  static KyImageUploadManager* manager = new KyImageUploadManager(
      Services{[] { return KyLoginManager::sharedManager().openid(); }, &platform::NotificationCenter::defaultCenter()});
  return *manager;
}

KyImageUploadManager::KyImageUploadManager(Services services)
    : services_(std::move(services)),
      queue_(std::make_unique<platform::OperationQueue>("com.pelora.upload.queue")),
      dao_(std::make_unique<KyFileUploadTaskDAO>()) {
  KyFileUploadTask::registerClass();
  queue_->setMaxConcurrentOperationCount(kMaxConcurrentUploads);
  if (services_.center) {
    std::weak_ptr<bool> alive = alive_;
    loginToken_ = services_.center->addObserver(KyNLoginSuccess, nullptr, [this, alive](const auto&) {
      onMain([this, alive] {
        if (alive.lock()) onReceiveLoginSuccessNotification();
      });
    });
    logoutToken_ = services_.center->addObserver(KyNLogoutSuccess, nullptr, [this, alive](const auto&) {
      onMain([this, alive] {
        if (alive.lock()) onReceiveLogoutNotification();
      });
    });
  }
  reloadTaskList();
}

KyImageUploadManager::~KyImageUploadManager() {
  alive_.reset();
  if (services_.center) {
    services_.center->removeObserver(loginToken_);
    services_.center->removeObserver(logoutToken_);
  }
  for (const auto& b : taskList_) {
    unobserveBatch(b);
    b->pauseUpload();
  }
  queue_->cancelAllOperations();
  queue_->waitUntilAllOperationsAreFinished();
}

// --- Queries ---

bool KyImageUploadManager::uploading() const {
  std::lock_guard lock(mu_);
  return uploading_;
}

KyImageUploadManager::Batches KyImageUploadManager::taskList() const { return taskList_; }

KyImageUploadManager::Batches KyImageUploadManager::allTask() const {
  auto rank = [](std::uint64_t state) {
    switch (state) {
      case KyFileBatchUploadTask::kStateUploading: return 0;
      case KyFileBatchUploadTask::kStateWaiting: return 1;
      case KyFileBatchUploadTask::kStatePaused: return 2;
      default: return 3;
    }
  };
  struct Entry {
    int rank;
    platform::Date created;
    Batch batch;
  };
  std::vector<Entry> entries;
  for (const auto& b : taskList_) entries.push_back({rank(b->state()), b->createdDate(), b});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.rank == 3 && a.created > b.created;
  });
  Batches sorted;
  for (auto& e : entries) sorted.push_back(std::move(e.batch));
  return sorted;
}

platform::OperationQueue& KyImageUploadManager::uploadQueue() { return *queue_; }

// --- Commands ---

void KyImageUploadManager::excuteUploadTask(const std::shared_ptr<KyFileBatchUploadTask>& batch) {
  if (!batch) return;
  const std::string album = batch->littleThingID();
  Batch listed;
  if (!album.empty())
    for (const auto& b : taskList_)
      if (b != batch && b->littleThingID() == album) listed = b;  // the last one when several match
  if (listed) {
    const std::string oldID = listed->taskID();
    unobserveBatch(listed);
    listed->mergeTask(batch);
    observeBatch(listed);
    updateTaskState();
    storeBatch(listed);
    // The merge took the newer creation date, so the batch now lives under a new id: the old record goes.
    if (listed->taskID() != oldID) dao_->removeTaskByTaskID(oldID);
  } else {
    if (std::find(taskList_.begin(), taskList_.end(), batch) != taskList_.end()) return;
    batch->setUploadQueue(queue_.get());
    observeBatch(batch);
    taskList_.push_back(batch);
    tellTaskListObservers();
    updateTaskState();
    storeBatch(batch);
  }
  storeTaskKeyList();
}

void KyImageUploadManager::removeUploadTask(const std::shared_ptr<KyFileBatchUploadTask>& batch) {
  if (!batch) return;
  const auto it = std::find(taskList_.begin(), taskList_.end(), batch);
  if (it == taskList_.end()) return;
  batch->cancelUpload();
  unobserveBatch(batch);
  taskList_.erase(std::find(taskList_.begin(), taskList_.end(), batch));
  tellTaskListObservers();
  dao_->removeTaskByTaskID(batch->taskID());
  storeTaskKeyList();
  updateTaskState();
}

void KyImageUploadManager::reloadTaskList() {
  for (const auto& b : taskList_) unobserveBatch(b);
  taskList_.clear();
  const std::string uid = services_.openid ? services_.openid() : std::string();
  if (!uid.empty()) {
    // Reads do not wait for queued writes: the pauses and lists this manager stored just before (a logout followed
    // by a login) must be what it reads.
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    for (const auto& id : dao_->taskKeyListForUid(uid)) {
      auto batch = dao_->taskForKey(id).object<KyFileBatchUploadTask>();
      if (!batch) continue;  // a record that is gone or unreadable
      batch->didDecode();
      batch->setUploadQueue(queue_.get());
      observeBatch(batch);
      taskList_.push_back(std::move(batch));
    }
  }
  tellTaskListObservers();
  updateTaskState();
}

void KyImageUploadManager::onReceiveLoginSuccessNotification() { reloadTaskList(); }

void KyImageUploadManager::onReceiveLogoutNotification() {
  // No batch starts while the running ones are paused one by one.
  loggingOut_ = true;
  for (const auto& b : Batches(taskList_)) {
    const auto s = b->state();
    if (s == KyFileBatchUploadTask::kStateUploading || s == KyFileBatchUploadTask::kStateWaiting) b->pauseUpload();
    unobserveBatch(b);
  }
  loggingOut_ = false;
  taskList_.clear();
  setUploading(false);
}

// --- Watching the batches ---

void KyImageUploadManager::observeBatch(const Batch& batch) {
  std::weak_ptr<KyFileBatchUploadTask> weak = batch;
  std::weak_ptr<bool> alive = alive_;
  auto changed = [this, weak, alive] {
    onMain([this, weak, alive] {
      if (alive.lock()) batchChanged(weak);
    });
  };
  Watch w;
  w.state = batch->stateObservable().addObserver([changed](const std::uint64_t&) { changed(); });
  w.uploaded = batch->uploadedCountObservable().addObserver([changed](const std::int64_t&) { changed(); });
  w.failed = batch->failedCountObservable().addObserver([changed](const std::int64_t&) { changed(); });
  watches_[batch.get()] = w;
}

void KyImageUploadManager::unobserveBatch(const Batch& batch) {
  const auto it = watches_.find(batch.get());
  if (it == watches_.end()) return;
  batch->stateObservable().removeObserver(it->second.state);
  batch->uploadedCountObservable().removeObserver(it->second.uploaded);
  batch->failedCountObservable().removeObserver(it->second.failed);
  watches_.erase(it);
}

void KyImageUploadManager::batchChanged(const std::weak_ptr<KyFileBatchUploadTask>& weak) {
  auto batch = weak.lock();
  if (!batch || !watches_.count(batch.get())) return;  // no longer listed
  updateTaskState();
  storeBatch(batch);
}

void KyImageUploadManager::updateTaskState() {
  if (updating_) {
    again_ = true;  // a batch changed while being started: look again once it returns
    return;
  }
  updating_ = true;
  do {
    again_ = false;
    Batch waiting;
    bool anyUploading = false;
    for (const auto& b : taskList_) {
      const auto s = b->state();
      if (s == KyFileBatchUploadTask::kStateWaiting && !waiting) waiting = b;
      if (s == KyFileBatchUploadTask::kStateUploading) anyUploading = true;
    }
    if (!anyUploading && waiting && !loggingOut_) {
      waiting->startUpload();
      setUploading(true);
      again_ = true;  // an empty batch finishes at once; the next one may start
    } else {
      setUploading(anyUploading);
    }
  } while (again_);
  updating_ = false;
}

void KyImageUploadManager::storeBatch(const Batch& batch) {
  dao_->setTask(platform::Value(batch), batch->taskID());
}

void KyImageUploadManager::storeTaskKeyList() {
  const std::string uid = services_.openid ? services_.openid() : std::string();
  if (uid.empty()) {
    KyLogInfo("upload: nobody is logged in; the batch list is not stored");
    return;
  }
  std::vector<std::string> ids;
  for (const auto& b : taskList_) ids.push_back(b->taskID());
  dao_->setTaskKeyList(ids, uid);
}

// --- Observers ---

void KyImageUploadManager::setUploading(bool uploading) {
  std::vector<Observer> observers;
  {
    std::lock_guard lock(mu_);
    if (uploading_ == uploading) return;
    uploading_ = uploading;
    for (const auto& [token, o] : observers_) observers.push_back(o);
  }
  // A closed main window waits for the upload (released outside the lock: its end may be told at once).
  if (uploading)
    uploadingTask_ = KyUserTaskTracker::shared().begin();
  else
    uploadingTask_.reset();
  // The read buffers kept between files are of no use until the next batch runs.
  if (!uploading) KyImageUploadDataProvider::purgeReusableBuffers();
  for (const auto& o : observers) o(uploading);
}

int KyImageUploadManager::addUploadingObserver(Observer observer) {
  std::lock_guard lock(mu_);
  const int token = nextToken_++;
  observers_[token] = std::move(observer);
  return token;
}

void KyImageUploadManager::removeUploadingObserver(int token) {
  std::lock_guard lock(mu_);
  observers_.erase(token);
}

int KyImageUploadManager::addTaskListObserver(std::function<void()> observer) {
  std::lock_guard lock(mu_);
  const int token = nextToken_++;
  listObservers_[token] = std::move(observer);
  return token;
}

void KyImageUploadManager::removeTaskListObserver(int token) {
  std::lock_guard lock(mu_);
  listObservers_.erase(token);
}

void KyImageUploadManager::tellTaskListObservers() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(mu_);
    for (const auto& [token, o] : listObservers_) observers.push_back(o);
  }
  for (const auto& o : observers) o();
}
