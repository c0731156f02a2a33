/*
 * Walks the EXIF entries Exiv2 has parsed and sorts those with a rule in a fixed table into three
 * dictionaries of plain values. For each entry mapExifData() resolves the directory with
 * groupOf(), finds the rule for that directory and tag with findRule(), and hands the raw value to
 * convert(), where the rule's Kind decides which stored types are acceptable and what form comes
 * out. No result at any of these steps drops that entry alone. Carrying over another tag takes one
 * more row in kRules, as long as an existing Kind suits it.
 */
#include "platform/imageio/internal/ExifMapping.h"

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace platform::imageio {
namespace {

// The form a value takes on output, not its stored type: convert() checks separately whether the
// stored type can produce it. A new kind needs a case there, or its values reach the final nullopt
// and are dropped.
enum class Kind { Int, Real, Text, IntArray, RealArray, Version, Comment, GpsCoord, GpsTime };
// Half of the lookup key, because tag numbers are unique only within a directory. It also picks
// the result in mapExifData(): Image goes to tiff, Photo to exif and Gps to gps.
enum class Group { Image, Photo, Gps };

struct TagRule {
  Group group;
  std::uint16_t tag;
  const char* key;
  Kind kind;
};

// The tags we carry over, by IFD and tag number (numbers from the EXIF 2.32 and TIFF 6 tables).
constexpr TagRule kRules[] = {
    // IFD0 -> {TIFF}
    {Group::Image, 0x010e, "ImageDescription", Kind::Text},
    {Group::Image, 0x010f, "Make", Kind::Text},
    {Group::Image, 0x0110, "Model", Kind::Text},
    {Group::Image, 0x0112, "Orientation", Kind::Int},
    {Group::Image, 0x011a, "XResolution", Kind::Real},
    {Group::Image, 0x011b, "YResolution", Kind::Real},
    {Group::Image, 0x0128, "ResolutionUnit", Kind::Int},
    {Group::Image, 0x0131, "Software", Kind::Text},
    {Group::Image, 0x0132, "DateTime", Kind::Text},
    {Group::Image, 0x013b, "Artist", Kind::Text},
    {Group::Image, 0x013c, "HostComputer", Kind::Text},
    {Group::Image, 0x8298, "Copyright", Kind::Text},
    // Exif IFD -> {Exif}
    {Group::Photo, 0x829a, "ExposureTime", Kind::Real},
    {Group::Photo, 0x829d, "FNumber", Kind::Real},
    {Group::Photo, 0x8822, "ExposureProgram", Kind::Int},
    {Group::Photo, 0x8827, "ISOSpeedRatings", Kind::IntArray},
    {Group::Photo, 0x9000, "ExifVersion", Kind::Version},
    {Group::Photo, 0x9003, "DateTimeOriginal", Kind::Text},
    {Group::Photo, 0x9004, "DateTimeDigitized", Kind::Text},
    {Group::Photo, 0x9010, "OffsetTime", Kind::Text},
    {Group::Photo, 0x9011, "OffsetTimeOriginal", Kind::Text},
    {Group::Photo, 0x9012, "OffsetTimeDigitized", Kind::Text},
    {Group::Photo, 0x9101, "ComponentsConfiguration", Kind::IntArray},
    {Group::Photo, 0x9201, "ShutterSpeedValue", Kind::Real},
    {Group::Photo, 0x9202, "ApertureValue", Kind::Real},
    {Group::Photo, 0x9203, "BrightnessValue", Kind::Real},
    {Group::Photo, 0x9204, "ExposureBiasValue", Kind::Real},
    {Group::Photo, 0x9205, "MaxApertureValue", Kind::Real},
    {Group::Photo, 0x9206, "SubjectDistance", Kind::Real},
    {Group::Photo, 0x9207, "MeteringMode", Kind::Int},
    {Group::Photo, 0x9208, "LightSource", Kind::Int},
    {Group::Photo, 0x9209, "Flash", Kind::Int},
    {Group::Photo, 0x920a, "FocalLength", Kind::Real},
    {Group::Photo, 0x9214, "SubjectArea", Kind::IntArray},
    {Group::Photo, 0x9286, "UserComment", Kind::Comment},
    {Group::Photo, 0x9290, "SubsecTime", Kind::Text},
    {Group::Photo, 0x9291, "SubsecTimeOriginal", Kind::Text},
    {Group::Photo, 0x9292, "SubsecTimeDigitized", Kind::Text},
    {Group::Photo, 0xa000, "FlashPixVersion", Kind::Version},
    {Group::Photo, 0xa001, "ColorSpace", Kind::Int},
    {Group::Photo, 0xa002, "PixelXDimension", Kind::Int},
    {Group::Photo, 0xa003, "PixelYDimension", Kind::Int},
    {Group::Photo, 0xa20e, "FocalPlaneXResolution", Kind::Real},
    {Group::Photo, 0xa20f, "FocalPlaneYResolution", Kind::Real},
    {Group::Photo, 0xa210, "FocalPlaneResolutionUnit", Kind::Int},
    {Group::Photo, 0xa217, "SensingMethod", Kind::Int},
    {Group::Photo, 0xa300, "FileSource", Kind::Int},
    {Group::Photo, 0xa301, "SceneType", Kind::Int},
    {Group::Photo, 0xa401, "CustomRendered", Kind::Int},
    {Group::Photo, 0xa402, "ExposureMode", Kind::Int},
    {Group::Photo, 0xa403, "WhiteBalance", Kind::Int},
    {Group::Photo, 0xa404, "DigitalZoomRatio", Kind::Real},
    {Group::Photo, 0xa405, "FocalLenIn35mmFilm", Kind::Int},
    {Group::Photo, 0xa406, "SceneCaptureType", Kind::Int},
    {Group::Photo, 0xa407, "GainControl", Kind::Int},
    {Group::Photo, 0xa408, "Contrast", Kind::Int},
    {Group::Photo, 0xa409, "Saturation", Kind::Int},
    {Group::Photo, 0xa40a, "Sharpness", Kind::Int},
    {Group::Photo, 0xa40c, "SubjectDistRange", Kind::Int},
    {Group::Photo, 0xa420, "ImageUniqueID", Kind::Text},
    {Group::Photo, 0xa430, "CameraOwnerName", Kind::Text},
    {Group::Photo, 0xa431, "BodySerialNumber", Kind::Text},
    {Group::Photo, 0xa432, "LensSpecification", Kind::RealArray},
    {Group::Photo, 0xa433, "LensMake", Kind::Text},
    {Group::Photo, 0xa434, "LensModel", Kind::Text},
    {Group::Photo, 0xa435, "LensSerialNumber", Kind::Text},
    // GPS IFD -> {GPS}
    {Group::Gps, 0x0000, "GPSVersion", Kind::IntArray},
    {Group::Gps, 0x0001, "LatitudeRef", Kind::Text},
    {Group::Gps, 0x0002, "Latitude", Kind::GpsCoord},
    {Group::Gps, 0x0003, "LongitudeRef", Kind::Text},
    {Group::Gps, 0x0004, "Longitude", Kind::GpsCoord},
    {Group::Gps, 0x0005, "AltitudeRef", Kind::Int},
    {Group::Gps, 0x0006, "Altitude", Kind::Real},
    {Group::Gps, 0x0007, "TimeStamp", Kind::GpsTime},
    {Group::Gps, 0x0008, "Satellites", Kind::Text},
    {Group::Gps, 0x0009, "Status", Kind::Text},
    {Group::Gps, 0x000a, "MeasureMode", Kind::Text},
    {Group::Gps, 0x000b, "DOP", Kind::Real},
    {Group::Gps, 0x000c, "SpeedRef", Kind::Text},
    {Group::Gps, 0x000d, "Speed", Kind::Real},
    {Group::Gps, 0x000e, "TrackRef", Kind::Text},
    {Group::Gps, 0x000f, "Track", Kind::Real},
    {Group::Gps, 0x0010, "ImgDirectionRef", Kind::Text},
    {Group::Gps, 0x0011, "ImgDirection", Kind::Real},
    {Group::Gps, 0x0012, "MapDatum", Kind::Text},
    {Group::Gps, 0x0017, "DestBearingRef", Kind::Text},
    {Group::Gps, 0x0018, "DestBearing", Kind::Real},
    {Group::Gps, 0x001d, "DateStamp", Kind::Text},
    {Group::Gps, 0x001e, "Differential", Kind::Int},
    {Group::Gps, 0x001f, "HPositioningError", Kind::Real},
};

// A linear search by directory and tag; null means the tag is not carried over. The pointer leads
// into the constant table, so it stays valid.
const TagRule* findRule(Group group, std::uint16_t tag) {
  for (const auto& r : kRules) {
    if (r.group == group && r.tag == tag) return &r;
  }
  return nullptr;
}

// Exiv2's IFD ids (its internal IfdId: 1 IFD0, 5 the Exif IFD, 6 the GPS IFD); compared as numbers because
// asking for the group's name builds a string per datum, which cost more than the mapping itself.
std::optional<Group> groupOf(int ifdId) {
  switch (ifdId) {
    case 1: return Group::Image;
    case 5: return Group::Photo;
    case 6: return Group::Gps;
    // Other directories are dropped, IFD1 among them: it describes the embedded thumbnail, whose
    // resolution or orientation must not pass for the main picture's.
    default: return std::nullopt;
  }
}

// The two GPS kinds insist on rationals, while Kind::Real relies on realAt() alone, which takes
// floats and integers too.
bool isRational(Exiv2::TypeId t) { return t == Exiv2::unsignedRational || t == Exiv2::signedRational; }
// Undefined counts because it is a run of raw bytes: ComponentsConfiguration is stored that way
// and becomes one integer a byte. Kind::Int excludes it again.
bool isInteger(Exiv2::TypeId t) {
  return t == Exiv2::unsignedByte || t == Exiv2::unsignedShort || t == Exiv2::unsignedLong ||
         t == Exiv2::signedByte || t == Exiv2::signedShort || t == Exiv2::signedLong || t == Exiv2::undefined;
}

// Component n as a real; nothing for a zero denominator or a non-finite result.
std::optional<double> realAt(const Exiv2::Value& v, long n) {
  double d = 0;
  if (v.typeId() == Exiv2::unsignedRational) {
    // The typed value exposes numerator and denominator, so a zero denominator is caught before
    // the division. Both the cast and the index are checked, as the type id alone proves neither.
    const auto* u = dynamic_cast<const Exiv2::URationalValue*>(&v);
    if (u == nullptr || n >= static_cast<long>(u->value_.size())) return std::nullopt;
    const auto& r = u->value_[static_cast<std::size_t>(n)];
    if (r.second == 0) return std::nullopt;
    // The numerator is widened first: as integers, an exposure of 1/200 would divide to 0 instead
    // of 0.005.
    d = static_cast<double>(r.first) / r.second;
  } else if (v.typeId() == Exiv2::signedRational) {
    const auto* s = dynamic_cast<const Exiv2::RationalValue*>(&v);
    if (s == nullptr || n >= static_cast<long>(s->value_.size())) return std::nullopt;
    const auto& r = s->value_[static_cast<std::size_t>(n)];
    if (r.second == 0) return std::nullopt;
    d = static_cast<double>(r.first) / r.second;
  } else if (v.typeId() == Exiv2::tiffFloat || v.typeId() == Exiv2::tiffDouble || isInteger(v.typeId())) {
    if (n >= v.count()) return std::nullopt;
    d = v.toFloat(n);
  } else {
    return std::nullopt;
  }
  // A stored float can itself be NaN or infinite, which the denominator checks above do not cover.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::string trimmed(std::string s) {
  // The explicit length 5 keeps the leading NUL in the set. Built from the bare literal, the set
  // would be empty and nothing would be trimmed.
  const auto end = s.find_last_not_of(std::string("\0 \t\r\n", 5));
  // Text made only of padding gives npos and is erased whole. For "ab" followed by a space and two
  // NULs, the last kept index is 1, so erasing starts at 2.
  s.erase(end == std::string::npos ? 0 : end + 1);
  if (s.size() > kMaxStringBytes) s.resize(kMaxStringBytes);
  return s;
}

std::optional<Value> convert(const Exiv2::Value& v, Kind kind) {
  const long count = v.count();
  // The cases below read component 0 without checking again, so an empty value has to stop here.
  if (count <= 0) return std::nullopt;
  switch (kind) {
    case Kind::Int:
      if (!isInteger(v.typeId()) || v.typeId() == Exiv2::undefined) return std::nullopt;
      return Value(static_cast<std::int64_t>(v.toLong(0)));
    case Kind::Real:
      if (auto d = realAt(v, 0)) return Value(*d);
      return std::nullopt;
    case Kind::Text:
      if (v.typeId() != Exiv2::asciiString && v.typeId() != Exiv2::undefined) return std::nullopt;
      // Checked on the raw size before any copy is made: above 256 KiB the value is refused,
      // between 64 and 256 KiB trimmed() cuts it to the limit.
      if (v.size() > static_cast<long>(kMaxStringBytes) * 4) return std::nullopt;
      // ASCII values hand out their text directly; toString() would format it through a string stream.
      if (const auto* text = dynamic_cast<const Exiv2::StringValueBase*>(&v)) return Value(trimmed(text->value_));
      return Value(trimmed(v.toString()));
    case Kind::IntArray: {
      if (!isInteger(v.typeId())) return std::nullopt;
      Value::Array a;
      for (long i = 0; i < count && a.size() < kMaxArrayItems; ++i) a.emplace_back(static_cast<std::int64_t>(v.toLong(i)));
      return Value(std::move(a));
    }
    case Kind::RealArray: {
      Value::Array a;
      // One unusable component drops the whole array. Skipping it would shift the later ones, and
      // in LensSpecification the position tells focal lengths from apertures.
      for (long i = 0; i < count && a.size() < kMaxArrayItems; ++i) {
        if (auto d = realAt(v, i)) a.emplace_back(*d);
        else return std::nullopt;
      }
      return Value(std::move(a));
    }
    case Kind::Version: {
      // Four ASCII digits: "0231" is version 2.3.1; a last digit of 0 is left out ("0220" is [2, 2]).
      if (v.size() != 4) return std::nullopt;
      std::uint8_t b[4];
      // The size check above keeps this copy inside b. Single bytes have no byte order, hence the
      // invalid one.
      v.copy(b, Exiv2::invalidByteOrder);
      for (auto c : b) {
        if (c < '0' || c > '9') return std::nullopt;
      }
      Value::Array a{Value((b[0] - '0') * 10 + (b[1] - '0')), Value(b[2] - '0')};
      if (b[3] != '0') a.emplace_back(b[3] - '0');
      return Value(std::move(a));
    }
    case Kind::Comment: {
      const auto* c = dynamic_cast<const Exiv2::CommentValue*>(&v);
      if (c == nullptr || v.size() > static_cast<long>(kMaxStringBytes)) return std::nullopt;
      std::string text = trimmed(c->comment());
      // A comment that is only padding is left out, whereas a blank Kind::Text value is kept as an
      // empty string.
      if (text.empty()) return std::nullopt;
      return Value(std::move(text));
    }
    case Kind::GpsCoord: {
      if (!isRational(v.typeId())) return std::nullopt;
      // Each component is divided by the next power of 60: 48, 51, 30 gives 48 + 51/60 + 30/3600 =
      // 48.85833. Fewer than three components are accepted, so decimal degrees in the first alone
      // work too.
      double deg = 0, scale = 1;
      for (long i = 0; i < count && i < 3; ++i, scale *= 60) {
        auto d = realAt(v, i);
        // The result carries no sign. The hemisphere stays in LatitudeRef or LongitudeRef, which
        // are mapped as entries of their own.
        if (!d || *d < 0) return std::nullopt;
        deg += *d / scale;
      }
      return Value(deg);
    }
    case Kind::GpsTime: {
      if (!isRational(v.typeId()) || count < 3) return std::nullopt;
      auto h = realAt(v, 0), m = realAt(v, 1), s = realAt(v, 2);
      // Seconds may reach 60 to admit a leap second. These ranges also hold each field to two
      // digits, so the text fits in buf.
      if (!h || !m || !s || *h < 0 || *h >= 24 || *m < 0 || *m >= 60 || *s < 0 || *s >= 61) return std::nullopt;
      char buf[32];
      // The remainder removes the whole seconds: 9.25 gives 925, then 25, and 14, 5, 9.25 prints
      // as "14:05:09.25".
      const int hundredths = static_cast<int>(std::lround(*s * 100)) % 100;
      if (hundredths != 0) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%02d", static_cast<int>(*h), static_cast<int>(*m),
                      static_cast<int>(*s), hundredths);
      } else {
        // Rounding matters here because the fraction may have rounded up to a full second: 12.999
        // gives 1300 hundredths, remainder 0, and must print 13 rather than a truncated 12.
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(*h), static_cast<int>(*m),
                      static_cast<int>(std::lround(*s)) % 61);
      }
      return Value(std::string(buf));
    }
  }
  return std::nullopt;
}

}  // namespace

ExifDictionaries mapExifData(const Exiv2::ExifData& data) {
  ExifDictionaries out;
  for (const auto& datum : data) {
    // The try sits inside the loop, so an exception from Exiv2 loses one entry and everything
    // already collected stays.
    try {
      const auto group = groupOf(datum.ifdId());
      if (!group) continue;
      const TagRule* rule = findRule(*group, datum.tag());
      if (rule == nullptr) continue;
      auto value = convert(datum.value(), rule->kind);
      if (!value) continue;
      // A reference, so that emplace fills the dictionary in out and not a copy.
      auto& dict = *group == Group::Image ? out.tiff : *group == Group::Photo ? out.exif : out.gps;
      dict.emplace(rule->key, std::move(*value));  // the first of duplicated tags wins
    } catch (...) {
      // One unreadable datum must not cost the others.
    }
  }
  return out;
}

}  // namespace platform::imageio
