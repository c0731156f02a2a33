#include "platform/imageio/internal/JpegExifGlance.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imageio/ImageProperties.h"
#include "platform/imageio/internal/ByteReader.h"
#include "platform/imageio/internal/ExifMapping.h"

namespace platform::imageio {
namespace {

constexpr std::uint64_t kMaxHead = 16u << 20;  // as far as the full reading looks for the scan in memory
constexpr std::uint32_t kMaxEntries = 256;     // Exiv2 leaves a larger IFD unread
constexpr std::uint32_t kMaxCount = 0x10000000;

enum : std::uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kIfd = 13 };

std::uint32_t typeSize(std::uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                  // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: return 8;        // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
  }
}

// The TIFF stream of the EXIF segment.
class Tiff {
 public:
  explicit Tiff(std::vector<std::uint8_t> bytes) : b_(std::move(bytes)) {}

  bool readHeader() {
    if (b_.size() < 8) return false;
    if (b_[0] == 'I' && b_[1] == 'I') little_ = true;
    else if (b_[0] == 'M' && b_[1] == 'M') little_ = false;
    else return false;
    if (u16(2) != 42) return false;
    ifd0_ = u32(4);
    return true;
  }
  std::uint32_t ifd0() const { return ifd0_; }

  struct Entry {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    std::uint32_t data = 0;  // where its value starts in the stream
  };

  // Every entry of the IFD at `offset`; false when the IFD or any entry's data lies outside the stream, an entry
  // has an unknown type or an unlikely count, or a tag repeats.
  bool readIfd(std::uint32_t offset, std::vector<Entry>* out) const {
    out->clear();
    if (offset < 8 || std::uint64_t{offset} + 2 > b_.size()) return false;
    const std::uint32_t n = u16(offset);
    if (n == 0 || n > kMaxEntries || std::uint64_t{offset} + 2 + 12ull * n + 4 > b_.size()) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t at = offset + 2 + 12 * i;
      Entry e{u16(at), u16(at + 2), u32(at + 4), at + 8};
      const std::uint32_t size = typeSize(e.type);
      if (size == 0 || e.count >= kMaxCount) return false;
      const std::uint64_t bytes = std::uint64_t{size} * e.count;
      if (bytes > 4) {
        e.data = u32(at + 8);
        if (e.data + bytes > b_.size()) return false;
      }
      for (const auto& seen : *out)
        if (seen.tag == e.tag) return false;
      out->push_back(e);
    }
    return true;
  }

  std::uint16_t u16(std::uint32_t at) const { return little_ ? le16(&b_[at]) : be16(&b_[at]); }
  std::uint32_t u32(std::uint32_t at) const { return little_ ? le32(&b_[at]) : be32(&b_[at]); }
  // The raw characters of an ASCII value, its trailing NULs and blanks cut as the dictionary cuts them.
  std::string text(const Entry& e) const {
    std::string s(reinterpret_cast<const char*>(&b_[e.data]), e.count);
    const auto end = s.find_last_not_of(std::string("\0 \t\r\n", 5));
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
  }

 private:
  const std::vector<std::uint8_t> b_;
  bool little_ = true;
  std::uint32_t ifd0_ = 0;
};

