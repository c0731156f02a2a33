#include "Lumarch/Components/Cloud/Upload/DataProvider/KyImageUploadDataProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

#include <fcntl.h>

#include <algorithm>
#include <random>
#include <thread>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "platform/data/PropertyList.h"
#include "platform/imageio/EmbeddedPreview.h"
#include "platform/imageio/ImageEncoder.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/imageio/testsupport/ImageFixtures.h"
#include "platform/system/DateFormatter.h"
#include "platform/system/Digest.h"
#include "platform/system/testsupport/TempHome.h"

namespace fs = std::filesystem;
namespace fx = platform::imageio::testing;

namespace {

using Source = KyImageUploadDataProvider::Source;

class KyImageUploadDataProviderTest : public ::testing::Test {
 protected:
  fs::path path(const std::string& name) const { return home_.home() / name; }

  // A JPEG of `width` x `height` quadrants, padded after its end marker with zeros to exactly `length` bytes
  // (decoders stop at the end marker, so the file still decodes as the same picture).
  fs::path paddedJpeg(const std::string& name, std::size_t length) {
    std::string bytes = fx::encodeJpeg(64, 48, fx::quadrants(64, 48));
    EXPECT_LT(bytes.size(), length);
    bytes.resize(length, '\0');
    fx::writeAll(path(name), bytes);
    return path(name);
  }

  static platform::Bitmap noise(int width, int height) {
    platform::Bitmap b;
    b.width = width;
    b.height = height;
    b.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    std::mt19937 random(7);
    for (std::size_t i = 0; i < b.pixels.size(); ++i) b.pixels[i] = (i % 4 == 3) ? 255 : random() & 0xFF;
    return b;
  }

  platform::testing::TempHome home_;
};

TEST_F(KyImageUploadDataProviderTest, FormatCodesAndProviderClassesFollowTheLowerCasedExtension) {
  const struct {
    const char* name;
    KyImageUploadFormat format;
    const char* providerClass;
  } cases[] = {
      {"a.jpg", KyImageUploadFormatJPG, "KyJPGImageUploadDataProvider"},
      {"a.JPG", KyImageUploadFormatJPG, "KyJPGImageUploadDataProvider"},
      {"a.jpeg", KyImageUploadFormatJPG, "KyJPGImageUploadDataProvider"},
      {"a.png", KyImageUploadFormatPNG, "KyPNGImageUploadDataProvider"},
      {"a.gif", KyImageUploadFormatGIF, "KyGIFImageUploadDataProvider"},
      {"a.HEIC", KyImageUploadFormatHEIC, "KyWEBPImageUploadDataProvider"},
      {"a.webp", KyImageUploadFormatWEBP, "KyWEBPImageUploadDataProvider"},
      {"a.arw", KyImageUploadFormatOther, "KyRAWImageUploadDataProvider"},
      {"a.DNG", KyImageUploadFormatOther, "KyRAWImageUploadDataProvider"},
      {"a.raw", KyImageUploadFormatOther, "KyRAWImageUploadDataProvider"},
      {"a.nef", KyImageUploadFormatOther, "KyRAWImageUploadDataProvider"},
      {"a.bmp", KyImageUploadFormatOther, "KyUniversalImageUploadDataProvider"},
      {"a.tiff", KyImageUploadFormatOther, "KyUniversalImageUploadDataProvider"},
      {"noextension", KyImageUploadFormatOther, "KyUniversalImageUploadDataProvider"},
      {"a.png.jpg", KyImageUploadFormatJPG, "KyJPGImageUploadDataProvider"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KyImageUploadFormatForPath(std::string("/x/") + c.name), c.format);
    const auto provider = KyImageUploadDataProvider::dataProviderWithFilePath(std::string("/x/") + c.name);
    ASSERT_TRUE(provider);
    EXPECT_STREQ(provider->className(), c.providerClass);
    EXPECT_EQ(provider->fileName(), c.name);
  }
}

TEST_F(KyImageUploadDataProviderTest, FileAtTheLimitGoesAsReadAndOneByteMoreIsReencoded) {
  // 16,777,215 bytes: the file's own bytes, under its own name and type as written.
  const fs::path atLimit = paddedJpeg("at_limit.JPG", KyImageUploadDataProvider::kMaxFileBytes);
  const auto same = KyImageUploadDataProvider::dataProviderWithFilePath(atLimit);
  ASSERT_NE(same->imageData(), nullptr);
  EXPECT_EQ(same->source(), Source::kAsRead);
  EXPECT_EQ(same->fileLength(), 16777215u);
  EXPECT_EQ(same->md5Hash(), platform::md5HexOfFile(atLimit));
  EXPECT_EQ(same->fileName(), "at_limit.JPG");
  EXPECT_EQ(same->mimeType(), "image/JPG");

  // 16,777,216 bytes: a JPEG re-encoding of the decoded picture, sent as what it is.
  const fs::path over = paddedJpeg("over.JPG", KyImageUploadDataProvider::kMaxFileBytes + 1);
  const auto encoded = KyImageUploadDataProvider::dataProviderWithFilePath(over);
  const platform::Data* data = encoded->imageData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(encoded->source(), Source::kReencoded);
  EXPECT_LT(encoded->fileLength(), 16777216u);
  EXPECT_EQ(encoded->fileName(), "over.jpg");
  EXPECT_EQ(encoded->mimeType(), "image/jpeg");
  EXPECT_EQ(encoded->md5Hash(), platform::md5Hex(*data));
  const auto reader = platform::ImageReader::createWithData(*data);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->typeIdentifier(), "public.jpeg");
  EXPECT_EQ(reader->width(), 64);
  EXPECT_EQ(reader->height(), 48);
}

