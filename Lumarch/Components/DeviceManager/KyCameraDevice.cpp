#include "Lumarch/Components/DeviceManager/KyCameraDevice.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <iterator>
#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <system_error>
#include <vector>

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/DispatchGroup.h"
#include "platform/foundation/DispatchTimer.h"
#include "platform/system/FileTransfer.h"

namespace fs = std::filesystem;
using platform::capture::CameraConnection;

namespace {

using Completion = std::function<void(const std::optional<platform::Error>&)>;  // runs on the main thread

// A copy on its way: made before its download, then sealed, flushed and named with the others downloaded meanwhile.
struct StagedCopy {
  int fd = -1;
  std::string temp;  // its hidden name; empty for a file without a name, linked at `target` when placed
  fs::path target;
  bool overwrite = false;
  std::uint64_t size = 0;
  platform::Date date;  // the camera's date, stamped on the copy before its flush
  Completion complete;
};

void completeOnMain(Completion complete, std::optional<platform::Error> error) {
  platform::DispatchQueue::main().async([complete = std::move(complete), error = std::move(error)] {
    if (complete) complete(error);
  });
}

// Drops a copy that will not be placed. Its hidden name goes before its descriptor, which holds the lock that
// keeps sweeps off it.
void discard(StagedCopy& c) {
  if (c.fd < 0) return;
  if (!c.temp.empty()) ::unlink(c.temp.c_str());
  ::close(c.fd);
  c.fd = -1;
}

void syncFolder(const fs::path& folder) {
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

// Makes a backup's folder and adds to `parents` the folders that now name a new one: each must be flushed before
// a copy in it is reported, so that the copy is still found under its path after a power cut (flushing the
// copy's own folder alone does not name a new folder).
void makeFolder(const fs::path& folder, std::set<fs::path>& parents, std::error_code& ec) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  fs::create_directories(folder, ec);
  if (ec) return;
  for (const auto& p : missing) parents.insert(p.parent_path());
}

}  // namespace

struct KyCameraDevice::Queue {
  platform::DispatchQueue queue;
  std::unique_ptr<CameraConnection> connection;  // used on `queue` only
  std::unique_ptr<platform::DispatchTimer> recheck;
  // Makes each copy's file (and its folder) before its turn on `queue`, so that `queue` never waits on the file
  // system; `queue` downloads and seals it.
  platform::DispatchQueue staging;
  // Flushes and names the downloaded copies, many at once, in order, while `queue` goes on downloading.
  platform::DispatchQueue placing;
  // On `staging` only: the backup folders made (or found) so far, not looked at again.
  std::set<fs::path> madeFolders;
  std::mutex mu;  // guards the seven members below
  // Copies whose file is still to be made, in order, and how many are made (or being made) and not yet
  // downloading: only a few files are made ahead of the downloads (see stageNext).
  std::deque<std::function<void()>> unstaged;
  std::size_t stagedAhead = 0;
  // Folders that name a folder made for copies: the next pass flushes them with the copies' own folders.
  std::set<fs::path> parentsToFlush;
  std::vector<StagedCopy> downloaded;
  std::size_t undownloaded = 0;  // copies asked for whose download has not ended yet
  bool placingBusy = false;      // a pass of `placing` will take what is downloaded
  bool placeSoon = false;        // the next pass takes what waits, however few (a long transfer has begun)
  // When a download's progress last went to the main thread (steady-clock ns), for all the device's downloads:
  // a backup of small files reports a few times a second, not twice a file.
  std::atomic<std::int64_t> lastProgressNs{0};
  // Under `mu`: whether a pass of `placing` is due: none runs, copies wait, and enough of them to share a flush,
  // or nothing else is coming (the last ones of a backup go at once), or a long transfer has begun.
  bool passDue(bool now) const;
  // A download ended (placed in `downloaded` or given up): starts a pass when one is due.
  // `placeSoon`: a long transfer begins; what waits is placed without waiting for more.
  static void downloadEnded(const std::shared_ptr<Queue>& q, std::optional<StagedCopy> copy, bool placeSoon = false);
  // On `placing`: places what is downloaded, pass after pass, while passes are due, so that the copies
  // downloaded during one flush share the next.
  static void placeDownloaded(const std::shared_ptr<Queue>& q);
  // Hands the next copies waiting for their file to `staging`, while fewer than kStagedAhead are made ahead of
  // their download; `release`: one made ahead has started downloading (or ended early).
  static void stageNext(const std::shared_ptr<Queue>& q, bool release);
  ~Queue() {
    for (auto& c : downloaded) discard(c);
  }
};

