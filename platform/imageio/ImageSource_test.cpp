/*
 * Checks image reading end to end: a test writes small image files into a temporary directory,
 * opens them through the public calls, and compares the type, image count and property dictionary
 * with what was written. Where ready-made fixtures are too regular, JPEG segments and TIFF streams
 * are put together byte by byte, so a single field can be bent at a time. One such table runs the
 * same bytes through the full reading and the date-and-place reading and demands equal answers.
 * The later tests feed refused, damaged and misleading input, where the point is that the call
 * returns at all. File names are reused between table rows, so a row has to write its file before
 * it reads.
 */
#include "platform/imageio/ImageSource.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <exiv2/quicktimevideo.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <functional>

#include "platform/imageio/ImageProperties.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
namespace prop = imageprop;
using namespace imageio::testing;
using platform::testing::TempDir;

// A missing key comes back as the null value, so a wrong dictionary shows up as a failed
// comparison and two dictionaries that both lack a key compare equal. The result refers into `d`,
// which therefore has to outlive it.
const Value& at(const Value::Dictionary& d, const char* key) {
  auto it = d.find(key);
  return it == d.end() ? Value::null() : it->second;
}
// Looks up a key one level down, as in the "{Exif}" or "{GPS}" entry. The reference is only good
// while the outer dictionary lives.
const Value& at(const Value::Dictionary& d, const char* dict, const char* key) {
  const Value& sub = at(d, dict);
  return sub.valueForKey(key);
}

// A camera JPEG as phones write it: rotated, dated, with a position in the southern hemisphere.
fs::path cameraJpeg(const fs::path& dir) {
  const fs::path p = dir / "IMG_0001.JPG";
  // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so need a
  // void function. After a failure here the helper still returns its path, and the caller's own
  // checks fail next.
  EXPECT_TRUE(writeJpeg(p, {.width = 400, .height = 300, .components = 3, .dpi = 300}));
  ExifSpec exif;
  exif.orientation = 6;
  exif.make = "Orvane";
  exif.model = "Test Camera";
  exif.dateTimeOriginal = "2024:03:15 10:30:00";
  exif.iso = 200;
  exif.latitude = 33.9;
  exif.latitudeRef = "S";
  exif.longitude = 151.2;
  exif.longitudeRef = "E";
  exif.altitude = 42.5;
  exif.gpsTime = "01:02:03";
  // The EXIF block goes into the file that the step above has written, so the two writes can't
  // change places.
  EXPECT_TRUE(writeExif(p, exif));
  return p;
}

TEST(ImageSourceTest, ReadsCameraJpegWithExifAndGps) {
  TempDir dir;
  const fs::path path = cameraJpeg(dir.path());
  Error error;
  auto source = ImageSource::createWithPath(path, &error);
  ASSERT_TRUE(source) << error.description();
  EXPECT_EQ(source->typeIdentifier(), "public.jpeg");
  EXPECT_EQ(source->count(), 1u);
  auto p = source->propertiesAtIndex(0);
  ASSERT_TRUE(p);
  EXPECT_EQ(at(*p, prop::kPixelWidth), Value(400));
  EXPECT_EQ(at(*p, prop::kPixelHeight), Value(300));
  EXPECT_EQ(at(*p, prop::kOrientation), Value(6));
  EXPECT_EQ(at(*p, prop::kColorModel), Value("RGB"));
  EXPECT_EQ(at(*p, prop::kDepth), Value(8));
  EXPECT_EQ(at(*p, prop::kDPIWidth), Value(300.0));
  EXPECT_EQ(at(*p, prop::kDPIHeight), Value(300.0));

  EXPECT_EQ(at(*p, prop::kTIFFDictionary, prop::kTIFFMake), Value("Orvane"));
  EXPECT_EQ(at(*p, prop::kTIFFDictionary, prop::kTIFFModel), Value("Test Camera"));
  EXPECT_EQ(at(*p, prop::kTIFFDictionary, prop::kTIFFOrientation), Value(6));
  EXPECT_EQ(at(*p, prop::kExifDictionary, prop::kExifDateTimeOriginal), Value("2024:03:15 10:30:00"));
  // The ISO speed is expected as an array even for a single number, so a bare 200 would fail here.
  EXPECT_EQ(at(*p, prop::kExifDictionary, prop::kExifISOSpeedRatings), Value(Value::Array{Value(200)}));

  const Value& gps = at(*p, prop::kGPSDictionary);
  // The latitude stays positive for a place south of the equator: the hemisphere is told by the
  // "S" reference alone. The tolerance of 1e-5 degrees, about a metre on the ground, leaves room
  // for the fractions in which EXIF stores coordinates.
  EXPECT_NEAR(gps.valueForKey(prop::kGPSLatitude).doubleValue(), 33.9, 1e-5);
  EXPECT_EQ(gps.valueForKey(prop::kGPSLatitudeRef), Value("S"));
  EXPECT_NEAR(gps.valueForKey(prop::kGPSLongitude).doubleValue(), 151.2, 1e-5);
  EXPECT_EQ(gps.valueForKey(prop::kGPSLongitudeRef), Value("E"));
  EXPECT_NEAR(gps.valueForKey(prop::kGPSAltitude).doubleValue(), 42.5, 1e-9);
  // In EXIF an altitude reference of 0 means above sea level.
  EXPECT_EQ(gps.valueForKey(prop::kGPSAltitudeRef), Value(0));
  EXPECT_EQ(gps.valueForKey(prop::kGPSTimeStamp), Value("01:02:03"));

  // The same bytes from memory describe the same image.
  auto fromData = ImageSource::createWithData(dataFromString(readAll(path)));
  ASSERT_TRUE(fromData);
  // Compares the whole dictionaries, so a key found by just one of the two ways of opening fails
  // the test.
  EXPECT_EQ(fromData->propertiesAtIndex(0), p);
  EXPECT_FALSE(source->propertiesAtIndex(1));
}

