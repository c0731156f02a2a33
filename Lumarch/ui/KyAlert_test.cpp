// The alert sheets: responses in button order, the delete prompts' "do not ask again", the photo-library notices.
#include "Lumarch/ui/KyAlert.h"
#include "Lumarch/ui/KyNotDeletedAlert.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QAction>
#include <QCheckBox>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <atomic>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "platform/data/UserDefaults.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/Windows.h"

namespace {

bool spinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
  return done();
}

class KyAlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UserDefaults::standardUserDefaults().setBool(false, KyAlert::kDeleteNotPromptKey);
    window_.resize(500, 400);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  void TearDown() override {
    platform::UserDefaults::standardUserDefaults().setBool(false, KyAlert::kDeleteNotPromptKey);
  }
  QMessageBox* sheet() { return qobject_cast<QMessageBox*>(platform::Windows::attachedSheet(&window_)); }
  // Presses the button with this title on the sheet now shown (ticking the suppression box first when asked).
  bool press(const QString& title, bool tick = false) {
    QMessageBox* box = sheet();
    if (!box) return false;
    if (tick && box->checkBox()) box->checkBox()->setChecked(true);
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == title) {
        b->click();
        return true;
      }
    }
    return false;
  }
  QWidget window_;
};

TEST_F(KyAlertTest, GenericSheetAnswersInButtonOrder) {
  int response = 0;
  QMessageBox* box = KyAlert::alertWithWindow(&window_, "message", {"a", "b", "c"},
                                              [&](const KyAlertSheet&, int r) { response = r; });
  EXPECT_EQ(sheet(), box);
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  ASSERT_TRUE(press("c"));
  EXPECT_EQ(response, 1002);
  EXPECT_TRUE(spinUntil([&] { return sheet() == nullptr; }));
}

TEST_F(KyAlertTest, AFileThatNothingOpensIsNamed) {
  QMessageBox* box = KyAlert::showCannotOpenFileAlert(&window_, "/photos/trip/clip one.mp4");
  ASSERT_EQ(sheet(), box);
  EXPECT_EQ(box->text(), QString::fromUtf8("无法打开“clip one.mp4”。"));
  EXPECT_EQ(box->informativeText(), QString::fromUtf8("没有可以打开此文件的应用程序。"));
  ASSERT_TRUE(press(QString::fromUtf8("好")));
  EXPECT_TRUE(spinUntil([&] { return sheet() == nullptr; }));
}

TEST_F(KyAlertTest, TickingDoNotAskAgainOnlyCountsWithDelete) {
  int deletes = 0;
  KyAlert::showKyDeletePromptAlert(&window_, 3, [&] { ++deletes; });
  ASSERT_NE(sheet(), nullptr);
  EXPECT_EQ(sheet()->text(), QStringLiteral("你要删除所选择的 3 项文件吗？"));
  ASSERT_TRUE(press("取消", true));
  EXPECT_EQ(deletes, 0);
  EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().boolForKey(KyAlert::kDeleteNotPromptKey));
  QTest::qWait(20);

  KyAlert::showKyDeletePromptAlert(&window_, 3, [&] { ++deletes; });
  ASSERT_TRUE(press("删除", true));
  EXPECT_EQ(deletes, 1);  // on the main thread, at once
  EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey(KyAlert::kDeleteNotPromptKey));
  EXPECT_TRUE(spinUntil([&] { return sheet() == nullptr; }));

  // From now on no prompt: the plain block runs at once, the video block on a global queue.
  KyAlert::showKyDeletePromptAlert(&window_, 2, [&] { ++deletes; });
  EXPECT_EQ(deletes, 2);
  EXPECT_EQ(sheet(), nullptr);
  std::atomic<bool> ranOffMain{false};
  KyAlert::showKyVideoDeletePromptAlert(&window_, 2, [&] { ranOffMain = QThread::currentThread() != qApp->thread(); });
  EXPECT_TRUE(spinUntil([&] { return ranOffMain.load(); }));
}