TEST_F(KyImageUploadDataProviderTest, DigestTakenWhileReadingIsTheBytesOwnAndOutlivesTheirRelease) {
  KyImageUploadDataProvider::purgeReusableBuffers();
  const std::size_t run = platform::kFileChunkBytes;
  // Many read runs with a remainder, exactly one, within one, and empty; each after the first read into the
  // buffer the last one released.
  const std::uint8_t* released = nullptr;
  for (std::size_t size : {5 * run + 13, run, std::size_t{1000}, std::size_t{0}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    std::mt19937 random(static_cast<unsigned>(size));
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    const fs::path file = path("f" + std::to_string(size) + ".png");
    fx::writeAll(file, bytes);

    const auto provider = KyImageUploadDataProvider::dataProviderWithFilePath(file);
    const platform::Data* data = provider->imageData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(provider->source(), Source::kAsRead);
    EXPECT_EQ(platform::stringFromData(*data), bytes);
    if (released != nullptr) {
      EXPECT_EQ(data->data(), released);  // the kept memory, not fresh
    }
    EXPECT_EQ(provider->md5Hash(), platform::md5Hex(bytes));

    // Let go once sent: the length and digest stay; the bytes come back when asked for again.
    released = data->data();
    provider->releaseImageData();
    EXPECT_EQ(provider->fileLength(), size);
    EXPECT_EQ(provider->md5Hash(), platform::md5Hex(bytes));
    const platform::Data* again = provider->imageData();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(platform::stringFromData(*again), bytes);
    provider->releaseImageData();
  }
  EXPECT_GE(KyImageUploadDataProvider::reusableBufferCountForTesting(), 1u);
  KyImageUploadDataProvider::purgeReusableBuffers();
  EXPECT_EQ(KyImageUploadDataProvider::reusableBufferCountForTesting(), 0u);

  // A re-encoding is hashed as made; released, it is made again the same.
  const fs::path bmp = path("picture.bmp");
  ASSERT_TRUE(fx::writeBmpPixels(bmp, 64, 48, fx::quadrants(64, 48)));
  const auto encoded = KyImageUploadDataProvider::dataProviderWithFilePath(bmp);
  ASSERT_NE(encoded->imageData(), nullptr);
  const std::string digest = platform::md5Hex(*encoded->imageData());
  EXPECT_EQ(encoded->md5Hash(), digest);
  encoded->releaseImageData();
  EXPECT_EQ(encoded->md5Hash(), digest);
  ASSERT_NE(encoded->imageData(), nullptr);
  EXPECT_EQ(platform::md5Hex(*encoded->imageData()), digest);
  EXPECT_EQ(encoded->fileName(), "picture.jpg");
}

// Bytes prepared ahead, piece by piece, are the ones a direct read gives, with the same digest; a file changed
// between its preparation and its upload's start is read again as it is now.
TEST_F(KyImageUploadDataProviderTest, PreparedBytesAreTheDirectReadsOrTheFileAsItIsNow) {
  const std::size_t piece = KyImageUploadDataProvider::kPreparePiece;
  const struct {
    const char* what;
    std::size_t size;
    std::size_t changedSize;  // 0: unchanged; else the file is rewritten with this many bytes after preparation
    bool touchedOnly;         // rewritten with the same length, only its modification time differs
  } cases[] = {
      {"empty", 0, 0, false},
      {"one piece", 1000, 0, false},
      {"many pieces", 3 * piece + 17, 0, false},
      {"changed length", 2 * piece + 5, piece + 9, false},
      {"same length, new time", piece + 3, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = path(std::string(c.what) + ".jpg");
    std::string bytes(c.size, '\0');
    std::mt19937 random(static_cast<unsigned>(c.size));
    for (char& ch : bytes) ch = static_cast<char>(random() & 0xFF);
    fx::writeAll(file, bytes);

    const auto prepared = KyImageUploadDataProvider::dataProviderWithFilePath(file);
    EXPECT_TRUE(prepared->needsPreparation());
    std::size_t steps = 1;
    while (prepared->prepareStep()) ++steps;
    EXPECT_EQ(steps, std::max<std::size_t>(1, (c.size + piece - 1) / piece));
    EXPECT_FALSE(prepared->needsPreparation());
    EXPECT_EQ(prepared->preparationsBegunForTesting(), 1u);

    if (c.changedSize != 0 || c.touchedOnly) {
      std::string now(c.changedSize != 0 ? c.changedSize : c.size, '\0');
      for (char& ch : now) ch = static_cast<char>(random() & 0xFF);
      fx::writeAll(file, now);
      const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123}};  // a modification time of its own
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
      bytes = now;
    }
    const auto direct = KyImageUploadDataProvider::dataProviderWithFilePath(file);
    ASSERT_NE(direct->imageData(), nullptr);
    const platform::Data* data = prepared->imageData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(platform::stringFromData(*data), bytes);
    EXPECT_EQ(*data, *direct->imageData());
    EXPECT_EQ(prepared->md5Hash(), direct->md5Hash());
    EXPECT_EQ(prepared->md5Hash(), platform::md5Hex(bytes));
    EXPECT_EQ(prepared->source(), Source::kAsRead);
    EXPECT_FALSE(prepared->prepareStep());  // taken: never begun again
  }

  // A half-prepared file is finished by its upload; a released or re-encoded one is never prepared.
  const fs::path half = path("half.jpg");
  fx::writeAll(half, std::string(2 * piece + 1, 'h'));
  const auto provider = KyImageUploadDataProvider::dataProviderWithFilePath(half);
  EXPECT_TRUE(provider->prepareStep());
  ASSERT_NE(provider->imageData(), nullptr);
  EXPECT_EQ(provider->md5Hash(), platform::md5Hex(std::string(2 * piece + 1, 'h')));
  const auto released = KyImageUploadDataProvider::dataProviderWithFilePath(half);
  EXPECT_TRUE(released->prepareStep());
  released->releasePrepared();
  EXPECT_FALSE(released->needsPreparation());
  EXPECT_FALSE(released->prepareStep());
  ASSERT_TRUE(fx::writeBmpPixels(path("p.bmp"), 8, 8, fx::quadrants(8, 8)));
  EXPECT_FALSE(KyImageUploadDataProvider::dataProviderWithFilePath(path("p.bmp"))->prepareStep());
}