// A TIFF stream built entry by entry, to make EXIF segments of any shape (sub-IFDs are placed after IFD0, values
// that do not fit an entry after their IFD).
class TiffStream {
 public:
  // One 12-byte directory entry before it is laid out. `count` is written as given and never
  // checked against `bytes`, which lets a case state a count that its data doesn't match.
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::string bytes;  // the value's bytes in the stream's order; empty: `count` with no data (for odd shapes)
    // With an offset forced, `bytes` isn't written at all. The entry then points where the test
    // wants, for instance to 4000, far past the end of a short segment.
    std::optional<std::uint32_t> offset = std::nullopt;  // a forced offset instead of the value's place
  };
  using Ifd = std::vector<Entry>;

  explicit TiffStream(bool little) : little_(little) {}
  // Puts byte i of the number at position i for little-endian and at the mirrored position for
  // big-endian: 0x0112 becomes 12 01 or 01 12. The cast keeps the low eight bits, so higher bits
  // of `v` are dropped.
  std::string u16(std::uint32_t v) const {
    std::string s(2, '\0');
    for (int i = 0; i < 2; ++i) s[little_ ? i : 1 - i] = static_cast<char>(v >> (8 * i));
    return s;
  }
  std::string u32(std::uint32_t v) const {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[little_ ? i : 3 - i] = static_cast<char>(v >> (8 * i));
    return s;
  }
  // Each pair takes eight bytes, numerator first. The entry's count is the number of pairs, not
  // bytes, and the caller states it separately: three pairs are 24 bytes with count 3.
  std::string rationals(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> r) const {
    std::string s;
    for (const auto& [n, d] : r) s += u32(n) + u32(d);
    return s;
  }
  // The count is exactly the text's length, so a caller that wants the closing NUL has to put it
  // into `text`.
  Entry ascii(std::uint16_t tag, const std::string& text) const {
    return {tag, 2, static_cast<std::uint32_t>(text.size()), text};
  }
  // A SHORT fills the first two bytes of the four-byte value field in either byte order, so the
  // padding goes after it. Padding in front would make a big-endian reader see 0.
  Entry shortValue(std::uint16_t tag, std::uint16_t v) const { return {tag, 3, 1, u16(v) + std::string(2, '\0')}; }
  Entry longValue(std::uint16_t tag, std::uint32_t v) const { return {tag, 4, 1, u32(v)}; }

  // IFD0 with pointers to the Exif and GPS IFDs when given (`exifAt` / `gpsAt` force their offsets).
  std::string build(Ifd ifd0, std::optional<Ifd> exif, std::optional<Ifd> gps,
                    std::optional<std::uint32_t> exifAt = std::nullopt) const {
    // The eight-byte header: byte order mark, the number 42, and the offset of IFD0, which follows
    // directly at 8. Offsets in the stream count from this header, not from the start of the JPEG.
    std::string out = (little_ ? "II" : "MM") + u16(42) + u32(8);
    // The size has to include the pointer entries before they are added, since their values depend
    // on where IFD0 ends. With one entry of its own and both sub-IFDs, IFD0 takes 2 + 3 * 12 + 4 =
    // 42 bytes, so the Exif IFD starts at 50. An Exif IFD of three entries and a 20-byte date
    // takes 62, which puts the GPS IFD at 112.
    const std::uint32_t ifd0Size = ifdSize(ifd0, exif.has_value() + gps.has_value());
    std::uint32_t next = 8 + ifd0Size;
    // A forced `exifAt` changes the pointer alone. The Exif IFD is still written in its usual
    // place, and the GPS offset is still counted from there. Passing 8 makes the pointer lead back
    // to IFD0 itself.
    if (exif) ifd0.push_back({0x8769, 4, 1, u32(exifAt.value_or(next))});
    if (exif) next += ifdSize(*exif, 0);
    if (gps) ifd0.push_back({0x8825, 4, 1, u32(next)});
    out += ifdBytes(ifd0, 8);
    // The current length is the offset that was promised in the pointer entry. This holds as long
    // as ifdSize and ifdBytes agree on the layout.
    if (exif) out += ifdBytes(*exif, static_cast<std::uint32_t>(out.size()));
    if (gps) out += ifdBytes(*gps, static_cast<std::uint32_t>(out.size()));
    return out;
  }

 private:
  // Entry count (2 bytes), 12 bytes per entry, the next-IFD offset (4), then the values too long
  // for their entry. It must mirror ifdBytes: a change to one alone makes the sub-IFD pointers
  // wrong.
  static std::uint32_t ifdSize(const Ifd& ifd, std::size_t extra) {
    std::uint32_t size = 2 + 12 * static_cast<std::uint32_t>(ifd.size() + extra) + 4;
    for (const auto& e : ifd)
      if (e.bytes.size() > 4 && !e.offset) size += static_cast<std::uint32_t>(e.bytes.size());
    return size;
  }
  std::string ifdBytes(const Ifd& ifd, std::uint32_t at) const {
    std::string head = u16(static_cast<std::uint32_t>(ifd.size())), data;
    // Long values start right behind the next-IFD field. For an IFD of three entries at 50 that is
    // 50 + 2 + 36 + 4 = 92, and each later value follows the one before it without alignment
    // padding.
    const std::uint32_t dataAt = at + 2 + 12 * static_cast<std::uint32_t>(ifd.size()) + 4;
    for (const auto& e : ifd) {
      head += u16(e.tag) + u16(e.type) + u32(e.count);
      if (e.offset) {
        head += u32(*e.offset);
      } else if (e.bytes.size() > 4) {
        head += u32(dataAt + static_cast<std::uint32_t>(data.size()));
        data += e.bytes;
      } else {
        // Values of up to four bytes sit in the entry itself, filled up with zeros. A short date
        // such as "abc" therefore has no offset to follow.
        head += e.bytes + std::string(4 - e.bytes.size(), '\0');
      }
    }
    // A next-IFD offset of 0 ends the chain, so no further directory is announced.
    return head + u32(0) + data;
  }
  const bool little_;
};

