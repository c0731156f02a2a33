/*
 * Exercises the compress, save-panel, print, clipboard and folder-icon paths of the image
 * utilities against real files in a temporary folder and real Qt widgets. Panels that would wait
 * for a user are replaced by runners that answer at once, except in the save-panel test, which
 * drives the real file dialog. The compress tests follow one operation through the shared
 * KyImageUtil instance: it exposes the running task and its progress sheet, and the tests check
 * both the widgets and the bytes left on disk.
 */
#include "Lumarch/UserInterface/FileOperation/KyImageUtilUI.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QWidget>
#include <mutex>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/FileSystem/Operations/KyImageUtil.h"
#include "Lumarch/Components/FileSystem/Operations/testsupport/KyOperationsTestSupport.h"
#include "Lumarch/UserInterface/FileOperation/KyFileOperationIndicatorSheetVC.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Bundle.h"
#include "platform/system/ByteCountFormatter.h"
#include "platform/system/testsupport/ZipContents.h"

namespace {

namespace fs = std::filesystem;
using kyopstest::kBound;
using kyopstest::Names;

class KyImageUtilUITest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The runners are set through static calls and so outlast the fixture, while the lambdas
    // installed by the tests capture `this` or locals by reference. Clearing them here keeps a
    // later test from calling into a destroyed object.
    KyImageUtilUI::setSavePanelRunner({});
    KyImageUtilUI::setPrintPanelRunner({});
  }

  // `name` may hold a folder, such as "x/a.jpg", which lets one test own two files with the same
  // file name.
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_.path() / name;
    kytest::writeFile(p, bytes);
    return p;
  }
  // A save panel that answers at once with `chosen`, remembering the host it was shown over.
  void answerSavePanelWith(std::optional<fs::path> chosen) {
    KyImageUtilUI::setSavePanelRunner([this, chosen](QWidget* host, KyImageUtilUI::SavePanelCompletion done) {
      panelHost_ = host;
      done(chosen);
    });
  }
  // Null both when no sheet is up and when the current sheet is of another type, so one check
  // covers the two cases.
  static std::shared_ptr<KyFileOperationIndicatorSheetVC> currentSheet() {
    return std::dynamic_pointer_cast<KyFileOperationIndicatorSheetVC>(KyImageUtil::sharedInstance()->progressSheet());
  }

  kytest::TempDir dir_;
  QWidget* panelHost_ = nullptr;
};

QString formatted(std::uint64_t bytes) {
  return QString::fromStdString(platform::formatByteCount(static_cast<std::int64_t>(bytes)));
}

TEST_F(KyImageUtilUITest, CompressShowsTheSheetOverTheHostAndReplacesTheConfirmedArchive) {
  // The sizes are 2, 3 and 4 bytes, which gives the total of 9 expected below. The first and last
  // file share the name a.jpg, to force a clash inside the archive.
  const std::vector<fs::path> sources = {write("a.jpg", "aa"), write("b.jpg", "bbb"), write("x/a.jpg", "cccc")};
  const fs::path archive = write("images.zip", "an older archive the user agreed to replace");
  QWidget host;
  host.show();
  answerSavePanelWith(archive);
  auto session = kyopstest::makeSession(nullptr);

  KyImageUtilUI::compressImagesWithURLs(sources, &host, session);
  EXPECT_EQ(panelHost_, &host);
  // Holding the shared pointer keeps the sheet's labels readable after the operation has ended and
  // the utility has let go of it.
  auto sheet = currentSheet();
  ASSERT_TRUE(sheet);
  QDialog* view = sheet->view();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(view->parentWidget(), &host);
  EXPECT_EQ(sheet->titleLabel()->text(), QString("正在压缩 3 个项目"));
  EXPECT_EQ(sheet->totalSize(), 9u);

  // The sheet closes from work delivered to the main run loop, so the test has to turn that loop;
  // a plain wait on this thread would block the very update it waits for.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !view->isVisible(); }, kBound));
  EXPECT_EQ(sheet->progressIndicator()->value(), 100);
  EXPECT_EQ(sheet->progressLabel()->text(), formatted(9) + "/" + formatted(9));
  EXPECT_FALSE(KyImageUtil::sharedInstance()->fileCompressTask());

  // The old file is plain text and no zip, so the first successful read proves that it has been
  // replaced.
  ASSERT_TRUE(kytest::waitFor([&] { return platform::testing::readZip(archive).has_value(); }, kBound));
  const auto entries = platform::testing::readZip(archive);
  ASSERT_EQ(entries->size(), 3u);
  // An archive cannot usefully hold a.jpg twice: the second one gets a numbered name, and the
  // content "cccc" shows that it is x/a.jpg.
  EXPECT_EQ((*entries)[2].name, "a_1.jpg");
  EXPECT_EQ((*entries)[2].content, "cccc");
}

