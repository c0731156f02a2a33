#include "Lumarch/Components/ImageSimilarity/KySIFT.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/ImageSimilarity/KySIFTModule.h"

// Cache record (one Data value): 8 bytes file size, 8 bytes modification time (nanoseconds since the epoch), 4 bytes
// descriptor rows, 4 bytes columns, then rows x columns 32-bit floats; all little-endian as the machine writes them.

namespace {

constexpr int kMaxSide = 512;
constexpr float kRatio = 0.75f;
constexpr int kMinMatches = 12;

struct Stamp {
  std::int64_t size = 0, mtime = 0;
};

// Descriptors: rows x cols floats, row after row.
struct Descriptors {
  std::int32_t rows = 0, cols = 0;
  std::vector<float> values;
};

// The SIFT module's functions, loaded once by the first caller (the others wait); null when it cannot be loaded,
// which is logged once.
struct SIFTModule {
  KySIFTDescribeFunction describe = nullptr;
  KySIFTFreeFunction free = nullptr;
  KySIFTGoodMatchesFunction goodMatches = nullptr;
};

const SIFTModule* siftModule() {
  static const SIFTModule* const module = []() -> const SIFTModule* {
    const std::string path = KySIFT::modulePath().string();
    // Never closed: the functions stay valid for the rest of the process.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      KyLogError("image similarity is off: the SIFT module %s cannot be loaded: %s", path.c_str(),
                 why != nullptr ? why : "unknown reason");
      return nullptr;
    }
    auto* m = new SIFTModule;
    m->describe = reinterpret_cast<KySIFTDescribeFunction>(::dlsym(handle, "kysift_describe"));
    m->free = reinterpret_cast<KySIFTFreeFunction>(::dlsym(handle, "kysift_free"));
    m->goodMatches = reinterpret_cast<KySIFTGoodMatchesFunction>(::dlsym(handle, "kysift_good_matches"));
    if (m->describe == nullptr || m->free == nullptr || m->goodMatches == nullptr) {
      KyLogError("image similarity is off: the SIFT module %s lacks its functions", path.c_str());
      delete m;
      return nullptr;
    }
    return m;
  }();
  return module;
}

std::optional<Stamp> stampOf(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto t = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return Stamp{static_cast<std::int64_t>(size),
               static_cast<std::int64_t>(t.time_since_epoch().count())};
}

std::string cacheKey(const std::string& path) { return "ky_sift_v1_" + path; }

std::optional<Descriptors> cached(const std::string& path, const Stamp& s) {
  auto v = KyDatabaseManager::sharedDB().objectForKey(cacheKey(path));
  const platform::Data* d = v.asData();
  if (!d || d->size() < 24) return std::nullopt;
  Stamp stored;
  std::int32_t rows = 0, cols = 0;
  std::memcpy(&stored.size, d->data(), 8);
  std::memcpy(&stored.mtime, d->data() + 8, 8);
  std::memcpy(&rows, d->data() + 16, 4);
  std::memcpy(&cols, d->data() + 20, 4);
  if (stored.size != s.size || stored.mtime != s.mtime || rows < 0 || cols < 0) return std::nullopt;
  const std::size_t bytes = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) * sizeof(float);
  if (d->size() != 24 + bytes) return std::nullopt;
  Descriptors m{rows, cols, std::vector<float>(bytes / sizeof(float))};
  if (bytes) std::memcpy(m.values.data(), d->data() + 24, bytes);
  return m;
}

void store(const std::string& path, const Stamp& s, const Descriptors& m) {
  const std::int32_t rows = m.rows, cols = m.cols;
  const std::size_t bytes = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) * sizeof(float);
  platform::Data d(24 + bytes);
  std::memcpy(d.data(), &s.size, 8);
  std::memcpy(d.data() + 8, &s.mtime, 8);
  std::memcpy(d.data() + 16, &rows, 4);
  std::memcpy(d.data() + 20, &cols, 4);
  if (bytes) std::memcpy(d.data() + 24, m.values.data(), bytes);
  KyDatabaseManager::sharedDB().setObject(platform::Value(std::move(d)), cacheKey(path));
}

// The descriptors of the file, or nothing when it does not decode.
std::optional<Descriptors> descriptors(const std::string& path) {
  const auto s = stampOf(path);
  if (!s) return std::nullopt;
  if (auto c = cached(path, *s)) return c;
  const SIFTModule* module = siftModule();
  if (module == nullptr) return std::nullopt;
  float* values = nullptr;
  int rows = 0, cols = 0;
  if (module->describe(path.c_str(), kMaxSide, &values, &rows, &cols) != 0) return std::nullopt;
  Descriptors desc{rows, cols, std::vector<float>(values, values + static_cast<std::size_t>(rows) * cols)};
  module->free(values);
  store(path, *s, desc);
  return desc;
}

int goodMatches(const Descriptors& a, const Descriptors& b) {
  if (a.rows < 2 || b.rows < 2 || a.cols != b.cols) return 0;
  const SIFTModule* module = siftModule();
  if (module == nullptr) return 0;
  return std::max(0, module->goodMatches(a.values.data(), a.rows, b.values.data(), b.rows, a.cols, kRatio));
}

}  // namespace

std::filesystem::path KySIFT::modulePath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path lib = ec ? std::filesystem::path("../lib") : self.parent_path() / ".." / "lib";
  return (lib / "halcyra" / kKySIFTModuleFileName).lexically_normal();
}

bool KySIFT::isImageFilePathSimilarWithImagePath(const std::string& a, const std::string& b) {
  const auto da = descriptors(a);
  const auto db = descriptors(b);
  if (!da || !db) return false;
  const int good = std::min(goodMatches(*da, *db), goodMatches(*db, *da));
  const int smaller = std::min(da->rows, db->rows);
  return good >= kMinMatches && good * 5 >= smaller;
}
