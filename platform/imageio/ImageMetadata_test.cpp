/*
 * Builds small images and a movie in a temporary folder, reads them back and checks the metadata,
 * previews, sizes and dates that come out. The PNG test compares two routes to the same answer,
 * the file route and the bytes route, while the preview tests extract an embedded picture and read
 * that result again as an image of its own. Each test owns its TempDir, so no files are shared
 * between them.
 */
#include "platform/imageio/ImageMetadata.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>

#include <exiv2/exiv2.hpp>

#include "platform/imageio/EmbeddedPreview.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/VideoInfo.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/imageio/testsupport/ImageFixtures.h"
#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace imageio::testing;
using platform::testing::TempDir;

// The first datum with this key, or null when there is none. The pointer leads into `m.data`, so
// it is good only while `m` lives and its list is unchanged.
const MetadataDatum* find(const ImageMetadata& m, const std::string& key) {
  auto it = std::find_if(m.data.begin(), m.data.end(), [&](const MetadataDatum& d) { return d.key == key; });
  return it == m.data.end() ? nullptr : &*it;
}

TEST(ImageMetadataTest, ReadsEveryDatumOfACameraJpeg) {
  TempDir dir;
  const fs::path p = dir.path() / "IMG.JPG";
  ASSERT_TRUE(writeJpegPixels(p, 64, 48, quadrants(64, 48)));
  ExifSpec exif;
  exif.orientation = 3;
  exif.make = "Orvane";
  exif.dateTimeOriginal = "2024:03:15 10:30:00";
  exif.iso = 400;
  ASSERT_TRUE(writeExif(p, exif));
  auto m = ImageMetadata::readAtPath(p);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->mimeType, "image/jpeg");
  EXPECT_EQ(m->pixelWidth, 64);
  const MetadataDatum* make = find(*m, "Exif.Image.Make");
  ASSERT_TRUE(make);
  EXPECT_EQ(make->text, "Orvane");
  EXPECT_EQ(make->groupName, "IFD0");
  EXPECT_FALSE(make->longValue);  // ASCII is not numeric
  const MetadataDatum* iso = find(*m, "Exif.Photo.ISOSpeedRatings");
  ASSERT_TRUE(iso);
  // longValue is an optional, so this comparison also fails when the datum has no number.
  EXPECT_EQ(iso->longValue, 400);
  EXPECT_EQ(iso->tagName, "ISOSpeedRatings");

  Error error;
  // A missing file fails when it is opened, before its type is sniffed, hence the unreadable code
  // rather than the one for a file that is not an image.
  EXPECT_FALSE(ImageMetadata::readAtPath(dir.path() / "missing.jpg", &error));
  EXPECT_EQ(error.code, ImageMetadata::kErrorUnreadable);
  EXPECT_FALSE(ImageMetadata::readData(dataFromString("not an image at all")));
}

// One PNG chunk: a four-byte big-endian body length, the type, the body, and a CRC taken over type
// and body but not the length. The body "xyz" gives the length bytes 0, 0, 0, 3 and a chunk of 4 +
// 4 + 3 + 4 = 15 bytes.
std::string pngChunk(const std::string& type, const std::string& body) {
  std::string out;
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((body.size() >> (8 * i)) & 0xff));
  const std::string typed = type + body;
  out += typed;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((crc >> (8 * i)) & 0xff));
  return out;
}

