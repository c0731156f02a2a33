// The bottom bar: one item (image, video, external device), several items, nothing, renaming, the status line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/testsupport/KyImageSetTestSupport.h"
#include "Lumarch/UserInterface/Shared/KyFileManagerService.h"
#include "Lumarch/UserInterface/MainGrid/KyImageBottomInfo.h"

namespace {

using kysettest::local;
using kysettest::record;

// Keeps the raw bytes of each requested path, in order, so a test can check both that a rename was
// asked for and exactly which name it carried. The other callbacks have to exist but do nothing.
struct RenameRecorder : KyImageItemModelDelegate {
  std::vector<std::string> renamed;
  void onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>&) override {}
  void onImageSelected(bool, std::int64_t) override {}
  void onDeleteSelectedImageToTrash() override {}
  void onCopySelectedImage() override {}
  void onCopySelectDaysImage() override {}
  void onImageRename(const std::shared_ptr<KyImageItemModel>&, const std::filesystem::path& p) override {
    renamed.push_back(p.string());
  }
  void updateImageModelGrade(const std::shared_ptr<KyImageItemModel>&) override {}
  void updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>&) override {}
};

TEST(KyImageBottomInfoTest, OneImageOneVideoAndAnExternalFile) {
  QWidget host;
  host.resize(1000, 24);
  KyImageBottomInfo bar(&host);
  // isVisible() is true only when all parents are shown too, so the visibility checks below need
  // the host on screen first.
  host.show();
  auto image = record("a.jpg", local(2024, 3, 5, 10, 20, 30));
  bar.updateImageInfo(image);
  EXPECT_EQ(bar.name()->text(), "a.jpg");
  EXPECT_EQ(bar.kind()->text(), "jpg");
  EXPECT_EQ(bar.colorModelLabel()->text(), "颜色模式：");
  EXPECT_EQ(bar.createTime()->text(), "2024-03-05 10:20:30");
  EXPECT_EQ(bar.location()->text(), "photos");
  EXPECT_TRUE(bar.location()->isVisible());
  EXPECT_TRUE(bar.folderButton()->isVisible());
  EXPECT_FALSE(bar.imagesSelectedLabel()->isVisible());
  // The rename button covers the name exactly.
  EXPECT_EQ(bar.renameButton()->geometry().topLeft(), bar.name()->geometry().topLeft());

  // A model over a video node makes the bar swap its colour mode caption for the duration caption;
  // the same label widget serves both.
  auto node = std::make_shared<KyFSVideoItem>();
  node->setFullPath("/photos/clip.mp4");
  node->setFileURL("/photos/clip.mp4");
  auto video = std::make_shared<KyImageItemModel>(node);
  bar.updateImageInfo(video);
  EXPECT_EQ(bar.colorModelLabel()->text(), "视频时长：");

  auto external = record("b.jpg", local(2024, 3, 5));
  // The flag is set before the bar is filled. The location caption, its text and the folder button
  // then go, while the name stays.
  external->setIsExternalDeviceFile(true);
  bar.updateImageInfo(external);
  EXPECT_FALSE(bar.locationLabel()->isVisible());
  EXPECT_FALSE(bar.location()->isVisible());
  EXPECT_FALSE(bar.folderButton()->isVisible());
  EXPECT_TRUE(bar.name()->isVisible());

  // A null record does not clear the bar: the name from the previous call is still there. Emptying
  // it is the job of clearAllInfo.
  bar.updateImageInfo(nullptr);  // nothing
  EXPECT_EQ(bar.name()->text(), "b.jpg");
}

TEST(KyImageBottomInfoTest, SeveralNoneAndCleared) {
  QWidget host;
  KyImageBottomInfo bar(&host);
  host.show();
  bar.updateMediasInfo(3, "2.5 MB", "张图片");
  EXPECT_TRUE(bar.imagesSelectedLabel()->isVisible());
  EXPECT_FALSE(bar.name()->isVisible());
  QTextDocument doc;
  // The label holds rich text, so it is read through a QTextDocument and compared as plain text; a
  // change of markup alone does not fail the check.
  doc.setHtml(bar.imagesSelectedLabel()->text());
  EXPECT_EQ(doc.toPlainText(), "选中了 3 张图片，共 2.5 MB");

  // A count of zero hides the summary as well as the single item's fields. clearAllInfo below
  // differs: it leaves the summary label visible, with no text.
  bar.updateMediasInfo(0, "", "");
  EXPECT_FALSE(bar.imagesSelectedLabel()->isVisible());
  EXPECT_FALSE(bar.name()->isVisible());

  bar.clearAllInfo();
  EXPECT_TRUE(bar.imagesSelectedLabel()->isVisible());
  EXPECT_TRUE(bar.imagesSelectedLabel()->text().isEmpty());
}

