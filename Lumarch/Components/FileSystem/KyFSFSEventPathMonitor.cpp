/*
 * Turns change reports from a platform::FolderWatcher into filtered, sorted folder lists for one
 * handler, and gathers hand-noted moves for a second one. Starting builds a watcher whose callback
 * enters handleBatch(), which filters the batch, calls the change handler and then records the
 * event id. The noted moves wait in members until updatePath() hands them over in one list. One
 * mutex guards the state, and both the watcher and the handlers are copied out under it and called
 * after it is released. Pausing keeps the watcher, while reloading replaces it.
 */
#include "Lumarch/Components/FileSystem/KyFSFSEventPathMonitor.h"

#include <algorithm>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Common/MediaFile.h"
#include "Lumarch/Common/FileUtils.h"
#include "platform/foundation/Error.h"
#include "platform/system/FileInfo.h"
#include "platform/system/FolderWatcher.h"

const std::shared_ptr<KyFSFSEventPathMonitor>& KyFSFSEventPathMonitor::sharedFSEventPathMonitor() {
  // The pointer is allocated and never deleted, so the shared monitor is not destroyed during
  // static destruction and stays usable for code that runs late at exit.
  static const auto* shared = new std::shared_ptr<KyFSFSEventPathMonitor>(
      create([] { return KySetting::sharedInstance().favorPaths(); }));
  return *shared;
}

std::shared_ptr<KyFSFSEventPathMonitor> KyFSFSEventPathMonitor::create(PathsSource paths, double latencySeconds) {
  // The constructor is private, which rules out make_shared. Shared ownership is required, as
  // starting takes a weak pointer to this object.
  return std::shared_ptr<KyFSFSEventPathMonitor>(new KyFSFSEventPathMonitor(std::move(paths), latencySeconds));
}

KyFSFSEventPathMonitor::KyFSFSEventPathMonitor(PathsSource paths, double latencySeconds)
    : pathsSource_(std::move(paths)), latencySeconds_(latencySeconds) {
  // No lock is needed, since no other thread can know the object yet.
  if (pathsSource_) monitorPaths_ = pathsSource_();
}

KyFSFSEventPathMonitor::~KyFSFSEventPathMonitor() {
  // The callback holds only a weak pointer, so a batch arriving from now on finds no monitor and
  // is dropped.
  if (watcher_) watcher_->stop();
}

void KyFSFSEventPathMonitor::setChangeHandler(ChangeHandler handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
}

void KyFSFSEventPathMonitor::setUpdateHandler(UpdateHandler handler) {
  std::lock_guard lock(mu_);
  updateHandler_ = std::move(handler);
}

// Hands out a copy so that it can run without the lock. A batch already under way may therefore
// still reach a handler that has just been replaced.
KyFSFSEventPathMonitor::ChangeHandler KyFSFSEventPathMonitor::handler() const {
  std::lock_guard lock(mu_);
  return handler_;
}

// The returned pointer keeps the watcher alive for the caller even when a reload swaps it out
// meanwhile.
std::shared_ptr<platform::FolderWatcher> KyFSFSEventPathMonitor::watcher() const {
  std::lock_guard lock(mu_);
  return watcher_;
}

void KyFSFSEventPathMonitor::startFSEventMonitor() {
  // The watcher is only ever called outside our lock: it takes its own, and its callback takes ours.
  if (const auto current = watcher(); current && current->isRunning()) {
    if (current->isPaused()) current->resume();
    return;
  }
  // Reached when there is no watcher or the present one is not running; either way a new one takes
  // its place.
  std::shared_ptr<platform::FolderWatcher> fresh;
  {
    std::lock_guard lock(mu_);
    std::vector<std::filesystem::path> roots(monitorPaths_.begin(), monitorPaths_.end());
    platform::FolderWatcher::Options options;
    options.latencySeconds = latencySeconds_;
    // The monitor owns the watcher and the watcher owns this callback. A strong pointer here would
    // close a cycle, and neither would ever be destroyed.
    std::weak_ptr<KyFSFSEventPathMonitor> weak = weak_from_this();
    fresh = std::make_shared<platform::FolderWatcher>(
        std::move(roots),
        [weak](const std::vector<std::string>& folders, std::int64_t lastEventId) {
          if (const auto self = weak.lock()) self->handleBatch(folders, lastEventId);
        },
        options);
    watcher_ = fresh;
  }
  platform::Error error;
  // A failed start is only logged; the caller gets no result.
  if (!fresh->start(&error)) KyLogError("Cannot watch the favourite folders: %s", error.description().c_str());
}

