#include "Lumarch/Components/ImageSimilarity/KySIFT.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "Lumarch/Components/Database/KyDatabaseManager.h"

// Cache record (one Data value): 8 bytes file size, 8 bytes modification time (nanoseconds since the epoch), 4 bytes
// descriptor rows, 4 bytes columns, then rows x columns 32-bit floats; all little-endian as the machine writes them.

namespace {

constexpr int kMaxSide = 512;
constexpr float kRatio = 0.75f;
constexpr int kMinMatches = 12;

struct Stamp {
  std::int64_t size = 0, mtime = 0;
};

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

std::optional<cv::Mat> cached(const std::string& path, const Stamp& s) {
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
  cv::Mat m(rows, cols, CV_32F);
  if (bytes) std::memcpy(m.data, d->data() + 24, bytes);
  return m;
}

void store(const std::string& path, const Stamp& s, const cv::Mat& m) {
  const std::int32_t rows = m.rows, cols = m.cols;
  const std::size_t bytes = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) * sizeof(float);
  platform::Data d(24 + bytes);
  std::memcpy(d.data(), &s.size, 8);
  std::memcpy(d.data() + 8, &s.mtime, 8);
  std::memcpy(d.data() + 16, &rows, 4);
  std::memcpy(d.data() + 20, &cols, 4);
  if (bytes) std::memcpy(d.data() + 24, m.ptr<float>(), bytes);
  KyDatabaseManager::sharedDB().setObject(platform::Value(std::move(d)), cacheKey(path));
}

// The descriptors of the file, or nothing when it does not decode.
std::optional<cv::Mat> descriptors(const std::string& path) {
  const auto s = stampOf(path);
  if (!s) return std::nullopt;
  if (auto c = cached(path, *s)) return c;
  cv::Mat grey;
  try {
    grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  if (grey.empty()) return std::nullopt;
  const int longer = std::max(grey.cols, grey.rows);
  if (longer > kMaxSide) {
    const double f = static_cast<double>(kMaxSide) / longer;
    cv::resize(grey, grey, cv::Size(), f, f, cv::INTER_AREA);
  }
  std::vector<cv::KeyPoint> points;
  cv::Mat desc;
  cv::SIFT::create()->detectAndCompute(grey, cv::noArray(), points, desc);
  if (desc.empty()) desc = cv::Mat(0, 128, CV_32F);
  desc.convertTo(desc, CV_32F);
  store(path, *s, desc);
  return desc;
}

int goodMatches(const cv::Mat& a, const cv::Mat& b) {
  if (a.rows < 2 || b.rows < 2) return 0;
  cv::BFMatcher matcher(cv::NORM_L2);
  std::vector<std::vector<cv::DMatch>> knn;
  matcher.knnMatch(a, b, knn, 2);
  int good = 0;
  for (const auto& m : knn)
    if (m.size() == 2 && m[0].distance < kRatio * m[1].distance) ++good;
  return good;
}

}  // namespace

bool KySIFT::isImageFilePathSimilarWithImagePath(const std::string& a, const std::string& b) {
  const auto da = descriptors(a);
  const auto db = descriptors(b);
  if (!da || !db) return false;
  const int good = std::min(goodMatches(*da, *db), goodMatches(*db, *da));
  const int smaller = std::min(da->rows, db->rows);
  return good >= kMinMatches && good * 5 >= smaller;
}