TEST(KyImageBottomInfoTest, RenameKeepsTheExtensionAndSkipsPhotoLibraries) {
  QWidget host;
  KyImageBottomInfo bar(&host);
  host.show();
  auto delegate = std::make_shared<RenameRecorder>();
  struct Case {
    const char* name;
    const char* typed;
    const char* expected;
  };
  // Only the stem is typed. For "a.jpg" typing "b" gives "b" plus the old ".jpg"; "noext" has no
  // extension, so nothing is added to "plain".
  const Case cases[] = {{"a.jpg", "b", "/photos/b.jpg"}, {"noext", "plain", "/photos/plain"}};
  for (const Case& c : cases) {
    auto r = record(c.name, local(2024, 1, 1));
    // The rename arrives at the delegate of the record shown, not at one set on the bar, so each
    // record gets it before it is displayed.
    r->setDelegate(delegate);
    bar.updateImageInfo(r);
    bar.onImageRename();
    ASSERT_TRUE(bar.renameTextField()->isVisible()) << c.name;
    EXPECT_EQ(bar.renameTextField()->text().toStdString(), std::filesystem::path(c.name).stem().string());
    bar.renameTextField()->setText(QString::fromUtf8(c.typed));
    QTest::keyClick(bar.renameTextField(), Qt::Key_Return);
    EXPECT_FALSE(bar.renameTextField()->isVisible());
    ASSERT_FALSE(delegate->renamed.empty());
    EXPECT_EQ(delegate->renamed.back(), c.expected);
  }
  // Escape drops the edit.
  delegate->renamed.clear();
  // The bar still shows "noext" from the last round. The list was emptied just before, so any
  // entry in it could come only from this edit.
  bar.onImageRename();
  bar.renameTextField()->setText("zzz");
  QTest::keyClick(bar.renameTextField(), Qt::Key_Escape);
  EXPECT_TRUE(delegate->renamed.empty());

  auto lib = std::make_shared<KyImageItemModel>(kysettest::imageNode("x.jpg", local(2024, 1, 1)));
  // The path is replaced so that one of its folders is a photo library; for such a record the
  // rename field must not open at all.
  lib->setFilePath("/Pictures/My.photoslibrary/originals/x.jpg");
  bar.updateImageInfo(lib);
  bar.onImageRename();
  EXPECT_FALSE(bar.renameTextField()->isVisible());
}

