#include "platform/system/FolderWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/system/FileInfo.h"
#include "platform/system/Log.h"

namespace platform {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr int kMaxDepth = 512;  // deeper trees are not followed (a loop of bind mounts, a hostile tree)

bool isHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

// What a rescan compares: a folder's modification and status-change times (entries added, removed or renamed).
struct FolderStamp {
  std::int64_t mtimeNs = 0;
  std::int64_t ctimeNs = 0;
  bool operator==(const FolderStamp&) const = default;
};

std::optional<FolderStamp> stampOf(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderStamp{st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                     st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
}

// Every folder of the tree at `root` (itself first) down to `maxDepth` levels below it, not following links,
// without hidden ones when asked. A negative `maxDepth` visits nothing.
template <class Visit>
void walkFolders(const fs::path& root, bool skipHidden, int maxDepth, Visit&& visit) {
  if (maxDepth < 0) return;
  std::vector<std::pair<fs::path, int>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [dir, depth] = std::move(stack.back());
    stack.pop_back();
    visit(dir);
    if (depth >= std::min(maxDepth, kMaxDepth)) continue;
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code typeEc;
      if (!it->is_directory(typeEc) || it->is_symlink(typeEc)) continue;
      if (skipHidden && isHiddenName(it->path().filename().string())) continue;
      stack.emplace_back(it->path(), depth + 1);
    }
  }
}

}  // namespace

struct FolderWatcher::State : std::enable_shared_from_this<State> {
  State(std::vector<fs::path> r, Callback cb, Options o)
      : givenRoots(std::move(r)), callback(std::move(cb)), options(std::move(o)) {
    queue = options.callbackQueue ? options.callbackQueue : DispatchQueue::main();
  }

  // Fixed at construction.
  const std::vector<fs::path> givenRoots;
  const Callback callback;
  const Options options;
  DispatchQueue queue;

  // Taken around every callback; recursive so that the callback may stop or destroy the watcher.
  std::recursive_mutex deliveryMu;  // guards the two members below
  bool alive = true;
  std::uint64_t deliveryGeneration = 0;  // bumped by start and stop: older batches are dropped

  std::mutex mu;  // guards every member below
  // The roots with symbolic links resolved (as far as they exist), at start: reports name real folders, and a
  // root that is a link is watched at its target.
  std::vector<fs::path> roots;
  bool running = false;
  bool stopping = false;
  bool paused = false;
  std::uint64_t generation = 0;
  int inotifyFd = -1;
  int wakeFd = -1;
  std::thread worker;
  std::unordered_map<int, fs::path> wdToPath;
  std::map<fs::path, int> pathToWd;
  struct RescanRoot {
    fs::path root;
    bool missing = false;
    std::map<fs::path, FolderStamp> snapshot;
  };
  std::vector<RescanRoot> rescanRoots;
  Clock::time_point nextRescan;
  bool limitLogged = false;
  std::vector<std::string> pending;
  std::unordered_set<std::string> pendingSet;
  std::optional<Clock::time_point> pendingSince;
  std::int64_t nextEventId = 0;
  std::int64_t pendingLastId = -1;
  bool flushSoon = false;
  std::atomic<std::int64_t> deliveredId{-1};

  // --- helpers expecting `mu` held ---

  void reportLocked(const fs::path& folder) {
    std::string s = folder.string();
    if (pendingSet.insert(s).second) pending.push_back(std::move(s));
    if (!pendingSince) pendingSince = Clock::now();
    pendingLastId = nextEventId++;
  }

  const fs::path* rootOf(const fs::path& folder) const {
    for (const auto& r : roots) {
      if (pathIsSameOrInside(folder, r)) return &r;
    }
    return nullptr;
  }

  // How many levels below `dir` are watched: the options' depth less `dir`'s own depth under its root.
  int depthBelow(const fs::path& dir) const {
    if (options.maxDepth < 0) return kMaxDepth;
    const fs::path* root = rootOf(dir);
    if (!root) return options.maxDepth;
    int depth = 0;
    for (const auto& part : dir.lexically_relative(*root)) {
      if (!part.empty() && part != ".") ++depth;
    }
    return options.maxDepth - depth;
  }