// Two threads with time to spare, racing for one waiting upload's preparation: the file is prepared once, whole.
TEST_F(KyImageUploadDataProviderTest, RacingPreparersPrepareTheFileOnce) {
  std::string bytes(5 * KyImageUploadDataProvider::kPreparePiece + 77, '\0');
  std::mt19937 random(11);
  for (char& ch : bytes) ch = static_cast<char>(random() & 0xFF);
  fx::writeAll(path("race.jpg"), bytes);
  for (int round = 0; round < 20; ++round) {
    const auto provider = KyImageUploadDataProvider::dataProviderWithFilePath(path("race.jpg"));
    // Neither stops while the other holds the preparation, nor while a third thread keeps looking at its state (as
    // the other lanes do): each goes on until the file is prepared, and it is read once.
    std::atomic<bool> looking{true};
    std::thread looker([&] {
      while (looking.load()) (void)provider->needsPreparation();
    });
    std::thread a([&] { while (provider->prepareStep()) {} });
    std::thread b([&] { while (provider->prepareStep()) {} });
    a.join();
    b.join();
    looking.store(false);
    looker.join();
    EXPECT_FALSE(provider->needsPreparation());
    EXPECT_EQ(provider->preparationsBegunForTesting(), 1u);
    ASSERT_NE(provider->imageData(), nullptr);
    EXPECT_EQ(provider->md5Hash(), platform::md5Hex(bytes));
    EXPECT_EQ(provider->fileLength(), bytes.size());
  }
}