// A PNG's metadata read from its file (where a PNG of pixel chunks only is answered from its chunk list) is what
// Exiv2 reads from the same bytes (always read by Exiv2 from memory), for PNGs with and without metadata.
TEST(ImageMetadataTest, PngReadFromAFileIsWhatExiv2ReadsFromItsBytes) {
  TempDir dir;
  ASSERT_TRUE(writePng(dir.path() / "base.png", 7, 5, false));
  const std::string base = readAll(dir.path() / "base.png");
  // IEND has no body, so it takes the last 12 bytes: length, type and CRC. This is the offset
  // where it starts.
  const std::size_t iend = base.size() - 12;
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"><exif:UserComment><rdf:Alt>"
      "<rdf:li xml:lang=\"x-default\">Screenshot</rdf:li></rdf:Alt></exif:UserComment></rdf:Description>"
      "</rdf:RDF></x:xmpmeta>";
  // Inserts the chunk just before IEND, where a reader walking the chunk list still meets it.
  const auto withChunk = [&](const std::string& chunk) { return base.substr(0, iend) + chunk + base.substr(iend); };
  // Bodies with zero bytes inside need their lengths spelled out, or the string would stop at the
  // first zero: "Comment", the zero and "taken today" make 7 + 1 + 11 = 19. In the last row, 33 is
  // the 8-byte signature plus the 25-byte IHDR chunk, so the 8 bytes replaced are the next chunk's
  // length and type, and the length claimed is 0x7f000000.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"pixel chunks only", base},
      {"a text comment", withChunk(pngChunk("tEXt", std::string("Comment\0taken today", 19)))},
      {"XMP", withChunk(pngChunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmp))},
      {"a private chunk", withChunk(pngChunk("prVt", "xyz"))},
      {"text after the end", base + pngChunk("tEXt", std::string("Comment\0late", 12))},
      {"cut inside the pixels", base.substr(0, base.size() - 20)},
      {"a length past the end", base.substr(0, 33) + std::string("\x7f\0\0\0IDAT", 8) + base.substr(41)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir.path() / "case.png";
    writeAll(p, c.bytes);
    const auto fromFile = ImageMetadata::readAtPath(p);
    const auto fromBytes = ImageMetadata::readData(dataFromString(c.bytes));
    // Both routes must also agree on failing; a case that neither can read passes and has nothing
    // more to compare.
    ASSERT_EQ(fromFile.has_value(), fromBytes.has_value());
    if (!fromFile) continue;
    EXPECT_EQ(fromFile->mimeType, fromBytes->mimeType);
    EXPECT_EQ(fromFile->comment, fromBytes->comment);
    EXPECT_EQ(fromFile->pixelWidth, fromBytes->pixelWidth);
    EXPECT_EQ(fromFile->pixelHeight, fromBytes->pixelHeight);
    ASSERT_EQ(fromFile->data.size(), fromBytes->data.size());
    // Compared index by index, so the order of the data has to match as well.
    for (std::size_t i = 0; i < fromFile->data.size(); ++i) {
      EXPECT_EQ(fromFile->data[i].key, fromBytes->data[i].key);
      EXPECT_EQ(fromFile->data[i].text, fromBytes->data[i].text);
    }
  }
  // The loop above would also pass if both routes lost the XMP, so this checks that it is really
  // read. Index 2 is the XMP row and has to follow it if rows move.
  writeAll(dir.path() / "xmp.png", cases[2].bytes);
  const auto xmpRead = ImageMetadata::readAtPath(dir.path() / "xmp.png");
  ASSERT_TRUE(xmpRead);
  const MetadataDatum* comment = find(*xmpRead, "Xmp.exif.UserComment");
  ASSERT_TRUE(comment) << "the XMP case reaches the metadata";
  EXPECT_NE(comment->text.find("Screenshot"), std::string::npos);
  const auto plain = ImageMetadata::readAtPath(dir.path() / "base.png");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->pixelWidth, 7);
  EXPECT_EQ(plain->pixelHeight, 5);
}

TEST(ImageMetadataTest, PreviewCarriesTheFilesMetadataWhenAsked) {
  TempDir dir;
  const fs::path p = dir.path() / "cam.jpg";
  ASSERT_TRUE(writeJpegPixels(p, 320, 240, quadrants(320, 240)));
  ExifSpec exif;
  exif.orientation = 8;
  ASSERT_TRUE(writeExif(p, exif));
  ASSERT_TRUE(writeExifThumbnail(p, encodeJpeg(160, 120, quadrants(160, 120))));
  // Read after both the EXIF and the thumbnail are written, so the bytes hold the two together.
  const Data file = dataFromString(readAll(p));
  const auto previews = EmbeddedPreview::list(file);
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(previews[0].width, 160u);
  EXPECT_EQ(previews[0].height, 120u);
  EXPECT_EQ(EmbeddedPreview::listAtPath(p).size(), 1u);
  auto bare = EmbeddedPreview::extract(file, 0, false);
  auto carried = EmbeddedPreview::extract(file, 0, true);
  ASSERT_TRUE(bare && carried);
  // The thumbnail was encoded without EXIF, so the bare preview gives no orientation and therefore
  // nothing at all.
  EXPECT_FALSE(EmbeddedPreview::exiv2SizeAndOrientation(*bare));
  auto size = EmbeddedPreview::exiv2SizeAndOrientation(*carried);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->orientation, 8);
  // The width is the preview's own 160, not the file's 320: the metadata is carried over while the
  // picture's size stays.
  EXPECT_EQ(size->pixelWidth, 160);
  // With a single preview, index 0 is the last one in range.
  EXPECT_FALSE(EmbeddedPreview::extract(file, 1, false));
}

