#include "Lumarch/Components/Story/OvraStoryAsset.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "Lumarch/Components/Story/OvraStoryPlayer.h"
#include "Lumarch/Components/Story/OvraTempleteItemLoader.h"
#include "platform/data/Value.h"
#include "platform/imageio/ImageProperties.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/VideoInfo.h"
#include "platform/system/DateFormatter.h"

namespace {

// The caption date texts and their patterns; the formatters are made once and shared by every asset.
struct DateText {
  const char* key;
  platform::DateFormatter* formatter;
};

const std::vector<DateText>& dateTexts() {
  static const std::vector<DateText>* texts = [] {
    const std::pair<const char*, const char*> patterns[] = {
        {"datetime", "yyyy年MM月dd日HH时mm分ss秒"},
        {"longdate", "yyyy年MM月dd日"},
        {"shortdate", "yyyy-MM-dd"},
        {"smalldate", "MM月dd日"},
        {"tinydate", "MM-dd"},
        {"longtime", "HH时mm分ss秒"},
        {"shorttime", "HH:mm:ss"},
        {"smalltime", "HH时mm分"},
        {"tinytime", "HH:mm"},
    };
    auto* list = new std::vector<DateText>();  // shared for the whole process
    for (const auto& [key, pattern] : patterns) list->push_back({key, new platform::DateFormatter(pattern)});
    return list;
  }();
  return *texts;
}

std::optional<platform::Date> exifDate(const platform::Value::Dictionary& props) {
  const auto exif = props.find(platform::imageprop::kExifDictionary);
  if (exif == props.end()) return std::nullopt;
  for (const char* key : {platform::imageprop::kExifDateTimeOriginal, platform::imageprop::kExifDateTimeDigitized}) {
    const std::string* text = exif->second.valueForKey(key).asString();
    if (!text) continue;
    // EXIF dates carry no zone: they are the camera's wall clock, read in the local zone.
    static platform::DateFormatter* reader = new platform::DateFormatter("yyyy:MM:dd HH:mm:ss", "en_US_POSIX");
    if (auto date = reader->date(*text)) return date;
  }
  return std::nullopt;
}

std::optional<OvraCoordinate> exifPosition(const platform::Value::Dictionary& props) {
  const auto gps = props.find(platform::imageprop::kGPSDictionary);
  if (gps == props.end()) return std::nullopt;
  const auto lat = gps->second.valueForKey(platform::imageprop::kGPSLatitude).asDouble();
  const auto lon = gps->second.valueForKey(platform::imageprop::kGPSLongitude).asDouble();
  if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon)) return std::nullopt;
  const std::string latRef = gps->second.valueForKey(platform::imageprop::kGPSLatitudeRef).stringValue();
  const std::string lonRef = gps->second.valueForKey(platform::imageprop::kGPSLongitudeRef).stringValue();
  OvraCoordinate c;
  c.latitude = latRef == "S" ? -std::fabs(*lat) : std::fabs(*lat);
  c.longitude = lonRef == "W" ? -std::fabs(*lon) : std::fabs(*lon);
  return c;
}

std::optional<platform::Date> fileDate(const std::string& path) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  const auto system = std::chrono::file_clock::to_sys(time);
  const double seconds = std::chrono::duration<double>(system.time_since_epoch()).count();
  return platform::Date::fromTimeIntervalSince1970(seconds);
}

}  // namespace

// --- Movie facts ---

std::shared_ptr<const OvraMovieAsset> OvraMovieAsset::load(const std::string& path) {
  const auto info = platform::readVideoInfo(path);
  if (!info) return nullptr;
  auto movie = std::make_shared<OvraMovieAsset>();
  movie->path = path;
  movie->duration = info->durationSeconds();
  movie->hasVideoTrack = info->hasVideoTrack;
  movie->width = info->naturalWidth;
  movie->height = info->naturalHeight;
  movie->degree = info->rotationDegrees;
  movie->creationDate = info->creationDate;
  if (info->latitude && info->longitude) movie->location = OvraCoordinate{*info->latitude, *info->longitude};
  return movie;
}

// --- Base ---

std::string OvraStoryAsset::filePath() const {
  std::lock_guard lock(mu_);
  return filePath_;
}
void OvraStoryAsset::setFilePath(std::string path) {
  std::lock_guard lock(mu_);
  filePath_ = std::move(path);
}
std::optional<std::string> OvraStoryAsset::userCreateAssetID() const {
  std::lock_guard lock(mu_);
  return userCreateAssetID_;
}
void OvraStoryAsset::setUserCreateAssetID(std::optional<std::string> id) {
  std::lock_guard lock(mu_);
  userCreateAssetID_ = std::move(id);
}
double OvraStoryAsset::newStart() const {
  std::lock_guard lock(mu_);
  return newStart_;
}
void OvraStoryAsset::setNewStart(double seconds) {
  std::lock_guard lock(mu_);
  newStart_ = seconds;
}
double OvraStoryAsset::newDuration() const {
  std::lock_guard lock(mu_);
  return newDuration_;
}
void OvraStoryAsset::setNewDuration(double seconds) {
  std::lock_guard lock(mu_);
  newDuration_ = seconds;
}
double OvraStoryAsset::offset() const {
  std::lock_guard lock(mu_);
  return offset_;
}
void OvraStoryAsset::setOffset(double offset) {
  std::lock_guard lock(mu_);
  offset_ = offset;
}
std::int64_t OvraStoryAsset::rotationAngle() const {
  std::lock_guard lock(mu_);
  return rotationAngle_;
}
void OvraStoryAsset::setRotationAngle(std::int64_t degrees) {
  std::lock_guard lock(mu_);
  rotationAngle_ = degrees;
}
void OvraStoryAsset::setIsUserCreateVideo(bool flag) {
  std::lock_guard lock(mu_);
  isUserCreateVideo_ = flag;
}

