#include "platform/system/FileType.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

using testing::TempDir;
using testing::writeFile;

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}
std::string le16(int v) { return bytes({v & 0xff, (v >> 8) & 0xff}); }
std::string le32(std::uint32_t v) {
  return bytes({int(v & 0xff), int((v >> 8) & 0xff), int((v >> 16) & 0xff), int((v >> 24) & 0xff)});
}
std::string be32(std::uint32_t v) {
  return bytes({int((v >> 24) & 0xff), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)});
}
std::string pad(std::string s, std::size_t n = 64) {
  s.resize(std::max(s.size(), n), '\0');
  return s;
}

// A little-endian TIFF whose IFD 0 holds the given (tag, type, count, value-or-offset) entries, followed by `tail`.
std::string tiff(std::initializer_list<std::array<std::uint32_t, 4>> entries, const std::string& tail = {}) {
  std::string s = "II" + le16(42) + le32(8) + le16(static_cast<int>(entries.size()));
  for (const auto& e : entries) s += le16(int(e[0])) + le16(int(e[1])) + le32(e[2]) + le32(e[3]);
  s += le32(0);
  return s + tail;
}

std::string ftyp(const std::string& major, std::initializer_list<const char*> compatible = {}) {
  std::string body = major + le32(0);
  for (const char* c : compatible) body += c;
  return pad(be32(static_cast<std::uint32_t>(8 + body.size())) + "ftyp" + body);
}

struct Sample {
  const char* name;
  std::string data;
  const char* identifier;
};

std::vector<Sample> samples() {
  // Make strings sit after IFD 0 with one entry: 8 + 2 + 12 + 4 = 26.
  const std::string nikon = "NIKON CORPORATION";
  const std::string sony = "SONY";  // with its NUL, 5 bytes: stored at an offset
  std::string ts, m2ts;
  for (int i = 0; i < 4; ++i) ts += pad(bytes({0x47}), 188);
  for (int i = 0; i < 4; ++i) m2ts += pad(bytes({0, 0, 0, 0, 0x47}), 192);
  return {
      {"jpeg", pad(bytes({0xff, 0xd8, 0xff, 0xe0})), "public.jpeg"},
      {"png", pad("\x89PNG\r\n\x1a\n"), "public.png"},
      {"gif", pad("GIF89a"), "com.compuserve.gif"},
      {"tiff", pad(tiff({})), "public.tiff"},
      {"dng", pad(tiff({{0xC612, 1, 4, 0x00000401}})), "com.adobe.raw-image"},
      {"nef", pad(tiff({{0x010F, 2, std::uint32_t(nikon.size() + 1), 26}}, nikon + std::string(1, '\0'))),
       "com.nikon.raw-image"},
      {"arw", pad(tiff({{0x010F, 2, 5, 26}}, sony + std::string(1, '\0'))), "com.sony.arw-raw-image"},
      {"cr2", pad("II" + le16(42) + le32(16) + "CR" + bytes({2, 0})), "com.canon.cr2-raw-image"},
      {"orf", pad("IIRO" + le32(8)), "com.olympus.raw-image"},
      {"rw2", pad(std::string("IIU\0", 4) + le32(8)), "com.panasonic.rw2-raw-image"},
      {"raf", pad("FUJIFILMCCD-RAW 0201"), "com.fuji.raw-image"},
      {"cr3", ftyp("crx ", {"crx ", "isom"}), "com.canon.cr3-raw-image"},
      {"heic", ftyp("heic", {"mif1", "heic"}), "public.heic"},
      {"heic-by-compatible", ftyp("mif1", {"mif1", "heic"}), "public.heic"},
      {"heif", ftyp("mif1", {"mif1"}), "public.heif"},
      {"avif", ftyp("avif", {"mif1", "avif"}), "public.avif"},
      {"webp", pad("RIFF" + le32(100) + "WEBPVP8 "), "org.webmproject.webp"},
      {"bmp", pad("BM" + le32(100) + le32(0) + le32(54) + le32(40)), "com.microsoft.bmp"},
      {"ico", pad(bytes({0, 0, 1, 0, 1, 0, 16, 16})), "com.microsoft.ico"},
      {"psd", pad("8BPS" + bytes({0, 1})), "com.adobe.photoshop-image"},
      {"svg", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "public.svg-image"},
      {"mp4", ftyp("isom", {"isom", "avc1"}), "public.mpeg-4"},
      {"mov", ftyp("qt  ", {"qt  "}), "com.apple.quicktime-movie"},
      {"old-mov", pad(be32(32) + "moov"), "com.apple.quicktime-movie"},
      {"m4v", ftyp("M4V ", {"M4V ", "mp42"}), "com.apple.m4v-video"},
      {"3gp", ftyp("3gp4", {"3gp4"}), "public.3gpp"},
      {"avi", pad("RIFF" + le32(100) + "AVI LIST"), "public.avi"},
      {"mkv", pad(bytes({0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x82, 0x88}) + "matroska"), "org.matroska.mkv"},
      {"webm", pad(bytes({0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x82, 0x84}) + "webm"), "org.webmproject.webm"},
      {"ts", ts, "public.mpeg-2-transport-stream"},
      {"mts", m2ts, "public.mpeg-2-transport-stream"},
      {"wmv", pad(bytes({0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11, 0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce,
                         0x6c})),
       "com.microsoft.windows-media-wmv"},
      {"flv", pad("FLV\x01\x05"), "com.adobe.flash.video"},
      {"mpg", pad(bytes({0, 0, 1, 0xba, 0x44})), "public.mpeg"},
  };
}