namespace {

constexpr std::size_t kMaxCatalogFiles = 200000;
// Copies placed by one flush at most: bounds how long an acknowledgement waits.
constexpr std::size_t kMaxCopiesPerFlush = 256;
// Copies that wait for a flush before one starts while others are still downloading: each flush also flushes
// the folders it named into, and a backup of small files would otherwise pay that every copy or two.
constexpr std::size_t kCopiesPerFlush = 32;
// A download at least this large places the copies waiting before it starts (it may take a while).
constexpr std::uint64_t kLongDownloadBytes = 4u << 20;
constexpr int kMaxCatalogDepth = 12;
// Copies whose file is made before their download starts: enough that the device's queue finds the next one
// ready, few enough that a killed backup leaves almost no hidden part-copies where files cannot be made unnamed.
constexpr std::size_t kStagedAhead = 2;
// The names a backup copy tries when its own is taken by another file: "IMG_0001 (2).JPG" up to this number.
constexpr int kMaxTwinNumber = 9999;

// Tests: whether copies may be made without a name where the file system can.
std::atomic<bool> gUnnamedFilesAllowed{true};

// "/proc/self/fd/N": how a file without a name is named (linkat) and reached by path.
std::string fdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file in `folder` that has no name until it is linked: a copy cut short (a crash, a kill) leaves nothing behind.
// -1 where the file system cannot make one (the caller then uses a hidden name).
int makeUnnamedFile(const fs::path& folder) {
  static const bool canLink = ::access("/proc/self/fd", X_OK) == 0;
  if (!canLink || !gUnnamedFilesAllowed.load()) return -1;
  return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// Renames without replacing anything at `to`. Where the file system has neither the no-replace flag nor hard links
// (exFAT through FUSE), looks first and renames: a small window that such a file system leaves open.
bool renameNoReplace(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Gives the copy the name `at` without replacing anything there (EEXIST then).
bool nameCopy(const StagedCopy& c, const fs::path& at) {
  if (c.temp.empty()) return ::linkat(AT_FDCWD, fdPath(c.fd).c_str(), AT_FDCWD, at.c_str(), AT_SYMLINK_FOLLOW) == 0;
  return renameNoReplace(c.temp, at);
}

// The copy's own name when it is taken: "IMG_0001 (2).JPG", "(3)" and so on; `number` from 2.
fs::path twinName(const fs::path& target, int number) {
  const fs::path name = target.filename();
  return target.parent_path() /
         (name.stem().string() + " (" + std::to_string(number) + ")" + name.extension().string());
}

// What a file found under a copy's name is to the copy.
enum class Found { kSameBytes, kCutCopy, kOther };

// Compares the regular file at `path` with the copy: the same bytes; a shorter file that holds the copy's first
// bytes (a copy cut short by a full disk, which an earlier version named all the same); or another file (also a
// file that cannot be read, or not a regular file). `seen` gets what was compared, to check before replacing it.
Found compareWithCopy(const fs::path& path, int copyFd, struct stat* seen) {
  struct stat mine {};
  if (::fstat(copyFd, &mine) != 0) return Found::kOther;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Found::kOther;
  Found found = Found::kOther;
  if (::fstat(fd, seen) == 0 && S_ISREG(seen->st_mode) && seen->st_size <= mine.st_size) {
    constexpr std::size_t kChunk = 1 << 20;
    std::vector<char> a(kChunk), b(kChunk);
    const off_t length = seen->st_size;
    bool equal = true;
    for (off_t at = 0; equal && at < length;) {
      const auto want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(kChunk), length - at));
      const ssize_t x = ::pread(fd, a.data(), want, at);
      const ssize_t y = ::pread(copyFd, b.data(), want, at);
      if (x <= 0 || x != y || std::memcmp(a.data(), b.data(), static_cast<std::size_t>(x)) != 0) equal = false;
      else at += x;
    }
    if (equal) found = seen->st_size == mine.st_size ? Found::kSameBytes : Found::kCutCopy;
  }
  ::close(fd);
  return found;
}

// Whether the file at `path` is still the one `seen` describes.
bool unchangedSince(const fs::path& path, const struct stat& seen) {
  struct stat now {};
  return ::lstat(path.c_str(), &now) == 0 && now.st_ino == seen.st_ino && now.st_dev == seen.st_dev &&
         now.st_size == seen.st_size && now.st_mtim.tv_sec == seen.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == seen.st_mtim.tv_nsec;
}

// Names a flushed backup copy: under its own name when that is free; where a file of that name holds the same
// bytes, the copy is already there and goes; where it holds the copy's first bytes only (a copy cut short), the copy
// replaces it; where another file has the name (a camera's next folder starting its numbers again), the copy takes
// the next free twin name, with the same checks. Nothing else is ever replaced. `named` gets the name it has.
std::optional<platform::Error> placeBackupCopy(StagedCopy& c, fs::path& named) {
  for (int number = 1; number <= kMaxTwinNumber; ++number) {
    const fs::path at = number == 1 ? c.target : twinName(c.target, number);
    if (nameCopy(c, at)) {
      named = at;
      return std::nullopt;
    }
    if (errno != EEXIST) return platform::Error::posix(errno, at.string());
    struct stat seen {};
    switch (compareWithCopy(at, c.fd, &seen)) {
      case Found::kSameBytes:
        named = at;
        discard(c);
        return std::nullopt;
      case Found::kCutCopy: {
        // An unnamed copy needs a name to be renamed over the cut one.
        if (c.temp.empty()) {
          fs::path partial;
          if (!platform::linkPartialFile(c.fd, at, &partial)) return platform::Error::posix(errno, at.string());
          c.temp = partial.string();
        }
        if (!unchangedSince(at, seen)) break;  // changed since it was compared: look again at the next name
        if (::rename(c.temp.c_str(), at.c_str()) != 0) return platform::Error::posix(errno, at.string());
        c.temp.clear();
        named = at;
        return std::nullopt;
      }
      case Found::kOther: break;
    }
  }
  return platform::Error::posix(EEXIST, c.target.string());
}

// Why a download the device called complete left `have` bytes where the camera tells `want`: a full disk when the
// copy's folder has no room for the rest, else an incomplete transfer.
platform::Error shortCopyError(const fs::path& target, std::uint64_t have, std::uint64_t want) {
  struct statvfs vfs {};
  const std::uint64_t missing = want > have ? want - have : 0;
  if (missing > 0 && ::statvfs(target.parent_path().c_str(), &vfs) == 0 &&
      static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize < missing)
    return platform::Error::posix(ENOSPC, target.string());
  platform::Error e = platform::Error::posix(EIO, target.string());
  e.message += " (" + std::to_string(have) + " of " + std::to_string(want) + " bytes)";
  return e;
}

// Gives a downloaded copy its mode and the camera's date (modification time and "user.CreationDate"), and starts
// its write-back at once, so that its flush mostly finds the data written.
void seal(const StagedCopy& c) {
  ::sync_file_range(c.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::fchmod(c.fd, 0644);
  const double t = c.date.timeIntervalSince1970();
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(t);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((t - static_cast<double>(static_cast<time_t>(t))) * 1e9);
  ::futimens(c.fd, times);
  const std::string text = std::to_string(t);
  (void)::fsetxattr(c.fd, "user.CreationDate", text.data(), text.size(), 0);  // none where the file system keeps none
}

// Runs `work(i)` for every i below `count`, a few at a time side by side, so that the file system commits their
// flushes together (a flush of the whole file system would also wait for everything else written to the disk
// meanwhile). This thread takes a share.
void flushSideBySide(std::size_t count, const std::function<void(std::size_t)>& work) {
  constexpr std::size_t kFlushesAtOnce = 8;
  const std::size_t lanes = std::min(kFlushesAtOnce, count);
  auto lane = [&](std::size_t first) {
    for (std::size_t i = first; i < count; i += lanes) work(i);
  };
  platform::DispatchGroup flushing;
  const auto queue = platform::DispatchQueue::global(platform::kDispatchPriorityDefault);
  for (std::size_t l = 1; l < lanes; ++l) flushing.async(queue, [&, l] { lane(l); });
  if (lanes > 0) lane(0);
  flushing.wait();
}

// Makes the sealed copies durable, then gives each its name, then makes the names durable (their folders and
// `folders`, which name new ones), and only then reports them (in one turn of the main thread): a file under its
// final name always holds all its data, and a reported copy survives a power cut.
void placeStagedCopies(std::vector<StagedCopy>& batch, std::set<fs::path> folders) {
  if (batch.empty()) return;
  std::optional<platform::Error> flushError;
  std::mutex mu;
  flushSideBySide(batch.size(), [&](std::size_t i) {
    if (::fsync(batch[i].fd) == 0) return;
    const int err = errno;
    const auto& c = batch[i];
    std::lock_guard lock(mu);
    if (!flushError) flushError = platform::Error::posix(err, c.temp.empty() ? c.target.string() : c.temp);
  });
  std::vector<std::optional<platform::Error>> results(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    auto& c = batch[i];
    if (flushError) {
      results[i] = flushError;
      discard(c);
      continue;
    }
    if (c.overwrite) {
      // A cache copy replaces the older one (always named: see makeFile).
      if (::rename(c.temp.c_str(), c.target.c_str()) != 0) {
        results[i] = platform::Error::posix(errno, c.target.string());
        discard(c);
        continue;
      }
    } else {
      fs::path named;
      results[i] = placeBackupCopy(c, named);
      if (results[i]) {
        discard(c);
        continue;
      }
      folders.insert(named.parent_path());
    }
    if (c.fd >= 0) ::close(c.fd);  // after the name is given: the descriptor holds the hidden name's lock
    c.fd = -1;
  }
  // Copies to the cache are not kept across a power cut; backups are, with their names.
  const std::vector<fs::path> named(folders.begin(), folders.end());
  flushSideBySide(named.size(), [&](std::size_t i) { syncFolder(named[i]); });
  std::vector<Completion> completions;
  completions.reserve(batch.size());
  for (auto& c : batch) completions.push_back(std::move(c.complete));
  platform::DispatchQueue::main().async([completions = std::move(completions), results = std::move(results)] {
    for (std::size_t i = 0; i < completions.size(); ++i)
      if (completions[i]) completions[i](results[i]);
  });
}

}  // namespace

bool KyCameraDevice::Queue::passDue(bool now) const {
  return !placingBusy && !downloaded.empty() &&
         (now || placeSoon || undownloaded == 0 || downloaded.size() >= kCopiesPerFlush);
}

void KyCameraDevice::Queue::downloadEnded(const std::shared_ptr<Queue>& q, std::optional<StagedCopy> copy,
                                          bool placeSoon) {
  {
    std::lock_guard lock(q->mu);
    if (copy) {
      q->downloaded.push_back(std::move(*copy));
      --q->undownloaded;
    }
    if (placeSoon && !q->downloaded.empty()) q->placeSoon = true;
    if (!q->passDue(false)) return;
    q->placingBusy = true;
  }
  q->placing.async([q] { placeDownloaded(q); });
}

void KyCameraDevice::Queue::placeDownloaded(const std::shared_ptr<Queue>& q) {
  for (bool first = true;; first = false) {
    std::vector<StagedCopy> batch;
    std::set<fs::path> parents;
    {
      std::lock_guard lock(q->mu);
      q->placingBusy = false;
      if (!q->passDue(first)) return;
      q->placingBusy = true;
      q->placeSoon = false;
      parents.swap(q->parentsToFlush);
      auto& waiting = q->downloaded;
      if (waiting.size() <= kMaxCopiesPerFlush) {
        batch.swap(waiting);
      } else {
        const auto end = waiting.begin() + static_cast<std::ptrdiff_t>(kMaxCopiesPerFlush);
        batch.assign(std::make_move_iterator(waiting.begin()), std::make_move_iterator(end));
        waiting.erase(waiting.begin(), end);
      }
    }
    placeStagedCopies(batch, std::move(parents));
  }
}

void KyCameraDevice::Queue::stageNext(const std::shared_ptr<Queue>& q, bool release) {
  std::vector<std::function<void()>> next;
  {
    std::lock_guard lock(q->mu);
    if (release && q->stagedAhead > 0) --q->stagedAhead;
    while (q->stagedAhead < kStagedAhead && !q->unstaged.empty()) {
      next.push_back(std::move(q->unstaged.front()));
      q->unstaged.pop_front();
      ++q->stagedAhead;
    }
  }
  for (auto& stage : next) q->staging.async(std::move(stage));
}

KyCameraDevice::KyCameraDevice(std::string n, std::string icon)
    : name(std::move(n)), iconName(std::move(icon)), q_(std::make_shared<Queue>()) {}

std::shared_ptr<KyCameraDevice> KyCameraDevice::create(std::shared_ptr<platform::capture::CameraBackend> backend,
                                                       platform::capture::CameraEntry entry, std::string uuid,
                                                       std::string name, std::unique_ptr<CameraConnection> connection) {
  auto d = std::make_shared<KyCameraDevice>(std::move(name));
  d->backend_ = std::move(backend);
  d->entry_ = std::move(entry);
  d->uuid_ = std::move(uuid);
  d->q_->queue = platform::DispatchQueue("com.orvane.halcyra.device." + d->uuid_);
  d->q_->staging = platform::DispatchQueue("com.orvane.halcyra.device.staging." + d->uuid_);
  d->q_->placing = platform::DispatchQueue("com.orvane.halcyra.device.placing." + d->uuid_);
  d->q_->connection = std::move(connection);
  return d;
}

KyCameraDevice::~KyCameraDevice() {
  // The queue's blocks hold the Queue, not the device; the connection goes with the last of them.
  if (static_cast<bool>(q_->queue)) {
    auto q = q_;
    q->queue.async([q] {
      q->recheck.reset();
      q->connection.reset();
    });
  }
}

fs::path KyCameraDevice::localCachePath() const {
  return KyDeviceNames::cacheRoot() /
         (KyDeviceNames::safeComponent(name, "device") + "-" + KyDeviceNames::safeComponent(uuid_, "unknown"));
}

bool KyCameraDevice::hasOpenSession() const {
  std::lock_guard lock(mu_);
  return open_;
}
unsigned KyCameraDevice::contentCatalogPercentCompleted() const {
  std::lock_guard lock(mu_);
  return catalog_;
}
bool KyCameraDevice::isAccessRestrictedAppleDevice() const {
  std::lock_guard lock(mu_);
  return restricted_;
}
KyCameraDevice::Files KyCameraDevice::mediaFiles() const {
  std::lock_guard lock(mu_);
  return files_;
}
KyCameraDevice::Files KyCameraDevice::filesOfType(const std::string& uti) const {
  Files out;
  for (const auto& f : mediaFiles())
    if (f->UTI() == uti) out.push_back(f);
  return out;
}

void KyCameraDevice::setDelegate(const std::weak_ptr<KyCameraDeviceDelegate>& delegate) {
  std::lock_guard lock(mu_);
  delegate_ = delegate;
}
std::shared_ptr<KyCameraDeviceDelegate> KyCameraDevice::delegate() const {
  std::lock_guard lock(mu_);
  return delegate_.lock();
}

void KyCameraDevice::onMain(std::function<void(KyCameraDevice&, KyCameraDeviceDelegate&)> call) {
  std::weak_ptr<KyCameraDevice> weak = shared_from_this();
  platform::DispatchQueue::main().async([weak, call = std::move(call)] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate()) call(*self, *d);
  });
}

