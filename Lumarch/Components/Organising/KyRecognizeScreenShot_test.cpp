#include "Lumarch/Components/Organising/KyRecognizeScreenShot.h"
#include "Lumarch/Components/Organising/KyScreenShotWorkflow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"

namespace {

namespace fs = std::filesystem;

void put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
}

void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A PNG with only its header: the recogniser reads sizes and metadata, never pixels.
void writePngHeader(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
  chunk(png, "IEND", "");
  std::ofstream(path, std::ios::binary) << png;
}

void writeMeta(const fs::path& path, const std::string& comment, int orientation = 0) {
  auto image = Exiv2::ImageFactory::open(path.string());
  image->readMetadata();
  if (!comment.empty()) image->xmpData()["Xmp.exif.UserComment"] = comment;
  if (orientation) image->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(orientation);
  image->writeMetadata();
}

class KyRecognizeScreenShotTest : public kyfstest::KyFSTest {
 protected:
  std::shared_ptr<KyFSImageItem> png(const std::string& name, std::uint32_t w, std::uint32_t h,
                                     const std::string& comment = "", int orientation = 0) {
    const auto p = root() / name;
    writePngHeader(p, w, h);
    if (!comment.empty() || orientation) writeMeta(p, comment, orientation);
    return std::make_shared<KyFSImageItem>(p);
  }
  static std::int32_t verdict(const KyFSImageItem& node) {
    return KyDatabaseManager::sharedDB().int32ForKey(KyRecognizeScreenShot::verdictKey(node.iNodeNumber()));
  }
};

TEST_F(KyRecognizeScreenShotTest, ScreenSizesCountOnlyInTheirOwnOrientation) {
  const std::tuple<std::uint32_t, std::uint32_t, bool> cases[] = {
      {1125, 2436, true}, {2436, 1125, false}, {1080, 1920, true}, {750, 1334, true},  {640, 1136, true},
      {640, 960, true},   {2732, 2048, true},  {2048, 2732, false}, {2048, 1536, true}, {1024, 768, true},
      {1440, 2560, true}, {1080, 2040, true},  {1440, 1960, true},  {720, 1280, true},  {1280, 720, false},
      {1000, 1000, false}};
  int i = 0;
  for (const auto& [w, h, shot] : cases) {
    const auto node = png("s" + std::to_string(i++) + ".png", w, h);
    EXPECT_EQ(KyRecognizeScreenShot::isScreenShotImage(node), shot) << w << "x" << h;
  }
  // Orientation 6 turns a stored 2436 x 1125 into a displayed 1125 x 2436.
  EXPECT_TRUE(KyRecognizeScreenShot::isScreenShotImage(png("turned.png", 2436, 1125, "", 6)));
  // The metadata mark decides whatever the size; the word is case-sensitive.
  EXPECT_TRUE(KyRecognizeScreenShot::isScreenShotImage(png("marked.png", 300, 200, "Screenshot")));
  EXPECT_FALSE(KyRecognizeScreenShot::isScreenShotImage(png("lower.png", 300, 200, "screenshot")));
}

