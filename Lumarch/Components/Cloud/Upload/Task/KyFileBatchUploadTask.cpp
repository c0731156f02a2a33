/*
 * Runs a group of file uploads as one unit and sums their progress into one state, a set of
 * counters and a speed text. Each file's state and byte observers lead into subtaskChanged, which
 * recounts through updateStatus and then deals with the album id and the main role. Commands go
 * the other way: they call the files first and then set the batch state. A batch becomes usable
 * after initWithTasks, or after initWithCoder followed by didDecode, because those paths create
 * the meter that updateStatus and the commands dereference unchecked. Plain fields are guarded by
 * lock_, which has to be recursive since mergeTask calls helpers that take it again.
 */
#include <cstdio>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Cloud/Upload/KyByteSpeedMeasure.h"
#include "Lumarch/Components/Cloud/Upload/Task/KyFileUploadTask.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"

// Batch life cycle (states are the k-constants):
//   102 waiting --startUpload--> 103 uploading --updateStatus (every file done or failed)--> 100 finished
//   any --pauseUpload--> 104 paused --resumeUpload--> 102
//   any --cancelUpload--> 101 cancelled
//   100 --retryFailedTasks--> 102;  100, 101, 104 --mergeTask--> 102 (102 and 103 stay)
// The meter runs only in 103. Exactly one file at a time is the main one (`main_`): it creates the album; the others
// wait until its album id is known.

namespace {

// A function-local static is built on first use, so a source can be installed during start-up
// whatever the order of static initialisation.
std::mutex& sourceMutex() {
  static std::mutex mu;
  return mu;
}
// Returns a reference to shared state: hold sourceMutex while reading or assigning through it.
KyFileBatchUploadTask::CoverTextsSource& coverSource() {
  static KyFileBatchUploadTask::CoverTextsSource source;
  return source;
}

// Compares by pointer, so two objects describing the same file count as different here; mergeTask
// uses isEqual for that question.
bool contains(const KyFileUploadTasks& list, const std::shared_ptr<KyFileUploadTask>& task) {
  for (const auto& t : list)
    if (t == task) return true;
  return false;
}

}  // namespace

void KyFileBatchUploadTask::setCoverTextsSource(CoverTextsSource source) {
  std::lock_guard lock(sourceMutex());
  coverSource() = std::move(source);
}

std::shared_ptr<KyFileBatchUploadTask> KyFileBatchUploadTask::batchUploadTaskWithLittleThing(
    std::shared_ptr<KyPickedLittleThing> littleThing, std::string userID, KyFileUploadTasks subTasks) {
  CoverTexts texts;
  if (littleThing) {
    // The source is copied under the mutex and called after its release, so a slow callback blocks
    // nobody and one that calls setCoverTextsSource does not deadlock.
    CoverTextsSource source;
    {
      std::lock_guard lock(sourceMutex());
      source = coverSource();
    }
    if (source) {
      texts = source(*littleThing);
    } else {
      texts.coverTitle = littleThing->title();
      texts.coverSubtitle = littleThing->subTitle();
    }
  }
  // Must come before the loop below, which dereferences each entry.
  std::erase(subTasks, nullptr);
  for (const auto& t : subTasks) t->setCoverTexts(texts);
  auto batch = initWithTasks(std::move(subTasks));
  batch->setCoverTexts(texts);
  batch->setUid(std::move(userID));
  batch->setCreatedDate(platform::Date::now());
  if (littleThing) {
    batch->setTitle(littleThing->title());
    batch->setLittleThingID(littleThing->uuid());
  }
  // The pointer is moved from last, because the title and uuid are read through it just above.
  batch->setLittleThing(std::move(littleThing));
  return batch;
}

// The batch is owned by a shared_ptr before the observers are attached. observeSubtasks and
// makeMeter capture weak_from_this, which would be empty inside the constructor and turn each
// callback into a no-op.
std::shared_ptr<KyFileBatchUploadTask> KyFileBatchUploadTask::initWithTasks(KyFileUploadTasks tasks) {
  auto batch = std::make_shared<KyFileBatchUploadTask>();
  std::erase(tasks, nullptr);
  batch->subtasks_ = std::move(tasks);
  batch->totalCount_ = static_cast<std::int64_t>(batch->subtasks_.size());
  batch->observeSubtasks();
  batch->makeMeter();
  return batch;
}

