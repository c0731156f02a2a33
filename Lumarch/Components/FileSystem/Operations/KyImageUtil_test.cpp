#include "Lumarch/Components/FileSystem/Operations/KyImageUtil.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/FileSystem/Operations/testsupport/KyOperationsTestSupport.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/testsupport/ZipContents.h"

namespace {

using namespace kyopstest;

class KyImageUtilTest : public kyfstest::KyFSTest {};

// The smallest JPEG header that states a size and, optionally, an EXIF orientation (no pixels: only headers are
// read).
std::string jpegHeader(int width, int height, int orientation) {
  std::string j("\xFF\xD8", 2);
  if (orientation > 0) {
    const std::string tiff = std::string("II*\0\x08\0\0\0", 8) + std::string("\x01\0", 2) +
                             std::string("\x12\x01\x03\0\x01\0\0\0", 8) + static_cast<char>(orientation) +
                             std::string("\0\0\0", 3) + std::string("\0\0\0\0", 4);
    const std::size_t len = 2 + 6 + tiff.size();
    j += std::string("\xFF\xE1", 2) + static_cast<char>(len >> 8) + static_cast<char>(len & 0xff) +
         std::string("Exif\0\0", 6) + tiff;
  }
  j += std::string("\xFF\xC0\x00\x11\x08", 5) + static_cast<char>(height >> 8) + static_cast<char>(height & 0xff) +
       static_cast<char>(width >> 8) + static_cast<char>(width & 0xff) +
       std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
  j += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00", 14) + std::string("\xFF\xD9", 2);
  return j;
}

TEST_F(KyImageUtilTest, PixelSizeFollowsTheOrientation) {
  const struct {
    const char* name;
    std::string bytes;
    std::pair<double, double> size;
  } cases[] = {
      {"rotated.jpg", jpegHeader(4000, 3000, 6), {3000, 4000}},
      {"mirrored.jpg", jpegHeader(4000, 3000, 4), {4000, 3000}},
      {"odd.jpg", jpegHeader(4000, 3000, 9), {4000, 3000}},
      {"plain.jpg", jpegHeader(640, 480, 0), {640, 480}},
      {"words.jpg", "not an image at all", {1000, 1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KyImageUtil::getImagePixSize(write(c.name, c.bytes)), c.size);
  }
  EXPECT_EQ(KyImageUtil::getImagePixSize(root() / "missing.jpg"), (std::pair<double, double>{1000, 1000}));
}

TEST_F(KyImageUtilTest, FolderIconsByPlace) {
  const fs::path home = home_.home();
  fs::create_directories(home / "Desktop/inner");
  const struct {
    std::string path;
    const char* icon;
  } cases[] = {
      {(home / "Desktop").string(), "desktop-folder-icon"},
      {(home / "Desktop/").string(), "desktop-folder-icon"},
      {(home / "Desktop/inner").string(), "folder-icon"},
      {(home / "Documents").string(), "doc-folder-icon"},
      {(home / "Downloads").string(), "download-folder-icon"},
      {(home / "Pictures/Photos Library.photoslibrary").string(), "library-icon"},
      {(home / "Pictures").string(), "folder-icon"},
      {"", "folder-icon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(KyImageUtil::imageIconFromPath(c.path), c.icon);
  }
  EXPECT_EQ(KyImageUtil::compressTitleForItemCount(3), "正在压缩 3 个项目");
}

// A progress sheet that records what it is shown.
struct Sheet : KyFileOperationProgressIndicator {
  std::vector<std::string> updates;
  int dismissed = 0;
  bool onMainThread = true;
  void updateProgress(std::int64_t done, std::int64_t total, std::uint64_t processed, std::uint64_t all) override {
    onMainThread = onMainThread && platform::DispatchQueue::isMainQueueCurrent();
    updates.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + std::to_string(processed) + "/" +
                      std::to_string(all));
  }
  void dismiss() override { ++dismissed; }
};

TEST_F(KyImageUtilTest, CompressFlowShowsProgressAndClosesAfterTheLastItem) {
  const auto a = write("a.jpg", "aa");
  const auto b = write("b.jpg", "bbb");
  const auto c = write("c.jpg", "cccc");
  auto util = KyImageUtil::sharedInstance();
  auto session = makeSession(nullptr);
  auto sheet = std::make_shared<Sheet>();
  util->compressImagesWithURLs({a, b, c}, root() / "images.zip", sheet, session);
  EXPECT_TRUE(util->fileCompressTask());
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return sheet->dismissed > 0; }, kBound));
  EXPECT_EQ(sheet->updates, (Names{"1/3 2/9", "2/3 5/9", "3/3 9/9"}));
  EXPECT_TRUE(sheet->onMainThread);
  EXPECT_FALSE(util->fileCompressTask());
  EXPECT_FALSE(util->progressSheet());
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return fs::exists(root() / "images.zip"); }, kBound));
  EXPECT_EQ(platform::testing::readZip(root() / "images.zip")->size(), 3u);

  // Cancel from the sheet: the task stops before its next entry and no archive appears.
  std::vector<fs::path> many;
  for (int i = 0; i < 50; ++i) many.push_back(write("many/" + std::to_string(i) + ".jpg", std::string(100000, 'm')));
  auto slowQueue = platform::DispatchQueue::serial("test.compress.blocked");
  KyFileOperationSessionConfiguration config;
  config.setQueue(slowQueue);
  config.setDelegateQueue(platform::DispatchQueue::main());
  auto blocked = KyFileOperationSession::sessionWithConfiguration(config, nullptr);
  std::mutex gate;
  gate.lock();  // holds the session's queue until the cancel was given
  slowQueue.async([&] { std::lock_guard<std::mutex> wait(gate); });
  auto sheet2 = std::make_shared<Sheet>();
  util->compressImagesWithURLs(many, root() / "cancelled.zip", sheet2, blocked);
  auto task = util->fileCompressTask();
  util->fileOperationIndicatorDidClickCancelButton(*sheet2);
  gate.unlock();
  EXPECT_EQ(sheet2->dismissed, 1);
  EXPECT_FALSE(util->fileCompressTask());
  slowQueue.sync([] {});  // the task has run
  EXPECT_TRUE(task->isCancelled());
  EXPECT_FALSE(task->archiveWritten());
  EXPECT_FALSE(fs::exists(root() / "cancelled.zip"));
}