TEST_F(KyRecognizeScreenShotTest, VerdictsAreKeptPerInodeAndOnlyForPngFiles) {
  // A JPEG is never examined and leaves no verdict; an upper-case PNG is.
  const auto jpg = std::make_shared<KyFSImageItem>(write("photo.jpg", "not really"));
  EXPECT_EQ(KyRecognizeScreenShot::recognizeScreenShotwWith(jpg), nullptr);
  EXPECT_EQ(verdict(*jpg), 0);
  const auto upper = png("UPPER.PNG", 1125, 2436);
  ASSERT_NE(KyRecognizeScreenShot::recognizeScreenShotwWith(upper), nullptr);
  EXPECT_EQ(verdict(*upper), 1);

  const auto wide = png("wide.png", 2436, 1125);
  EXPECT_EQ(KyRecognizeScreenShot::recognizeScreenShotwWith(wide), nullptr);
  EXPECT_EQ(verdict(*wide), 3);

  // Stored verdicts: 1 answers the record without looking at the file, 2 examines again, 3 and 7 answer nothing.
  const auto phone = png("phone.png", 750, 1334);
  const auto plain = png("plain.png", 10, 10);
  auto& db = KyDatabaseManager::sharedDB();
  struct Case {
    std::shared_ptr<KyFSImageItem> node;
    std::int32_t stored;
    bool found;
    std::int32_t after;
  } cases[] = {{phone, 2, true, 1}, {plain, 2, false, 3}, {phone, 3, false, 3}, {phone, 7, false, 7},
               {plain, 1, true, 1}};
  for (const auto& c : cases) {
    db.setInt32(c.stored, KyRecognizeScreenShot::verdictKey(c.node->iNodeNumber()));
    const auto record = KyRecognizeScreenShot::recognizeScreenShotwWith(c.node);
    EXPECT_EQ(record != nullptr, c.found) << c.node->fullPath() << " " << c.stored;
    if (record) {
      EXPECT_EQ(record->nodeType(), KyImageItemModel::kNodeTypeImage);
    }
    EXPECT_EQ(verdict(*c.node), c.after);
  }
}

TEST_F(KyRecognizeScreenShotTest, AReusedInodeIsExaminedAsTheNewFile) {
  // The screenshot's file is replaced by a plain picture that gets the same inode and a new size.
  const auto p = root() / "reused.png";
  writePngHeader(p, 1125, 2436);
  auto shot = std::make_shared<KyFSImageItem>(p);
  ASSERT_NE(KyRecognizeScreenShot::recognizeScreenShotwWith(shot), nullptr);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  {
    std::ofstream grow(p, std::ios::app | std::ios::binary);
    grow << std::string(100, '\0');
  }
  writePngHeader(p, 10, 10);
  fs::resize_file(p, 4096);
  auto other = std::make_shared<KyFSImageItem>(p);
  ASSERT_EQ(other->iNodeNumber(), shot->iNodeNumber());
  EXPECT_EQ(KyRecognizeScreenShot::recognizeScreenShotwWith(other), nullptr);
  EXPECT_EQ(verdict(*other), 3);
}

// A screenshot accepted while its writer paused keeps its partial size no longer than the write: once the file has
// grown, the library's old node gives the file's record as it is now.
TEST_F(KyRecognizeScreenShotTest, AScreenshotAcceptedMidWriteTakesItsFinalSize) {
  const auto p = root() / "Screenshot slow.png";
  writePngHeader(p, 1125, 2436);
  const auto partial = std::make_shared<KyFSImageItem>(p);
  const auto first = KyRecognizeScreenShot::recognizeScreenShotwWith(partial);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), static_cast<std::int64_t>(fs::file_size(p)));
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  {
    std::ofstream rest(p, std::ios::app | std::ios::binary);
    rest << std::string(100000, '\0');
  }
  const auto later = static_cast<time_t>(platform::Date::now().timeIntervalSince1970()) + 5;
  const struct timespec times[2] = {{later, 0}, {later, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  const auto record = KyRecognizeScreenShot::recognizeScreenShotwWith(partial);  // the stale node
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->size(), static_cast<std::int64_t>(fs::file_size(p)));
  ASSERT_NE(record->fileNode(), nullptr);
  EXPECT_EQ(record->fileNode()->fileSize(), static_cast<std::int64_t>(fs::file_size(p)));
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_EQ(verdict(*partial), 1) << "still known as a screenshot";
}