void KyCameraDevice::requestOpenSession() {
  if (!static_cast<bool>(q_->queue)) return;
  std::weak_ptr<KyCameraDevice> weak = shared_from_this();
  q_->queue.async([weak] {
    auto self = weak.lock();
    if (!self) return;
    auto& q = *self->q_;
    if (!q.connection) {
      platform::Error error;
      q.connection = self->backend_ ? self->backend_->open(self->entry_, &error) : nullptr;
      if (!q.connection) {
        KyLogError("device %s: %s", self->name.c_str(), error.message.c_str());
        self->onMain([error](KyCameraDevice& d, KyCameraDeviceDelegate& del) {
          del.deviceDidOpenSessionWithError(d, error);
        });
        return;
      }
    }
    {
      std::lock_guard lock(self->mu_);
      self->open_ = true;
    }
    self->onMain([](KyCameraDevice& d, KyCameraDeviceDelegate& del) { del.deviceDidOpenSessionWithError(d, std::nullopt); });
    if (!q.connection->storageAvailable()) {
      {
        std::lock_guard lock(self->mu_);
        self->restricted_ = true;
        self->catalog_ = 100;
      }
      self->onMain([](KyCameraDevice& d, KyCameraDeviceDelegate& del) {
        del.deviceDidBecomeReadyWithCompleteContentCatalog(d);
      });
      self->scheduleLockRecheck();
      return;
    }
    self->onMain([](KyCameraDevice& d, KyCameraDeviceDelegate& del) { del.deviceDidBecomeReady(d); });
    self->listOnQueue();
    self->onMain([](KyCameraDevice& d, KyCameraDeviceDelegate& del) {
      del.deviceDidBecomeReadyWithCompleteContentCatalog(d);
    });
  });
}

