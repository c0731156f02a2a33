#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <chrono>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Cache/KyAsyncImageViewImageProcessOperation.h"
#include "Lumarch/Components/Cache/KyUndecodableFiles.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"

namespace {

class KyAsyncImageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyFileSystemRegisterClasses();
    KyDatabaseManager::sharedDB().reopenForTesting();
    dir_ = home_.home() / "pictures";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    waitForQueue();
    KyDatabaseManager::sharedDB().closeForTesting();
  }
  // A small one-colour PNG (decoded whole) and its record.
  std::shared_ptr<KyImageItemModel> picture(const std::string& name, QColor colour) {
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(colour);
    const auto path = dir_ / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(path));
  }
  static void drain() {
    platform::RunLoop::main().runUntil([] { return false; }, 0.05);
  }
  // Waits until the decode queue is empty and the answers on the main queue have been delivered.
  static bool waitForQueue() {
    const bool idle = platform::RunLoop::main().runUntil(
        [] { return KyAsyncImageViewImageProcessOperation::sharedQueue().operationCount() == 0; }, 20);
    drain();
    return idle;
  }
  static bool waitUntilShown(const KyAsyncImageView&) { return waitForQueue(); }

  kytest::TempHome home_;
  std::filesystem::path dir_;
};

TEST_F(KyAsyncImageViewTest, ShowsTheSquareOfItsRecord) {
  KyAsyncImageView view;
  view.resize(100, 100);
  const auto red = picture("red.png", Qt::red);
  view.setImageWithImageModel(red);
  EXPECT_EQ(view.backgroundColor()->alpha(), 26);  // waiting look
  ASSERT_TRUE(waitUntilShown(view));
  ASSERT_FALSE(view.contents().isNull());
  EXPECT_EQ(view.contents().size(), QSize(600, 600));
  EXPECT_EQ(view.contents().pixelColor(300, 300).red(), 255);
  EXPECT_FALSE(view.backgroundColor());
  EXPECT_EQ(view.imageModel(), red);
  // The picture is scaled to the view on a worker and shows once that is back.
  const bool shown = platform::RunLoop::main().runUntil(
      [&] { return view.grab().toImage().pixelColor(50, 50) == QColor(Qt::red); }, 5);
  EXPECT_TRUE(shown);
}

TEST_F(KyAsyncImageViewTest, AReusedViewNeverShowsAnOlderRequestsPicture) {
  KyAsyncImageView view;
  const auto red = picture("a.png", Qt::red);
  const auto blue = picture("b.png", Qt::blue);
  // The first request finishes and its answer waits on the main queue while the view is given another record.
  view.setImageWithImageModel(red);
  KyAsyncImageViewImageProcessOperation::sharedQueue().waitUntilAllOperationsAreFinished();
  view.setImageWithImageModel(blue);
  EXPECT_TRUE(view.contents().isNull());
  ASSERT_TRUE(waitUntilShown(view));
  drain();
  EXPECT_EQ(view.generation(), 2u);
  ASSERT_FALSE(view.contents().isNull());
  EXPECT_EQ(view.contents().pixelColor(300, 300).blue(), 255);
  EXPECT_EQ(view.contents().pixelColor(300, 300).red(), 0);
}

TEST_F(KyAsyncImageViewTest, VideoWithoutPictureShowsThePlaceholderOfTheRowSize) {
  platform::UserDefaults::standardUserDefaults().setInteger(1, "KyRowItemCountKind");
  const auto path = dir_ / "clip.mp4";
  kytest::writeFile(path, "not a movie");
  auto record = std::make_shared<KyImageItemModel>(std::make_shared<KyFSVideoItem>(path));
  KyAsyncImageView view;
  view.setImageWithImageModel(record);
  ASSERT_TRUE(waitUntilShown(view));
  EXPECT_EQ(view.placeholderName(), "video_default_middle");
  EXPECT_FALSE(view.isNeedBolder());
  EXPECT_FALSE(view.isNeedVideoInfo());
}