TEST(FileTypeTest, ExtensionsMapToTypesWhateverTheirCase) {
  struct Row {
    const char* ext;
    const char* identifier;
    bool image;
    bool movie;
  };
  const Row rows[] = {
      {"jpg", "public.jpeg", true, false},        {"JPG", "public.jpeg", true, false},
      {"jpeg", "public.jpeg", true, false},       {"png", "public.png", true, false},
      {"gif", "com.compuserve.gif", true, false}, {"tif", "public.tiff", true, false},
      {"bmp", "com.microsoft.bmp", true, false},  {"webp", "org.webmproject.webp", true, false},
      {"HEIC", "public.heic", true, false},       {"heif", "public.heif", true, false},
      {"arw", "com.sony.arw-raw-image", true, false},
      {"cr2", "com.canon.cr2-raw-image", true, false},
      {"cr3", "com.canon.cr3-raw-image", true, false},
      {"nef", "com.nikon.raw-image", true, false}, {"dng", "com.adobe.raw-image", true, false},
      {"orf", "com.olympus.raw-image", true, false},
      {"rw2", "com.panasonic.rw2-raw-image", true, false},
      {"raf", "com.fuji.raw-image", true, false}, {"ico", "com.microsoft.ico", true, false},
      {"psd", "com.adobe.photoshop-image", true, false},
      {"svg", "public.svg-image", true, false},   {".png", "public.png", true, false},
      {"mp4", "public.mpeg-4", false, true},      {"MOV", "com.apple.quicktime-movie", false, true},
      {"m4v", "com.apple.m4v-video", false, true}, {"avi", "public.avi", false, true},
      {"mkv", "org.matroska.mkv", false, true},   {"3gp", "public.3gpp", false, true},
      {"mts", "public.mpeg-2-transport-stream", false, true},
      {"ts", "public.mpeg-2-transport-stream", false, true},
      {"wmv", "com.microsoft.windows-media-wmv", false, true},
      {"flv", "com.adobe.flash.video", false, true}, {"webm", "org.webmproject.webm", false, true},
      {"mpg", "public.mpeg", false, true},         {"mp3", "public.mp3", false, false},
  };
  for (const auto& r : rows) {
    const FileType t = FileType::fromExtension(r.ext);
    EXPECT_EQ(t.identifier(), r.identifier) << r.ext;
    EXPECT_EQ(t.isImage(), r.image) << r.ext;
    EXPECT_EQ(t.isMovie(), r.movie) << r.ext;
  }
  for (const char* unknown : {"", "txt", "docx", "jpgx", "."}) {
    const FileType t = FileType::fromExtension(unknown);
    EXPECT_FALSE(t.isValid()) << unknown;
    EXPECT_FALSE(t.conformsTo(FileType::kData)) << unknown;
  }
  EXPECT_EQ(FileType::fromPath("/a/b/Photo.Final.JPG").identifier(), "public.jpeg");
  EXPECT_FALSE(FileType::fromPath("/a/b.jpg/noext").isValid());
  EXPECT_FALSE(FileType::fromPath("/a/.jpg").isValid()) << "a hidden name is not an extension";
}

