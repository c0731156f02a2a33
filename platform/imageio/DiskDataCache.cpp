// Folder layout: one file per entry, named fileNameForKey(key) (64 hex digits), holding the entry's bytes and
// nothing else; its modification time is the entry's last read (or its write). Writes go to "<name>.tmp-<n>" first
// and are renamed over the entry. Files of any other name are not the cache's: never counted, never removed, except
// temporary files left by a crash, which are removed on the first scan.
#include "platform/imageio/DiskDataCache.h"

#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PrivateFolder.h"
#include "platform/system/Digest.h"
#include "platform/system/Log.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxEntryBytes = 256ull << 20;  // a larger file in the folder is not read into memory

bool isEntryName(const std::string& name) {
  return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

struct DiskDataCache::Impl {
  Impl(fs::path d, std::uint64_t c) : directory(std::move(d)), capacity(c), queue(DispatchQueue::serial("platform.disk-data-cache")) {}

  const fs::path directory;
  const std::uint64_t capacity;
  const DispatchQueue queue;
  // Confined to `queue`:
  bool scanned = false;
  std::uint64_t total = 0;
  std::uint64_t tempCounter = 0;

  fs::path pathFor(const std::string& key) const { return directory / fileNameForKey(key); }

  void ensureScanned() {
    if (scanned) return;
    scanned = true;
    total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (isEntryName(name)) {
        std::error_code sizeError;
        const auto size = it->file_size(sizeError);
        if (!sizeError) total += size;
      } else if (name.size() > 64 && isEntryName(name.substr(0, 64)) && name.compare(64, 5, ".tmp-") == 0) {
        std::error_code removeError;
        fs::remove(it->path(), removeError);  // left by a crash mid-write; never an entry
      }
    }
  }

  std::uint64_t sizeOf(const fs::path& p) {
    std::error_code ec;
    const auto s = fs::file_size(p, ec);
    return ec ? 0 : s;
  }

  bool write(const std::string& key, const Data& data) {
    ensureScanned();
    std::error_code ec;
    createPrivateDirectories(directory, ec);  // thumbnails of the user's photos: owner-only
    const fs::path target = pathFor(key);
    const fs::path temp = target.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++tempCounter);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, data.data(), data.size());
    if (::close(fd) != 0 || !ok) {
      ::unlink(temp.c_str());
      return false;
    }
    const std::uint64_t before = sizeOf(target);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      ::unlink(temp.c_str());
      return false;
    }
    total = total - std::min(total, before) + data.size();
    if (total > capacity) trimTo(capacity - capacity / 10);  // some room, so the next writes do not trim again
    return true;
  }

  std::optional<Data> read(const std::string& key) {
    const fs::path p = pathFor(key);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<Data> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::uint64_t>(st.st_size) <= kMaxEntryBytes) {
      Data d(static_cast<std::size_t>(st.st_size));
      std::size_t got = 0;
      while (got < d.size()) {
        const ssize_t r = ::read(fd, d.data() + got, d.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
      }
      if (got == d.size()) {
        out = std::move(d);
        // The last read is the entry's modification time: trimming removes the least recently read first.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        ::futimens(fd, times);  // a failure only makes the entry look older to the trimmer
      }
    }
    ::close(fd);
    return out;
  }

  void remove(const std::string& key) {
    ensureScanned();
    const fs::path p = pathFor(key);
    const std::uint64_t size = sizeOf(p);
    std::error_code ec;
    if (fs::remove(p, ec)) total -= std::min(total, size);
  }

  void removeAll() {
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
      if (isEntryName(it->path().filename().string())) {
        std::error_code removeError;
        fs::remove(it->path(), removeError);
      }
    }
    scanned = true;
    total = 0;
  }

  void trimTo(std::uint64_t limit) {
    scanned = false;
    ensureScanned();
    if (total <= limit) return;
    struct Entry {
      fs::path path;
      std::uint64_t size;
      fs::file_time_type lastRead;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
      if (!isEntryName(it->path().filename().string())) continue;
      std::error_code e1, e2;
      const auto size = it->file_size(e1);
      const auto time = it->last_write_time(e2);
      if (!e1 && !e2) entries.push_back({it->path(), size, time});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.lastRead < b.lastRead; });
    for (const Entry& e : entries) {
      if (total <= limit) break;
      std::error_code removeError;
      if (fs::remove(e.path, removeError)) total -= std::min(total, e.size);
    }
  }
};

DiskDataCache::DiskDataCache(std::filesystem::path directory, std::uint64_t capacityBytes)
    : impl_(std::make_shared<Impl>(std::move(directory), capacityBytes)) {}

DiskDataCache::~DiskDataCache() { impl_->queue.sync([] {}); }

const std::filesystem::path& DiskDataCache::directory() const { return impl_->directory; }
std::uint64_t DiskDataCache::capacityBytes() const { return impl_->capacity; }

std::string DiskDataCache::fileNameForKey(const std::string& key) {
  prepareOpenSSL();  // the writers may still be hashing while the process exits
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string name(2 * SHA256_DIGEST_LENGTH, '0');
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
    name[2 * i] = kHex[digest[i] >> 4];
    name[2 * i + 1] = kHex[digest[i] & 15];
  }
  return name;
}

void DiskDataCache::storeData(Data data, const std::string& key, std::function<void(bool)> completion) {
  auto impl = impl_;
  impl->queue.async([impl, data = std::move(data), key, completion = std::move(completion)] {
    const bool ok = !key.empty() && impl->write(key, data);
    if (!ok && !key.empty()) {
      Log::shared().log(kLogFlagWarning, "disk cache write failed in " + impl->directory.string(), __FILE__, __func__,
                        __LINE__);
    }
    if (completion) completion(ok);
  });
}

std::optional<Data> DiskDataCache::dataForKey(const std::string& key) {
  std::optional<Data> out;
  if (key.empty()) return out;
  impl_->queue.sync([&] { out = impl_->read(key); });
  return out;
}

bool DiskDataCache::containsDataForKey(const std::string& key) {
  bool found = false;
  if (key.empty()) return false;
  impl_->queue.sync([&] {
    std::error_code ec;
    found = std::filesystem::is_regular_file(impl_->pathFor(key), ec) && impl_->sizeOf(impl_->pathFor(key)) > 0;
  });
  return found;
}

void DiskDataCache::removeDataForKey(const std::string& key, std::function<void()> completion) {
  auto impl = impl_;
  impl->queue.async([impl, key, completion = std::move(completion)] {
    if (!key.empty()) impl->remove(key);
    if (completion) completion();
  });
}

void DiskDataCache::removeAllData(std::function<void()> completion) {
  auto impl = impl_;
  impl->queue.async([impl, completion = std::move(completion)] {
    impl->removeAll();
    if (completion) completion();
  });
}

void DiskDataCache::trim(std::function<void()> completion) {
  auto impl = impl_;
  impl->queue.async([impl, completion = std::move(completion)] {
    impl->trimTo(impl->capacity);
    if (completion) completion();
  });
}

void DiskDataCache::trimNow() {
  impl_->queue.sync([&] { impl_->trimTo(impl_->capacity); });
}

std::uint64_t DiskDataCache::totalSizeBytes() {
  std::uint64_t total = 0;
  impl_->queue.sync([&] {
    impl_->ensureScanned();
    total = impl_->total;
  });
  return total;
}

void DiskDataCache::waitUntilIdle() { impl_->queue.sync([] {}); }

}  // namespace platform