  bool isRescannedLocked(const fs::path& root) const {
    return std::any_of(rescanRoots.begin(), rescanRoots.end(), [&](const RescanRoot& r) { return r.root == root; });
  }

  // Puts a root on rescans from now on; the snapshot starts from the tree as it stands.
  void rescanRootLocked(const fs::path& root, bool missing) {
    for (auto& r : rescanRoots) {
      if (r.root == root) {
        r.missing = r.missing || missing;
        return;
      }
    }
    RescanRoot r{root, missing, {}};
    if (!missing) {
      walkFolders(root, options.skipHidden, depthBelow(root), [&](const fs::path& dir) {
        if (auto s = stampOf(dir)) r.snapshot.emplace(dir, *s);
      });
    }
    rescanRoots.push_back(std::move(r));
    if (nextRescan == Clock::time_point{}) nextRescan = Clock::now() + rescanInterval();
  }

  std::chrono::steady_clock::duration rescanInterval() const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(options.rescanIntervalSeconds, 0.01)));
  }

  // False when the kernel's limit (or the test limit) refused the watch.
  bool addWatchLocked(const fs::path& dir) {
    if (pathToWd.count(dir) != 0) return true;
    int wd = -1;
    int err = 0;
    if (options.maxWatches != 0 && wdToPath.size() >= options.maxWatches) {
      err = ENOSPC;
    } else {
      wd = ::inotify_add_watch(inotifyFd, dir.c_str(), kWatchMask);
      if (wd < 0) err = errno;
    }
    if (wd >= 0) {
      wdToPath[wd] = dir;
      pathToWd[dir] = wd;
      return true;
    }
    if (err == ENOSPC) {
      if (!limitLogged) {
        limitLogged = true;
        const std::string text = "folder watch: the kernel's inotify watch limit is reached at " + dir.string() +
                                 " (" + std::to_string(wdToPath.size()) +
                                 " watches); its folder tree is rescanned every few seconds instead. Raise "
                                 "fs.inotify.max_user_watches to watch it live.";
        Log::shared().log(kLogFlagWarning, text, __FILE__, __func__, __LINE__);
      }
      return false;
    }
    return true;  // gone or unreadable meanwhile: nothing to watch there
  }

  // Watches the tree at `dir`; with `report`, reports every folder of it (files may have arrived before its watch).
  void addTreeLocked(const fs::path& dir, bool report) {
    bool limited = false;
    walkFolders(dir, options.skipHidden, depthBelow(dir), [&](const fs::path& folder) {
      if (!limited && !addWatchLocked(folder)) limited = true;
      if (report) reportLocked(folder);
    });
    if (limited) {
      if (const fs::path* root = rootOf(dir)) rescanRootLocked(*root, false);
    }
  }

  void removeTreeLocked(const fs::path& dir) {
    for (auto it = pathToWd.lower_bound(dir); it != pathToWd.end() && pathIsSameOrInside(it->first, dir);) {
      ::inotify_rm_watch(inotifyFd, it->second);
      wdToPath.erase(it->second);
      it = pathToWd.erase(it);
    }
  }

  void handleEventLocked(const inotify_event& e) {
    if ((e.mask & IN_Q_OVERFLOW) != 0) {
      // Events were lost: everything may have changed, and new folders may be unwatched.
      std::vector<fs::path> watched;
      for (const auto& [path, wd] : pathToWd) watched.push_back(path);
      for (const auto& p : watched) reportLocked(p);
      for (const auto& r : roots) addTreeLocked(r, false);
      return;
    }
    auto it = wdToPath.find(e.wd);
    if (it == wdToPath.end()) return;
    const fs::path folder = it->second;
    if ((e.mask & IN_IGNORED) != 0) {
      pathToWd.erase(folder);
      wdToPath.erase(it);
      return;
    }
    if ((e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
      if (std::find(roots.begin(), roots.end(), folder) != roots.end()) {
        reportLocked(folder);
        removeTreeLocked(folder);
        rescanRootLocked(folder, true);  // watched again when it comes back
      }
      return;
    }
    const std::string name = e.len > 0 ? std::string(e.name) : std::string();
    if (name.empty()) return;  // a change of the folder's own attributes
    if (options.skipHidden && isHiddenName(name)) return;
    const bool isDir = (e.mask & IN_ISDIR) != 0;
    if (isDir && (e.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
      reportLocked(folder);
      addTreeLocked(folder / name, true);
      return;
    }
    if (isDir && (e.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) removeTreeLocked(folder / name);
    reportLocked(folder);
  }

  void drainLocked() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(inotifyFd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
        const ssize_t step = static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (off + step > n) break;  // the kernel never splits an event; stop rather than read past the end
        handleEventLocked(*e);
        off += step;
      }
    }
  }

  void rescanLocked() {
    for (std::size_t i = 0; i < rescanRoots.size();) {
      auto& r = rescanRoots[i];
      if (r.missing) {
        std::error_code ec;
        if (!fs::is_directory(r.root, ec)) {
          ++i;
          continue;
        }
        // The root is back: watch it again and report all of it.
        const fs::path root = r.root;
        rescanRoots.erase(rescanRoots.begin() + static_cast<std::ptrdiff_t>(i));
        addTreeLocked(root, true);
        continue;
      }
      std::map<fs::path, FolderStamp> now;
      walkFolders(r.root, options.skipHidden, depthBelow(r.root), [&](const fs::path& dir) {
        if (auto s = stampOf(dir)) now.emplace(dir, *s);
      });
      for (const auto& [dir, stamp] : now) {
        auto old = r.snapshot.find(dir);
        if (old == r.snapshot.end() || !(old->second == stamp)) reportLocked(dir);
      }
      for (const auto& [dir, stamp] : r.snapshot) {
        if (now.count(dir) == 0 && dir != r.root && now.count(dir.parent_path()) != 0) reportLocked(dir.parent_path());
      }
      if (now.empty()) reportLocked(r.root);  // the root itself went away
      r.snapshot = std::move(now);
      ++i;
    }
    nextRescan = Clock::now() + rescanInterval();
  }

  // Takes the gathered batch when it may go out now (`force`: whatever its age).
  std::optional<std::pair<std::vector<std::string>, std::int64_t>> takeBatchLocked(bool force) {
    if (paused || pending.empty()) return std::nullopt;
    const auto latency = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(options.latencySeconds, 0.0)));
    if (!force && !flushSoon && Clock::now() < *pendingSince + latency) return std::nullopt;
    std::pair<std::vector<std::string>, std::int64_t> batch{std::move(pending), pendingLastId};
    pending.clear();
    pendingSet.clear();
    pendingSince.reset();
    flushSoon = false;
    return batch;
  }

  void deliver(const std::vector<std::string>& folders, std::int64_t lastId, std::uint64_t gen) {
    std::lock_guard<std::recursive_mutex> lock(deliveryMu);
    if (!alive || gen != deliveryGeneration) return;
    deliveredId.store(lastId);
    callback(folders, lastId);
  }

  void post(std::vector<std::string> folders, std::int64_t lastId, std::uint64_t gen) {
    std::weak_ptr<State> weak = weak_from_this();
    queue.async([weak, folders = std::move(folders), lastId, gen] {
      if (auto self = weak.lock()) self->deliver(folders, lastId, gen);
    });
  }

  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);  // a full counter still wakes the poll
  }

  void run(std::uint64_t gen) {
    for (;;) {
      int timeoutMs = -1;
      {
        std::lock_guard<std::mutex> lock(mu);
        if (stopping) return;
        const auto now = Clock::now();
        auto due = Clock::time_point::max();
        if (!paused && pendingSince) {
          due = flushSoon ? now
                          : *pendingSince + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(std::max(options.latencySeconds, 0.0)));
        }
        if (!rescanRoots.empty()) due = std::min(due, nextRescan);
        if (due != Clock::time_point::max()) {
          const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
          timeoutMs = static_cast<int>(std::clamp<long long>(ms + 1, 0, 60 * 60 * 1000));
        }
      }
      pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      ::poll(fds, 2, timeoutMs);
      std::optional<std::pair<std::vector<std::string>, std::int64_t>> batch;
      {
        std::lock_guard<std::mutex> lock(mu);
        if (stopping) return;
        if ((fds[1].revents & POLLIN) != 0) {
          std::uint64_t v = 0;
          [[maybe_unused]] ssize_t n = ::read(wakeFd, &v, sizeof v);
        }
        drainLocked();
        if (!rescanRoots.empty() && Clock::now() >= nextRescan) rescanLocked();
        batch = takeBatchLocked(false);
      }
      if (batch) post(std::move(batch->first), batch->second, gen);
    }
  }

  void stopLocked(std::unique_lock<std::mutex>& lock) {
    if (!running) return;
    stopping = true;
    wake();
    std::thread t = std::move(worker);
    lock.unlock();
    if (t.joinable()) t.join();
    lock.lock();
    ::close(inotifyFd);
    ::close(wakeFd);
    inotifyFd = wakeFd = -1;
    wdToPath.clear();
    pathToWd.clear();
    rescanRoots.clear();
    pending.clear();
    pendingSet.clear();
    pendingSince.reset();
    flushSoon = false;
    paused = false;
    running = false;
    stopping = false;
  }
};

