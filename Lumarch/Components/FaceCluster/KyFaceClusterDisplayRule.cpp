/*
 * Divides a list of images into titled sections, by calendar month or by face count. Both month
 * rules hand a date callback to byMonth, which files images under the text of monthTitle and
 * relies on that text sorting like the calendar. The face-count rule fills five buckets with fixed
 * limits and uses the expected count for the titles and for whether single-face images are shown.
 * Nothing is kept between calls, and null images are skipped.
 */
#include "Lumarch/Components/FaceCluster/KyFaceClusterDisplayRule.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <optional>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

namespace {

std::vector<KyFaceClusterSection> byMonth(const KyPersonImages& images,
                                          const std::function<std::optional<platform::Date>(KyImageItemModel&)>& date) {
  std::map<std::string, KyPersonImages, std::greater<>> sections;  // titles descending: newest month first
  for (const auto& m : images) {
    if (!m) continue;
    auto d = date(*m);
    if (!d) continue;
    sections[KyFaceClusterDisplayRule::monthTitle(d->timeIntervalSince1970())].push_back(m);
  }
  std::vector<KyFaceClusterSection> out;
  for (auto& [title, list] : sections) out.push_back({title, std::move(list)});
  return out;
}

}  // namespace

std::string KyFaceClusterDisplayRule::monthTitle(double secondsSince1970) {
  // Floor, because the cast alone rounds toward zero: -0.5, half a second before the epoch, has to
  // give -1 and not 0.
  const std::time_t t = static_cast<std::time_t>(std::floor(secondsSince1970));
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  // The zero padding lets text order stand for time order in byMonth: sorted descending,
  // "2024年10月" comes before "2024年09月", whereas an unpadded "2024年9月" would land ahead of October.
  std::snprintf(buf, sizeof buf, "%04d年%02d月", local.tm_year + 1900, local.tm_mon + 1);
  return buf;
}

std::vector<KyFaceClusterSection> KyFaceClusterDisplayRule::createdTimeGroupedImageListFromImages(
    const KyPersonImages& images) {
  return byMonth(images, [](KyImageItemModel& m) { return m.createdDateTime(); });
}

std::vector<KyFaceClusterSection> KyFaceClusterDisplayRule::shotTimeGroupedImageListFromImages(
    const KyPersonImages& images) {
  return byMonth(images, [](KyImageItemModel& m) {
    auto shot = m.shotDate();
    return shot ? shot : m.createdDateTime();
  });
}

std::vector<KyFaceClusterSection> KyFaceClusterDisplayRule::personCountGroupedImageListFromImages(
    const KyPersonImages& images, std::int64_t e) {
  KyPersonImages buckets[5];
  for (const auto& m : images) {
    if (!m) continue;
    auto info = KyImageItemModelFace::faceInfo(*m);
    const auto ids = info ? info->faceIDs() : nullptr;
    const std::size_t d = ids ? ids->size() : 0;
    if (e == 1 && d == 1)
      buckets[0].push_back(m);
    else if (d >= 2 && d <= 5)
      buckets[1].push_back(m);
    else if (d >= 6 && d <= 10)
      buckets[2].push_back(m);
    else if (d >= 11 && d <= 30)
      buckets[3].push_back(m);
    else if (d > 30)
      buckets[4].push_back(m);
    // One face while more persons were asked for (or none): no page passes such an image; it is left out.
  }
  auto fmt = [](const char* f, std::int64_t n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, static_cast<int>(n));
    return std::string(buf);
  };
  // The expected count changes only the wording here, not the bucket limits. With e = 3 an image
  // with 4 faces lands in bucket 1, titled "3~5人", while bucket 2 keeps "6~10人".
  const std::string titles[5] = {
      "单人照",
      e == 1 ? "2~5人" : (e >= 2 && e <= 4) ? fmt("%d~5人", e) : e == 5 ? "5人" : "1~5人",
      (e >= 6 && e <= 9) ? fmt("%d~10人", e) : e == 10 ? "10人" : "6~10人",
      (e >= 11 && e <= 29) ? fmt("%d~30人", e) : e == 30 ? "30人" : "10~30人",
      "30人及以上"};
  std::vector<KyFaceClusterSection> out;
  for (int i = 0; i < 5; ++i)
    if (!buckets[i].empty()) out.push_back({titles[i], std::move(buckets[i])});
  return out;
}