TEST_F(KyImageUtilUITest, NoChoiceDoesNothingAndCancelKeepsTheOldArchive) {
  const std::vector<fs::path> sources = {write("a.jpg", "aa"), write("b.jpg", "bbb")};
  QWidget host;
  host.show();
  answerSavePanelWith(std::nullopt);
  KyImageUtilUI::compressImagesWithURLs(sources, &host);
  EXPECT_FALSE(KyImageUtil::sharedInstance()->fileCompressTask());
  EXPECT_TRUE(host.findChildren<QDialog*>().isEmpty());

  // The chosen name held an archive already; the cancelled one must not replace it, nor leave anything behind.
  const fs::path archive = write("out/old.zip", "old");
  answerSavePanelWith(archive);
  // The serial queue runs one block at a time. The block that waits on the gate goes in first, so
  // compress work queued behind it cannot start before the gate opens.
  auto queue = platform::DispatchQueue::serial("test.ui.compress.gated");
  KyFileOperationSessionConfiguration config;
  config.setQueue(queue);
  config.setDelegateQueue(platform::DispatchQueue::serial("test.ui.compress.delegate"));
  auto session = KyFileOperationSession::sessionWithConfiguration(config, nullptr);
  std::mutex gate;
  gate.lock();  // the task waits until the user has cancelled
  queue.async([&] { std::lock_guard<std::mutex> wait(gate); });

  KyImageUtilUI::compressImagesWithURLs(sources, &host, session);
  auto sheet = currentSheet();
  ASSERT_TRUE(sheet);
  // Taken before the click, because the cancelled state is read afterwards through this pointer.
  auto task = KyImageUtil::sharedInstance()->fileCompressTask();
  ASSERT_TRUE(sheet->view()->isVisible());
  sheet->cancelButton()->click();
  EXPECT_FALSE(sheet->view()->isVisible());
  EXPECT_TRUE(task->isCancelled());
  EXPECT_FALSE(KyImageUtil::sharedInstance()->progressSheet());
  gate.unlock();
  // An empty synchronous block returns only after everything queued earlier has run, so the files
  // are inspected once the cancelled work has had its turn.
  queue.sync([] {});
  EXPECT_EQ(kytest::readFile(archive), "old");
  // The exact list of names also rules out a partial or temporary archive next to the old one.
  EXPECT_EQ(kyopstest::namesIn(archive.parent_path()), (Names{"old.zip"}));
}

TEST_F(KyImageUtilUITest, SavePanelProposesImagesAndAlwaysEndsInZip) {
  QWidget host;
  host.show();
  std::vector<std::optional<fs::path>> answers;
  for (bool confirm : {true, false}) {
    // The call returns while the panel is still open; the answer arrives only when the dialog is
    // accepted or rejected below.
    KyImageUtilUI::runSavePanel(&host, [&](std::optional<fs::path> chosen) { answers.push_back(chosen); });
    auto* panel = host.findChild<QFileDialog*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QString("压缩"));
    EXPECT_EQ(panel->defaultSuffix(), QString("zip"));
    EXPECT_FALSE(panel->testOption(QFileDialog::ReadOnly));
    EXPECT_TRUE(panel->selectedFiles().value(0).endsWith("/images.zip"));
    panel->setDirectory(QString::fromStdString(dir_.path().string()));
    // Qt adds the default suffix only to names that have none, so "photos.txt" would pass
    // unchanged. The expected "photos.txt.zip" therefore checks the ending added on top of Qt's.
    panel->selectFile("photos.txt");
    QDialog* dialog = panel;  // accept() is protected in the file dialog, public in QDialog
    if (confirm) {
      dialog->accept();
    } else {
      dialog->reject();
    }
    delete panel;  // closed panels delete themselves later; the next round looks for a fresh one
  }
  // Two answers for two rounds: accepting and rejecting each report exactly once, and deleting the
  // panel adds no further answer.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::optional<fs::path>(dir_.path() / "photos.txt.zip"));
  EXPECT_EQ(answers[1], std::nullopt);
}