void KyCameraDevice::listOnQueue() {
  platform::Error error;
  const auto entries = q_->connection->listFiles(kMaxCatalogFiles, kMaxCatalogDepth, &error);
  Files files;
  files.reserve(entries.size());
  auto self = shared_from_this();
  for (const auto& e : entries) files.push_back(std::make_shared<KyCameraFile>(self, e));
  std::lock_guard lock(mu_);
  files_ = std::move(files);
  catalog_ = 100;
}

void KyCameraDevice::scheduleLockRecheck() {
  auto& q = *q_;
  q.recheck = std::make_unique<platform::DispatchTimer>(q.queue);
  std::weak_ptr<KyCameraDevice> weak = shared_from_this();
  q.recheck->setEventHandler([weak] {
    auto self = weak.lock();
    if (!self || !self->q_->connection) return;
    if (!self->q_->connection->storageAvailable()) return;
    self->listOnQueue();
    {
      std::lock_guard lock(self->mu_);
      self->restricted_ = false;
    }
    self->q_->recheck->cancel();
    self->onMain([](KyCameraDevice& d, KyCameraDeviceDelegate& del) { del.deviceAccessRestrictionDidChange(d, false); });
  });
  q.recheck->schedule(2.0, 2.0);
  q.recheck->start();
}

