/*
 * Tracks camera file copies as tasks in two queues and a map by key, and hands them to their
 * device. A submission queues its task and calls updateDownloadState, which picks what to run
 * under the manager's lock and calls start once that lock is free. The device's answer arrives in
 * didDownload, which clears the task's entries or puts it back in line, then calls
 * updateDownloadState again, so each ending drives the next start. Either currentTask_ holds a
 * lone transfer or copying_ holds a batch, never both. The manager's lock may be held while a
 * task's own lock is taken, not the reverse.
 */
#include "Lumarch/Components/DeviceManager/KyDeviceMediaDownloadManager.h"

#include <algorithm>
#include <cerrno>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/DeviceManager/KyCameraDevice.h"

namespace fs = std::filesystem;

std::shared_ptr<KyDeviceDownloadTask> KyDeviceDownloadTask::taskForFile(
    const std::shared_ptr<KyCameraFile>& file, bool isVideoTask,
    const std::weak_ptr<KyDeviceMediaDownloadDelegate>& delegate, std::optional<fs::path> destinationPath,
    std::optional<std::string> targetName) {
  auto t = std::shared_ptr<KyDeviceDownloadTask>(new KyDeviceDownloadTask());
  t->file_ = file;
  t->isVideoTask_ = isVideoTask;
  t->delegate_ = delegate;
  t->destinationPath_ = std::move(destinationPath);
  t->targetName_ = std::move(targetName);
  // Without a file the key stays empty; downloadImageFileTask turns such a task away before the
  // key is used.
  if (file) t->key_ = keyFor(*file, t->destinationPath_);
  return t;
}

// For device U and path /DCIM/A.JPG the key is "task_U_/DCIM/A.JPG", and a destination /b appends
// "_/b". The target name is not part of it, so two requests that differ only in that name count as
// one task.
std::string KyDeviceDownloadTask::keyFor(const KyCameraFile& file, const std::optional<fs::path>& destination) {
  std::string key = "task_" + file.deviceUUID() + "_" + file.cameraPath();
  if (destination) key += "_" + destination->string();
  return key;
}

std::shared_ptr<KyDeviceMediaDownloadDelegate> KyDeviceDownloadTask::delegate() const {
  std::lock_guard lock(mu_);
  return delegate_.lock();
}
void KyDeviceDownloadTask::setDelegate(const std::weak_ptr<KyDeviceMediaDownloadDelegate>& delegate) {
  std::lock_guard lock(mu_);
  delegate_ = delegate;
}
unsigned KyDeviceDownloadTask::state() const {
  std::lock_guard lock(mu_);
  return state_;
}
void KyDeviceDownloadTask::setState(unsigned state) {
  std::lock_guard lock(mu_);
  state_ = state;
}
double KyDeviceDownloadTask::progress() const {
  std::lock_guard lock(mu_);
  return progress_;
}
void KyDeviceDownloadTask::setProgress(double progress) {
  std::lock_guard lock(mu_);
  progress_ = progress;
}
// State and delegate change under one lock, so no other thread sees a cancelled task that still
// has its delegate. The manager is not told: it reads the state when it next looks at the task.
void KyDeviceDownloadTask::cancelTask() {
  std::lock_guard lock(mu_);
  state_ = kCancelled;
  delegate_.reset();
}

std::optional<fs::path> KyDeviceDownloadTask::localPath() const {
  auto f = file();
  if (!f) return std::nullopt;
  if (destinationPath_)
    return *destinationPath_ / KyDeviceNames::safeComponent(targetName_ ? *targetName_ : f->name());
  return f->localPath();
}

KyDeviceMediaDownloadManager& KyDeviceMediaDownloadManager::sharedManager() {
  // Allocated once and not deleted, so the device callbacks that capture the manager's this
  // pointer stay valid until the process ends.
  static auto* shared = new KyDeviceMediaDownloadManager();
  return *shared;
}

void KyDeviceMediaDownloadManager::resetForTesting() {
  std::lock_guard lock(mu_);
  taskDic_.clear();
  taskQueue_.clear();
  videoTaskQueue_.clear();
  currentTask_.reset();
  copying_.clear();
}

std::shared_ptr<KyDeviceDownloadTask> KyDeviceMediaDownloadManager::currentTask() const {
  std::lock_guard lock(mu_);
  // A batch has no single current task, so its first unanswered copy stands for it; null means
  // that nothing is running.
  if (!currentTask_ && !copying_.empty()) return copying_.front();
  return currentTask_;
}