TEST_F(KyImageUtilTest, EachFlowKeepsItsOwnSheetWhenANewerFlowStarts) {
  auto util = KyImageUtil::sharedInstance();
  auto queue = platform::DispatchQueue::serial("test.compress.flows");
  KyFileOperationSessionConfiguration config;
  config.setQueue(queue);
  config.setDelegateQueue(platform::DispatchQueue::main());
  auto session = KyFileOperationSession::sessionWithConfiguration(config, nullptr);
  std::mutex gate;
  gate.lock();  // the flows queue up behind this until all three have started
  queue.async([&] { std::lock_guard<std::mutex> wait(gate); });

  auto sheetA = std::make_shared<Sheet>();
  auto sheetB = std::make_shared<Sheet>();
  auto sheetC = std::make_shared<Sheet>();
  util->compressImagesWithURLs({write("a/1.jpg", "1"), write("a/2.jpg", "2")}, root() / "a.zip", sheetA, session);
  auto taskA = util->fileCompressTask();
  util->compressImagesWithURLs({write("b/1.jpg", "11")}, root() / "b.zip", sheetB, session);
  auto taskB = util->fileCompressTask();
  util->compressImagesWithURLs({write("c/1.jpg", "111"), write("c/2.jpg", "1")}, root() / "c.zip", sheetC, session);
  EXPECT_EQ(util->progressSheet(), sheetC);

  // Cancel on the older sheet stops the older flow only; a sheet of no flow only goes away.
  util->fileOperationIndicatorDidClickCancelButton(*sheetA);
  Sheet stray;
  util->fileOperationIndicatorDidClickCancelButton(stray);
  EXPECT_EQ(stray.dismissed, 1);
  EXPECT_EQ(sheetA->dismissed, 1);
  EXPECT_TRUE(taskA->isCancelled());
  EXPECT_FALSE(taskB->isCancelled());
  EXPECT_EQ(util->progressSheet(), sheetC);
  gate.unlock();

  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return sheetB->dismissed > 0 && sheetC->dismissed > 0; },
                                                  kBound));
  EXPECT_TRUE(sheetA->updates.empty());
  EXPECT_EQ(sheetB->updates, (Names{"1/1 2/2"}));  // B finishing did not close C
  EXPECT_EQ(sheetC->updates, (Names{"1/2 3/4", "2/2 4/4"}));
  EXPECT_EQ(sheetA->dismissed + sheetB->dismissed + sheetC->dismissed, 3);
  EXPECT_FALSE(util->fileCompressTask());
  queue.sync([] {});
  EXPECT_FALSE(fs::exists(root() / "a.zip"));
  EXPECT_TRUE(fs::exists(root() / "b.zip"));
  EXPECT_TRUE(fs::exists(root() / "c.zip"));
}

}  // namespace