// Wraps a body as a JPEG marker segment. The big-endian length counts its own two bytes but not
// the marker, so a six-byte body is stated as 8. The field has 16 bits, which limits the body to
// 65533 bytes.
std::string segment(std::uint8_t marker, const std::string& body) {
  const std::size_t length = body.size() + 2;
  return std::string{'\xff', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xff)} +
         body;
}

TEST(ImageSourceTest, DateAndPlaceOfAPlainJpegAreWhatTheFullReadingGives) {
  TempDir dir;
  ASSERT_TRUE(writeJpeg(dir.path() / "base.jpg", {.width = 16, .height = 8}));
  const std::string base = readAll(dir.path() / "base.jpg");
  // The slicing below relies on the file starting with the start-of-image marker and an APP0
  // segment. If the fixture wrote anything else, the pieces would be cut in the wrong places.
  ASSERT_EQ(base.substr(0, 4), std::string("\xff\xd8\xff\xe0", 4));
  // The length field begins at byte 4 and counts itself, so the segment ends at 4 plus that
  // length. A length of 16 gives 20: two bytes of start marker, two of segment marker, sixteen of
  // segment.
  const std::size_t afterApp0 = 4 + (static_cast<unsigned char>(base[4]) << 8 | static_cast<unsigned char>(base[5]));
  const std::string soi = base.substr(0, 2), app0 = base.substr(2, afterApp0 - 2), rest = base.substr(afterApp0);
  const auto jpeg = [&](const std::string& tiff) {
    // The length 6 is given because a string made from the bare literal would end at its first NUL
    // and lose both.
    return soi + app0 + segment(0xe1, std::string("Exif\0\0", 6) + tiff) + rest;
  };

  const TiffStream le(true), be(false);
  // The stated size of 640 by 480 differs on purpose from the real 16 by 8 picture, so a reader
  // that took the frame's size for the EXIF one would be caught.
  const auto dated = [](const TiffStream& t, const std::string& date = "2024:03:15 10:30:00") {
    return TiffStream::Ifd{t.ascii(0x9003, date + std::string(1, '\0')), t.shortValue(0xa002, 640),
                           t.shortValue(0xa003, 480)};
  };
  // The place is 33 degrees 54 minutes 12.34 seconds south and 151 degrees 12 minutes east. The
  // seconds are stored as 1234/100, so the denominator has to be applied too.
  const auto placed = [](const TiffStream& t) {
    return TiffStream::Ifd{t.ascii(1, std::string("S\0", 2)),
                           {2, 5, 3, t.rationals({{33, 1}, {54, 1}, {1234, 100}})},
                           t.ascii(3, std::string("E\0", 2)),
                           {4, 5, 3, t.rationals({{151, 1}, {12, 1}, {0, 1}})}};
  };
  const TiffStream::Ifd ifd0{le.shortValue(0x0112, 6)};
  const TiffStream::Entry makerNote{0x927c, 7, 8, "Vendor\0\0"};
  // The three usual entries plus 300 fillers make the 303 entries that the case name speaks of.
  // The date still comes first, so what differs is the size of the directory.
  TiffStream::Ifd many = dated(le);
  for (std::uint16_t i = 0; i < 300; ++i) many.push_back(le.shortValue(static_cast<std::uint16_t>(0xc000 + i), i));

  const std::string xmp = segment(0xe1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta/>");
  const std::string plain = le.build(ifd0, dated(le), placed(le));
  // `declared` goes into the profile's first four bytes, where ICC keeps its own total size, while
  // `bytes` is what the segment really holds. Declaring 100 with 132 present leaves 32 bytes of
  // padding; declaring 5000 claims data that isn't there. In a second part those four bytes are
  // simply profile data.
  const auto icc = [&](int part, int parts, std::uint32_t declared, std::size_t bytes) {
    std::string profile = be.u32(declared) + std::string(bytes - 4, 'p');
    return segment(0xe2,
                   std::string("ICC_PROFILE\0", 12) + static_cast<char>(part) + static_cast<char>(parts) + profile);
  };
  const std::string withExif = soi + app0 + segment(0xe1, std::string("Exif\0\0", 6) + plain);
  // Each row bends one thing in an otherwise readable JPEG. Rows marked true must be answered
  // straight from the segment; rows marked false must fall back to the full dictionary, or give
  // nothing if that does. The cut row keeps 28 bytes of the TIFF stream: the header and 20 of the
  // 42 bytes of IFD0. A reader that is extended to take over a false row has to change the flag
  // here as well.
  const struct {
    const char* name;
    std::string bytes;
    bool withoutExiv2;  // the plain case, read straight from the segment
  } cases[] = {
      {"date, size and place", jpeg(plain), true},
      {"big-endian, sizes as LONG",
       jpeg(be.build({be.shortValue(0x0112, 1)},
                     TiffStream::Ifd{be.ascii(0x9003, "2021:01:02 03:04:05"), be.longValue(0xa002, 70000),
                                     be.longValue(0xa003, 9)},
                     placed(be))),
       true},
      {"a date with trailing blanks and NULs",
       jpeg(le.build(ifd0, dated(le, std::string("2024:03:15 10:30:00  \0\0", 23)), {})), true},
      {"a date alone", jpeg(le.build(ifd0, TiffStream::Ifd{le.ascii(0x9003, "2024:03:15 10:30:00")}, {})), true},
      {"a short date held inside its entry", jpeg(le.build(ifd0, TiffStream::Ifd{le.ascii(0x9003, "abc")}, {})), true},
      {"an unreadable date text", jpeg(le.build(ifd0, dated(le, "yesterday"), {})), true},
      {"no Exif IFD", jpeg(le.build(ifd0, {}, placed(le))), false},
      {"an Exif IFD without a date", jpeg(le.build(ifd0, TiffStream::Ifd{le.shortValue(0xa002, 10)}, {})), false},
      {"a GPS IFD without coordinates", jpeg(le.build(ifd0, dated(le), TiffStream::Ifd{le.shortValue(5, 0)})), false},
      {"a zero denominator",
       jpeg(le.build(
           ifd0, dated(le),
           TiffStream::Ifd{{2, 5, 3, le.rationals({{33, 1}, {1, 0}, {0, 1}})}, {4, 5, 1, le.rationals({{120, 1}})}})),
       false},
      {"two-part coordinates",
       jpeg(
           le.build(ifd0, dated(le),
                    TiffStream::Ifd{{2, 5, 2, le.rationals({{33, 1}, {30, 1}})}, {4, 5, 1, le.rationals({{120, 1}})}})),
       true},
      {"signed rational coordinates",
       jpeg(le.build(ifd0, dated(le),
                     TiffStream::Ifd{{2, 10, 1, le.rationals({{33, 1}})}, {4, 10, 1, le.rationals({{120, 1}})}})),
       false},
      {"a date of type UNDEFINED", jpeg(le.build(ifd0, TiffStream::Ifd{{0x9003, 7, 19, "2024:03:15 10:30:00"}}, {})),
       false},
      {"a size as a rational",
       jpeg(le.build(ifd0,
                     TiffStream::Ifd{le.ascii(0x9003, "2024:03:15 10:30:00"), {0xa002, 5, 1, le.rationals({{64, 1}})}},
                     {})),
       false},
      {"a reference as a number",
       jpeg(le.build(ifd0, dated(le),
                     TiffStream::Ifd{le.shortValue(1, 78),
                                     {2, 5, 1, le.rationals({{33, 1}})},
                                     {4, 5, 1, le.rationals({{120, 1}})}})),
       false},
      {"a date past the segment", jpeg(le.build(ifd0, TiffStream::Ifd{{0x9003, 2, 20, "", 4000}}, {})), false},
      {"a maker note",
       jpeg(le.build(ifd0,
                     [&] {
                       auto e = dated(le);
                       e.push_back(makerNote);
                       return e;
                     }(),
                     {})),
       false},
      {"the date twice",
       jpeg(le.build(ifd0,
                     [&] {
                       // The second date is a different one, so a reader that silently picked
                       // either of the two could disagree with the full reading.
                       auto e = dated(le);
                       e.push_back(le.ascii(0x9003, "2020:01:01 00:00:00"));
                       return e;
                     }(),
                     {})),
       false},
      {"an Exif IFD of 303 entries", jpeg(le.build(ifd0, many, {})), false},
      {"an Exif IFD that is IFD0", jpeg(le.build(ifd0, dated(le), {}, 8)), false},
      {"an entry of an unknown type", jpeg(le.build({{0x0112, 99, 1, "\1\0\0\0"}}, dated(le), {})), false},
      {"a count beyond reason", jpeg(le.build({{0x010e, 2, 0x20000000, "", 8}}, dated(le), {})), false},
      {"a TIFF header that is not", jpeg("II" + le.u16(43) + plain.substr(4)), false},
      {"IFD0 past the end", jpeg("II" + le.u16(42) + le.u32(5000) + plain.substr(8)), false},
      {"two EXIF segments",
       soi + app0 + segment(0xe1, std::string("Exif\0\0", 6) + plain) +
           segment(0xe1, std::string("Exif\0\0", 6) + le.build(ifd0, dated(le, "1999:09:09 09:09:09"), {})) + rest,
       false},
      {"XMP before the EXIF segment", soi + app0 + xmp + segment(0xe1, std::string("Exif\0\0", 6) + plain) + rest,
       false},
      {"XMP after the EXIF segment", soi + app0 + segment(0xe1, std::string("Exif\0\0", 6) + plain) + xmp + rest, true},
      {"EXIF first, no JFIF segment", soi + segment(0xe1, std::string("Exif\0\0", 6) + plain) + rest, true},
      {"fill bytes before a marker",
       soi + app0 + std::string("\xff\xff", 2) + segment(0xe1, std::string("Exif\0\0", 6) + plain) + rest, true},
      {"a stray byte between segments", soi + app0 + "x" + segment(0xe1, std::string("Exif\0\0", 6) + plain) + rest,
       false},
      {"cut inside the EXIF segment", jpeg(plain).substr(0, app0.size() + 40), false},
      {"a whole ICC profile", withExif + icc(1, 1, 132, 132) + rest, true},
      {"an ICC profile padded in its segment", withExif + icc(1, 1, 100, 132) + rest, true},
      {"an ICC profile longer than its segment", withExif + icc(1, 1, 5000, 132) + rest, false},
      {"an ICC profile in two parts", withExif + icc(1, 2, 200, 100) + icc(2, 2, 0, 100) + rest, false},
      {"a Photoshop segment", withExif + segment(0xed, std::string("Photoshop 3.0\0", 14) + "8BIM") + rest, false},
      {"no EXIF at all", base, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir.path() / "case.jpg";
    writeAll(p, c.bytes);
    const auto full = imagePropertiesAtPath(p);
    const auto light = imageDatePlacePropertiesAtPath(p);
    // Both readings must agree on whether there is an image at all. When both say no, the row ends
    // below and its flag isn't looked at.
    ASSERT_EQ(full.has_value(), light.has_value());
    if (!full) continue;
    // The route can't be seen from outside, so it is told from the result: the fallback hands back
    // the full dictionary and compares equal, while the direct reading lacks keys such as the
    // pixel width.
    EXPECT_EQ(*light != *full, c.withoutExiv2) << "which reading answered (the full one has many more keys)";
    for (const char* dict : {prop::kExifDictionary, prop::kGPSDictionary})
      EXPECT_EQ(full->count(dict), light->count(dict)) << dict;
    // A key missing from both dictionaries compares equal as null, and one missing from a single
    // side fails. Doubles are compared exactly, so both readings have to arrive at the same bits.
    for (const auto& [dict, key] : {std::pair{prop::kExifDictionary, prop::kExifDateTimeOriginal},
                                    {prop::kExifDictionary, prop::kExifPixelXDimension},
                                    {prop::kExifDictionary, prop::kExifPixelYDimension},
                                    {prop::kGPSDictionary, prop::kGPSLatitude},
                                    {prop::kGPSDictionary, prop::kGPSLatitudeRef},
                                    {prop::kGPSDictionary, prop::kGPSLongitude},
                                    {prop::kGPSDictionary, prop::kGPSLongitudeRef}})
      EXPECT_EQ(at(*full, dict, key), at(*light, dict, key)) << dict << " " << key;
  }
  // The plain case really carries its facts (the comparison above would also pass if both lost them).
  writeAll(dir.path() / "plain.jpg", cases[0].bytes);
  const auto read = imageDatePlacePropertiesAtPath(dir.path() / "plain.jpg");
  ASSERT_TRUE(read);
  EXPECT_EQ(at(*read, prop::kExifDictionary, prop::kExifDateTimeOriginal), Value("2024:03:15 10:30:00"));
  EXPECT_EQ(at(*read, prop::kExifDictionary, prop::kExifPixelXDimension), Value(640));
  // About 33.9034278 degrees. The tolerance is tight enough to show rounding to single precision
  // or to a few decimals.
  EXPECT_NEAR(at(*read, prop::kGPSDictionary, prop::kGPSLatitude).doubleValue(), 33 + 54 / 60.0 + 12.34 / 3600, 1e-12);
  EXPECT_EQ(at(*read, prop::kGPSDictionary, prop::kGPSLatitudeRef), Value("S"));
  // A camera file written by Exiv2 itself goes the light way and agrees.
  const fs::path camera = cameraJpeg(dir.path());
  const auto cameraFull = imagePropertiesAtPath(camera);
  const auto cameraLight = imageDatePlacePropertiesAtPath(camera);
  ASSERT_TRUE(cameraFull && cameraLight);
  // The pixel width belongs to the full dictionary, so its absence proves that the direct reading
  // answered for this file.
  EXPECT_EQ(cameraLight->count(prop::kPixelWidth), 0u);
  EXPECT_EQ(at(*cameraLight, prop::kExifDictionary, prop::kExifDateTimeOriginal),
            at(*cameraFull, prop::kExifDictionary, prop::kExifDateTimeOriginal));
  for (const char* key : {prop::kGPSLatitude, prop::kGPSLatitudeRef, prop::kGPSLongitude, prop::kGPSLongitudeRef})
    EXPECT_EQ(at(*cameraLight, prop::kGPSDictionary, key), at(*cameraFull, prop::kGPSDictionary, key)) << key;
  EXPECT_FALSE(imageDatePlacePropertiesAtPath(dir.path() / "missing.jpg"));
}

TEST(ImageSourceTest, DescribesEachFormatAndCountsItsImages) {
  TempDir dir;
  struct Case {
    const char* name;
    // The fixture writers take different arguments; wrapping each in a lambda over the path lets
    // one table hold them all.
    std::function<bool(const fs::path&)> write;
    const char* type;
    int width, height;
    const char* colorModel;
    std::size_t count;
    double dpi;  // 0: none stated
  };
  const Case cases[] = {
      {"gray.jpg", [](const fs::path& p) { return writeJpeg(p, {.width = 33, .height = 17, .components = 1}); },
       "public.jpeg", 33, 17, "Gray", 1, 0},
      {"rgba.png", [](const fs::path& p) { return writePng(p, 20, 10, true); }, "public.png", 20, 10, "RGB", 1,
       72.009},
      {"three.gif", [](const fs::path& p) { return writeGif(p, 16, 8, 3); }, "com.compuserve.gif", 16, 8, "RGB", 3,
       0},
      {"two.tiff", [](const fs::path& p) { return writeTiff(p, 12, 9, 2); }, "public.tiff", 12, 9, "RGB", 2, 300},
      {"one.webp", [](const fs::path& p) { return writeWebp(p, 30, 14); }, "org.webmproject.webp", 30, 14, "RGB", 1,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / c.name;
    ASSERT_TRUE(c.write(path));
    auto source = ImageSource::createWithPath(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->typeIdentifier(), c.type);
    EXPECT_EQ(source->count(), c.count);
    EXPECT_EQ(imageCountAtPath(path), c.count);
    auto p = source->propertiesAtIndex(0);
    ASSERT_TRUE(p);
    EXPECT_EQ(at(*p, prop::kPixelWidth), Value(c.width));
    EXPECT_EQ(at(*p, prop::kPixelHeight), Value(c.height));
    EXPECT_EQ(at(*p, prop::kColorModel), Value(c.colorModel));
    if (c.dpi > 0) {
      // PNG states its resolution in whole pixels per metre, so 72 dpi can't be kept exactly: 2835
      // per metre * 0.0254 gives the 72.009 in the table.
      EXPECT_NEAR(at(*p, prop::kDPIWidth).doubleValue(), c.dpi, 0.01);
    } else {
      // A file that states no resolution must have no such key, not a default like 72.
      EXPECT_FALSE(p->contains(prop::kDPIWidth));
    }
    EXPECT_FALSE(p->contains(prop::kOrientation));  // none of them states one
  }
}

TEST(ImageSourceTest, RefusesWhatIsNoImage) {
  TempDir dir;
  writeAll(dir.path() / "notes.txt", "just some text, no picture here\n");
  writeAll(dir.path() / "empty.jpg", "");
  fs::create_directories(dir.path() / "folder.jpg");
  // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody does
  // here. A source that opened it like a regular file would hang the test.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.png").c_str(), 0600), 0);
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"notes.txt", ImageSource::kErrorNotAnImage},
      {"empty.jpg", ImageSource::kErrorNotAnImage},
      {"folder.jpg", ImageSource::kErrorUnreadable},
      {"pipe.png", ImageSource::kErrorUnreadable},  // never waited on
      {"missing.jpg", ImageSource::kErrorUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh error for each row, so that a code left by the row before can't satisfy the checks.
    Error error;
    EXPECT_FALSE(ImageSource::createWithPath(dir.path() / c.name, &error));
    EXPECT_EQ(error.domain, ImageSource::kErrorDomain);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(imageCountAtPath(dir.path() / c.name), 0u);
  }
}

// A relative name that reads like a URL is still the local file, never a download.
TEST(ImageSourceTest, ReadsLocalFilesWhoseNamesLookLikeUrls) {
  TempDir dir;
  // The directory is really called "http:". The double slash in the name used below counts as a
  // single one in a POSIX path, so the URL-like text resolves to this file from within the
  // temporary directory.
  const fs::path local = dir.path() / "http:" / "example.com" / "a.jpg";
  fs::create_directories(local.parent_path());
  ASSERT_TRUE(writeJpeg(local, {.width = 21, .height = 13}));
  ExifSpec exif;
  exif.orientation = 3;
  ASSERT_TRUE(writeExif(local, exif));
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  auto p = imagePropertiesAtPath("http://example.com/a.jpg");
  // The working directory belongs to the whole process, so it is put back before the first
  // assertion that could leave the test early. Otherwise later tests would run inside a directory
  // that is about to go away.
  fs::current_path(cwd);
  ASSERT_TRUE(p);
  EXPECT_EQ(at(*p, prop::kPixelWidth), Value(21));
  EXPECT_EQ(at(*p, prop::kOrientation), Value(3));
}

TEST(ImageSourceTest, DamagedGpsValuesAreLeftOutNotInvented) {
  TempDir dir;
  const fs::path path = dir.path() / "bad-gps.jpg";
  ASSERT_TRUE(writeJpeg(path, {}));
  ExifSpec exif;
  exif.rawLatitude = "33/0 10/1 0/1";  // a zero denominator
  exif.latitudeRef = "N";
  exif.longitude = 10.5;
  exif.longitudeRef = "W";
  ASSERT_TRUE(writeExif(path, exif));
  auto p = imagePropertiesAtPath(path);
  ASSERT_TRUE(p);
  const Value& gps = at(*p, prop::kGPSDictionary);
  // One bad part drops the whole latitude. Leaving out just the degrees would give 10 minutes
  // north, a believable but false place. The reference and the longitude are still reported.
  EXPECT_FALSE(gps.contains(prop::kGPSLatitude));
  EXPECT_EQ(gps.valueForKey(prop::kGPSLatitudeRef), Value("N"));
  EXPECT_NEAR(gps.valueForKey(prop::kGPSLongitude).doubleValue(), 10.5, 1e-5);
}

// Truncations and random corruptions of real files of every format: each read ends in a source or an error, never
// in a crash or a hang.
TEST(ImageSourceTest, SurvivesTruncatedAndCorruptedFiles) {
  TempDir dir;
  std::vector<std::string> originals;
  originals.push_back(readAll(cameraJpeg(dir.path())));
  ASSERT_TRUE(writePng(dir.path() / "a.png", 9, 9, false));
  ASSERT_TRUE(writeGif(dir.path() / "a.gif", 9, 9, 2));
  ASSERT_TRUE(writeTiff(dir.path() / "a.tif", 9, 9, 2));
  ASSERT_TRUE(writeWebp(dir.path() / "a.webp", 9, 9));
  for (const char* n : {"a.png", "a.gif", "a.tif", "a.webp"}) originals.push_back(readAll(dir.path() / n));

  // A fixed seed makes the damage the same on every run, so a failure can be repeated. Adding or
  // reordering files shifts the sequence for those that follow.
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // use.
    return seed >> 8;
  };
  std::size_t made = 0;
  for (const std::string& original : originals) {
    // The step gives at most 97 cuts per file: 10000 bytes are cut every 104, while a file under
    // 97 bytes is cut at every length. The first cut leaves no bytes at all.
    for (std::size_t cut = 0; cut < original.size(); cut += 1 + original.size() / 97) {
      if (ImageSource::createWithData(dataFromString(original.substr(0, cut)))) ++made;
    }
    for (int i = 0; i < 300; ++i) {
      std::string damaged = original;
      // Overwrites up to four bytes; fewer change when positions coincide or the new byte equals
      // the old one.
      for (int k = 0; k < 4; ++k) damaged[next() % damaged.size()] = static_cast<char>(next() & 0xff);
      auto source = ImageSource::createWithData(dataFromString(damaged));
      if (!source) continue;
      ++made;
      // Being refused is fine, but a source that was made has to keep its promises: at least one
      // image, and a dictionary for the first, even if it is empty.
      EXPECT_GE(source->count(), 1u);
      ASSERT_TRUE(source->propertiesAtIndex(0));
    }
  }
  EXPECT_GT(made, 0u);  // the damage did not simply make every file unrecognisable
}

// 80-byte files whose headers look like a movie to Exiv2 (which would pick its QuickTime reader, loop forever in
// it or read past its buffers) while our sniffer sees an image. Each must be answered at once from the headers.
std::string movieLookingHeader(std::string_view head) {
  std::string bytes(head);
  bytes.resize(80, '\0');
  // Fills the rest with a fixed pattern, as i * 7 modulo 256: byte 16 becomes 112 and byte 40
  // becomes 24. The tail thus holds varied sizes and offsets but is the same on each run. `head`
  // must not be longer than 80 bytes, or the resize would cut it.
  for (std::size_t i = head.size(); i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  return bytes;
}

struct MovieLookingCase {
  const char* name;
  std::string bytes;
  const char* sniffedType;
};

std::vector<MovieLookingCase> movieLookingCases() {
  using namespace std::string_view_literals;
  // The sv suffix keeps the NULs inside the headers; as a plain C string the first one would be
  // empty. The literals are split after the hex escapes because "\x18ftyp" in one piece would take
  // the f as another hex digit. Each header has a QuickTime-style four-letter type at byte 4,
  // right where a movie atom carries it.
  return {
      {"heif-msf1", movieLookingHeader("\0\0\0\x18" "ftyp" "msf1" "\0\0\0\0" "msf1" "iso8" "\0\0\0\x30" "meta"sv),
       "public.heif"},
      {"bigtiff-pnot", movieLookingHeader("II+\0" "pnot" "\0\0\0\x0c" "PICT"sv), "public.tiff"},
      {"ico-pnot", movieLookingHeader("\0\0\1\0" "pnot" "\0\0\0\x10" "ftyp" "qt  "sv), "com.microsoft.ico"},
  };
}

// Ends the test program with a message when a read hangs, instead of leaving ctest to time out in silence.
class HangWatchdog {
 public:
  // Polls 200 times at 100 ms, so a read gets about 20 seconds. It aborts the process because a
  // thread stuck inside a library can't be stopped from outside. `what` is kept as a bare pointer
  // and has to outlive the watchdog.
  explicit HangWatchdog(const char* what) : thread_([this, what] {
    for (int i = 0; i < 200 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done_) {
      std::fprintf(stderr, "hang while reading %s\n", what);
      std::abort();
    }
  }) {}
  ~HangWatchdog() {
    // The flag has to be set before the join, or the join would wait out the full time and end in
    // the abort. The thread notices it after its current sleep, so a watchdog can add up to 100 ms
    // to a test.
    done_ = true;
    thread_.join();
  }

 private:
  // Declared before the thread because members are initialised in this order, and the thread reads
  // the flag as soon as it starts.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(ImageSourceTest, MovieLookingImageHeadersNeverReachExiv2VideoReaders) {
  TempDir dir;
  for (const auto& c : movieLookingCases()) {
    SCOPED_TRACE(c.name);
    // The case only means something while Exiv2 would choose a video reader for it (the HEIF one goes to Exiv2's
    // BMFF reader instead once that is switched on, as this library does; that reader agrees with the type).
    const auto* bytes = reinterpret_cast<const Exiv2::byte*>(c.bytes.data());
    const int exiv2Type = Exiv2::ImageFactory::getType(bytes, static_cast<long>(c.bytes.size()));
    EXPECT_TRUE(exiv2Type == Exiv2::ImageType::qtime ||
                (exiv2Type == Exiv2::ImageType::bmff && std::string_view(c.sniffedType) == "public.heif"))
        << exiv2Type;

    // Made before the source, so it is destroyed after it and also covers the source's destructor.
    // It guards the reads from the file and from memory, and joins its thread even when an ASSERT
    // leaves the test.
    HangWatchdog watchdog(c.name);
    const fs::path path = dir.path() / (std::string(c.name) + ".img");
    writeAll(path, c.bytes);
    auto source = ImageSource::createWithPath(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->typeIdentifier(), c.sniffedType);
    auto props = source->propertiesAtIndex(0);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->count(prop::kExifDictionary), 0u);
    EXPECT_TRUE(ImageSource::createWithData(dataFromString(c.bytes)));
    // The count itself doesn't matter here; the call only has to come back before the watchdog's
    // time is up.
    imageCountAtPath(path);
  }
}

}  // namespace
}  // namespace platform