TEST_F(KyImageUploadDataProviderTest, FormatsKeptAsReadAndOthersReencodedWithoutMetadata) {
  ASSERT_TRUE(fx::writePngPixels(path("a.png"), 40, 30, fx::quadrants(40, 30), true));
  ASSERT_TRUE(fx::writeGif(path("a.gif"), 20, 10, 3));
  ASSERT_TRUE(fx::writeWebpPixels(path("a.webp"), 20, 10, fx::quadrants(20, 10)));
  for (const char* name : {"a.png", "a.gif", "a.webp"}) {
    SCOPED_TRACE(name);
    const auto provider = KyImageUploadDataProvider::dataProviderWithFilePath(path(name));
    ASSERT_NE(provider->imageData(), nullptr);
    EXPECT_EQ(provider->source(), Source::kAsRead);
    EXPECT_EQ(platform::stringFromData(*provider->imageData()), fx::readAll(path(name)));
    EXPECT_EQ(provider->fileName(), name);
  }

  // A BMP (and any other format) goes up as a JPEG of its pixels, named and typed as a JPEG, with no metadata of
  // the source.
  ASSERT_TRUE(fx::writeBmpPixels(path("Scan.BMP"), 40, 30, fx::quadrants(40, 30)));
  const auto bmp = KyImageUploadDataProvider::dataProviderWithFilePath(path("Scan.BMP"));
  ASSERT_NE(bmp->imageData(), nullptr);
  EXPECT_EQ(bmp->source(), Source::kReencoded);
  EXPECT_EQ(bmp->fileName(), "Scan.jpg");
  EXPECT_EQ(bmp->mimeType(), "image/jpeg");
  const auto reader = platform::ImageReader::createWithData(*bmp->imageData());
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->typeIdentifier(), "public.jpeg");
  const auto pixels = reader->decode();
  ASSERT_TRUE(pixels);
  const auto* topLeft = pixels->pixel(2, 2);
  EXPECT_GT(topLeft[0], 200);  // red quadrant survives
  EXPECT_LT(topLeft[2], 60);

  // A JPEG with EXIF that must be re-encoded loses it.
  ASSERT_TRUE(fx::writeJpegPixels(path("tagged.tiff.jpg"), 32, 24, fx::quadrants(32, 24)));
  fx::ExifSpec exif;
  exif.make = "SecretCamera";
  exif.dateTimeOriginal = "2020:01:02 03:04:05";
  ASSERT_TRUE(fx::writeExif(path("tagged.tiff.jpg"), exif));
  const auto reencoded = KyImageUploadDataProvider::jpegReencodingOfFile(path("tagged.tiff.jpg"));
  ASSERT_TRUE(reencoded);
  EXPECT_EQ(platform::stringFromData(*reencoded).find("SecretCamera"), std::string::npos);
}

TEST_F(KyImageUploadDataProviderTest, UnreadableOrUndecodableFilesGiveNoData) {
  fx::writeAll(path("garbage.bmp"), std::string(1000, 'z'));
  fs::create_directories(path("folder.jpg"));
  for (const char* name : {"missing.jpg", "missing.bmp", "garbage.bmp", "folder.jpg", "missing.nef"}) {
    SCOPED_TRACE(name);
    const auto provider = KyImageUploadDataProvider::dataProviderWithFilePath(path(name));
    EXPECT_EQ(provider->imageData(), nullptr);
    EXPECT_EQ(provider->fileLength(), 0u);
    EXPECT_FALSE(provider->md5Hash());
    EXPECT_EQ(provider->source(), Source::kNone);
    EXPECT_EQ(provider->fileName(), name);  // the name stays the file's when nothing was built
  }
}