KyFileBatchUploadTask::KyFileBatchUploadTask() = default;

KyFileBatchUploadTask::~KyFileBatchUploadTask() {
  *alive_ = false;
  // The files can outlive the batch, so its observers are taken off them. The meter is checked for
  // null because a batch that was constructed but never set up has none.
  unobserveSubtasks();
  if (measure_) {
    measure_->humanReadableSpeedObservable().removeObserver(measureToken_);
    measure_->setActive(false);
  }
}

// Replaces the meter, detaching the old one first so that it can no longer write to speed_. The
// clock is handed over at creation, which is why setClockForTesting has to come through here.
void KyFileBatchUploadTask::makeMeter() {
  if (measure_) {
    measure_->humanReadableSpeedObservable().removeObserver(measureToken_);
    measure_->setActive(false);
  }
  measure_ = KyByteSpeedMeasure::create(200, clock_);
  speed_.setSilently(std::string());
  // The batch owns the meter and the meter holds this observer; a strong capture would form a
  // cycle and neither would be freed.
  std::weak_ptr<KyFileBatchUploadTask> weak = weak_from_this();
  measureToken_ = measure_->humanReadableSpeedObservable().addObserver(
      [weak](const std::optional<std::string>& text) {
        if (auto self = weak.lock()) self->setSpeedOnMain(text.value_or(std::string()));
      });
}

// Changes speed_ on the main queue, at once if already there and posted otherwise. An unchanged
// text is dropped, so observers are not woken for it.
void KyFileBatchUploadTask::setSpeedOnMain(std::string text) {
  std::weak_ptr<bool> alive = alive_;
  auto apply = [this, alive, text = std::move(text)] {
    if (!alive.lock() || !*alive.lock()) return;
    if (speed_.get() != text) speed_.set(text);
  };
  if (platform::DispatchQueue::isMainQueueCurrent()) {
    apply();
    return;
  }
  // Holds the batch alive only through its flag: a batch gone by then is not touched.
  std::weak_ptr<KyFileBatchUploadTask> weak = weak_from_this();
  platform::DispatchQueue::main().async([weak, apply] {
    if (auto self = weak.lock()) apply();
  });
}

void KyFileBatchUploadTask::setClockForTesting(std::function<platform::Date()> now) {
  clock_ = std::move(now);
  makeMeter();
}

platform::Date KyFileBatchUploadTask::now() const { return clock_ ? clock_() : platform::Date::now(); }

// --- Values ---