void KyCameraDevice::requestCloseSession() {
  {
    std::lock_guard lock(mu_);
    if (!open_) return;
    open_ = false;
    files_.clear();
  }
  if (static_cast<bool>(q_->queue)) {
    auto q = q_;
    q->queue.async([q] {
      q->recheck.reset();
      q->connection.reset();
    });
  }
  onMain([](KyCameraDevice& d, KyCameraDeviceDelegate& del) { del.deviceDidCloseSessionWithError(d, std::nullopt); });
}

void KyCameraDevice::deviceWasRemoved() {
  {
    std::lock_guard lock(mu_);
    removed_ = true;
    open_ = false;
  }
  if (static_cast<bool>(q_->queue)) {
    auto q = q_;
    q->queue.async([q] {
      q->recheck.reset();
      q->connection.reset();
    });
  }
  onMain([](KyCameraDevice& d, KyCameraDeviceDelegate& del) { del.didRemoveDevice(d); });
}

namespace {

// A download's progress on its way to the main thread. The driver reports every few kilobytes; the main thread
// hears at most one report every 50 ms for all the device's downloads, never more than one at a time per
// download (a report still waiting takes the newer figures), and the last figures just before the completion.
struct PendingProgress {
  using Figures = std::pair<std::uint64_t, std::uint64_t>;  // done, total
  std::mutex mu;  // guards the members below
  bool queued = false;
  std::optional<Figures> latest;
  std::optional<Figures> delivered;
  // On the main thread: the figures not yet told, if any.
  std::optional<Figures> takeUntold() {
    std::lock_guard lock(mu);
    queued = false;
    if (!latest || latest == delivered) return std::nullopt;
    delivered = latest;
    return latest;
  }
};

}  // namespace