FolderWatcher::FolderWatcher(std::vector<fs::path> roots, Callback callback)
    : FolderWatcher(std::move(roots), std::move(callback), Options{}) {}

FolderWatcher::FolderWatcher(std::vector<fs::path> roots, Callback callback, Options options)
    : state_(std::make_shared<State>(std::move(roots), std::move(callback), std::move(options))) {}

FolderWatcher::~FolderWatcher() {
  stop();
  std::lock_guard<std::recursive_mutex> lock(state_->deliveryMu);
  state_->alive = false;
}

bool FolderWatcher::start(Error* error) {
  stop();
  State& s = *state_;
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = Error::posix(errno, "inotify_init1");
    return false;
  }
  const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) {
    if (error != nullptr) *error = Error::posix(errno, "eventfd");
    ::close(fd);
    return false;
  }
  std::uint64_t gen = 0;
  {
    std::lock_guard<std::recursive_mutex> d(s.deliveryMu);
    gen = ++s.deliveryGeneration;
  }
  std::lock_guard<std::mutex> lock(s.mu);
  s.inotifyFd = fd;
  s.wakeFd = wakeFd;
  s.nextRescan = {};
  s.roots.clear();
  for (const auto& given : s.givenRoots) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(given, ec);
    s.roots.push_back(ec ? given.lexically_normal() : resolved);
  }
  for (const auto& root : s.roots) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
      s.rescanRootLocked(root, true);
      continue;
    }
    s.addTreeLocked(root, false);
  }
  s.running = true;
  s.worker = std::thread([st = state_, gen] { st->run(gen); });
  return true;
}