std::string KyFileBatchUploadTask::littleThingID() const {
  std::lock_guard lock(lock_);
  return littleThingID_;
}
void KyFileBatchUploadTask::setLittleThingID(std::string id) {
  std::lock_guard lock(lock_);
  littleThingID_ = std::move(id);
}
std::shared_ptr<KyPickedLittleThing> KyFileBatchUploadTask::littleThing() const {
  std::lock_guard lock(lock_);
  return littleThing_;
}
void KyFileBatchUploadTask::setLittleThing(std::shared_ptr<KyPickedLittleThing> album) {
  std::lock_guard lock(lock_);
  littleThing_ = std::move(album);
}
std::string KyFileBatchUploadTask::title() const {
  std::lock_guard lock(lock_);
  return title_;
}
void KyFileBatchUploadTask::setTitle(std::string title) {
  std::lock_guard lock(lock_);
  title_ = std::move(title);
}
KyFileBatchUploadTask::CoverTexts KyFileBatchUploadTask::coverTexts() const {
  std::lock_guard lock(lock_);
  return cover_;
}
void KyFileBatchUploadTask::setCoverTexts(CoverTexts texts) {
  std::lock_guard lock(lock_);
  cover_ = std::move(texts);
}
platform::Date KyFileBatchUploadTask::createdDate() const {
  std::lock_guard lock(lock_);
  return createdDate_;
}
void KyFileBatchUploadTask::setCreatedDate(platform::Date date) {
  std::lock_guard lock(lock_);
  createdDate_ = date;
}
std::string KyFileBatchUploadTask::uid() const {
  std::lock_guard lock(lock_);
  return uid_;
}
void KyFileBatchUploadTask::setUid(std::string uid) {
  std::lock_guard lock(lock_);
  uid_ = std::move(uid);
}
std::uint64_t KyFileBatchUploadTask::accountType() const {
  std::lock_guard lock(lock_);
  return accountType_;
}
void KyFileBatchUploadTask::setAccountType(std::uint64_t type) {
  std::lock_guard lock(lock_);
  accountType_ = type;
}
// Returns a copy, so callers can walk it without lock_ while mergeTask replaces the list.
KyFileUploadTasks KyFileBatchUploadTask::subtasks() const {
  std::lock_guard lock(lock_);
  return subtasks_;
}
std::int64_t KyFileBatchUploadTask::totalCount() const {
  std::lock_guard lock(lock_);
  return totalCount_;
}
std::string KyFileBatchUploadTask::albumID() const {
  std::lock_guard lock(lock_);
  return albumID_;
}
// Stores the id and passes it to each file, which releases those waiting for the album. The files
// are called on a copy, after lock_ is released.
void KyFileBatchUploadTask::setAlbumID(const std::string& albumID) {
  KyFileUploadTasks files;
  {
    std::lock_guard lock(lock_);
    albumID_ = albumID;
    files = subtasks_;
  }
  for (const auto& f : files) f->setAlbumID(albumID);
}
// The queue is not owned and must outlive its use here. With null, startUpload queues no files.
void KyFileBatchUploadTask::setUploadQueue(platform::OperationQueue* queue) {
  std::lock_guard lock(lock_);
  uploadQueue_ = queue;
}
platform::OperationQueue* KyFileBatchUploadTask::uploadQueue() const {
  std::lock_guard lock(lock_);
  return uploadQueue_;
}

// Joins user, album and creation time in whole seconds: uid "u7", album "a1" and 12.6 s give
// "u7a113". The value is computed on each call, so it changes when mergeTask takes over the newer
// batch's date.
std::string KyFileBatchUploadTask::taskID() const {
  std::lock_guard lock(lock_);
  char seconds[64];
  // This format prints no decimals and rounds to the nearest second.
  std::snprintf(seconds, sizeof seconds, "%0.f", createdDate_.timeIntervalSince1970());
  return uid_ + littleThingID_ + seconds;
}

// Setting the current state again notifies nobody.
void KyFileBatchUploadTask::setState(std::uint64_t state) {
  if (state_.get() == state) return;
  state_.set(state);
}

// --- Watching the files ---

void KyFileBatchUploadTask::observeSubtasks() {
  std::lock_guard lock(lock_);
  std::weak_ptr<KyFileBatchUploadTask> weakSelf = weak_from_this();
  for (const auto& task : subtasks_) {
    Watch w;
    w.task = task;
    // Weak again, because the file holds this observer and would otherwise keep itself alive.
    std::weak_ptr<KyFileUploadTask> weakTask = task;
    w.state = task->stateObservable().addObserver([weakSelf, weakTask](const std::uint64_t&) {
      auto self = weakSelf.lock();
      auto t = weakTask.lock();
      if (self && t) self->subtaskChanged(t, true);
    });
    w.bytes = task->uploadedSizeObservable().addObserver([weakSelf, weakTask](const std::int64_t&) {
      auto self = weakSelf.lock();
      auto t = weakTask.lock();
      if (self && t) self->subtaskChanged(t, false);
    });
    watches_.push_back(w);
  }
}

// Uses the tokens kept in watches_, not subtasks_, so it still finds the right files if the list
// has changed since. Files already gone are skipped.
void KyFileBatchUploadTask::unobserveSubtasks() {
  std::lock_guard lock(lock_);
  for (const auto& w : watches_) {
    if (auto t = w.task.lock()) {
      t->stateObservable().removeObserver(w.state);
      t->uploadedSizeObservable().removeObserver(w.bytes);
    }
  }
  watches_.clear();
}

