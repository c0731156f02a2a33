#include "Lumarch/Components/DeviceManager/KyCameraDevice.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/DispatchGroup.h"
#include "platform/foundation/DispatchTimer.h"
#include "platform/system/ExtendedAttributes.h"

namespace fs = std::filesystem;
using platform::capture::CameraConnection;

namespace {

// A copy on its way: made before its download, sealed after it, then flushed and named with the others waiting.
struct StagedCopy {
  int fd = -1;
  std::string temp;  // its hidden name; empty for a file without a name, linked at `target` when placed
  fs::path target;
  bool overwrite = false;
  std::uint64_t size = 0;
  std::function<void(std::optional<platform::Error>)> finish;
};

// Drops a copy that will not be placed.
void discard(StagedCopy& c) {
  if (c.fd < 0) return;
  ::close(c.fd);
  if (!c.temp.empty()) ::unlink(c.temp.c_str());
  c.fd = -1;
}

void syncFolder(const fs::path& folder) {
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

// Makes a backup's folder; each folder made is flushed into its parent, so that a copy reported as placed is still
// found under its path after a power cut (flushing the copy's own folder alone does not name a new folder).
void makeFolderDurably(const fs::path& folder, std::error_code& ec) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  fs::create_directories(folder, ec);
  if (ec) return;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) syncFolder(it->parent_path());
}

}  // namespace

struct KyCameraDevice::Queue {
  platform::DispatchQueue queue;
  std::unique_ptr<CameraConnection> connection;  // used on `queue` only
  std::unique_ptr<platform::DispatchTimer> recheck;
  // Makes each copy's file before its turn on `queue` and seals it after, so that `queue` only talks to the device.
  platform::DispatchQueue staging;
  // Flushes and names the sealed copies, all that wait at once, in order, while `queue` goes on downloading.
  platform::DispatchQueue placing;
  std::mutex mu;  // guards the two members below
  std::vector<StagedCopy> sealed;
  bool placingBusy = false;  // a pass of `placing` will take what is sealed
  // On `placing`: places what is sealed, pass after pass, until nothing waits, so that the copies sealed during
  // one flush share the next.
  void placeSealed();
  ~Queue() {
    for (auto& c : sealed) discard(c);
  }
};