void FolderWatcher::stop() {
  State& s = *state_;
  {
    std::unique_lock<std::mutex> lock(s.mu);
    s.stopLocked(lock);
  }
  std::lock_guard<std::recursive_mutex> d(s.deliveryMu);
  ++s.deliveryGeneration;
}

bool FolderWatcher::isRunning() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->running;
}

void FolderWatcher::pause() {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->running) state_->paused = true;
}

void FolderWatcher::resume() {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (!state_->running || !state_->paused) return;
  state_->paused = false;
  state_->wake();
}

bool FolderWatcher::isPaused() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->paused;
}

void FolderWatcher::flushSync() {
  State& s = *state_;
  std::optional<std::pair<std::vector<std::string>, std::int64_t>> batch;
  std::uint64_t gen = 0;
  {
    std::lock_guard<std::recursive_mutex> d(s.deliveryMu);
    gen = s.deliveryGeneration;
  }
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.running || s.paused) return;
    s.drainLocked();
    batch = s.takeBatchLocked(true);
  }
  if (!batch) return;
  auto st = state_;
  auto deliver = [&] { st->deliver(batch->first, batch->second, gen); };
  if (s.queue.isCurrent()) deliver();
  else s.queue.sync(deliver);
}

void FolderWatcher::flushAsync() {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (!state_->running) return;
  state_->flushSoon = true;
  state_->wake();
}

std::int64_t FolderWatcher::latestEventId() const { return state_->deliveredId.load(); }

std::size_t FolderWatcher::watchCount() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->wdToPath.size();
}

std::vector<fs::path> FolderWatcher::rescannedRoots() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  std::vector<fs::path> out;
  for (const auto& r : state_->rescanRoots) out.push_back(r.root);
  return out;
}

}  // namespace platform
