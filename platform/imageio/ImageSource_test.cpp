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

const Value& at(const Value::Dictionary& d, const char* key) {
  auto it = d.find(key);
  return it == d.end() ? Value::null() : it->second;
}
const Value& at(const Value::Dictionary& d, const char* dict, const char* key) {
  const Value& sub = at(d, dict);
  return sub.valueForKey(key);
}

// A camera JPEG as phones write it: rotated, dated, with a position in the southern hemisphere.
fs::path cameraJpeg(const fs::path& dir) {
  const fs::path p = dir / "IMG_0001.JPG";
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
  EXPECT_EQ(at(*p, prop::kExifDictionary, prop::kExifISOSpeedRatings), Value(Value::Array{Value(200)}));

  const Value& gps = at(*p, prop::kGPSDictionary);
  EXPECT_NEAR(gps.valueForKey(prop::kGPSLatitude).doubleValue(), 33.9, 1e-5);
  EXPECT_EQ(gps.valueForKey(prop::kGPSLatitudeRef), Value("S"));
  EXPECT_NEAR(gps.valueForKey(prop::kGPSLongitude).doubleValue(), 151.2, 1e-5);
  EXPECT_EQ(gps.valueForKey(prop::kGPSLongitudeRef), Value("E"));
  EXPECT_NEAR(gps.valueForKey(prop::kGPSAltitude).doubleValue(), 42.5, 1e-9);
  EXPECT_EQ(gps.valueForKey(prop::kGPSAltitudeRef), Value(0));
  EXPECT_EQ(gps.valueForKey(prop::kGPSTimeStamp), Value("01:02:03"));

  // The same bytes from memory describe the same image.
  auto fromData = ImageSource::createWithData(dataFromString(readAll(path)));
  ASSERT_TRUE(fromData);
  EXPECT_EQ(fromData->propertiesAtIndex(0), p);
  EXPECT_FALSE(source->propertiesAtIndex(1));
}

TEST(ImageSourceTest, DescribesEachFormatAndCountsItsImages) {
  TempDir dir;
  struct Case {
    const char* name;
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
      EXPECT_NEAR(at(*p, prop::kDPIWidth).doubleValue(), c.dpi, 0.01);
    } else {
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
  const fs::path local = dir.path() / "http:" / "example.com" / "a.jpg";
  fs::create_directories(local.parent_path());
  ASSERT_TRUE(writeJpeg(local, {.width = 21, .height = 13}));
  ExifSpec exif;
  exif.orientation = 3;
  ASSERT_TRUE(writeExif(local, exif));
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  auto p = imagePropertiesAtPath("http://example.com/a.jpg");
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

  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::size_t made = 0;
  for (const std::string& original : originals) {
    for (std::size_t cut = 0; cut < original.size(); cut += 1 + original.size() / 97) {
      if (ImageSource::createWithData(dataFromString(original.substr(0, cut)))) ++made;
    }
    for (int i = 0; i < 300; ++i) {
      std::string damaged = original;
      for (int k = 0; k < 4; ++k) damaged[next() % damaged.size()] = static_cast<char>(next() & 0xff);
      auto source = ImageSource::createWithData(dataFromString(damaged));
      if (!source) continue;
      ++made;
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
  explicit HangWatchdog(const char* what) : thread_([this, what] {
    for (int i = 0; i < 200 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done_) {
      std::fprintf(stderr, "hang while reading %s\n", what);
      std::abort();
    }
  }) {}
  ~HangWatchdog() {
    done_ = true;
    thread_.join();
  }

 private:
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
    imageCountAtPath(path);
  }
}

}  // namespace
}  // namespace platform