void KyCameraDevice::requestDownloadFile(const std::shared_ptr<KyCameraFile>& file, const fs::path& folder,
                                         const std::string& saveAsName, bool overwrite, Progress progress,
                                         DownloadCompletion completion, std::function<bool()> isCancelled) {
  auto pending = std::make_shared<PendingProgress>();
  // Runs on the main thread: the last figures, then the completion.
  Completion complete = [completion, progress, pending](const std::optional<platform::Error>& error) {
    if (progress)
      if (auto figures = pending->takeUntold()) progress(figures->first, figures->second);
    if (completion) completion(error);
  };
  if (!file || !static_cast<bool>(q_->queue)) {
    completeOnMain(complete,
                   platform::capture::captureError(platform::capture::kErrorDeviceGone, "the device is not connected"));
    return;
  }
  auto q = q_;
  {
    std::lock_guard lock(q->mu);
    ++q->undownloaded;
  }
  // A copy that ends before its download: the copies waiting for it to share their flush go without it.
  auto endEarly = [q](Completion complete, std::optional<platform::Error> error) {
    completeOnMain(std::move(complete), std::move(error));
    {
      std::lock_guard lock(q->mu);
      --q->undownloaded;
    }
    Queue::downloadEnded(q, std::nullopt);
  };
  const std::string name = KyDeviceNames::safeComponent(saveAsName.empty() ? file->name() : saveAsName);
  // The copy's file is made on `staging` and filled and sealed on `queue`, so that the device's queue does not
  // wait on the file system; `placing` then flushes and names it with the others downloaded meanwhile.
  auto download = [q, file, progress, pending, isCancelled, endEarly](std::shared_ptr<StagedCopy> copy) {
    Queue::stageNext(q, true);  // this one's file is no longer ahead of its download
    if (!q->connection) {
      discard(*copy);
      endEarly(std::move(copy->complete),
               platform::capture::captureError(platform::capture::kErrorDeviceGone, "the device is not connected"));
      return;
    }
    // The copies waiting to be flushed do not wait for a long transfer.
    if (file->fileSize() >= kLongDownloadBytes) Queue::downloadEnded(q, std::nullopt, true);
    if (isCancelled && isCancelled()) {
      discard(*copy);
      endEarly(std::move(copy->complete), platform::Error::posix(ECANCELED, file->cameraPath()));
      return;
    }
    // A large file's write-back starts every few megabytes as it arrives, so that its flush does not start from
    // nothing once it is whole.
    constexpr std::uint64_t kWriteBackStepBytes = 4u << 20;
    constexpr std::int64_t kProgressEveryNs = 50'000'000;
    std::uint64_t writtenBack = 0;
    auto report = [&q, &progress, &pending, &writtenBack, fd = copy->fd](std::uint64_t done, std::uint64_t total) {
      if (done >= writtenBack + kWriteBackStepBytes) {
        ::sync_file_range(fd, static_cast<off64_t>(writtenBack), static_cast<off64_t>(done - writtenBack),
                          SYNC_FILE_RANGE_WRITE);
        writtenBack = done;
      }
      if (!progress) return;
      {
        std::lock_guard lock(pending->mu);
        pending->latest = PendingProgress::Figures{done, total};
        if (pending->queued) return;
        if (total > 0 && done >= total) return;  // the whole: told with the completion
        const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
        std::int64_t last = q->lastProgressNs.load(std::memory_order_relaxed);
        if (now - last < kProgressEveryNs || !q->lastProgressNs.compare_exchange_strong(last, now)) return;
        pending->queued = true;
      }
      platform::DispatchQueue::main().async([progress, pending] {
        if (auto figures = pending->takeUntold()) progress(figures->first, figures->second);
      });
    };
    platform::Error error;
    if (!q->connection->download(file->entry(), copy->fd, report, &error)) {
      discard(*copy);
      endEarly(std::move(copy->complete), error);
      return;
    }
    // Only a copy of the camera's size is named (a driver may call a download complete that a full disk cut).
    struct stat written {};
    if (::fstat(copy->fd, &written) != 0) {
      error = platform::Error::posix(errno, copy->target.string());
    } else if (file->fileSize() > 0 && static_cast<std::uint64_t>(written.st_size) != file->fileSize()) {
      error = shortCopyError(copy->target, static_cast<std::uint64_t>(written.st_size), file->fileSize());
    }
    if (error.code != 0) {
      KyLogWarn("device copy %s: %s", file->cameraPath().c_str(), error.message.c_str());
      discard(*copy);
      endEarly(std::move(copy->complete), error);
      return;
    }
    seal(*copy);
    Queue::downloadEnded(q, std::move(*copy));
  };
  auto stage = [q, file, folder, name, overwrite, complete, download, endEarly] {
    // Ends a copy before its download: its place ahead goes to the next one.
    auto endStaged = [&](std::optional<platform::Error> error) {
      endEarly(complete, std::move(error));
      Queue::stageNext(q, true);
    };
    // The cache is not kept across a power cut; a backup's folders are.
    auto ensureFolder = [&] {
      std::error_code ec;
      if (overwrite) {
        fs::create_directories(folder, ec);
        return;
      }
      if (q->madeFolders.count(folder)) return;
      std::set<fs::path> parents;
      makeFolder(folder, parents, ec);
      if (ec) return;
      q->madeFolders.insert(folder);
      std::lock_guard lock(q->mu);
      q->parentsToFlush.insert(parents.begin(), parents.end());
    };
    ensureFolder();
    // The name was made one component, so the target stays in its folder. A name already taken is settled when
    // the copy is named (the same bytes, a cut copy, or another file: see placeBackupCopy).
    const fs::path target = folder / name;
    auto copy = std::make_shared<StagedCopy>();
    copy->target = target;
    copy->overwrite = overwrite;
    copy->size = file->fileSize();
    copy->date = file->creationDate();
    copy->complete = complete;
    // A replacing copy needs a name to rename; the others are linked at their name from a file that has none, or
    // get the platform's hidden, locked temporary where the file system cannot make one.
    auto makeFile = [&] {
      copy->temp.clear();
      if (!overwrite) copy->fd = makeUnnamedFile(folder);
      if (copy->fd >= 0) return;
      fs::path partial;
      copy->fd = platform::openPartialFile(target, 0600, &partial);
      if (copy->fd >= 0) copy->temp = partial.string();
    };
    makeFile();
    // A folder made earlier and removed since is made again.
    if (copy->fd < 0 && errno == ENOENT && q->madeFolders.erase(folder)) {
      ensureFolder();
      makeFile();
    }
    if (copy->fd < 0) {
      const int err = errno;
      endStaged(platform::Error::posix(err, folder.string()));
      return;
    }
    q->queue.async([download, copy] { download(copy); });
  };
  {
    std::lock_guard lock(q->mu);
    q->unstaged.push_back(std::move(stage));
  }
  Queue::stageNext(q, false);
}

