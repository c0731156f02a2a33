#include "Lumarch/Components/MemoryAlbum/KyAlbumFilter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "platform/foundation/IntegerFromReal.h"

namespace {

std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

KyAlbumDayCluster::KyAlbumDayCluster(platform::Date date) : KyAlbumBase(KyAlbumConfig::sharedConfig()), date_(date) {}

std::shared_ptr<KyAlbumImageSuffixFilter> KyAlbumImageSuffixFilter::filter() {
  return filter(KyAlbumConfig::sharedConfig());
}

std::shared_ptr<KyAlbumImageSuffixFilter> KyAlbumImageSuffixFilter::filter(std::shared_ptr<KyAlbumConfig> config) {
  auto f = std::make_shared<KyAlbumImageSuffixFilter>(std::move(config));
  const platform::Value suffixes =
      f->readConfig("Album_ImageSuffix", platform::Value::Array{"jpg", "jpeg", "mov"});
  std::vector<std::string> list;
  for (const platform::Value& entry : *suffixes.asArray())
    if (const std::string* s = entry.asString()) list.push_back(*s);
  f->setValidSuffixs(std::move(list));
  return f;
}

void KyAlbumImageSuffixFilter::setValidSuffixs(std::vector<std::string> suffixes) {
  // Extensions are compared lower-cased; so are the configured entries, or a capitalised entry would never match.
  for (auto& s : suffixes) s = lowered(std::move(s));
  validSuffixs_ = std::move(suffixes);
}

bool KyAlbumImageSuffixFilter::passWithPath(const std::string& path) const {
  std::string extension = std::filesystem::path(path).extension().string();
  if (extension.empty()) return false;
  extension = lowered(extension.substr(1));
  return std::find(validSuffixs_.begin(), validSuffixs_.end(), extension) != validSuffixs_.end();
}

bool KyAlbumImageSuffixFilter::passWithValue(const KyFileSystemItem& item) const {
  return passWithPath(item.fileURLText().empty() ? item.fullPathText() : item.fileURLText());
}

std::shared_ptr<KyAlbumDayNumberFilter> KyAlbumDayNumberFilter::filter() { return filter(KyAlbumConfig::sharedConfig()); }

std::shared_ptr<KyAlbumDayNumberFilter> KyAlbumDayNumberFilter::filter(std::shared_ptr<KyAlbumConfig> config) {
  auto f = std::make_shared<KyAlbumDayNumberFilter>(std::move(config));
  const platform::Value minimum = f->readConfig("Album_MinNumberOfDay", 10);
  std::int64_t n = 10;
  if (const auto i = minimum.asInt64())
    n = *i;
  else if (minimum.isReal())
    n = platform::integerFromReal<std::int64_t>(minimum.doubleValue()).value_or(n);
  else if (minimum.isBool())
    n = minimum.boolValue() ? 1 : 0;
  // A negative minimum would become a huge unsigned count that no day reaches: take it as 0.
  f->setNumberOfDay(n < 0 ? 0 : static_cast<std::uint64_t>(n));
  return f;
}

bool KyAlbumDayNumberFilter::passWithValue(const KyAlbumDayCluster& day) const {
  return day.dataArray().size() >= numberOfDay_;
}