// Runs for each file event. Byte progress stops after the recount; a state change may also spread
// the album id or move the main role. With A as main and B and C waiting, a failure of A makes B
// main, while a failure of C moves nothing.
void KyFileBatchUploadTask::subtaskChanged(const std::shared_ptr<KyFileUploadTask>& task, bool stateChanged) {
  updateStatus();
  if (!stateChanged) return;
  const auto fileState = task->state();
  if (fileState == KyFileUploadTask::kStateDone) {
    const std::string id = task->albumID();
    if (!id.empty()) {
      setAlbumID(id);
      return;
    }
  }
  // The main file failed, or was accepted without telling the album: the next waiting file takes the role, so one
  // bad file never leaves the others waiting for an album id that will not come.
  const bool mainEnded = fileState == KyFileUploadTask::kStateFailed || fileState == KyFileUploadTask::kStateDone;
  if (!mainEnded) return;
  std::shared_ptr<KyFileUploadTask> next;
  {
    std::lock_guard lock(lock_);
    if (main_.lock() != task) return;
    // The album is already known from another file, so no new main is needed.
    if (fileState == KyFileUploadTask::kStateDone && !albumID_.empty()) return;
    for (const auto& t : subtasks_) {
      if (t->state() == KyFileUploadTask::kStateWaiting) {
        next = t;
        break;
      }
    }
    // With no waiting file left this clears main_, and a later merge can then appoint a new one.
    main_ = next;
  }
  if (next) next->setMainTask();
}

// --- Commands ---

void KyFileBatchUploadTask::startUpload() {
  KyFileUploadTasks queued;
  auto* queue = uploadQueue();
  for (const auto& t : subtasks())
    if (queue && t->startUploadInQueue(*queue)) queued.push_back(t);
  if (!queued.empty()) {
    {
      std::lock_guard lock(lock_);
      main_ = queued.front();
    }
    queued.front()->setMainTask();
  }
  setState(kStateUploading);
  measure_->setActive(true);
  // With nothing queued, no file event may follow to trigger a recount, for example when all files
  // are already done. It comes after setState, which would otherwise overwrite the finished state
  // with uploading.
  if (queued.empty()) updateStatus();
}

void KyFileBatchUploadTask::pauseUpload() {
  for (const auto& t : subtasks()) t->pauseUpload();
  // Written after the loop, so it has the last word over a recount set off by a file changing
  // state during it.
  setState(kStatePaused);
  measure_->setActive(false);
}

// Starts no file by itself: the batch goes back to waiting until startUpload is called.
void KyFileBatchUploadTask::resumeUpload() { setState(kStateWaiting); }

void KyFileBatchUploadTask::cancelUpload() {
  for (const auto& t : subtasks()) t->cancelUpload();
  measure_->setActive(false);
  setState(kStateCancelled);
}

void KyFileBatchUploadTask::retryFailedTasks() {
  // Detached while the files are reset, so the batch recounts once below and not after each file.
  unobserveSubtasks();
  for (const auto& t : subtasks()) t->retryUpload();
  observeSubtasks();
  if (failedCount_.get() != 0) failedCount_.set(0);
  updateStatus();
  // Comes after the recount so that waiting is the state that remains.
  setState(kStateWaiting);
}

// Recounts from the files each time instead of adding increments, so repeated or late events
// cannot make the numbers drift. With 5 files, 3 done and 2 failed, 3 + 2 == 5 ends the batch and
// reports kReportBatchFailed. An empty batch has 0 == 0 and finishes as done.
void KyFileBatchUploadTask::updateStatus() {
  std::int64_t done = 0, failed = 0, bytes = 0, total = 0;
  {
    std::lock_guard lock(lock_);
    for (const auto& t : subtasks_) {
      const auto s = t->state();
      if (s == KyFileUploadTask::kStateDone) ++done;
      if (s == KyFileUploadTask::kStateFailed) ++failed;
      bytes += t->uploadedSize();
    }
    // Compared with the counts below, so code that changes subtasks_ must update totalCount_ too,
    // or the batch ends too early or never.
    total = totalCount_;
  }
  if (uploadedCount_.get() != done) uploadedCount_.set(done);
  if (uploadedSize_.get() != bytes) {
    uploadedSize_.set(bytes);
    // The meter gets the running sum of bytes, not the difference since the last call.
    measure_->updateSpeedWithDataReceivedLength(bytes, now());
  }
  if (failedCount_.get() != failed) failedCount_.set(failed);
  if (done + failed == total) {
    measure_->setActive(false);
    setSpeedOnMain(std::string());
    // A recount after byte progress (the HTTP client's queue) may meet the last completion (main thread): the
    // batch finishes, and reports it, once.
    bool finishes = false;
    {
      std::lock_guard lock(lock_);
      if (state_.get() != kStateFinished) {
        // The silent write claims the finish under the lock: a second thread then sees
        // kStateFinished and leaves. The visible set and the report follow outside the lock.
        // setState would not do there, as it returns early on an equal state.
        state_.setSilently(kStateFinished);
        finishes = true;
      }
    }
    if (finishes) {
      state_.set(kStateFinished);
      KyFileUploadTask::report(failed > 0 ? kReportBatchFailed : kReportBatchDone);
    }
  }
}