void KyCameraDevice::requestDeleteFiles(const Files& files, DeleteCompletion completion) {
  auto q = q_;
  std::weak_ptr<KyCameraDevice> weak = shared_from_this();
  auto work = [q, weak, files, completion] {
    Files deleted;
    std::vector<platform::Error> errors;
    for (const auto& f : files) {
      platform::Error error;
      if (q->connection && f && q->connection->deleteFile(f->entry(), &error)) deleted.push_back(f);
      else errors.push_back(q->connection ? error
                                          : platform::capture::captureError(platform::capture::kErrorDeviceGone,
                                                                            "the device is not connected"));
    }
    platform::DispatchQueue::main().async([weak, deleted, errors, completion] {
      if (auto self = weak.lock(); self && !deleted.empty()) {
        {
          std::lock_guard lock(self->mu_);
          std::erase_if(self->files_, [&](const std::shared_ptr<KyCameraFile>& f) {
            return std::find(deleted.begin(), deleted.end(), f) != deleted.end();
          });
        }
        if (auto d = self->delegate()) d->cameraDeviceDidRemoveItems(*self, deleted);
      }
      if (completion) completion(deleted, errors);
    });
  };
  if (static_cast<bool>(q->queue)) q->queue.async(work);
  else work();
}

void KyCameraDevice::requestThumbnail(const std::shared_ptr<KyCameraFile>& file) {
  if (!file || !static_cast<bool>(q_->queue)) return;
  auto q = q_;
  q->queue.async([q, file] {
    if (!q->connection) return;
    auto data = q->connection->thumbnail(file->entry());
    if (!data) return;
    platform::DispatchQueue::main().async([file, data = std::move(*data)]() mutable { file->setThumbnail(std::move(data)); });
  });
}

void KyCameraDevice::setUnnamedFilesAllowedForTesting(bool allowed) { gUnnamedFilesAllowed = allowed; }

std::size_t KyCameraDevice::copiesWaitingForTheirFileForTesting() const {
  std::lock_guard lock(q_->mu);
  return q_->unstaged.size();
}

void KyCameraDevice::setFactsForTesting(bool open, unsigned catalogPercent, bool restricted) {
  std::lock_guard lock(mu_);
  open_ = open;
  catalog_ = catalogPercent;
  restricted_ = restricted;
}

void KyCameraDevice::setMediaFilesForTesting(Files files) {
  std::lock_guard lock(mu_);
  files_ = std::move(files);
}

KyCameraDevice::Files KyCameraDevice::makeFilesForTesting(const std::vector<platform::capture::FileEntry>& entries) {
  Files out;
  auto self = shared_from_this();
  for (const auto& e : entries) out.push_back(std::make_shared<KyCameraFile>(self, e));
  return out;
}