const Tiff::Entry* find(const std::vector<Tiff::Entry>& entries, std::uint16_t tag) {
  for (const auto& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

// A pointer to a sub-IFD: one LONG or IFD value. 0 when absent; nullopt when of another shape.
std::optional<std::uint32_t> subIfd(const Tiff& t, const std::vector<Tiff::Entry>& entries, std::uint16_t tag) {
  const auto* e = find(entries, tag);
  if (e == nullptr) return 0;
  if ((e->type != kLong && e->type != kIfd) || e->count != 1) return std::nullopt;
  const std::uint32_t offset = t.u32(e->data);
  if (offset == 0) return std::nullopt;
  return offset;
}

// Degrees, minutes and seconds as decimal degrees, as the dictionary sums them (at most three components).
std::optional<double> coordinate(const Tiff& t, const Tiff::Entry& e) {
  if (e.type != kRational || e.count == 0) return std::nullopt;
  double deg = 0, scale = 1;
  for (std::uint32_t i = 0; i < e.count && i < 3; ++i, scale *= 60) {
    const std::uint32_t num = t.u32(e.data + 8 * i), den = t.u32(e.data + 8 * i + 4);
    if (den == 0) return std::nullopt;
    deg += static_cast<double>(num) / den / scale;
  }
  if (!std::isfinite(deg)) return std::nullopt;
  return deg;
}

// The first segment's bytes of a TIFF stream behind "Exif\0\0", or nothing when the walk to the scan meets
// anything but plain segments, or a second EXIF segment. Only JFIF's APP0 may come before the EXIF segment: Exiv2
// stops looking once it has met enough kinds of segment, and a file laid out otherwise goes to it. An ICC profile
// must be whole in one segment and its size fit the segment: Exiv2 refuses the whole file's metadata otherwise. A
// file with Photoshop's APP13 segment goes to Exiv2.
std::optional<std::vector<std::uint8_t>> exifSegment(const ByteReader& r) {
  std::uint8_t h[20];  // a segment's length and the first bytes of its data
  if (!r.readExactly(0, h, 2) || h[0] != 0xFF || h[1] != 0xD8) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> exif;
  bool onlyApp0Before = true, icc = false;
  std::uint64_t o = 2;
  while (o < kMaxHead) {
    std::uint8_t m[2];
    if (!r.readExactly(o, m, 2) || m[0] != 0xFF) return std::nullopt;
    if (m[1] == 0xFF) {
      ++o;
      continue;
    }
    const std::uint8_t marker = m[1];
    if (marker == 0xDA) return exif;
    // A marker without a length (TEM, RSTn, SOI, EOI) does not belong here.
    if (marker == 0x01 || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD9)) return std::nullopt;
    const std::size_t got = r.readAt(o + 2, h, sizeof h);
    if (got < 2) return std::nullopt;
    const std::uint16_t length = be16(h);
    if (length < 2 || o + 2 + length > r.size()) return std::nullopt;
    if (marker == 0xE1 && length >= 8 && got >= 8 && std::memcmp(h + 2, "Exif\0\0", 6) == 0) {
      if (exif || !onlyApp0Before) return std::nullopt;
      std::vector<std::uint8_t> bytes(length - 8u);
      if (!bytes.empty() && !r.readExactly(o + 10, bytes.data(), bytes.size())) return std::nullopt;
      exif = std::move(bytes);
    } else if (marker == 0xE2 && got >= 13 && std::memcmp(h + 2, "ICC_PROFILE", 11) == 0) {
      // "ICC_PROFILE\0", part number, part count, then the profile, whose first four bytes are its size.
      if (icc || got < sizeof h || length < sizeof h || h[14] != 1 || h[15] != 1) return std::nullopt;
      const std::uint32_t size = be32(h + 16);
      if (size < 8 || size > length - 16u) return std::nullopt;
      icc = true;
      onlyApp0Before = false;
    } else if (marker == 0xED) {
      return std::nullopt;  // Photoshop's resources, whose IPTC Exiv2 decodes with rules of its own
    } else if (marker != 0xE0) {
      onlyApp0Before = false;
    }
    o += 2u + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Value::Dictionary> jpegDatePlaceProperties(const ByteReader& reader) {
  auto segment = exifSegment(reader);
  if (!segment) return std::nullopt;
  Tiff t(std::move(*segment));
  if (!t.readHeader()) return std::nullopt;
  std::vector<Tiff::Entry> ifd0, exifIfd, gpsIfd;
  if (!t.readIfd(t.ifd0(), &ifd0)) return std::nullopt;
  const auto exifAt = subIfd(t, ifd0, 0x8769), gpsAt = subIfd(t, ifd0, 0x8825);
  if (!exifAt || !gpsAt || *exifAt == 0 || *exifAt == t.ifd0() || *gpsAt == t.ifd0() || *gpsAt == *exifAt)
    return std::nullopt;
  if (!t.readIfd(*exifAt, &exifIfd) || find(exifIfd, 0x927c) != nullptr) return std::nullopt;

  Value::Dictionary exif;
  const auto* date = find(exifIfd, 0x9003);
  if (date == nullptr || date->type != kAscii || date->count == 0) return std::nullopt;
  std::string dateText = t.text(*date);
  if (dateText.size() > kMaxStringBytes) return std::nullopt;
  exif.emplace(imageprop::kExifDateTimeOriginal, std::move(dateText));
  for (const auto& [tag, key] : {std::pair<std::uint16_t, const char*>{0xa002, imageprop::kExifPixelXDimension},
                                 {0xa003, imageprop::kExifPixelYDimension}}) {
    const auto* e = find(exifIfd, tag);
    if (e == nullptr) continue;
    if ((e->type != kShort && e->type != kLong) || e->count == 0) return std::nullopt;
    exif.emplace(key, static_cast<std::int64_t>(e->type == kShort ? t.u16(e->data) : t.u32(e->data)));
  }

  Value::Dictionary out;
  out.emplace(imageprop::kExifDictionary, std::move(exif));
  if (*gpsAt == 0) return out;
  if (!t.readIfd(*gpsAt, &gpsIfd)) return std::nullopt;
  Value::Dictionary gps;
  for (const auto& [tag, key] : {std::pair<std::uint16_t, const char*>{2, imageprop::kGPSLatitude},
                                 {4, imageprop::kGPSLongitude}}) {
    const auto* e = find(gpsIfd, tag);
    const auto degrees = e != nullptr ? coordinate(t, *e) : std::nullopt;
    if (!degrees) return std::nullopt;
    gps.emplace(key, *degrees);
  }
  for (const auto& [tag, key] : {std::pair<std::uint16_t, const char*>{1, imageprop::kGPSLatitudeRef},
                                 {3, imageprop::kGPSLongitudeRef}}) {
    const auto* e = find(gpsIfd, tag);
    if (e == nullptr) continue;
    if (e->type != kAscii || e->count == 0) return std::nullopt;
    gps.emplace(key, t.text(*e));
  }
  out.emplace(imageprop::kGPSDictionary, std::move(gps));
  return out;
}

}  // namespace platform::imageio