// Folds a newer batch of the same album into this one and returns false, changing nothing, for
// null, itself or another album. Files are matched by isEqual, then reset according to this
// batch's state. Observers stay off until the list is final, and one recount follows.
bool KyFileBatchUploadTask::mergeTask(const std::shared_ptr<KyFileBatchUploadTask>& newer) {
  if (!newer || newer.get() == this || newer->littleThingID() != littleThingID()) return false;
  // The newer batch ends here: its files now belong to this one.
  newer->unobserveSubtasks();
  const KyFileUploadTasks newerFiles = newer->subtasks();
  std::unique_lock lock(lock_);
  unobserveSubtasks();
  title_ = newer->title();
  const CoverTexts newerTexts = newer->coverTexts();
  const std::string keptSign = cover_.coverSign;
  cover_ = newerTexts;
  cover_.coverSign = keptSign;  // the signature stays the one this batch was made with
  createdDate_ = newer->createdDate();
  littleThing_ = newer->littleThing();

  // `repeated` holds this batch's own objects, `added` the newer batch's. If this batch has A and
  // B and the newer one B, C and C, then repeated is [B], added is [C], merged is [A, B, C] and
  // the total is 3.
  KyFileUploadTasks repeated, added, merged = subtasks_;
  for (const auto& f : newerFiles) {
    auto same = std::find_if(subtasks_.begin(), subtasks_.end(), [&](const auto& t) { return t->isEqual(*f); });
    if (same != subtasks_.end()) {
      if (!contains(repeated, *same)) repeated.push_back(*same);
    } else if (std::none_of(added.begin(), added.end(), [&](const auto& t) { return t->isEqual(*f); })) {
      merged.push_back(f);
      added.push_back(f);
    }
  }
  if (merged.size() > subtasks_.size()) {
    subtasks_ = merged;
    totalCount_ = static_cast<std::int64_t>(subtasks_.size());
  }

  KyFileUploadTasks toQueue;
  switch (state_.get()) {
    case kStateCancelled:
      // A cancelled batch drops its old files and the merged list, and takes over the newer
      // batch's list as it is.
      subtasks_ = newerFiles;
      for (const auto& f : subtasks_) f->reUpload();
      totalCount_ = static_cast<std::int64_t>(subtasks_.size());
      break;
    case kStateUploading:
      for (const auto& f : added) {
        f->reUpload();
        toQueue.push_back(f);
      }
      for (const auto& f : repeated) {
        // A file already in transfer is left alone; resetting it would start it over.
        if (f->state() == KyFileUploadTask::kStateUploading) continue;
        f->reUpload();
        toQueue.push_back(f);
      }
      break;
    default:  // finished, waiting, paused: everything of the newer batch goes (again)
      for (const auto& f : added) f->reUpload();
      for (const auto& f : repeated) f->reUpload();
      break;
  }
  handTextsToSubtasks();
  observeSubtasks();
  // Released before the recount and the state change, whose observers may run arbitrary code.
  lock.unlock();
  updateStatus();
  // Read again because the recount may have just finished the batch.
  const auto state = state_.get();
  if (state == kStateUploading) {
    // Files merged into a running batch join its queue at once: nothing else would ever start them.
    auto* queue = uploadQueue();
    const std::string id = albumID();
    KyFileUploadTasks queued;
    for (const auto& f : toQueue)
      if (queue && f->startUploadInQueue(*queue)) queued.push_back(f);
    // With the album known, the new files need only its id. Otherwise one of them becomes main,
    // but just when the present main is neither waiting nor uploading, so that two files do not
    // both create an album.
    if (!id.empty()) {
      for (const auto& f : queued) f->setAlbumID(id);
    } else if (!queued.empty()) {
      std::shared_ptr<KyFileUploadTask> current;
      {
        std::lock_guard l(lock_);
        current = main_.lock();
      }
      const bool mainRunning = current && (current->state() == KyFileUploadTask::kStateWaiting ||
                                           current->state() == KyFileUploadTask::kStateUploading);
      if (!mainRunning) {
        {
          std::lock_guard l(lock_);
          main_ = queued.front();
        }
        queued.front()->setMainTask();
      }
    }
  } else if (state != kStateWaiting) {
    setState(kStateWaiting);
  }
  return true;
}

