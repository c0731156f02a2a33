/*
 * Checks that both avatar operations deliver a crop to their view, and that a cancelled one leaves
 * the view untouched. Operations that should show something go through a real queue while the test
 * runs the main loop. Cancelled ones are run by calling `main` directly, so their outcome can be
 * checked on the next line.
 */
#include "Lumarch/UserInterface/FaceCluster/KyFaceClusterAvatarOperations.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyImageItemModelFace.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/imageio/testsupport/ImageFixtures.h"

namespace {

// Writes a 1000x600 JPEG and returns a record with one face rectangle and one label, 3. Face index
// 0 selects that rectangle, and label 3 is the one the stale operation below asks for.
std::shared_ptr<KyImageItemModel> faceImage(const std::filesystem::path& path) {
  namespace t = platform::imageio::testing;
  EXPECT_TRUE(t::writeJpegPixels(path, 1000, 600, t::quadrants(1000, 600)));
  auto info = std::make_shared<KyImageFaceInfo>();
  info->setFaceRects({std::make_shared<KyFaceRect>(100, 100, 50, 50, 1)});  // thumbnail pixels: 2x on the file
  info->setFaceIDs(std::make_shared<KyImageFaceInfo::Labels>(KyImageFaceInfo::Labels{3}));
  auto m = std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(path));
  m->setImageFaceInfo(info);
  m->setUsingFaceIndex(0);
  return m;
}

TEST(KyFaceClusterAvatarOperations, HandTheCropToTheirViewsUnlessCancelled) {
  kytest::TempHome home;
  KyDatabaseManager::sharedDB().reopenForTesting();
  platform::OperationQueue queue("avatars");
  auto model = faceImage(home.home() / "face.jpg");

  QLabel label;
  auto op = std::make_shared<KyFaceClusterAvatarOperation>(model, &label);
  EXPECT_EQ(label.palette().color(QPalette::Window), QColor(0, 0, 0, 26));
  queue.addOperation(op);
  // The operation hands its pixmap over on the main thread, so the loop has to run here for the
  // block to be executed.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !label.pixmap().isNull(); }, 20));
  // The 50 pixel face at 100 is a 100 pixel face at 200 in the file. The crop starts 100 before it
  // and adds 200 to its size: 100 to 400 on both axes, which fits inside 1000x600.
  EXPECT_EQ(label.pixmap().size(), QSize(300, 300));  // (200 - 100, 200 - 100, 100 + 200, 100 + 200)

  // A face cut cancelled before it is shown (its tile was given another person) leaves the view alone.
  QLabel reused;
  auto stale = std::make_shared<KyFaceClusterAvatarOperation>(model, &reused, 3);
  stale->cancel();
  stale->main();
  EXPECT_TRUE(reused.pixmap().isNull());

  // A cancelled figure operation leaves the view alone; the crop is in the cache all the same.
  auto second = faceImage(home.home() / "face2.jpg");
  KyAsyncImageView view;
  auto cancelled = std::make_shared<KyFigureAvatarOperation>(second, &view, nullptr);
  cancelled->cancel();
  cancelled->main();
  EXPECT_TRUE(view.contents().isNull());
  EXPECT_TRUE(KyImageItemModelFace::existsAvatarImage(*second));
  // The same record again, its crop now cached: without the cancel the view does receive it.
  auto shown = std::make_shared<KyFigureAvatarOperation>(second, &view, nullptr);
  queue.addOperation(shown);
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !view.contents().isNull(); }, 20));
  // The view can be filled before `main` has returned, so the queue is drained before the locals
  // it uses are destroyed.
  queue.waitUntilAllOperationsAreFinished();
}

}  // namespace