TEST(FileTypeTest, ConformanceFollowsTheTree) {
  const FileType heic = FileType::fromIdentifier("public.heic");
  EXPECT_TRUE(heic.conformsTo("public.heif-standard"));
  EXPECT_TRUE(heic.conformsTo(FileType::kImage));
  EXPECT_TRUE(heic.conformsTo(FileType::kData));
  EXPECT_FALSE(heic.conformsTo(FileType::kMovie));
  const FileType m4v = FileType::fromExtension("m4v");
  EXPECT_TRUE(m4v.conformsTo(FileType::kMpeg4));
  EXPECT_TRUE(m4v.conformsTo(FileType::kAudiovisualContent));
  EXPECT_TRUE(FileType::fromExtension("dv").isVideo());
  EXPECT_FALSE(FileType::fromExtension("mp4").isVideo()) << "a movie need not be a silent video";
  const FileType mp3 = FileType::fromExtension("mp3");
  EXPECT_TRUE(mp3.conformsTo(FileType::kAudiovisualContent));
  EXPECT_FALSE(mp3.isMovie());
  EXPECT_TRUE(FileType::fromExtension("nef").conformsTo(FileType::kCameraRawImage));
  EXPECT_EQ(FileType::fromIdentifier("public.jpeg").preferredExtension(), "jpg");
  EXPECT_FALSE(FileType::fromIdentifier("com.example.unknown").isValid());
  EXPECT_FALSE(FileType().conformsTo(FileType()));
}

TEST(FileTypeTest, ContentsNameTheTypeWhateverTheExtensionSays) {
  for (const auto& s : samples()) {
    const FileType t = FileType::fromContents(s.data.data(), s.data.size());
    EXPECT_EQ(t.identifier(), s.identifier) << s.name;
  }
  for (const std::string& junk : {std::string("hello, world"), std::string(64, '\0'), std::string("BM")}) {
    EXPECT_FALSE(FileType::fromContents(junk.data(), junk.size()).isValid()) << junk;
  }

  TempDir dir;
  const auto all = samples();
  auto find = [&all](const char* n) {
    for (const auto& s : all) {
      if (std::string(s.name) == n) return s.data;
    }
    return std::string();
  };
  writeFile(dir.path() / "holiday.jpg", find("png"));
  writeFile(dir.path() / "clip.mp4", find("old-mov"));
  writeFile(dir.path() / "notes.mov", "just some text\n");
  writeFile(dir.path() / "raw.tif", find("nef"));
  EXPECT_EQ(FileType::fromPath(dir.path() / "holiday.jpg").identifier(), "public.jpeg");
  EXPECT_EQ(FileType::fromFileContents(dir.path() / "holiday.jpg").identifier(), "public.png");
  EXPECT_EQ(FileType::fromFileContents(dir.path() / "clip.mp4").identifier(), "com.apple.quicktime-movie");
  EXPECT_FALSE(FileType::fromFileContents(dir.path() / "notes.mov").isValid());
  EXPECT_EQ(FileType::fromFileContents(dir.path() / "raw.tif").identifier(), "com.nikon.raw-image");
  Error error;
  EXPECT_FALSE(FileType::fromFileContents(dir.path() / "gone.jpg", &error).isValid());
  EXPECT_EQ(error.code, ENOENT);
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.psd").c_str(), 0600), 0);
  EXPECT_FALSE(FileType::fromFileContents(dir.path() / "pipe.psd", &error).isValid()) << "refused, not waited on";
  EXPECT_EQ(error.code, EINVAL);
}

TEST(FileTypeTest, TruncatedAndHostileHeadersAreReadSafely) {
  // Every prefix of every sample: no read past the end (the sanitizer build checks this), and never a crash.
  for (const auto& s : samples()) {
    for (std::size_t n = 0; n <= s.data.size(); ++n) {
      (void)FileType::fromContents(s.data.data(), n);
    }
  }
  // TIFF headers pointing outside the buffer stay plain TIFF.
  const std::string farIfd = pad("II" + le16(42) + le32(0xFFFFFFF0u));
  EXPECT_EQ(FileType::fromContents(farIfd.data(), farIfd.size()).identifier(), "public.tiff");
  const std::string hugeCount = pad("II" + le16(42) + le32(8) + le16(0xFFFF), 40);
  EXPECT_EQ(FileType::fromContents(hugeCount.data(), hugeCount.size()).identifier(), "public.tiff");
  const std::string farMake = pad(tiff({{0x010F, 2, 0xFFFFFFFFu, 0xFFFFFF00u}}));
  EXPECT_EQ(FileType::fromContents(farMake.data(), farMake.size()).identifier(), "public.tiff");
  const std::string hugeFtyp = pad(be32(0xFFFFFFFFu) + "ftypmif1" + le32(0));
  EXPECT_EQ(FileType::fromContents(hugeFtyp.data(), hugeFtyp.size()).identifier(), "public.heif");
  EXPECT_FALSE(FileType::fromContents(nullptr, 10).isValid());
}

}  // namespace
}  // namespace platform