void KyFileBatchUploadTask::handTextsToSubtasks() {
  std::lock_guard lock(lock_);
  for (const auto& f : subtasks_) {
    // An empty id is not passed on, so it cannot erase one a file already has.
    if (!albumID_.empty()) f->setAlbumID(albumID_);
    f->setAlbumName(title_);
    f->setCoverTexts(cover_);
  }
}

// --- Coding ---

void KyFileBatchUploadTask::encodeWithCoder(platform::KeyedArchiver& coder) const {
  std::lock_guard lock(lock_);
  coder.encodeObjects(subtasks_, "subtasks");
  coder.encodeString(title_, "title");
  coder.encodeDate(createdDate_, "createdDate");
  coder.encodeString(uid_, "uid");
  coder.encodeUInt64(state_.get(), "state");
  coder.encodeString(albumID_, "albumID");
  coder.encodeString(littleThingID_, "littleThingID");
  coder.encodeUInt64(accountType_, "accountType");
}

bool KyFileBatchUploadTask::initWithCoder(platform::KeyedUnarchiver& coder) {
  auto files = coder.decodeArrayOfObjectsOfClass<KyFileUploadTask>("subtasks", KyFileUploadTask::kClassName);
  // Checked before any member is written, so a failed decode leaves the batch as it was.
  if (coder.failed()) return false;
  subtasks_ = files.value_or(KyFileUploadTasks{});
  title_ = coder.decodeString("title").value_or(std::string());
  createdDate_ = coder.decodeDate("createdDate").value_or(platform::Date());
  uid_ = coder.decodeString("uid").value_or(std::string());
  std::uint64_t state = coder.decodeUInt64("state");
  // Accepts 100 to 104; a stored 0 or 105 becomes 104, paused. An accepted 102 or 103 is turned
  // into paused later, by didDecode.
  if (state < kStateFinished || state > kStatePaused) state = kStatePaused;
  state_.setSilently(state);
  albumID_ = coder.decodeString("albumID").value_or(std::string());
  littleThingID_ = coder.decodeString("littleThingID").value_or(std::string());
  accountType_ = coder.decodeUInt64("accountType");
  return true;
}

// Completes a decoded batch and needs a shared_ptr owner, since it attaches observers through
// weak_from_this. Values are set silently, because restoring is not progress.
void KyFileBatchUploadTask::didDecode() {
  std::int64_t done = 0, failed = 0, bytes = 0, total = 0;
  {
    std::lock_guard lock(lock_);
    total = totalCount_ = static_cast<std::int64_t>(subtasks_.size());
    for (const auto& t : subtasks_) {
      const auto s = t->state();
      if (s == KyFileUploadTask::kStateDone) {
        ++done;
        // Only finished files count towards the restored bytes, whereas updateStatus also adds
        // partial ones.
        bytes += t->uploadedSize();
      } else if (s == KyFileUploadTask::kStateFailed) {
        ++failed;
      }
    }
  }
  uploadedCount_.setSilently(done);
  failedCount_.setSilently(failed);
  uploadedSize_.setSilently(bytes);
  auto state = state_.get();
  // No transfer survives a reload, so a batch that was waiting or running comes back paused.
  if (state == kStateWaiting || state == kStateUploading) state = kStatePaused;
  // Tested last, so it overrides paused and cancelled: 4 done and 1 failed of 5 is finished
  // whatever was stored, and so is an empty batch.
  if (done + failed == total) state = kStateFinished;
  state_.setSilently(state);
  makeMeter();
  observeSubtasks();
}