void KyFSFSEventPathMonitor::stopFSEventMonitor() {
  updateEventID();
  if (const auto w = watcher()) w->pause();
}

void KyFSFSEventPathMonitor::reloadFSEventMonitor() {
  std::shared_ptr<platform::FolderWatcher> old;
  {
    std::lock_guard lock(mu_);
    // Taking the watcher out makes the start at the end build a new one over the new folders
    // instead of finding the old one.
    old = std::move(watcher_);
    watcher_.reset();
  }
  if (old) {
    // Hand over what the old watch gathered before its folders are forgotten.
    old->resume();
    // Must follow the resume, because a flush hands over nothing while the watch is paused, and
    // must precede the stop.
    old->flushSync();
    old->stop();
  }
  // Asked for outside the lock, as the source is the caller's code and could call back into this
  // object.
  auto paths = pathsSource_ ? pathsSource_() : std::vector<std::string>();
  {
    std::lock_guard lock(mu_);
    monitorPaths_ = std::move(paths);
  }
  startFSEventMonitor();
}

void KyFSFSEventPathMonitor::flushSync() {
  if (const auto w = watcher()) w->flushSync();
}

void KyFSFSEventPathMonitor::flushAsync() {
  if (const auto w = watcher()) w->flushAsync();
}

void KyFSFSEventPathMonitor::pauseForOwnChanges() { stopFSEventMonitor(); }

void KyFSFSEventPathMonitor::resumeAfterOwnChanges() {
  // The start lifts the pause; flushing first would deliver nothing.
  startFSEventMonitor();
  flushSync();
}

void KyFSFSEventPathMonitor::addExceptionPath(const std::string& path) {
  if (path.empty()) return;
  std::lock_guard lock(mu_);
  // A set keeps no count: one removal ends the exception however often the path was added.
  exceptionSet_.insert(path);
}

void KyFSFSEventPathMonitor::removeExceptionPath(const std::string& path, bool flush) {
  if (path.empty()) return;
  {
    std::lock_guard lock(mu_);
    exceptionSet_.erase(path);
  }
  if (!flush) return;
  // Bypasses filteredPaths() and does not depend on the path having been listed. It runs after the
  // erase, so a handler that reads the exceptions no longer sees this path.
  if (const auto h = handler()) h({path});
}

std::set<std::string> KyFSFSEventPathMonitor::exceptionSet() const {
  std::lock_guard lock(mu_);
  return exceptionSet_;
}

std::vector<std::string> KyFSFSEventPathMonitor::monitorPaths() const {
  std::lock_guard lock(mu_);
  return monitorPaths_;
}

std::int64_t KyFSFSEventPathMonitor::syncEventID() const {
  std::lock_guard lock(mu_);
  return syncEventID_;
}

void KyFSFSEventPathMonitor::updateEventID() {
  const auto w = watcher();
  if (!w) return;
  const std::int64_t id = w->latestEventId();
  std::lock_guard lock(mu_);
  // A negative id means there is none to record, so the last known one is kept.
  if (id >= 0) syncEventID_ = id;
}

bool KyFSFSEventPathMonitor::isWatching() const {
  const auto w = watcher();
  return w && w->isRunning();
}

bool KyFSFSEventPathMonitor::isPaused() const {
  const auto w = watcher();
  return w && w->isPaused();
}