void KyDeviceMediaDownloadManager::downloadImageFileTask(const std::shared_ptr<KyDeviceDownloadTask>& task) {
  if (!task || !task->file()) return;
  {
    std::lock_guard lock(mu_);
    auto it = taskDic_.find(task->key());
    if (it != taskDic_.end()) {
      // The file already has a task: it takes over the newer caller (a running transfer simply goes on).
      it->second->setDelegate(task->delegate());
      // This also revives a cancelled task: back in kWaiting, it is no longer discarded at the
      // head of its queue, and didDownload can tell that a cancel answer is out of date.
      if (it->second->state() != KyDeviceDownloadTask::kDownloading) it->second->setState(KyDeviceDownloadTask::kWaiting);
    } else {
      taskDic_[task->key()] = task;
      (task->isVideoTask() ? videoTaskQueue_ : taskQueue_).push_back(task);
    }
  }
  // Called after the block has released mu_, because updateDownloadState takes the same
  // non-recursive mutex.
  updateDownloadState();
}

std::shared_ptr<KyDeviceDownloadTask> KyDeviceMediaDownloadManager::taskForFileIfExists(const KyCameraFile& file) const {
  std::lock_guard lock(mu_);
  // Looks up the key without a destination, so only copies to the cache are found.
  auto it = taskDic_.find(KyDeviceDownloadTask::keyFor(file, std::nullopt));
  return it == taskDic_.end() ? nullptr : it->second;
}

namespace {

// Copies into a folder of the user's (not the cache) can share one flush on their device. Enough that the device
// goes on downloading while a flush and the acknowledgements behind it take their time; each holds an open file.
constexpr std::size_t kCopiesInFlight = 256;

bool sharesFlush(const KyDeviceDownloadTask& task) { return !task.isVideoTask() && task.destinationPath(); }

}  // namespace

void KyDeviceMediaDownloadManager::updateDownloadState() {
  std::vector<std::shared_ptr<KyDeviceDownloadTask>> starting;
  {
    std::lock_guard lock(mu_);
    if (currentTask_) {
      // Only the state changes here: the running video keeps currentTask_, and nothing new starts
      // until didDownload clears it.
      if (currentTask_->isVideoTask() && !taskQueue_.empty() &&
          currentTask_->state() != KyDeviceDownloadTask::kSuspended)
        currentTask_->setState(KyDeviceDownloadTask::kSuspended);
      return;
    }
    if (copying_.empty()) {
      std::shared_ptr<KyDeviceDownloadTask> next;
      // Finished and cancelled tasks leave both queues unstarted.
      for (auto* queue : {&taskQueue_, &videoTaskQueue_}) {
        // The chosen task stays at the head of its queue while it runs; didDownload removes it.
        // Only tasks that need no transfer are popped here.
        while (!queue->empty() && !next) {
          auto head = queue->front();
          const unsigned s = head->state();
          if (s == KyDeviceDownloadTask::kFinished || s == KyDeviceDownloadTask::kCancelled || !head->file()) {
            taskDic_.erase(head->key());
            queue->pop_front();
            continue;
          }
          next = head;
        }
        if (next) break;
      }
      if (!next) return;
      next->setState(KyDeviceDownloadTask::kDownloading);
      starting.push_back(next);
      if (!sharesFlush(*next)) currentTask_ = next;
      else copying_.push_back(next);
    }
    // Also reached while a batch is running, so later submissions can join it. With copies A and
    // B, a cache image C and a copy D queued for one device, A and B go together; C ends the loop,
    // runs alone once both are answered, and D follows it.
    if (!copying_.empty()) {
      // The copies behind the first, in order, up to the first task that is not one (it waits for them).
      auto device = copying_.front()->file() ? copying_.front()->file()->device() : nullptr;
      for (const auto& t : taskQueue_) {
        if (copying_.size() >= kCopiesInFlight) break;
        const unsigned s = t->state();
        // Copies already handed over are still in taskQueue_, so their state is what makes the
        // loop pass over them.
        if (s == KyDeviceDownloadTask::kDownloading || s == KyDeviceDownloadTask::kFinished ||
            s == KyDeviceDownloadTask::kCancelled)
          continue;
        auto file = t->file();
        if (!file || !sharesFlush(*t) || file->device() != device) break;
        t->setState(KyDeviceDownloadTask::kDownloading);
        copying_.push_back(t);
        starting.push_back(t);
      }
    }
  }
  // Runs without mu_ because start can call didDownload directly when the device is gone, and that
  // locks mu_ again.
  for (const auto& t : starting) start(t);
}