TEST(KyImageBottomInfoTest, LeavingTheRenameFieldUnchangedRenamesNothingAndNamesKeepTheirBytes) {
  QWidget host;
  host.resize(900, 80);
  KyImageBottomInfo bar(&host);
  auto* elsewhere = new QLineEdit(&host);  // where the focus goes when the user clicks away
  elsewhere->setGeometry(10, 40, 200, 24);
  host.show();
  QApplication::setActiveWindow(&host);
  // Focus moves only within an active window. Without this wait hasFocus() could be false, and the
  // click on the other field might not end the edit.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  auto delegate = std::make_shared<RenameRecorder>();

  // Opening the field and clicking away, with a name that is not UTF-8 and with a plain one: no rename at all.
  for (const char* name : {"bad\xff\xfe.jpg", "plain.jpg"}) {
    // The first name is not valid UTF-8, so turning it into a QString and back does not return the
    // same bytes. Comparing such a round trip with the path would look like an edit.
    auto r = record(name, local(2024, 1, 1));
    r->setDelegate(delegate);
    bar.updateImageInfo(r);
    QTest::mouseClick(bar.renameButton(), Qt::LeftButton);
    ASSERT_TRUE(bar.renameTextField()->isVisible()) << name;
    ASSERT_TRUE(bar.renameTextField()->hasFocus()) << name;
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_FALSE(bar.renameTextField()->isVisible()) << name;
    // The streamed message is evaluated only when the check fails, that is when the list has an
    // entry, so back() is not called on an empty vector.
    EXPECT_TRUE(delegate->renamed.empty()) << name << " was renamed to " << delegate->renamed.back();
    delegate->renamed.clear();
  }

  // A typed stem keeps the extension's own bytes, also when they are not UTF-8.
  auto r = record("old\xff.j\xfeg", local(2024, 1, 1));
  r->setDelegate(delegate);
  bar.updateImageInfo(r);
  QTest::mouseClick(bar.renameButton(), Qt::LeftButton);
  ASSERT_TRUE(bar.renameTextField()->hasFocus());
  // Selects the whole old stem, so the typed text replaces it instead of being added to it.
  QTest::keyClick(bar.renameTextField(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(bar.renameTextField(), "new");
  QTest::keyClick(bar.renameTextField(), Qt::Key_Return);
  ASSERT_EQ(delegate->renamed.size(), 1u);
  // The stem's odd byte is gone with the stem, but the one in the extension survives. In the
  // literal the escape ends before "g", which is no hexadecimal digit.
  EXPECT_EQ(delegate->renamed[0], "/photos/new.j\xfeg");

  // The folder button reveals the very file, its bytes percent-encoded.
  std::vector<std::string> revealed;
  KyFileManagerService::setSenderForTesting([&](const std::string&, const std::vector<std::string>& uris) {
    revealed = uris;
    return true;
  });
  bar.updateImageInfo(record("bad\xff\xfe 1.jpg", local(2024, 1, 1)));
  QTest::mouseClick(bar.folderButton(), Qt::LeftButton);
  // Bytes outside plain ASCII and the space are each encoded singly: 0xFF gives %FF, 0xFE gives
  // %FE and the space %20.
  EXPECT_EQ(revealed, std::vector<std::string>{"file:///photos/bad%FF%FE%201.jpg"});
  // The sender is shared by the whole process and refers to a local vector, so it has to be
  // removed before the test returns.
  KyFileManagerService::setSenderForTesting(nullptr);
}

TEST(KyImageBottomInfoTest, FolderButtonRevealsThroughTheFileManager) {
  std::vector<std::pair<std::string, std::vector<std::string>>> sent;
  KyFileManagerService::setSenderForTesting([&](const std::string& m, const std::vector<std::string>& uris) {
    sent.emplace_back(m, uris);
    return true;
  });
  KyImageBottomInfo bar;
  // Without a record the call returns false and sends nothing; the later size check of one
  // confirms that this attempt left no message.
  EXPECT_FALSE(bar.openInFinder());  // nothing shown yet
  bar.updateImageInfo(record("a b.jpg", local(2024, 1, 1)));
  EXPECT_TRUE(bar.openInFinder());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "ShowItems");
  EXPECT_EQ(sent[0].second, std::vector<std::string>{"file:///photos/a%20b.jpg"});
  KyFileManagerService::setSenderForTesting(nullptr);
}

TEST(KyImageBottomInfoTest, StatusLineTicks) {
  KyImageBottomInfo bar;
  bar.registerObserver();
  bar.setFaceClusterEnabled(true);
  bar.faceClusterStateChanged(2, false);
  // The change of state ticks once by itself, so the text starts with two dots. Further ticks give
  // three, then one again.
  EXPECT_EQ(bar.faceClusterProgressLabel()->text(), "正在检索人物..");  // the first tick
  bar.faceClusterTick();
  EXPECT_EQ(bar.faceClusterProgressLabel()->text(), "正在检索人物...");
  bar.faceClusterTick();
  EXPECT_EQ(bar.faceClusterProgressLabel()->text(), "正在检索人物.");
  bar.faceClusterStateChanged(2, true);
  EXPECT_EQ(bar.faceClusterProgressLabel()->text(), "正在准备数据…");
  bar.faceClusterStateChanged(4, false);
  // The bar is never shown here, so isVisible() would be false in any case; isHidden() tells
  // whether the label itself was hidden.
  EXPECT_TRUE(bar.faceClusterProgressLabel()->isHidden());
}

}  // namespace