TEST_F(KyImageUtilUITest, PrintsADecodedImageToThePrinterTheUserSetUp) {
  QImage red(40, 20, QImage::Format_RGB32);
  red.fill(Qt::red);
  const fs::path png = dir_.path() / "small.png";
  ASSERT_TRUE(red.save(QString::fromStdString(png.string()), "PNG"));
  // The encoder reads bytes in R, G, B, A order, which is what this format guarantees on every
  // byte order.
  const QImage rgba = red.convertToFormat(QImage::Format_RGBA8888);
  std::uint8_t* webpBytes = nullptr;
  const std::size_t webpSize =
      WebPEncodeLosslessRGBA(rgba.constBits(), rgba.width(), rgba.height(), rgba.bytesPerLine(), &webpBytes);
  // The length is passed explicitly because encoded data may contain zero bytes. The string owns a
  // copy, so the encoder's buffer can be freed next.
  const fs::path webp = write("small.webp", std::string(reinterpret_cast<char*>(webpBytes), webpSize));
  WebPFree(webpBytes);

  // `panelShown` is false for unreadable input even though the user would print: decoding has to
  // succeed before anyone is asked.
  const struct {
    const char* name;
    fs::path file;
    bool userPrints;
    bool panelShown;
    bool printed;
  } cases[] = {
      {"png", png, true, true, true},
      {"webp", webp, true, true, true},
      {"panel cancelled", png, false, true, false},
      {"not an image", write("words.png", "not an image"), true, false, false},
      {"no file", fs::path(), true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One output file per case, so a PDF left by an earlier case cannot pass for the result of a
    // later one.
    const fs::path pdf = dir_.path() / (std::string(c.name) + ".pdf");
    bool panelShown = false;
    // Redirects the job to a PDF file before answering, so no real printer is needed. It captures
    // this round's locals by reference and is replaced in the next round.
    KyImageUtilUI::setPrintPanelRunner([&](QPrinter& printer, QWidget*) {
      panelShown = true;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(pdf.string()));
      return c.userPrints;
    });
    KyImageUtilUI::printImageWithFile(c.file);
    EXPECT_EQ(panelShown, c.panelShown);
    EXPECT_EQ(fs::exists(pdf), c.printed);
    if (c.printed) {
      EXPECT_EQ(kytest::readFile(pdf).substr(0, 5), "%PDF-");
    }
  }
}

TEST_F(KyImageUtilUITest, CopiedFilesCanBePastedByFileManagers) {
  const fs::path a = write("a.jpg", "a");
  const fs::path b = write("my photo.jpg", "b");
  ASSERT_TRUE(KyImageUtilUI::copyImagesWithURLS({a, b}));
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  const QUrl ua = QUrl::fromLocalFile(QString::fromStdString(a.string()));
  const QUrl ub = QUrl::fromLocalFile(QString::fromStdString(b.string()));
  EXPECT_EQ(mime->urls(), (QList<QUrl>{ua, ub}));
  // The format file managers expect: the verb on the first line, then one encoded URL per line,
  // with no line break at the end.
  EXPECT_EQ(mime->data("x-special/gnome-copied-files"), "copy\n" + ua.toEncoded() + "\n" + ub.toEncoded());
  EXPECT_TRUE(ub.toEncoded().endsWith("my%20photo.jpg"));
}

TEST_F(KyImageUtilUITest, FolderIconsComeFromTheResourcesOrTheStyle) {
  QImage green(8, 8, QImage::Format_RGB32);
  green.fill(Qt::green);
  const fs::path resources = dir_.path() / "share";
  fs::create_directories(resources / "images");
  ASSERT_TRUE(green.save(QString::fromStdString((resources / "images/folder-icon.png").string()), "PNG"));
  // A file that exists but cannot be decoded, to show that the style's icon steps in for broken
  // resources as well as absent ones.
  kytest::writeFile(resources / "images/library-icon.png", "not a picture");
  platform::Bundle bundle(dir_.path() / "bin/halcyra", resources);

  const QIcon folder = KyImageUtilUI::imageIconFromPath((dir_.path() / "somewhere").string(), bundle);
  EXPECT_EQ(folder.pixmap(8, 8).toImage().pixelColor(4, 4), QColor(Qt::green));

  const QImage styleFolder = QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(16, 16).toImage();
  // The library path is paired with the bundle whose library icon is broken, the other path with a
  // bundle that has no resources folder.
  for (const std::string path : {"/Volumes/Photos Library.photoslibrary", "/anything/else"}) {
    SCOPED_TRACE(path);
    platform::Bundle empty(dir_.path() / "bin/halcyra", dir_.path() / "no-resources");
    const platform::Bundle& from = path.find("photoslibrary") != std::string::npos ? bundle : empty;
    EXPECT_EQ(KyImageUtilUI::imageIconFromPath(path, from).pixmap(16, 16).toImage(), styleFolder);
  }
}

}  // namespace
