#include "Lumarch/Components/ImageSimilarity/KyORB.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/ImageSimilarity/KySimilarityModule.h"
#include "platform/imageio/ImageReader.h"

std::pair<int, int> KyORB::normalizedSize(int rows, int cols) const {
  if (rows <= 0 || cols <= 0) return {0, 0};
  const double s = 300.0 / std::max(rows, cols);
  return {static_cast<int>(cols * s), static_cast<int>(rows * s)};
}

platform::Data KyORB::matToNSData(const KyORBMatrix& m) const {
  platform::Data d(m.bytes.size());
  if (!m.bytes.empty()) std::memcpy(d.data(), m.bytes.data(), d.size());
  return d;
}

std::optional<KyORBMatrix> KyORB::nsdataToMat(const platform::Data& data, int rows, int cols, int type) const {
  if (rows < 0 || cols < 0 || type != 0) return std::nullopt;
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  if (data.size() != count) return std::nullopt;
  KyORBMatrix m{rows, cols, type, std::vector<std::uint8_t>(count)};
  if (count) std::memcpy(m.bytes.data(), data.data(), count);
  return m;
}

std::optional<platform::Value::Dictionary> KyORB::imageDescriptors(const std::string& path) const {
  const auto* module = KySimilarityModule::functions();
  if (!module) return std::nullopt;
  const auto bitmap = platform::decodeImageAtPath(path);
  if (!bitmap || bitmap->isNull()) {
    KyLogDebug("image file is empty");
    return std::nullopt;
  }
  std::uint8_t* desc = nullptr;
  float* points = nullptr;
  int rows = 0, cols = 0;
  if (module->orbDescribe(bitmap->pixels.data(), bitmap->width, bitmap->height,
                          static_cast<int>(bitmap->bytesPerRow()), &desc, &rows, &cols, &points) != 0)
    return std::nullopt;
  KyORBMatrix m{rows, cols, 0, std::vector<std::uint8_t>(desc, desc + static_cast<std::size_t>(rows) * cols)};
  platform::Value::Array pts;
  for (int i = 0; i < rows; ++i)
    pts.push_back(platform::Value(platform::Value::Array{platform::Value(points[2 * i]), platform::Value(points[2 * i + 1])}));
  module->free(desc);
  module->free(points);
  std::printf("图像特征点个数:%d\n图像特征描述矩阵大小：[%d x %d]，特征向量个数：%d，维数：%d\n", rows, cols, rows, rows, cols);
  if (rows < kMinimumKeyPoints || m.empty()) return std::nullopt;
  platform::Value::Dictionary record;
  record["rows"] = platform::Value(static_cast<std::int64_t>(rows));
  record["cols"] = platform::Value(static_cast<std::int64_t>(cols));
  record["type"] = platform::Value(std::int64_t{0});
  record["descriptors"] = platform::Value(matToNSData(m));
  record["keypointsPt"] = platform::Value(std::move(pts));
  return record;
}

double KyORB::goodMatchThreshold(double minDistance, double maxDistance) {
  return std::max(30.0, minDistance + (maxDistance - minDistance) / 3);
}

bool KyORB::matchMat(const KyORBMatrix& d1, const Points& p1, const KyORBMatrix& d2, const Points& p2) const {
  if (d1.empty() || d2.empty() || d1.cols != d2.cols) return false;
  const auto* module = KySimilarityModule::functions();
  if (!module) return false;
  std::vector<int> query(static_cast<std::size_t>(d1.rows)), train(static_cast<std::size_t>(d1.rows));
  std::vector<float> distance(static_cast<std::size_t>(d1.rows));
  const int total = module->orbMatch(d1.bytes.data(), d1.rows, d2.bytes.data(), d2.rows, d1.cols, query.data(),
                                     train.data(), distance.data());
  if (total < kMinimumMatches) return false;
  double maxD = 0, minD = 150;
  for (int i = 0; i < total; ++i) {
    maxD = std::max(maxD, static_cast<double>(distance[static_cast<std::size_t>(i)]));
    minD = std::min(minD, static_cast<double>(distance[static_cast<std::size_t>(i)]));
  }
  std::printf("最大距离：%f\n最小距离：%f\n", maxD, minD);
  const double t = goodMatchThreshold(minD, maxD);
  std::vector<float> from, to;
  int good = 0;
  for (int i = 0; i < total; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (distance[k] > t) continue;
    const auto q = static_cast<std::size_t>(query[k]), r = static_cast<std::size_t>(train[k]);
    if (q >= p1.size() || r >= p2.size()) continue;  // a point list shorter than its descriptors
    ++good;
    from.insert(from.end(), {p1[q].first, p1[q].second});
    to.insert(to.end(), {p2[r].first, p2[r].second});
  }
  // Fewer than four point pairs give no homography: not similar.
  std::vector<unsigned char> mask(static_cast<std::size_t>(good));
  const int inliers = good >= 4 ? module->orbInliers(from.data(), to.data(), good, mask.data()) : -1;
  const int kept = std::max(inliers, 0);
  std::printf("totalMatch个数：%d\ngoodMatch个数：%d\ngoodgoodMatch个数：%d\nrate = goodMatch / totalMatch: %f\n"
              "rate = goodgoodMatch / totalMatch: %f\n",
              total, good, kept, static_cast<double>(good) / total, static_cast<double>(kept) / total);
  return static_cast<double>(kept) / total > static_cast<double>(0.3f);
}

void KyORB::demo(const std::string& first, const std::string& second) const {
  using Clock = std::chrono::steady_clock;
  auto load = [this](const std::string& path, KyORBMatrix& m, Points& p) {
    auto record = imageDescriptors(path);
    if (!record) return;
    auto data = record->find("descriptors");
    if (data == record->end() || !data->second.asData()) return;
    auto mat = nsdataToMat(*data->second.asData(), static_cast<int>(record->at("rows").asInt64().value_or(0)),
                           static_cast<int>(record->at("cols").asInt64().value_or(0)),
                           static_cast<int>(record->at("type").asInt64().value_or(-1)));
    if (mat) m = std::move(*mat);
    if (const auto* pts = record->at("keypointsPt").asArray())
      for (const auto& pair : *pts)
        if (const auto* xy = pair.asArray(); xy && xy->size() == 2)
          p.emplace_back(static_cast<float>((*xy)[0].asDouble().value_or(0)),
                         static_cast<float>((*xy)[1].asDouble().value_or(0)));
  };
  const auto t0 = Clock::now();
  KyORBMatrix m1, m2;
  Points p1, p2;
  load(first, m1, p1);
  const auto t1 = Clock::now();
  KyLogDebug("指纹生成时间:%f", std::chrono::duration<double>(t1 - t0).count());
  load(second, m2, p2);
  const auto t2 = Clock::now();
  const bool similar = matchMat(m1, p1, m2, p2);
  KyLogDebug("指纹匹配时间:%f", std::chrono::duration<double>(Clock::now() - t2).count());
  KyLogDebug("result: %s", similar ? "相似" : "不相似");
}