TEST_F(KyImageUploadDataProviderTest, JpegFactorFallsByTenthsUntilShortEnough) {
  const platform::Bitmap bitmap = noise(96, 64);
  const auto best = platform::ImageEncoder::jpeg(bitmap, 1.0);
  const auto ninth = platform::ImageEncoder::jpeg(bitmap, 0.9);
  const auto tenth = platform::ImageEncoder::jpeg(bitmap, 0.1);
  ASSERT_TRUE(best && ninth && tenth);
  ASSERT_GT(best->size(), ninth->size());

  // Short enough at once.
  std::vector<double> tried;
  auto out = KyImageUploadDataProvider::jpegReencoding(bitmap, best->size() + 1, &tried);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, *best);
  EXPECT_EQ(tried, std::vector<double>{1.0});

  // "Shorter than": a limit equal to the length at 1.0 needs the next factor.
  tried.clear();
  out = KyImageUploadDataProvider::jpegReencoding(bitmap, best->size(), &tried);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, *ninth);
  ASSERT_EQ(tried.size(), 2u);
  EXPECT_DOUBLE_EQ(tried[1], 0.9);

  // Never short enough: eleven tries (the last one just above 0), then the encoding at 0.1 whatever its length.
  tried.clear();
  out = KyImageUploadDataProvider::jpegReencoding(bitmap, 1, &tried);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, *tenth);
  ASSERT_EQ(tried.size(), 11u);
  EXPECT_NEAR(tried[9], 0.1, 1e-12);
  EXPECT_GT(tried[10], 0.0);
  EXPECT_LT(tried[10], 1e-12);

  // A bitmap the encoder refuses gives nothing.
  EXPECT_FALSE(KyImageUploadDataProvider::jpegReencoding(platform::Bitmap{}, 1));
}

TEST_F(KyImageUploadDataProviderTest, PreviewChoiceSkipsThumbnailsAndTakesTheLargest) {
  using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  const auto choose = KyRAWImageUploadDataProvider::choosePreview;
  // Smaller than the picture on both sides: a thumbnail, never chosen.
  EXPECT_FALSE(choose(Sizes{{160, 120}}, 6000, 4000));
  EXPECT_FALSE(choose(Sizes{}, 6000, 4000));
  // Large enough on one side is enough; the widest or tallest candidate wins, the first of equals.
  EXPECT_EQ(choose(Sizes{{160, 120}, {6000, 10}, {1620, 1080}}, 6000, 4000), 1u);
  EXPECT_EQ(choose(Sizes{{160, 120}, {6000, 4000}, {6000, 4000}}, 6000, 4000), 1u);
  EXPECT_EQ(choose(Sizes{{6000, 4000}, {6016, 4000}}, 6000, 4000), 1u);
  // No known picture size: every preview is a candidate.
  EXPECT_EQ(choose(Sizes{{160, 120}, {1620, 1080}, {320, 240}}, 0, 0), 1u);
  // A quarter turn swaps the target: a 4000 x 6000 target and a 6000 x 4000 preview still qualify.
  EXPECT_EQ(choose(Sizes{{6000, 4000}}, 4000, 6000), 0u);
  EXPECT_FALSE(choose(Sizes{{3990, 5990}}, 4000, 6000));
}

TEST_F(KyImageUploadDataProviderTest, RawFileSendsItsFullSizePreviewWithTheRawMetadata) {
  // The fixture's full-size preview is a JPEG strip in the first directory, which Exiv2 hands out as a TIFF.
  const std::string preview = fx::encodeJpeg(128, 96, fx::quadrants(128, 96));
  ASSERT_TRUE(fx::writeDng(path("shot.dng"), 128, 96, preview, 128, 96, 1));
  const auto listed = platform::EmbeddedPreview::listAtPath(path("shot.dng"));
  ASSERT_FALSE(listed.empty());
  const auto provider = KyImageUploadDataProvider::dataProviderWithFilePath(path("shot.dng"));
  const platform::Data* data = provider->imageData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(provider->source(), Source::kPreview);
  // Sent as what the bytes are, not as a RAW file.
  EXPECT_EQ(listed.front().mimeType, "image/tiff");
  EXPECT_EQ(provider->fileName(), "shot.tif");
  EXPECT_EQ(provider->mimeType(), "image/tiff");
  // The preview carries the RAW's metadata (its camera make) and decodes as the picture.
  const std::string bytes = platform::stringFromData(*data);
  EXPECT_NE(bytes.find("Orvane"), std::string::npos);
  const auto reader = platform::ImageReader::createWithData(*data);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->width(), 128);
  EXPECT_EQ(provider->md5Hash(), platform::md5Hex(*data));
}