// A DNG's preview is a TIFF of its own: handed out with the file's metadata it must stay that TIFF (a picture
// upright by the file's orientation, with the file's camera and XMP), not turn into a copy of the RAW's structure.
// A camera whose name marks its TIFFs as RAW files leaves the preview its orientation alone.
TEST(ImageMetadataTest, ATiffPreviewOfARawKeepsItsOwnStructure) {
  TempDir dir;
  struct Row {
    const char* make;
    const char* keptMake;  // null: the preview carries no camera name
  } rows[] = {{"Orvane", "Orvane"}, {"SONY", nullptr}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.make);
    const fs::path p = dir.path() / (std::string(r.make) + ".dng");
    ASSERT_TRUE(writeDng(p, 300, 200, encodeJpeg(150, 100, quadrants(150, 100)), 150, 100, 6));
    {
      // The existing metadata is read first because writeMetadata stores what the image object
      // holds; without that read the new entries would replace the file's own. The block ends the
      // object's life before the file is read back.
      auto image = Exiv2::ImageFactory::open(p.string());
      image->readMetadata();
      image->exifData()["Exif.Image.Make"] = r.make;
      image->exifData()["Exif.Photo.ISOSpeedRatings"] = std::uint16_t(400);
      image->xmpData()["Xmp.dc.title"] = "harbour";
      image->writeMetadata();
    }
    const Data file = dataFromString(readAll(p));
    ASSERT_EQ(EmbeddedPreview::list(file).size(), 1u);
    EXPECT_EQ(EmbeddedPreview::list(file)[0].mimeType, "image/tiff");
    const auto carried = EmbeddedPreview::extract(file, 0, true);
    ASSERT_TRUE(carried);
    const auto reader = ImageReader::createWithData(*carried);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->isCameraRaw());
    // Orientation 6 is a quarter turn, so the stored 150 by 100 picture reads as 100 wide and 150
    // high. Exiv2's width further down stays 150, because it reports the stored size.
    EXPECT_EQ(reader->width(), 100);
    EXPECT_EQ(reader->height(), 150);
    // Decoding the pixels shows that the TIFF's structure still leads to its image data, which the
    // header fields alone would not prove.
    ASSERT_TRUE(reader->decode());
    const auto size = EmbeddedPreview::exiv2SizeAndOrientation(*carried);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->orientation, 6);
    EXPECT_EQ(size->pixelWidth, 150);
    auto copy = Exiv2::ImageFactory::open(carried->data(), static_cast<long>(carried->size()));
    copy->readMetadata();
    const auto& exif = copy->exifData();
    const auto make = exif.findKey(Exiv2::ExifKey("Exif.Image.Make"));
    const auto iso = exif.findKey(Exiv2::ExifKey("Exif.Photo.ISOSpeedRatings"));
    if (r.keptMake) {
      ASSERT_NE(make, exif.end());
      EXPECT_EQ(make->toString(), r.keptMake);
      ASSERT_NE(iso, exif.end());
      EXPECT_EQ(iso->toLong(), 400);
    } else {
      // For this row the absent camera name is checked, but the ISO value is not.
      EXPECT_EQ(make, exif.end());
    }
    // Holds for both rows, as does the title check below: the DNG tag stays behind and the XMP
    // comes along.
    EXPECT_EQ(exif.findKey(Exiv2::ExifKey("Exif.Image.DNGVersion")), exif.end());
    const auto title = copy->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.title"));
    ASSERT_NE(title, copy->xmpData().end());
    // A search rather than an equality, because Exiv2 prints a title with its language qualifier
    // in front of the text.
    EXPECT_NE(title->toString().find("harbour"), std::string::npos);
  }
}

TEST(ImageMetadataTest, MovieRecordingDateAndPlaceFromContainerTags) {
  TempDir dir;
  const fs::path p = dir.path() / "trip.mov";
  ASSERT_TRUE(writeTaggedMovie(p, 32, 24,
                               {{"creation_time", "2024-03-15T02:30:00.000000Z"}, {"location", "+31.2304+121.4737/"}}));
  auto info = readVideoInfo(p);
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->creationDate);
  // 02:30 UTC is 9000 seconds after midnight, and 1710460800 + 9000 = 1710469800. A reading of the
  // tag as local time would miss this in other zones.
  EXPECT_DOUBLE_EQ(info->creationDate->timeIntervalSince1970(), 1710469800.0);
  ASSERT_TRUE(info->latitude && info->longitude);
  EXPECT_NEAR(*info->latitude, 31.2304, 1e-4);
  EXPECT_NEAR(*info->longitude, 121.4737, 1e-4);
  // The location tag holds two signed numbers, latitude then longitude, before the slash. There is
  // no third one, so the altitude must stay empty rather than become 0.
  EXPECT_FALSE(info->altitude);
}

}  // namespace
}  // namespace platform