std::string OvraStoryAsset::stringForTime(std::int64_t seconds) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64, (seconds % 3600) / 60, seconds % 60);
  return buffer;
}

std::optional<std::string> OvraStoryAsset::photoTypeString() const {
  const double d = newDuration();
  if (d > 0) return stringForTime(static_cast<std::int64_t>(d));
  return std::nullopt;
}

std::string OvraStoryAsset::photoTypeStringForSeconds() const {
  const double d = newDuration();
  long seconds = 0;
  if (d > 0) {
    seconds = static_cast<long>(std::floor(d + 0.1));
    if (seconds == 0) seconds = 1;
  } else {
    seconds = static_cast<long>(std::floor(duration()));
  }
  return std::to_string(seconds);
}

std::map<std::string, std::string> OvraStoryAsset::infoDic() const {
  {
    std::lock_guard lock(mu_);
    if (infoDict_) return *infoDict_;
  }
  std::map<std::string, std::string> info;
  // The city as the location cache knows the asset's place; a place it has no name for gives no "city" (and an
  // asset without a place does not open the cache).
  if (const auto where = location()) {
    if (auto city = OvraStoryDataKyLocation::sharedInstance().kyLoaction(where, true); city && !city->empty()) {
      info["city"] = *city;
    }
  }
  if (const auto date = creationDate()) {
    for (const DateText& t : dateTexts()) info[t.key] = t.formatter->string(*date);
  }
  std::lock_guard lock(mu_);
  if (!infoDict_) infoDict_ = std::move(info);
  return *infoDict_;
}

// --- Pictures ---

OvraStoryPHAsset::OvraStoryPHAsset(std::string filePath) { filePath_ = std::move(filePath); }

std::optional<std::string> OvraStoryPHAsset::photoTypeString() const {
  if (auto s = OvraStoryAsset::photoTypeString()) return s;
  return std::filesystem::path(filePath()).filename().string();
}

const OvraStoryPHAsset::Facts& OvraStoryPHAsset::facts() const {
  std::call_once(factsOnce_, [this] {
    const std::string path = filePath();
    if (auto source = platform::ImageSource::createWithPath(path)) {
      if (auto props = source->propertiesAtIndex(0)) {
        double w = props->count(platform::imageprop::kPixelWidth) ? props->at(platform::imageprop::kPixelWidth).doubleValue() : 0;
        double h = props->count(platform::imageprop::kPixelHeight) ? props->at(platform::imageprop::kPixelHeight).doubleValue() : 0;
        const std::int64_t orientation =
            props->count(platform::imageprop::kOrientation) ? props->at(platform::imageprop::kOrientation).int64Value(1) : 1;
        if (orientation >= 5 && orientation <= 8) std::swap(w, h);
        facts_.size = {w, h};
        facts_.date = exifDate(*props);
        facts_.location = exifPosition(*props);
      }
    }
    if (!facts_.date) facts_.date = fileDate(path);
  });
  return facts_;
}

OvraSize OvraStoryPHAsset::size() const { return facts().size; }
std::optional<platform::Date> OvraStoryPHAsset::creationDate() const { return facts().date; }
std::optional<OvraCoordinate> OvraStoryPHAsset::location() const { return facts().location; }

// --- Movies ---

OvraStoryAVAsset::OvraStoryAVAsset(std::string filePath) : asset_(OvraMovieAsset::load(filePath)) {
  filePath_ = std::move(filePath);
}

OvraStoryAVAsset::OvraStoryAVAsset(std::shared_ptr<const OvraMovieAsset> asset) : asset_(std::move(asset)) {}

std::string OvraStoryAVAsset::localIdentifier() const {
  if (auto id = userCreateAssetID()) return *id;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "<OvraStoryAVAsset: %p>", static_cast<const void*>(this));
  return buffer;
}

std::optional<std::string> OvraStoryAVAsset::photoTypeString() const {
  if (auto s = OvraStoryAsset::photoTypeString()) return s;
  return stringForTime(static_cast<std::int64_t>(duration()));
}

bool OvraStoryAVAsset::isUserCreateVideo() const {
  std::lock_guard lock(mu_);
  return isUserCreateVideo_;
}

double OvraStoryAVAsset::duration() const { return asset_ ? asset_->duration : 0; }

OvraSize OvraStoryAVAsset::size() const {
  if (!asset_ || !asset_->hasVideoTrack) return {200, 100};
  return {asset_->width, asset_->height};
}

std::optional<platform::Date> OvraStoryAVAsset::creationDate() const {
  return asset_ ? asset_->creationDate : std::nullopt;
}

std::optional<OvraCoordinate> OvraStoryAVAsset::location() const { return asset_ ? asset_->location : std::nullopt; }

std::shared_ptr<const OvraStoryMediaSource> OvraStoryAsset::storyMediaSource() const {
  auto source = std::make_shared<OvraStoryMediaSource>();
  source->type = OvraTempleteItemLoader::itemTypeOf(*this) == 0 ? 1 : 2;
  source->filePath = OvraTempleteItemLoader::itemKeyOf(*this);
  const OvraSize dimensions = size();
  source->size = StorySize{dimensions.width, dimensions.height};
  source->duration = duration();
  source->newStart = newStart();
  source->newDuration = newDuration();
  source->rotationAngle = static_cast<int>(rotationAngle());
  source->infoDic = infoDic();
  return source;
}