TEST_F(KyRecognizeScreenShotTest, AFileStillBeingWrittenIsJudgedOnceItHasSettled) {
  // A screenshot tool creates the file, then writes it: the passes that meet it meanwhile leave no verdict.
  const auto p = root() / "Screenshot saving.png";
  kytest::writeFile(p, "");
  const auto empty = std::make_shared<KyFSImageItem>(p);
  EXPECT_EQ(KyRecognizeScreenShot::recognizeScreenShotwWith(empty), nullptr);
  EXPECT_EQ(verdict(*empty), 0);
  kytest::writeFile(p, "\x89PNG\r\n\x1a\n");
  // A node made while the file was half written: the finished file is what is judged.
  const auto partial = std::make_shared<KyFSImageItem>(p);
  writePngHeader(p, 1125, 2436);
  const auto record = KyRecognizeScreenShot::recognizeScreenShotwWith(partial);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->size(), static_cast<std::int64_t>(fs::file_size(p)));
  EXPECT_EQ(verdict(*partial), 1);

  // A writer that paused after the signature: a picture without a size waits while the file is young, and is
  // judged once it is old.
  const auto q = root() / "paused.png";
  kytest::writeFile(q, "\x89PNG\r\n\x1a\n");
  const auto young = std::make_shared<KyFSImageItem>(q);
  EXPECT_EQ(KyRecognizeScreenShot::recognizeScreenShotwWith(young), nullptr);
  EXPECT_EQ(verdict(*young), 0);
  const auto past = static_cast<time_t>(platform::Date::now().timeIntervalSince1970()) - 120;
  const struct timespec times[2] = {{past, 0}, {past, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, q.c_str(), times, 0), 0);
  const auto old = std::make_shared<KyFSImageItem>(q);
  EXPECT_EQ(KyRecognizeScreenShot::recognizeScreenShotwWith(old), nullptr);
  EXPECT_EQ(verdict(*old), 3);
}

}  // namespace

namespace {

struct FakeScreenShotSource : KyScreenShotSource {
  Images total;
  std::shared_ptr<const Images> known;
  mutable std::optional<Images> handedOver;
  bool isLoading() const override { return false; }
  Images totalImages() const override { return total; }
  std::shared_ptr<const Images> screenShotImages() const override { return known; }
  void setScreenShotImages(Images images) const override { handedOver = std::move(images); }
};

std::set<std::string> names(const KyScreenShotOperation::Records& records) {
  std::set<std::string> out;
  for (const auto& r : records) out.insert(r->fileNode()->fullPath().filename().string());
  return out;
}

}  // namespace

TEST_F(KyRecognizeScreenShotTest, OperationScanKeepsOnlyMarkedFilesAndHandsThemToTheModel) {
  auto source = std::make_shared<FakeScreenShotSource>();
  std::set<std::string> marked;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "marked" + std::to_string(i) + ".png";
    source->total.push_back(png(name, 300, 200, "Screenshot"));
    marked.insert(name);
  }
  source->total.push_back(png("screen-sized.png", 2880, 1800));  // no mark: the size alone does not count
  auto gone = png("gone.png", 300, 200, "Screenshot");
  fs::remove(gone->fullPath());
  source->total.push_back(gone);

  auto workflow = std::make_shared<KyScreenShotWorkflow>();
  workflow->setSource(source);
  std::vector<std::size_t> seen;
  workflow->setCompleteBlock([&](const std::shared_ptr<KyScreenShotWorkflow>& w) { seen.push_back(w->imageModels().size()); });
  workflow->configOperations();
  platform::OperationQueue queue;
  workflow->addWorkflowToQueue(queue);
  queue.waitUntilAllOperationsAreFinished();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return seen.size() == 2; }, 30));
  EXPECT_EQ(seen, (std::vector<std::size_t>{12, 12}));  // the progress at ten found reads the list as it is then
  EXPECT_EQ(names(workflow->imageModels()), marked);
  ASSERT_TRUE(source->handedOver.has_value());
  EXPECT_EQ(source->handedOver->size(), 12u);

  // With the model's list known, its files are taken as they are, and the list is not handed back.
  auto second = std::make_shared<FakeScreenShotSource>();
  second->known = std::make_shared<const KyScreenShotSource::Images>(
      KyScreenShotSource::Images{png("plain.png", 300, 200), gone});
  KyScreenShotOperation op;
  op.setSource(second);
  op.main();
  ASSERT_EQ(op.imageModels().size(), 1u);
  EXPECT_EQ(op.imageModels()[0]->nodeType(), KyImageItemModel::kNodeTypeImage);
  EXPECT_FALSE(second->handedOver.has_value());
}