TEST_F(KyImageUploadDataProviderTest, RawPreviewOverTheLimitOrTooSmallIsReplacedByAReencoding) {
  const std::string preview = fx::encodeJpeg(128, 96, fx::quadrants(128, 96));
  ASSERT_TRUE(fx::writeDng(path("big.dng"), 128, 96, preview, 128, 96, 1));
  const auto withPreview = KyImageUploadDataProvider::dataProviderWithFilePath(path("big.dng"));
  ASSERT_NE(withPreview->imageData(), nullptr);
  const std::uint64_t previewLength = withPreview->fileLength();

  // The preview at exactly the limit is sent; one byte over, the RAW is decoded and re-encoded instead.
  KyRAWImageUploadDataProvider::setPreviewSizeLimitForTesting(previewLength);
  const auto atLimit = KyImageUploadDataProvider::dataProviderWithFilePath(path("big.dng"));
  ASSERT_NE(atLimit->imageData(), nullptr);
  EXPECT_EQ(atLimit->source(), Source::kPreview);
  KyRAWImageUploadDataProvider::setPreviewSizeLimitForTesting(previewLength - 1);
  const auto over = KyImageUploadDataProvider::dataProviderWithFilePath(path("big.dng"));
  ASSERT_NE(over->imageData(), nullptr);
  EXPECT_EQ(over->source(), Source::kReencoded);
  EXPECT_EQ(over->mimeType(), "image/jpeg");
  KyRAWImageUploadDataProvider::setPreviewSizeLimitForTesting(0);

  // A RAW whose only preview is a thumbnail smaller than the picture on both sides is re-encoded.
  const std::string thumb = fx::encodeJpeg(32, 24, fx::quadrants(32, 24));
  ASSERT_TRUE(fx::writeDng(path("thumb.DNG"), 128, 96, thumb, 32, 24, 1));
  const auto thumbOnly = KyImageUploadDataProvider::dataProviderWithFilePath(path("thumb.DNG"));
  ASSERT_NE(thumbOnly->imageData(), nullptr);
  EXPECT_EQ(thumbOnly->source(), Source::kReencoded);
  EXPECT_EQ(thumbOnly->fileName(), "thumb.jpg");
}

TEST_F(KyImageUploadDataProviderTest, QuarterTurnedRawComparesThePreviewWithTheTurnedPicture) {
  // A 128 x 96 mosaic and a 100 x 90 preview: smaller on both sides as stored, but turned a quarter (orientation
  // 6) the picture is 96 x 128, and a preview 100 wide is not smaller.
  const std::string preview = fx::encodeJpeg(100, 90, fx::quadrants(100, 90));
  ASSERT_TRUE(fx::writeDng(path("upright.dng"), 128, 96, preview, 100, 90, 1));
  ASSERT_TRUE(fx::writeDng(path("turned.dng"), 128, 96, preview, 100, 90, 6));
  const auto upright = KyImageUploadDataProvider::dataProviderWithFilePath(path("upright.dng"));
  const auto turned = KyImageUploadDataProvider::dataProviderWithFilePath(path("turned.dng"));
  ASSERT_NE(upright->imageData(), nullptr);
  ASSERT_NE(turned->imageData(), nullptr);
  EXPECT_EQ(upright->source(), Source::kReencoded);
  EXPECT_EQ(turned->source(), Source::kPreview);
}

TEST_F(KyImageUploadDataProviderTest, ShotTimeComesFromTheStoredExifRecordOfTheInode) {
  KyExifInfoModel::registerClass();
  KyDatabaseManager::sharedDB().reopenForTesting();
  ASSERT_TRUE(fx::writeJpegPixels(path("dated.jpg"), 16, 16, fx::quadrants(16, 16)));
  ASSERT_TRUE(fx::writeJpegPixels(path("undated.jpg"), 16, 16, fx::quadrants(16, 16)));
  struct stat st {};
  ASSERT_EQ(::stat(path("dated.jpg").c_str(), &st), 0);

  auto record = std::make_shared<KyExifInfoModel>();
  record->iNode = st.st_ino;
  record->resolvedState = KyExifInfoModel::kResolved;
  record->shotDate = platform::DateFormatter::parse("2019:07:08 09:10:11", "yyyy:MM:dd HH:mm:ss");
  ASSERT_TRUE(record->shotDate);
  KyDatabaseManager::sharedDB().syncSetObject(platform::Value(record), record->databaseKey());

  EXPECT_EQ(KyImageUploadDataProvider::dataProviderWithFilePath(path("dated.jpg"))->exifTime(),
            "2019:07:08 09:10:11");
  EXPECT_FALSE(KyImageUploadDataProvider::dataProviderWithFilePath(path("undated.jpg"))->exifTime());
  EXPECT_FALSE(KyImageUploadDataProvider::dataProviderWithFilePath(path("missing.jpg"))->exifTime());
  KyDatabaseManager::sharedDB().closeForTesting();
}

}  // namespace