namespace {

constexpr std::size_t kMaxCatalogFiles = 200000;
// Copies placed by one flush at most: bounds how long an acknowledgement waits.
constexpr std::size_t kMaxCopiesPerFlush = 256;
constexpr int kMaxCatalogDepth = 12;

// "/proc/self/fd/N": how a file without a name is named (linkat) and reached by path.
std::string fdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file in `folder` that has no name until it is linked: a copy cut short (a crash, a kill) leaves nothing behind.
// -1 where the file system cannot make one (the caller then uses a hidden name).
int makeUnnamedFile(const fs::path& folder) {
  static const bool canLink = ::access("/proc/self/fd", X_OK) == 0;
  if (!canLink) return -1;
  return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// Renames without replacing anything at `to`.
bool renameNoReplace(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Gives the copy its name; never replaces anything unless `overwrite`.
bool placeCopy(const StagedCopy& c) {
  if (c.temp.empty())
    return ::linkat(AT_FDCWD, fdPath(c.fd).c_str(), AT_FDCWD, c.target.c_str(), AT_SYMLINK_FOLLOW) == 0;
  return c.overwrite ? ::rename(c.temp.c_str(), c.target.c_str()) == 0 : renameNoReplace(c.temp, c.target);
}

void stampDate(const fs::path& path, const platform::Date& date) {
  const double t = date.timeIntervalSince1970();
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(t);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((t - static_cast<double>(static_cast<time_t>(t))) * 1e9);
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  const std::string text = std::to_string(t);
  (void)platform::ExtendedAttributes::set(path, "CreationDate", platform::Data(text.begin(), text.end()));
}

// Makes the staged copies durable, then gives each its name, then makes the names durable, and only then reports
// them: a file under its final name always holds all its data, and a reported copy survives a power cut.
void placeStagedCopies(std::vector<StagedCopy>& batch) {
  if (batch.empty()) return;
  std::optional<platform::Error> flushError;
  auto flushName = [](const StagedCopy& c) { return c.temp.empty() ? c.target.string() : c.temp; };
  if (batch.size() == 1) {
    if (::fsync(batch.front().fd) != 0) flushError = platform::Error::posix(errno, flushName(batch.front()));
  } else {
    // Each copy is flushed on its own, a few at a time side by side so the file system commits them together:
    // a flush of the whole file system would also wait for everything else written to the disk meanwhile.
    constexpr std::size_t kFlushesAtOnce = 8;
    std::mutex mu;
    platform::DispatchGroup flushing;
    const auto queue = platform::DispatchQueue::global(platform::kDispatchPriorityDefault);
    for (std::size_t lane = 0; lane < std::min(kFlushesAtOnce, batch.size()); ++lane)
      flushing.async(queue, [&, lane] {
        for (std::size_t i = lane; i < batch.size(); i += kFlushesAtOnce)
          if (::fsync(batch[i].fd) != 0) {
            const int err = errno;
            std::lock_guard lock(mu);
            if (!flushError) flushError = platform::Error::posix(err, flushName(batch[i]));
          }
      });
    flushing.wait();
  }
  std::vector<std::optional<platform::Error>> results(batch.size());
  std::set<fs::path> folders;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    auto& c = batch[i];
    if (flushError) {
      results[i] = flushError;
      discard(c);
      continue;
    }
    const bool placed = placeCopy(c);
    const int err = errno;
    if (placed) {
      ::close(c.fd);
      c.fd = -1;
      if (!c.overwrite) folders.insert(c.target.parent_path());
      continue;
    }
    discard(c);
    // A twin of the same size placed earlier in this batch: already copied, as when it was there before.
    struct stat st {};
    if (err == EEXIST && ::lstat(c.target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) == c.size)
      continue;
    results[i] = platform::Error::posix(err, c.target.string());
  }
  // Copies to the cache are not kept across a power cut; backups are, with their names.
  for (const auto& folder : folders) syncFolder(folder);
  for (std::size_t i = 0; i < batch.size(); ++i) batch[i].finish(results[i]);
}

}  // namespace

void KyCameraDevice::Queue::placeSealed() {
  for (;;) {
    std::vector<StagedCopy> batch;
    {
      std::lock_guard lock(mu);
      if (sealed.empty()) {
        placingBusy = false;
        return;
      }
      if (sealed.size() <= kMaxCopiesPerFlush) {
        batch.swap(sealed);
      } else {
        const auto end = sealed.begin() + static_cast<std::ptrdiff_t>(kMaxCopiesPerFlush);
        batch.assign(std::make_move_iterator(sealed.begin()), std::make_move_iterator(end));
        sealed.erase(sealed.begin(), end);
      }
    }
    placeStagedCopies(batch);
  }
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

void KyCameraDevice::requestDownloadFile(const std::shared_ptr<KyCameraFile>& file, const fs::path& folder,
                                         const std::string& saveAsName, bool overwrite, Progress progress,
                                         DownloadCompletion completion, std::function<bool()> isCancelled) {
  auto finish = [completion](std::optional<platform::Error> error) {
    platform::DispatchQueue::main().async([completion, error] {
      if (completion) completion(error);
    });
  };
  if (!file || !static_cast<bool>(q_->queue)) {
    finish(platform::capture::captureError(platform::capture::kErrorDeviceGone, "the device is not connected"));
    return;
  }
  auto q = q_;
  const std::string name = KyDeviceNames::safeComponent(saveAsName.empty() ? file->name() : saveAsName);
  // Three steps, each on its own queue, so that the device's queue does nothing but download: the copy's file is
  // made on `staging`, filled on `queue`, sealed (write-back started, dated) on `staging` again, then placed with
  // the others sealed meanwhile.
  auto seal = [q, file](std::shared_ptr<StagedCopy> copy) {
    // Write-back starts now, so the flush before the naming mostly finds it done.
    ::sync_file_range(copy->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::fchmod(copy->fd, 0644);
    stampDate(copy->temp.empty() ? fs::path(fdPath(copy->fd)) : fs::path(copy->temp), file->creationDate());
    {
      std::lock_guard lock(q->mu);
      q->sealed.push_back(std::move(*copy));
      if (q->placingBusy) return;
      q->placingBusy = true;
    }
    q->placing.async([q] { q->placeSealed(); });
  };
  auto download = [q, file, progress, seal, isCancelled](std::shared_ptr<StagedCopy> copy) {
    if (!q->connection) {
      discard(*copy);
      copy->finish(platform::capture::captureError(platform::capture::kErrorDeviceGone, "the device is not connected"));
      return;
    }
    if (isCancelled && isCancelled()) {
      discard(*copy);
      copy->finish(platform::Error::posix(ECANCELED, file->cameraPath()));
      return;
    }
    // The driver reports every few kilobytes. The main thread gets the first and the last report and one every
    // 50 ms between, never more than one at a time: a report still waiting takes the newer figures instead.
    struct Pending {
      std::mutex mu;
      bool queued = false;
      std::uint64_t done = 0, total = 0;
      std::optional<std::chrono::steady_clock::time_point> sent;
    };
    auto pending = std::make_shared<Pending>();
    // A large file's write-back starts every few megabytes as it arrives, so that its flush does not start from
    // nothing once it is whole.
    constexpr std::uint64_t kWriteBackStepBytes = 4u << 20;
    auto writtenBack = std::make_shared<std::uint64_t>(0);  // used on `queue` only
    auto report = [progress, pending, writtenBack, fd = copy->fd](std::uint64_t done, std::uint64_t total) {
      if (done >= *writtenBack + kWriteBackStepBytes) {
        ::sync_file_range(fd, static_cast<off64_t>(*writtenBack), static_cast<off64_t>(done - *writtenBack),
                          SYNC_FILE_RANGE_WRITE);
        *writtenBack = done;
      }
      if (!progress) return;
      {
        std::lock_guard lock(pending->mu);
        const auto now = std::chrono::steady_clock::now();
        if (pending->sent && done < total && now - *pending->sent < std::chrono::milliseconds(50)) return;
        pending->sent = now;
        pending->done = done;
        pending->total = total;
        if (pending->queued) return;
        pending->queued = true;
      }
      platform::DispatchQueue::main().async([progress, pending] {
        std::uint64_t done = 0, total = 0;
        {
          std::lock_guard lock(pending->mu);
          done = pending->done;
          total = pending->total;
          pending->queued = false;
        }
        progress(done, total);
      });
    };
    platform::Error error;
    if (!q->connection->download(file->entry(), copy->fd, report, &error)) {
      discard(*copy);
      copy->finish(error);
      return;
    }
    q->staging.async([seal, copy] { seal(copy); });
  };
  q->staging.async([q, file, folder, name, overwrite, finish, download] {
    std::error_code ec;
    if (overwrite)
      fs::create_directories(folder, ec);  // the cache is not kept across a power cut
    else
      makeFolderDurably(folder, ec);
    const fs::path target = folder / name;
    // The name was made one component, so the target stays in its folder.
    struct stat st {};
    if (!overwrite && ::lstat(target.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == file->fileSize()) {
        finish(std::nullopt);  // already copied
        return;
      }
      finish(platform::Error::posix(EEXIST, target.string()));
      return;
    }
    auto copy = std::make_shared<StagedCopy>();
    copy->target = target;
    copy->overwrite = overwrite;
    copy->size = file->fileSize();
    copy->finish = finish;
    // A replacing copy needs a name to rename; the others are linked at their name from a file that has none.
    if (!overwrite) copy->fd = makeUnnamedFile(folder);
    if (copy->fd < 0) {
      copy->temp = (folder / ("." + name.substr(0, 180) + ".partial-XXXXXX")).string();
      copy->fd = ::mkostemp(copy->temp.data(), O_CLOEXEC);
      if (copy->fd < 0) {
        finish(platform::Error::posix(errno, folder.string()));
        return;
      }
    }
    q->queue.async([download, copy] { download(copy); });
  });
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