void KyDeviceMediaDownloadManager::start(const std::shared_ptr<KyDeviceDownloadTask>& task) {
  auto file = task->file();
  auto device = file ? file->device() : nullptr;
  if (!device) {
    didDownload(task, platform::capture::captureError(platform::capture::kErrorDeviceGone, "the device is gone"));
    return;
  }
  const bool toCache = !task->destinationPath();
  const fs::path folder = toCache ? file->cachePath().parent_path() : *task->destinationPath();
  const std::string name = toCache ? file->cachePath().filename().string()
                                   : (task->targetName() ? *task->targetName() : file->name());
  // Progress and the cancel check hold the task weakly, while the completion holds it strongly, so
  // the task lives until the device has answered.
  std::weak_ptr<KyDeviceDownloadTask> weak = task;
  device->requestDownloadFile(
      file, folder, name, toCache,
      [this, weak](std::uint64_t done, std::uint64_t total) {
        if (auto t = weak.lock()) didProgress(t, done, total);
      },
      [this, task](const std::optional<platform::Error>& error) { didDownload(task, error); },
      // Copies wait in line on the device; an image copy cancelled while it waits is dropped there, as a cancelled
      // task is here. A video still transfers once its turn has come.
      [weak]() {
        auto t = weak.lock();
        return !t || (!t->isVideoTask() && t->isCancelled());
      });
}

void KyDeviceMediaDownloadManager::didProgress(const std::shared_ptr<KyDeviceDownloadTask>& task, std::uint64_t done,
                                               std::uint64_t total) {
  auto file = task->file();
  auto delegate = task->delegate();
  if (file && delegate && !task->isCancelled())
    delegate->didDownloadingForFile(*file, *task, static_cast<double>(done), static_cast<double>(total));
  // A total of zero leaves the progress as it was instead of dividing by it; 512 of 2048 bytes
  // gives 0.25.
  if (total > 0) task->setProgress(static_cast<float>(done) / static_cast<float>(total));
}

void KyDeviceMediaDownloadManager::didDownload(const std::shared_ptr<KyDeviceDownloadTask>& task,
                                               const std::optional<platform::Error>& error) {
  if (error) KyLogWarn("device file download error %s", error->message.c_str());
  if (task->isVideoTask() && error && error->code == platform::capture::kErrorBusy) {
    // Retried when the video queue's turn comes again.
    task->setState(KyDeviceDownloadTask::kSuspended);
    {
      std::lock_guard lock(mu_);
      // The task keeps its place in the video queue and its map entry. Only the slot is freed,
      // without which updateDownloadState would return at once.
      if (currentTask_ == task) currentTask_.reset();
    }
    updateDownloadState();
    return;
  }
  if (error && error->domain == platform::Error::kPosixDomain && error->code == ECANCELED && !task->isCancelled()) {
    // The device dropped the copy as cancelled, and the file was asked for again before that answer came (a cell
    // scrolled away and back, or reused for the same file): it waits for another turn, the new caller listening.
    {
      std::lock_guard lock(mu_);
      if (currentTask_ == task) currentTask_.reset();
      std::erase(copying_, task);
      auto& queue = task->isVideoTask() ? videoTaskQueue_ : taskQueue_;
      // updateDownloadState may have popped the task while it was still cancelled, erasing its map
      // entry too, so both are restored; a task still queued keeps its place.
      if (std::find(queue.begin(), queue.end(), task) == queue.end()) queue.push_back(task);
      taskDic_[task->key()] = task;
    }
    // Must come before updateDownloadState, whose batch loop skips a task still marked
    // kDownloading.
    task->setState(KyDeviceDownloadTask::kWaiting);
    updateDownloadState();
    return;
  }
  auto file = task->file();
  auto delegate = task->delegate();
  // Read before kFinished overwrites the cancelled state further down, or a cancelled task would
  // look like an ordinary ending.
  const bool cancelled = task->isCancelled();
  {
    std::lock_guard lock(mu_);
    auto& queue = task->isVideoTask() ? videoTaskQueue_ : taskQueue_;
    // Copies usually end in queue order, so the head is tried first and the whole queue is
    // searched only otherwise.
    if (!queue.empty() && queue.front() == task) queue.pop_front();
    else std::erase(queue, task);
    if (currentTask_ == task) currentTask_.reset();
    std::erase(copying_, task);
    // The entry goes only if it is this very task, as the key may by now belong to a newer one.
    if (auto it = taskDic_.find(task->key()); it != taskDic_.end() && it->second == task) taskDic_.erase(it);
  }
  task->setState(KyDeviceDownloadTask::kFinished);
  // The delegate is called with no lock held and the task already out of the tables, so it may
  // submit the same file again and get a fresh transfer. kFinished is set after a failure too;
  // only the error argument tells the two apart.
  if (!cancelled && delegate && file) delegate->didDownloadFile(*file, *task, error);
  updateDownloadState();
}