TEST_F(KyAsyncImageViewTest, SelectionBorders) {
  KyAsyncImageView view;
  view.setBorderWidth(3);
  view.setBorderColor(Qt::green);
  view.setSelected(true);
  EXPECT_EQ(view.layerBorderWidth(), 3);
  EXPECT_EQ(view.layerBorderColor(), QColor(Qt::green));
  view.setSelected(false);
  EXPECT_EQ(view.layerBorderWidth(), 1);  // the thin neutral border
  view.setCanSelected(false);
  view.setSelected(true);
  EXPECT_EQ(view.layerBorderWidth(), 0);
  view.clearAvatarImge();
  EXPECT_TRUE(view.isAvatarView());
  view.themeChanged(true);
  EXPECT_EQ(*view.backgroundColor(), QColor(0x44, 0x44, 0x44));
  view.themeChanged(false);
  EXPECT_EQ(*view.backgroundColor(), QColor(0xF5, 0xF5, 0xF5));
}

// A camera JPEG holding only its EXIF header: the start-of-image marker and one APP1 segment of `size` bytes in all,
// no picture data.
std::string exifHeaderOnlyJpeg(std::size_t size) {
  std::string bytes("\xFF\xD8\xFF\xE1", 4);
  const std::size_t segment = size - 4;  // the length field counts itself and the payload
  bytes += static_cast<char>(segment >> 8);
  bytes += static_cast<char>(segment & 0xff);
  bytes += std::string("Exif\0\0II*\0\x08\0\0\0\0\0", 16);
  bytes.resize(size, '\0');
  return bytes;
}

TEST_F(KyAsyncImageViewTest, AFileThatDoesNotDecodeLooksBrokenAndIsReadAgainOnlyOnceItChanged) {
  KyUndecodableFiles::shared().clear();
  constexpr std::size_t kSize = 2000;
  const auto path = dir_ / "IMG_0001.JPG";
  kytest::writeFile(path, exifHeaderOnlyJpeg(kSize));
  const auto record = std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(path));
  KyAsyncImageView view;
  view.resize(100, 100);
  view.setImageWithImageModel(record);
  ASSERT_TRUE(waitUntilShown(view));
  EXPECT_TRUE(view.showsBrokenImage());
  EXPECT_FALSE(view.isLoading());
  EXPECT_FALSE(view.backgroundColor());  // not the waiting grey box
  const QImage shot = view.grab().toImage();
  EXPECT_EQ(shot.pixelColor(3, 3), QColor(236, 236, 236));
  int markPixels = 0;  // the grey photo mark in the middle
  for (int y = 30; y < 70; ++y)
    for (int x = 30; x < 70; ++x) markPixels += shot.pixelColor(x, y).red() < 200;
  EXPECT_GT(markPixels, 100);
  EXPECT_TRUE(KyUndecodableFiles::shared().isKnownUndecodable(path));

  // The same size and modification time, though the bytes now hold a picture: the file is not read again.
  QImage red(32, 24, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && red.save(&buffer, "PNG"));
  ASSERT_LT(static_cast<std::size_t>(png.size()), kSize);
  std::string padded(png.constData(), static_cast<std::size_t>(png.size()));
  padded.resize(kSize, '\0');  // decoders stop at the PNG's end
  const auto modified = std::filesystem::last_write_time(path);
  kytest::writeFile(path, padded);
  std::filesystem::last_write_time(path, modified);
  view.setImageWithImageModel(record);
  ASSERT_TRUE(waitUntilShown(view));
  EXPECT_TRUE(view.showsBrokenImage());

  // Changed since: decoded again.
  std::filesystem::last_write_time(path, modified + std::chrono::seconds(10));
  view.setImageWithImageModel(record);
  ASSERT_TRUE(waitUntilShown(view));
  EXPECT_FALSE(view.showsBrokenImage());
  ASSERT_FALSE(view.contents().isNull());
  EXPECT_EQ(view.contents().pixelColor(300, 300).red(), 255);
  EXPECT_FALSE(KyUndecodableFiles::shared().isKnownUndecodable(path));
}

}  // namespace
