#pragma once
// Watches folder trees and reports which folders' contents changed, in batches, the way the platform's file-system
// event streams do without file-level events: a report names folders, never files.
//
// Built on inotify: one watch per folder, added as folders appear (created or moved in) and removed as they go.
// When the kernel's watch limit is reached (or a root is missing), that is logged once and the affected roots fall
// back to periodic rescans, which compare the folders' modification times. A queue overflow reports every watched
// folder. Changes are gathered for `latencySeconds` from the first one and then handed over as one batch. Reported
// folders are real paths: the roots' symbolic links are resolved when watching starts.
//
// Threads: one worker thread per running watcher reads the kernel's events; callbacks run on the options' queue
// (the main queue by default), never on the worker and never under a lock of the watcher. Every method is safe
// from any thread. Once the destructor or stop() returns, no callback starts any more; one already running on
// another thread is waited for (the destructor may also be called from inside the callback).
//
// Lifecycle: stopped --start()--> running --stop()--> stopped (start again is allowed; events of the old run are
// dropped). While running it is either delivering or paused: pause() keeps watching and keeps gathering, resume()
// lets the gathered batch go out (at once when its latency has passed).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"

namespace platform {

class FolderWatcher {
 public:
  // The changed folders of one batch, each once, in the order they were first reported, and the id of the batch's
  // last event (ids grow by one with every accepted kernel event, from 0).
  using Callback = std::function<void(const std::vector<std::string>& folders, std::int64_t lastEventId)>;

  struct Options {
    double latencySeconds = 2.0;
    DispatchQueue callbackQueue;           // null: the main queue
    double rescanIntervalSeconds = 10.0;   // for roots that fell back to rescans
    // Hidden folders (names starting with ".") are not watched, and changes to hidden entries are not reported.
    bool skipHidden = true;
    // How many levels of folders below each root are watched: -1 the whole tree, 0 the root alone, 1 the root and
    // the folders directly inside it, ... A change deeper down is not seen.
    int maxDepth = -1;
    // A test hook: behave as if the kernel allowed only this many watches (0: the kernel's own limit).
    std::size_t maxWatches = 0;
  };

  FolderWatcher(std::vector<std::filesystem::path> roots, Callback callback);
  FolderWatcher(std::vector<std::filesystem::path> roots, Callback callback, Options options);
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;
  ~FolderWatcher();

  // Starts watching (restarts when running). False and `error` when the kernel gives no inotify instance; a root
  // that cannot be watched (missing, unreadable, over the watch limit) is not an error: it is rescanned instead.
  bool start(Error* error = nullptr);
  // Stops watching and drops what was gathered. Nothing happens when stopped.
  void stop();
  bool isRunning() const;

  // Holds batches back while watching goes on; resume() lets them go. Nothing happens when stopped.
  void pause();
  void resume();
  bool isPaused() const;

  // Hands over what has been gathered now, including kernel events not read yet, and returns after the callback
  // has run for it (on the calling thread when it already runs on the callback queue). Nothing happens when
  // stopped, paused or when nothing was gathered.
  void flushSync();
  // Asks for the gathered batch to be handed over soon, without waiting.
  void flushAsync();

  // The last event id handed to the callback; -1 before the first batch.
  std::int64_t latestEventId() const;
  // The number of folders watched through the kernel, and the roots that are rescanned instead (for diagnostics
  // and tests).
  std::size_t watchCount() const;
  std::vector<std::filesystem::path> rescannedRoots() const;

 private:
  struct State;
  const std::shared_ptr<State> state_;
};

}  // namespace platform
