#pragma once
// The folder watch over the favourite folders: batches of changed folders (gathered for two seconds) are filtered
// and handed to the file-system manager, which re-scans them. File operations pause it around their own moves and
// resume and flush it afterwards, so the folders they touched are re-scanned at once; backups silence the folder
// they write into with an exception path.
//
// Built on platform::FolderWatcher. A paused watch keeps watching and gathering, and resuming hands over what
// came meanwhile: the moral equivalent of restarting an event stream from the last event id, without needing one.
//
// Threads: batches are filtered and handed over on the main thread. Every operation is safe from any thread;
// flushSync() waits for the main thread (when called elsewhere), so the main thread must never wait for a queue
// that calls it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace platform {
class FolderWatcher;
}

class KyFSFSEventPathMonitor : public std::enable_shared_from_this<KyFSFSEventPathMonitor> {
 public:
  // Receives the kept folders of a batch, sorted; on the main thread.
  using ChangeHandler = std::function<void(const std::vector<std::string>& paths)>;
  // Receives the folders that updatePath() collected, to be re-scanned.
  using UpdateHandler = std::function<void(const std::vector<std::string>& paths)>;
  // The folders to watch, asked for when the watch is made and on every reload.
  using PathsSource = std::function<std::vector<std::string>()>;

  // The shared watch over the settings' favourite folders (two seconds of latency), created once.
  static const std::shared_ptr<KyFSFSEventPathMonitor>& sharedFSEventPathMonitor();
  // A watch of its own (tests, tools). `latencySeconds` is how long a batch gathers.
  static std::shared_ptr<KyFSFSEventPathMonitor> create(PathsSource paths, double latencySeconds = 2.0);

  KyFSFSEventPathMonitor(const KyFSFSEventPathMonitor&) = delete;
  KyFSFSEventPathMonitor& operator=(const KyFSFSEventPathMonitor&) = delete;
  ~KyFSFSEventPathMonitor();

  // Where batches go (the file-system manager sets itself); null drops them.
  void setChangeHandler(ChangeHandler handler);
  // Where updatePath() sends the folders it collected (the file-system manager's re-scan); null drops them.
  void setUpdateHandler(UpdateHandler handler);

  // Starts watching monitorPaths(). A paused watch is resumed, with what it gathered meanwhile; a running one is
  // left as it is.
  void startFSEventMonitor();
  // Pauses the watch: it goes on gathering, and the next start hands over what came meanwhile.
  void stopFSEventMonitor();
  // Takes the current favourite folders and watches them; what the old watch had gathered is handed over first.
  void reloadFSEventMonitor();
  // Hands over what has been gathered now and returns after the handler has run for it. Nothing while paused or
  // not watching.
  void flushSync();
  void flushAsync();
  // Pauses for the caller's own file moves, and resumes and flushes afterwards (the pattern of the file operations).
  void pauseForOwnChanges();
  void resumeAfterOwnChanges();

  // Folders whose changes are ignored while listed: a reported folder is ignored when it is the path or lies below
  // it (whole path components). A null or empty path does nothing.
  void addExceptionPath(const std::string& path);
  // Lists the path no more; with `flush`, the handler gets that one path at once (on the caller's thread).
  void removeExceptionPath(const std::string& path, bool flush);
  std::set<std::string> exceptionSet() const;

  std::vector<std::string> monitorPaths() const;
  // The id of the last event handed over; -1 before the first.
  std::int64_t syncEventID() const;
  void updateEventID();
  bool eventIDAvailable() const { return syncEventID() != -1; }
  bool isWatching() const;
  bool isPaused() const;

  // The filter of a batch: drops hidden paths (containing "/.") and those inside an exception path, sorts the rest.
  std::vector<std::string> filteredPaths(const std::vector<std::string>& reported) const;

  // --- Path updates by hand ---
  // A caller that moves or creates files itself can name what changed and have the folders re-scanned at once,
  // without waiting for the watch: note the moves, then updatePath() hands the collected folders over. Nothing
  // is handed over unless an image was involved.
  //
  // Notes that an image changed when `path` is a supported image file.
  void updateIfHasImage(const std::string& path);
  // Notes a move from `originalPath` to `targetPath`.
  void updateMoveOriPath(const std::string& originalPath, const std::string& targetPath);
  // Notes a folder that received files; kept only when it is an existing folder that is not hidden.
  void addPathToMoveInDirs(const std::string& path);
  // Whether the path is hidden or lies in a hidden folder (contains "/.").
  static bool isHiddenDir(const std::string& path);
  // With an image noted: hands over the noted move's source and target, `path`'s folder when it differs from
  // both, and the folders that received files (hidden ones left out), then forgets every note. Without: nothing.
  void updatePath(const std::string& path);
  bool hasImageChanaged() const;

 private:
  KyFSFSEventPathMonitor(PathsSource paths, double latencySeconds);
  void handleBatch(const std::vector<std::string>& folders, std::int64_t lastEventId);
  std::shared_ptr<platform::FolderWatcher> watcher() const;
  ChangeHandler handler() const;

  const PathsSource pathsSource_;
  const double latencySeconds_;
  mutable std::mutex mu_;  // guards the members below
  std::shared_ptr<platform::FolderWatcher> watcher_;
  std::vector<std::string> monitorPaths_;
  std::set<std::string> exceptionSet_;
  std::int64_t syncEventID_ = -1;
  ChangeHandler handler_;
  UpdateHandler updateHandler_;
  bool hasImageChanaged_ = false;
  std::string moveOriPath_;
  std::string currentPath_;
  std::string createdPath_;  // nothing sets it yet; collected like the others when it is a folder
  std::vector<std::string> moveInDirs_;
};