// With /a/b as an exception, /a/b and /a/b/c are dropped and /a/bc is kept; /a/.x/y is dropped as
// hidden. The exceptions are copied once, so the whole batch is judged by the same set.
std::vector<std::string> KyFSFSEventPathMonitor::filteredPaths(const std::vector<std::string>& reported) const {
  const auto exceptions = exceptionSet();
  std::vector<std::string> kept;
  for (const auto& path : reported) {
    if (path.find("/.") != std::string::npos) continue;
    // Whole components: an exception folder A silences A and what lies below it, not a sibling named AB.
    const bool silenced = std::any_of(exceptions.begin(), exceptions.end(),
                                      [&](const std::string& e) { return platform::pathIsSameOrInside(path, e); });
    if (!silenced) kept.push_back(path);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// The id is recorded after the handler returns, and also when the filter leaves nothing, in which
// case the handler is not called.
void KyFSFSEventPathMonitor::handleBatch(const std::vector<std::string>& folders, std::int64_t lastEventId) {
  const auto kept = filteredPaths(folders);
  if (!kept.empty()) {
    if (const auto h = handler()) h(kept);
  }
  std::lock_guard lock(mu_);
  if (lastEventId >= 0) syncEventID_ = lastEventId;
}

void KyFSFSEventPathMonitor::updateIfHasImage(const std::string& path) {
  if (!MediaFile::isSupportedImageFile(path)) return;
  std::lock_guard lock(mu_);
  hasImageChanaged_ = true;
}

void KyFSFSEventPathMonitor::updateMoveOriPath(const std::string& originalPath, const std::string& targetPath) {
  // Holds a single move: a second note before updatePath() replaces the first.
  std::lock_guard lock(mu_);
  moveOriPath_ = originalPath;
  currentPath_ = targetPath;
}

void KyFSFSEventPathMonitor::addPathToMoveInDirs(const std::string& path) {
  // Checked when noted and before locking, which keeps this disk access outside the mutex. The
  // folder must therefore exist by the time of the call.
  if (isHiddenDir(path) || !FileUtils::isDirectoryExisted(path)) return;
  std::lock_guard lock(mu_);
  moveInDirs_.push_back(path);
}

bool KyFSFSEventPathMonitor::isHiddenDir(const std::string& path) { return path.find("/.") != std::string::npos; }

bool KyFSFSEventPathMonitor::hasImageChanaged() const {
  std::lock_guard lock(mu_);
  return hasImageChanaged_;
}

// With a move noted from /a to /b, the path /a/x.jpg gives /a and /b, while /c/x.jpg gives /a, /b
// and /c.
void KyFSFSEventPathMonitor::updatePath(const std::string& path) {
  std::vector<std::string> dirs;
  bool folderDiffers = false;
  UpdateHandler update;
  {
    std::lock_guard lock(mu_);
    // Leaving here keeps the noted moves and folders, so a later call that does have an image
    // hands them over.
    if (!hasImageChanaged_) {
      KyLogDebug("没有图片更新");
      return;
    }
    if (!moveOriPath_.empty() && !isHiddenDir(moveOriPath_)) dirs.push_back(moveOriPath_);
    if (!currentPath_.empty() && !isHiddenDir(currentPath_)) dirs.push_back(currentPath_);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare file name has no parent folder and adds nothing. The flag is set before the hidden
    // check, so the log can show 1 for a folder that was left out.
    folderDiffers = !folder.empty() && folder != moveOriPath_ && folder != currentPath_;
    if (folderDiffers && !isHiddenDir(folder)) dirs.push_back(folder);
    if (!createdPath_.empty() && FileUtils::isDirectoryExisted(createdPath_)) dirs.push_back(createdPath_);
    dirs.insert(dirs.end(), moveInDirs_.begin(), moveInDirs_.end());
    // Cleared under the same lock that read them, so a note from another thread lands either in
    // this list or in the next, never in both. They are forgotten even when no handler is set.
    moveOriPath_.clear();
    currentPath_.clear();
    moveInDirs_.clear();
    hasImageChanaged_ = false;
    update = updateHandler_;
  }
  // The handler re-scans; it is called outside the lock, as it may come back here.
  if (!dirs.empty() && update) update(dirs);
  std::string list;
  for (const auto& d : dirs) list += (list.empty() ? "" : ", ") + d;
  KyLogDebug("needUpdateDir:%d dirs:(%s)", folderDiffers ? 1 : 0, list.c_str());
}