TEST_F(KyAlertTest, PhotoLibraryItemsAreNeverOfferedForDeletion) {
  auto libraryItem = std::make_shared<KyFileSystemItem>();
  libraryItem->setIsPhotoLibraryFile(true);
  auto plainItem = std::make_shared<KyFileSystemItem>();
  std::vector<std::shared_ptr<KyFileSystemItem>> got;
  bool called = false;
  auto take = [&](std::vector<std::shared_ptr<KyFileSystemItem>> items) {
    called = true;
    got = std::move(items);
  };

  // Only library items: the notice, and the completion never runs.
  KyAlert::alertRemoveFileItems({libraryItem}, &window_, nullptr, take);
  ASSERT_NE(sheet(), nullptr);
  EXPECT_TRUE(sheet()->text().startsWith(QStringLiteral("相片来源于系统图库")));
  ASSERT_TRUE(press("我知道了"));
  EXPECT_FALSE(called);
  EXPECT_TRUE(spinUntil([&] { return sheet() == nullptr; }));

  // Mixed: the notice with "继续删除", then the ordinary prompt counting only the removable item.
  KyAlert::alertRemoveFileItems({libraryItem, plainItem}, &window_, nullptr, take);
  ASSERT_TRUE(press("继续删除"));
  EXPECT_TRUE(spinUntil([&] { return sheet() && sheet()->text() == QStringLiteral("你要删除所选择的 1 项文件吗？"); }));
  ASSERT_TRUE(press("删除"));
  ASSERT_TRUE(called);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], plainItem);

  // No completion: nothing at all, not even the notice.
  KyAlert::alertRemoveFileItems({libraryItem}, &window_, nullptr, nullptr);
  QTest::qWait(20);
  EXPECT_EQ(sheet(), nullptr);
}

TEST_F(KyAlertTest, GuideAlertAndTheNoticeWindowCentredOverTheMainWindow) {
  int response = 0;
  QMessageBox* box = KyAlert::showGuideUsersToDefaultPeloraAlertOwner(&window_, [&](int r) { response = r; });
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->informativeText(), QStringLiteral("更改后您的照片将默认用\"Pelora\"打开"));
  ASSERT_TRUE(press(QStringLiteral("继续使用系统\"照片\"")));
  EXPECT_EQ(response, 1001);

  auto notice = AlertWindowController::createController();
  notice->setText("hello");
  notice->centerOf(&window_);
  EXPECT_EQ(platform::Coordinates::frame(notice->window()).center(), platform::Coordinates::frame(&window_).center());
}

}  // namespace

namespace {

// After the delete question was answered either way, the window under the sheet is key again: its shortcuts (the
// quit item's Ctrl+Q among them) work at once, not only after a click into the window.
TEST_F(KyAlertTest, TheWindowIsKeyAgainAfterTheDeleteQuestion) {
  QAction quit(QStringLiteral("quit"));
  quit.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  window_.addAction(&quit);
  int quits = 0;
  QObject::connect(&quit, &QAction::triggered, [&] { ++quits; });
  platform::Windows::makeKeyAndOrderFront(&window_);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  for (const char* answer : {"取消", "删除"}) {
    SCOPED_TRACE(answer);
    KyAlert::alertRemoveItemsWithWindowMessage(&window_, "你要删除所选择的 1 项文件吗？", [] {});
    QPointer<QMessageBox> asked = sheet();
    ASSERT_NE(asked, nullptr);
    platform::Windows::makeKeyAndOrderFront(asked);  // the sheet takes the keys while it is up
    ASSERT_TRUE(QTest::qWaitForWindowActive(asked));
    QAbstractButton* button = nullptr;
    for (QAbstractButton* b : asked->buttons())
      if (b->text() == QString::fromUtf8(answer)) button = b;
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return asked.isNull(); }));
    EXPECT_EQ(QApplication::activeWindow(), &window_);
    const int before = quits;
    QTest::keyClick(&window_, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, before + 1);
  }
  window_.removeAction(&quit);
}

}  // namespace

// The files a deletion left are named: the first ten, then the whole count; the alert carries them under its text.
TEST(KyNotDeletedAlertTest, NamesTheFilesThatStayed) {
  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("IMG_" + std::to_string(i) + ".jpg");
  EXPECT_EQ(KyNotDeletedAlert::namesText({"a.jpg"}), "a.jpg");
  EXPECT_EQ(KyNotDeletedAlert::namesText({"a.jpg", "b.png"}), "a.jpg、b.png");
  const std::string many = KyNotDeletedAlert::namesText(twelve);
  EXPECT_EQ(many.rfind("IMG_1.jpg、IMG_2.jpg", 0), 0u);
  EXPECT_NE(many.find("IMG_10.jpg 等 12 项"), std::string::npos);
  EXPECT_EQ(many.find("IMG_11.jpg"), std::string::npos);
  QWidget window;
  window.show();
  EXPECT_EQ(KyNotDeletedAlert::show(&window, "x", {}), nullptr);
  QMessageBox* box = KyNotDeletedAlert::show(&window, "2 项没有删除", {"a.jpg", "b.png"});
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QString::fromUtf8("2 项没有删除"));
  EXPECT_EQ(box->informativeText(), QString::fromUtf8("a.jpg、b.png"));
  box->reject();
}
