/*
 * Turns a file's EXIF summary into a keyed archive and back, and tells whether a stored summary
 * still belongs to a given file. Encoding leaves out absent optional fields, and decoding uses
 * missing keys to restore that absence. Birth times pass through one rounding helper both when the
 * identity is set and when it is compared, so the two sides stay comparable. The classes must be
 * registered before an archive holding them is decoded by name.
 */
#include "Lumarch/Components/Database/KyExifInfoModel.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

// Archive of a summary (keys in this order; absent values have no key):
//   "iNode" (unsigned int), "resolvedState" (int), "pixelSize" (string "{w, h}", the reals in shortest form),
//   "shotDate" (date), "placeMark" (object "CLPlacemark"), "location" (object "CLLocation": reals "latitude",
//   "longitude"), "latRef", "lonRef" (strings), "fileSize" (int), "fileBirthTime" (int, whole seconds since 1970;
//   written only with "fileSize" when the file had a birth time). A reader ignores keys it does not know; a
//   "pixelSize" text that does not parse reads as zero.

void KyExifLocation::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] { platform::CodingRegistry::registerClass<KyExifLocation>(kClassName); });
}

void KyExifLocation::encodeWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeDouble(latitude_, "latitude");
  coder.encodeDouble(longitude_, "longitude");
}

bool KyExifLocation::initWithCoder(platform::KeyedUnarchiver& coder) {
  latitude_ = coder.decodeDouble("latitude");
  longitude_ = coder.decodeDouble("longitude");
  // A NaN or infinite coordinate makes decoding report failure, so it is not accepted as a
  // position.
  return std::isfinite(latitude_) && std::isfinite(longitude_);
}

void KyExifInfoModel::registerClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::CodingRegistry::registerClass<KyExifInfoModel>(kClassName);
    // The summary's archive nests a position object, so both classes are registered together.
    KyExifLocation::registerClass();
  });
}

std::string KyExifInfoModel::databaseKeyByINode(std::uint64_t iNode) { return "exif_info_" + std::to_string(iNode); }

namespace {

// Rounds down, so 1600000000.75 and 1600000000.2 both give 1600000000, while -0.5 gives -1.
std::optional<std::int64_t> wholeSeconds(const std::optional<platform::Date>& date) {
  if (!date) return std::nullopt;
  const double s = std::floor(date->timeIntervalSince1970());
  // Converting a double outside the int64 range is undefined, so the limit sits just below its
  // maximum of about 9.22e18. Such a date counts as absent.
  if (!std::isfinite(s) || std::fabs(s) > 9.0e18) return std::nullopt;
  return static_cast<std::int64_t>(s);
}

}  // namespace

bool KyExifInfoModel::describesFile(std::int64_t sizeBytes, const std::optional<platform::Date>& birthTime) const {
  return hasFileIdentity && fileSize == sizeBytes && fileBirthSeconds == wholeSeconds(birthTime);
}

void KyExifInfoModel::setFileIdentity(std::int64_t sizeBytes, const std::optional<platform::Date>& birthTime) {
  hasFileIdentity = true;
  fileSize = sizeBytes;
  fileBirthSeconds = wholeSeconds(birthTime);
}

// (0, 0) is also a real place, so a caller that must tell the two apart has to check `location`.
std::pair<double, double> KyExifInfoModel::coordinate() const {
  if (!location) return {0, 0};
  return {location->latitude(), location->longitude()};
}

void KyExifInfoModel::encodeWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeUInt64(iNode, "iNode");
  coder.encodeInt64(resolvedState, "resolvedState");
  char size[80];
  // Seventeen significant digits bring a double back exactly: 4032 and 3024.5 give "{4032,
  // 3024.5}". Even two of the longest values fit in the buffer.
  std::snprintf(size, sizeof size, "{%.17g, %.17g}", pixelWidth, pixelHeight);
  coder.encodeString(size, "pixelSize");
  if (shotDate) coder.encodeDate(*shotDate, "shotDate");
  if (placeMark) coder.encodeObject(platform::Value(placeMark), "placeMark");
  if (location) coder.encodeObject(platform::Value(std::static_pointer_cast<platform::Coding>(location)), "location");
  if (latRef) coder.encodeString(*latRef, "latRef");
  if (lonRef) coder.encodeString(*lonRef, "lonRef");
  if (hasFileIdentity && fileSize) {
    coder.encodeInt64(*fileSize, "fileSize");
    if (fileBirthSeconds) coder.encodeInt64(*fileBirthSeconds, "fileBirthTime");
  }
}

bool KyExifInfoModel::initWithCoder(platform::KeyedUnarchiver& coder) {
  iNode = coder.decodeUInt64("iNode");
  resolvedState = coder.decodeInt64("resolvedState");
  pixelWidth = pixelHeight = 0;
  if (const auto size = coder.decodeString("pixelSize")) {
    double w = 0, h = 0;
    // Parsing goes through locals so that a half-read text such as "{4032" leaves both dimensions
    // zero. The finite checks matter because sscanf also accepts "nan" and "inf".
    if (std::sscanf(size->c_str(), "{%lf, %lf}", &w, &h) == 2 && std::isfinite(w) && std::isfinite(h)) {
      pixelWidth = w;
      pixelHeight = h;
    }
  }
  shotDate = coder.decodeDate("shotDate");
  placeMark = coder.decodeObjectOfClass<platform::Coding>("placeMark", kPlacemarkClassName);
  location = coder.decodeObjectOfClass<KyExifLocation>("location", KyExifLocation::kClassName);
  latRef = coder.decodeString("latRef");
  lonRef = coder.decodeString("lonRef");
  // The flag itself is not archived; the presence of "fileSize" stands for it.
  hasFileIdentity = coder.containsValueForKey("fileSize");
  fileSize = hasFileIdentity ? std::optional<std::int64_t>(coder.decodeInt64("fileSize")) : std::nullopt;
  fileBirthSeconds = coder.containsValueForKey("fileBirthTime")
                         ? std::optional<std::int64_t>(coder.decodeInt64("fileBirthTime"))
                         : std::nullopt;
  return true;
}
