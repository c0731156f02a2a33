#include "Lumarch/Components/ImageSimilarity/KySIFT.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/ImageSimilarity/KySIFTModule.h"
#include "Lumarch/Components/ImageSimilarity/KySimilarityModule.h"
#include "platform/imageio/ImageReader.h"
#include "platform/system/Digest.h"

namespace {

constexpr int kFloatType = 5;
constexpr int kColumns = 128;
constexpr double kRatio = 0.7;
constexpr double kRate = static_cast<double>(0.35f);

struct Stamp {
  std::int64_t size = 0, mtime = 0;
};

std::optional<Stamp> stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Stamp{static_cast<std::int64_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<std::int64_t> intOf(const platform::Value::Dictionary& d, const char* key) {
  auto it = d.find(key);
  return it == d.end() ? std::nullopt : it->second.asInt64();
}

// The cached matrix of the file, when the record is well formed and the file unchanged.
std::optional<KySIFTMatrix> cachedMatrix(const std::string& path, const Stamp& stamp) {
  const platform::Value v = KyDatabaseManager::sharedDB().objectForKey(KySIFT::imageDiscriptorKeyFromPath(path));
  const auto* d = v.asDictionary();
  if (!d) return std::nullopt;
  const auto rows = intOf(*d, "rows"), cols = intOf(*d, "cols"), type = intOf(*d, "type");
  const auto size = intOf(*d, "size"), mtime = intOf(*d, "mtime");
  auto data = d->find("data");
  if (!rows || !cols || !type || !size || !mtime || data == d->end() || !data->second.asData()) return std::nullopt;
  if (*rows < 1 || *rows > 100000 || *cols != kColumns || *type != kFloatType) return std::nullopt;
  if (*size != stamp.size || *mtime != stamp.mtime) return std::nullopt;
  return KySIFT::nsdataToMat(*data->second.asData(), static_cast<int>(*rows), static_cast<int>(*cols),
                             static_cast<int>(*type));
}

}  // namespace

std::filesystem::path KySIFT::modulePath() { return KySimilarityModule::path(); }

std::string KySIFT::imageDiscriptorKeyFromPath(const std::string& path) { return kKeyPrefix + platform::md5Hex(path); }

std::pair<int, int> KySIFT::normalizedSize(int rows, int cols) {
  if (rows <= 0 || cols <= 0) return {0, 0};
  const double x = static_cast<double>(kWorkingSide) / std::max(rows, cols);
  return {static_cast<int>(cols * x), static_cast<int>(rows * x)};
}

platform::Data KySIFT::matToNSData(const KySIFTMatrix& m) {
  platform::Data d(m.values.size() * sizeof(float));
  if (!m.values.empty()) std::memcpy(d.data(), m.values.data(), d.size());
  return d;
}

std::optional<KySIFTMatrix> KySIFT::nsdataToMat(const platform::Data& data, int rows, int cols, int type) {
  if (rows < 0 || cols < 0 || type != kFloatType) return std::nullopt;
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  if (data.size() != count * sizeof(float)) return std::nullopt;
  KySIFTMatrix m{rows, cols, type, std::vector<float>(count)};
  if (count) std::memcpy(m.values.data(), data.data(), data.size());
  return m;
}

std::optional<platform::Value::Dictionary> KySIFT::imageDescriptors(const std::string& path) {
  const auto* module = KySimilarityModule::functions();
  if (!module) return std::nullopt;
  const auto bitmap = platform::decodeImageAtPath(path);
  if (!bitmap || bitmap->isNull()) {
    KyLogDebug("image file is empty");
    return std::nullopt;
  }
  float* values = nullptr;
  int rows = 0, cols = 0;
  if (module->siftDescribe(bitmap->pixels.data(), bitmap->width, bitmap->height,
                           static_cast<int>(bitmap->bytesPerRow()), &values, &rows, &cols) != 0)
    return std::nullopt;
  KySIFTMatrix m{rows, cols, kFloatType, std::vector<float>(values, values + static_cast<std::size_t>(rows) * cols)};
  module->free(values);
  std::printf("图像特征点个数:%d\n图像特征描述矩阵大小：[%d x %d]，特征向量个数：%d，维数：%d\n", rows, cols, rows, rows, cols);
  if (m.empty()) return std::nullopt;
  platform::Value::Dictionary record;
  record["rows"] = platform::Value(static_cast<std::int64_t>(rows));
  record["cols"] = platform::Value(static_cast<std::int64_t>(cols));
  record["type"] = platform::Value(static_cast<std::int64_t>(kFloatType));
  record["data"] = platform::Value(matToNSData(m));
  return record;
}

bool KySIFT::matchMat(const KySIFTMatrix& query, const KySIFTMatrix& train) {
  if (query.empty() || train.empty() || query.cols != train.cols) return false;
  const auto* module = KySimilarityModule::functions();
  if (!module) return false;
  const int good = module->siftGoodMatches(query.values.data(), query.rows, train.values.data(), train.rows,
                                           query.cols, kRatio);
  if (good < 0) return false;
  const double rate = static_cast<double>(good) / query.rows;
  std::printf("GoodMatches:%d--Matches:%d--rate:%f\n", good, query.rows, rate);
  return rate > kRate;
}

bool KySIFT::isImageFilePathSimilarWithImagePath(const std::string& first, const std::string& second) {
  auto matrixOf = [](const std::string& path) -> std::optional<KySIFTMatrix> {
    const auto stamp = stampOf(path);
    if (!stamp) return std::nullopt;
    if (auto cached = cachedMatrix(path, *stamp)) return cached;
    auto record = imageDescriptors(path);
    if (!record) return std::nullopt;
    auto m = nsdataToMat(*record->at("data").asData(), static_cast<int>(*record->at("rows").asInt64()),
                         static_cast<int>(*record->at("cols").asInt64()), kFloatType);
    if (!m) return std::nullopt;
    (*record)["size"] = platform::Value(stamp->size);
    (*record)["mtime"] = platform::Value(stamp->mtime);
    KyDatabaseManager::sharedDB().setObject(platform::Value(std::move(*record)), imageDiscriptorKeyFromPath(path));
    return m;
  };
  const auto a = matrixOf(first);
  if (!a) return false;
  const auto b = matrixOf(second);
  if (!b) return false;
  return matchMat(*a, *b);
}
