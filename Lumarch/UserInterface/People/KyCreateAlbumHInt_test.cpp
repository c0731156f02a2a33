/*
 * Drives the album sheet without ever showing it: each test sets its input, calls createAlbum()
 * and pumps events until the outcome is on the label, then checks the text and the buttons. One
 * test takes the error path and one the summary path.
 */
#include "Lumarch/UserInterface/People/KyCreateAlbumHInt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "Lumarch/Components/FaceCluster/KyFigureModelManager.h"
#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "Lumarch/Components/People/KyCreateAlbumTask.h"
#include "platform/imageio/testsupport/Fixtures.h"

using namespace facetest;

namespace {

// The worker can finish up to one timer tick before the label changes, so the waiting text must be
// gone too. Without processEvents() the sheet's timer would not fire.
bool waitForEnd(KyCreateAlbumHInt& sheet) {
  return runUntil([&] {
    QApplication::processEvents();
    return sheet.task().status() != KyCreateAlbumTask::kCreating && sheet.task().progress() >= 100 &&
           !sheet.hintLabel().text().startsWith("正在");
  });
}

}  // namespace

TEST(KyCreateAlbumHInt, ErrorLineKeepsOnlyCancel) {
  world().client->setState(4);
  // One image is too few for an album, which leads to the error line.
  auto person = std::make_shared<KyFigureItemModel>(
      KyPersonImages{image(makeFile("album-one.jpg"), faces({4100}, 1), 4100)});
  QWidget host;
  KyCreateAlbumHInt sheet(&host);
  sheet.setPersonModel(person);
  sheet.createAlbum();
  ASSERT_TRUE(waitForEnd(sheet));
  EXPECT_EQ(sheet.hintLabel().text().toStdString(), "没有足够数量的照片，请重新选择");
  EXPECT_TRUE(sheet.goButton().isHidden());
  EXPECT_TRUE(sheet.closeButton().isHidden());
  EXPECT_FALSE(sheet.cancelButton().isHidden());
  EXPECT_EQ(sheet.indicator().value(), 0);
}

TEST(KyCreateAlbumHInt, GoodImagesSummaryShowsGoAndClose) {
  world();
  const auto dir = home().home() / "sheet";
  std::filesystem::create_directories(dir);
  KyPersonImages items;
  for (const char* name : {"h1.png", "h2.png"}) {
    ASSERT_TRUE(platform::imageio::testing::writePng(dir / name, 520, 520, false));
    items.push_back(std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(dir / name)));
  }
  QWidget host;
  KyCreateAlbumHInt sheet(&host);
  sheet.setImageModels(items);
  sheet.createAlbum();
  ASSERT_TRUE(waitForEnd(sheet));
  EXPECT_EQ(sheet.hintLabel().text().toStdString(), "共精选照片2张，请前往精选集查看");
  // isHidden() reads each button's own flag; isVisible() would be false for all of them, as the
  // sheet is not shown.
  EXPECT_FALSE(sheet.goButton().isHidden());
  EXPECT_FALSE(sheet.closeButton().isHidden());
  EXPECT_TRUE(sheet.cancelButton().isHidden());
}
