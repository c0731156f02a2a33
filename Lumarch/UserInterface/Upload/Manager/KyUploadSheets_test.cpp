// The upload chooser sheet, the removal question and the QR pictures and bubble.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "Lumarch/Components/Cloud/Upload/Task/KyFileUploadTask.h"
#include "Lumarch/UserInterface/AsyncImageView/KyAsyncImageView.h"
#include "Lumarch/UserInterface/Upload/Manager/KyImageCompressChooseVC.h"
#include "Lumarch/UserInterface/Upload/Manager/KyMainQRCodeMenu.h"
#include "Lumarch/UserInterface/Upload/Manager/KyQRCodeImage.h"
#include "Lumarch/UserInterface/Upload/Manager/KyRemoveUploadHistoryAlert.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/DateFormatter.h"
#include "platform/ui/Windows.h"

namespace fs = std::filesystem;

namespace {

// Runs the main run loop until the condition holds or the limit of 20 is used up. Waiting on the
// loop, instead of sleeping, lets the timers and posted events run that the condition depends on.
bool spin(const std::function<bool()>& condition) { return platform::RunLoop::main().runUntil(condition, 20); }
// The condition cannot come true, so the loop runs for the whole 0.1. Tests call this before they
// count answers, which gives a late second call the chance to arrive and be counted.
void settle() { platform::RunLoop::main().runUntil([] { return false; }, 0.1); }

// Gives each test its own directory for picture files and a visible host window for sheets to
// attach to.
class KyUploadSheetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name are both part of the path, so test processes running side by side
    // do not overwrite each other's pictures.
    dir_ = fs::temp_directory_path() /
           ("uploadsheets-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    host_.resize(700, 500);
    host_.show();
  }
  void TearDown() override {
    host_.hide();
    // With an error code a failed removal is ignored, where the throwing overload would let an
    // exception out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A picture file of `bytes` bytes or more (a PNG padded at its end) and its task.
  std::shared_ptr<KyFileUploadTask> task(const std::string& name, QColor colour) {
    // One flat colour is enough, since the tests look at names, ticks and counts and not at
    // picture content. The name decides the path, so asking twice for one name within a test
    // writes the same file again.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    const fs::path path = dir_ / (name + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return KyFileUploadTask::fileUploadTaskWithFilePath(path.string(), "album", std::nullopt);
  }
  // The id serves twice: as the album's id and as the prefix of its files, so set("Spring", "a",
  // 2) writes a-0.png and a-1.png. The red part of the colour is 40 × i, which passes 255 at i =
  // 7, so keep count at 7 or less.
  KyImageCompressChooseSet set(const std::string& title, const std::string& id, int count) {
    KyFileUploadTasks tasks;
    for (int i = 0; i < count; ++i) tasks.push_back(task(id + "-" + std::to_string(i), QColor(40 * i, 90, 200)));
    return KyImageCompressChooseSet::setWithTitle(title, platform::Date::fromTimeIntervalSince1970(1614902400), id,
                                                  tasks);
  }
  // Reduces a set to its bare file names in order, so one comparison checks which tasks came back
  // and that their order was kept.
  static std::vector<std::string> paths(const KyImageCompressChooseSet& s) {
    std::vector<std::string> out;
    for (const auto& t : s.tasks) out.push_back(fs::path(t->filePath()).filename().string());
    return out;
  }
  // Scrolls first, because the grid holds items only for positions near the visible part, then
  // waits for the item to appear. The result is null when it never appears or has another type, so
  // callers assert on it before use.
  KyImageCompressCVItem* itemAt(KyImageCompressChooseVC& vc, platform::IndexPath path) {
    vc.collectionView()->scrollToItem(path, platform::CollectionScrollPosition::NearestEdge);
    spin([&] { return vc.collectionView()->itemAtIndexPath(path) != nullptr; });
    return dynamic_cast<KyImageCompressCVItem*>(vc.collectionView()->itemAtIndexPath(path));
  }

  fs::path dir_;
  QWidget host_;
};

// What the chooser's handler was told. The count matters as much as the values: a handler called
// twice would otherwise look the same as one called once.
struct Answer {
  int calls = 0;
  bool confirmed = false;
  KyImageCompressChooseVC::Sets sets;
};

// The handler keeps a reference to the answer, so the Answer must stay alive until the sheet has
// been answered.
KyImageCompressChooseVC::Handler record(Answer& answer) {
  return [&answer](bool confirmed, const KyImageCompressChooseVC::Sets& sets) {
    ++answer.calls;
    answer.confirmed = confirmed;
    answer.sets = sets;
  };
}

TEST_F(KyUploadSheetsTest, ChooserStartsFullAndConfirmingAtOnceHandsOverEveryTask) {
  auto vc = KyImageCompressChooseVC::chooseViewControllerWithTaskSetsList({set("Spring", "a", 2), set("Summer", "b", 3)});
  Answer answer;
  vc->beginSheetModalForViewController(&host_, record(answer));
  ASSERT_TRUE(vc->sheetWindow());
  EXPECT_TRUE(platform::Windows::isSheet(vc->sheetWindow()));
  // The chooser opens with everything ticked: 2 tasks of the first album and 3 of the second make
  // 5 paths.
  EXPECT_EQ(vc->selectedIndexPaths().size(), 5u);
  // Section 1, item 2 is the last task of the second album, so the check also covers an item past
  // the first section.
  auto* first = itemAt(*vc, {1, 2});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->checkBoxImageName(), "backup_cb_on");
  EXPECT_TRUE(first->asyncImageView()->selected());
  EXPECT_FALSE(first->fileSizeLabel()->text().isEmpty());

  vc->confirmButton()->click();
  EXPECT_EQ(answer.calls, 1);
  EXPECT_TRUE(answer.confirmed);
  ASSERT_EQ(answer.sets.size(), 2u);
  EXPECT_EQ(answer.sets[0].title, "Spring");
  EXPECT_EQ(answer.sets[1].littleThingID, "b");
  // Both the albums and the tasks inside them have to come back in the order they were given.
  EXPECT_EQ(paths(answer.sets[0]), (std::vector<std::string>{"a-0.png", "a-1.png"}));
  EXPECT_EQ(paths(answer.sets[1]), (std::vector<std::string>{"b-0.png", "b-1.png", "b-2.png"}));
  EXPECT_FALSE(vc->sheetWindow());
  // A second press after the sheet went calls nothing.
  vc->onConfirmButtonClicked();
  EXPECT_EQ(answer.calls, 1);
}

TEST_F(KyUploadSheetsTest, UntickedTasksStayOutAndAnAlbumWithNoneLeftKeepsItsPlaceEmpty) {
  auto vc = KyImageCompressChooseVC::chooseViewControllerWithTaskSetsList(
      {set("Spring", "a", 2), set("Summer", "b", 3), set("Autumn", "c", 1)});
  Answer answer;
  vc->beginSheetModalForViewController(&host_, record(answer));
  // Every task of the first album, and the middle one of the second.
  for (platform::IndexPath p : {platform::IndexPath{0, 0}, platform::IndexPath{0, 1}, platform::IndexPath{1, 1}}) {
    auto* item = itemAt(*vc, p);
    ASSERT_TRUE(item) << p.section << "/" << p.item;
    item->onClick(item->clickView());
    EXPECT_EQ(item->checkBoxImageName(), "backup_cb_off");
    EXPECT_FALSE(item->asyncImageView()->selected());
  }
  // A click that is not the item's own surface does nothing.
  auto* third = itemAt(*vc, {2, 0});
  // The handler is called directly with another widget of the same item, so only the comparison of
  // the sender can stop the tick from changing.
  third->onClick(third->fileSizeLabel());
  EXPECT_EQ(third->checkBoxImageName(), "backup_cb_on");

  // Grabbing forces the sheet to paint itself with ticked and unticked items side by side; the
  // test asks only that a picture comes out.
  const QImage grab = vc->sheetWindow()->grab().toImage();
  EXPECT_FALSE(grab.isNull());

  vc->confirmButton()->click();
  ASSERT_EQ(answer.calls, 1);
  // The emptied album still has its entry, so callers can match the answer to the list they passed
  // in by position.
  ASSERT_EQ(answer.sets.size(), 3u);
  EXPECT_EQ(answer.sets[0].littleThingID, "a");
  EXPECT_TRUE(answer.sets[0].tasks.empty());
  EXPECT_EQ(paths(answer.sets[1]), (std::vector<std::string>{"b-0.png", "b-2.png"}));
  EXPECT_EQ(paths(answer.sets[2]), (std::vector<std::string>{"c-0.png"}));
}

TEST_F(KyUploadSheetsTest, NothingLeftTickedHandsOverNoTaskAndCancelHandsOverNothing) {
  {
    auto vc = KyImageCompressChooseVC::chooseViewControllerWithTaskSetsList({set("Spring", "a", 2)});
    Answer answer;
    vc->beginSheetModalForViewController(&host_, record(answer));
    for (int i = 0; i < 2; ++i) {
      auto* item = itemAt(*vc, {0, i});
      ASSERT_TRUE(item);
      item->onClick(item->clickView());
    }
    vc->confirmButton()->click();
    ASSERT_EQ(answer.calls, 1);
    EXPECT_TRUE(answer.confirmed);
    // Adds up tasks instead of expecting an empty list of sets, because an album with nothing
    // ticked keeps its entry.
    std::size_t handed = 0;
    for (const auto& s : answer.sets) handed += s.tasks.size();
    EXPECT_EQ(handed, 0u);
  }
  {
    auto vc = KyImageCompressChooseVC::chooseViewControllerWithTaskSetsList({set("Spring", "a", 2)});
    Answer answer;
    vc->beginSheetModalForViewController(&host_, record(answer));
    vc->cancelButton()->click();
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.confirmed);
    EXPECT_TRUE(answer.sets.empty());
  }
  {
    // Closing the sheet's window answers as cancel, once.
    auto vc = KyImageCompressChooseVC::chooseViewControllerWithTaskSetsList({set("Spring", "a", 1)});
    Answer answer;
    vc->beginSheetModalForViewController(&host_, record(answer));
    // This path goes through the window and not through a button. The test waits for the first
    // answer, then settles, so that a second answer from the same close would show up in the
    // count.
    vc->sheetWindow()->close();
    spin([&] { return answer.calls > 0; });
    settle();
    EXPECT_EQ(answer.calls, 1);
    EXPECT_FALSE(answer.confirmed);
  }
}

TEST_F(KyUploadSheetsTest, ClickingTwiceRestoresTheTickAndAReusedItemForgetsItsTask) {
  auto vc = KyImageCompressChooseVC::chooseViewControllerWithTaskSetsList({set("Spring", "a", 1)});
  Answer answer;
  vc->beginSheetModalForViewController(&host_, record(answer));
  auto* item = itemAt(*vc, {0, 0});
  ASSERT_TRUE(item);
  item->onClick(item->clickView());
  item->onClick(item->clickView());
  EXPECT_EQ(item->checkBoxImageName(), "backup_cb_on");
  // The tick lives in two places, the item's picture and the controller's set of paths; both have
  // to be back after the second click.
  EXPECT_EQ(vc->selectedIndexPaths().count({0, 0}), 1u);

  // A reused item may show another task next. Whatever it still held, such as a size text or a
  // tick, would appear under the wrong picture until it was filled again.
  item->prepareForReuse();
  EXPECT_FALSE(item->imageModel());
  EXPECT_FALSE(item->asyncImageView()->imageModel());
  EXPECT_TRUE(item->fileSizeLabel()->text().isEmpty());
  EXPECT_EQ(item->checkBoxImageName(), "backup_cb_off");
  vc->cancelButton()->click();
}

TEST_F(KyUploadSheetsTest, HeaderWritesTheDayThenTheTitle) {
  // Midday in the local zone, so the day is the same wherever the test runs.
  const auto date = platform::DateFormatter::parse("2021-03-05 12:00", "yyyy-MM-dd HH:mm");
  ASSERT_TRUE(date);
  // Month and day are written without leading zeros: 03-05 becomes 3月5日.
  EXPECT_EQ(KyImageCompressCVHeader::headerText("Spring", *date), "2021年3月5日-Spring");
  KyImageCompressCVHeader header;
  header.resize(500, 40);
  header.setTitle("Spring", *date);
  EXPECT_EQ(header.titleLabel()->text().toStdString(), "2021年3月5日-Spring");
  // Filled before the grid gave it its width, the whole text still shows.
  KyImageCompressCVHeader early;
  // Ten wide is far too narrow for the text, so the label has to size itself from its text and not
  // from the header's width at that moment.
  early.resize(10, 40);
  early.setTitle("Paris漫步", *date);
  EXPECT_GE(early.titleLabel()->width(), early.titleLabel()->sizeHint().width());
}

TEST_F(KyUploadSheetsTest, RemovalQuestionShowsItsTextsAndAnswersOnce) {
  // Each row gives the alert's mode, the button pressed and the title and response expected from
  // them.
  struct Row {
    const char* name;
    bool cleanAll;
    bool confirm;
    const char* title;
    unsigned response;
  };
  for (const Row& row : {Row{"one record, confirmed", false, true, KyRemoveUploadHistoryAlert::kTitle, 1},
                         Row{"one record, cancelled", false, false, KyRemoveUploadHistoryAlert::kTitle, 0},
                         Row{"clean all, confirmed", true, true, KyRemoveUploadHistoryAlert::kCleanAllTitle, 1}}) {
    SCOPED_TRACE(row.name);
    // Made without a parent, so nothing else frees it: the delete at the end of each round is
    // needed.
    auto* alert = new KyRemoveUploadHistoryAlert(nullptr, row.cleanAll);
    int calls = 0;
    // 99 is neither of the two responses, so a handler that was never called cannot pass for a
    // cancel, which answers 0.
    unsigned got = 99;
    alert->beginSheetModalForViewController(&host_, [&](unsigned r) {
      ++calls;
      got = r;
    });
    EXPECT_TRUE(platform::Windows::isSheet(alert));
    EXPECT_EQ(alert->titleLabel()->text().toStdString(), row.title);
    if (!row.cleanAll) {
      EXPECT_EQ(alert->subtitleLabel()->text().toStdString(),
                "清除后您将无法在电脑端找到该条记录\nOrvane相册小程序中的上传记录将为您保留");
    }
    (row.confirm ? alert->confirmButton() : alert->cancelButton())->click();
    alert->cancelButton()->click();  // after the answer: nothing more
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, row.response);
    EXPECT_FALSE(alert->isVisible());
    delete alert;
  }
}

// zbarimg's reading of a picture, or nothing when the tool is missing.
std::optional<std::string> readBack(const QImage& image, const fs::path& dir) {
  // The three results differ: no value means the tool is not installed, an empty string means it
  // ran but failed on the picture, and other text is what it read. Only the first lets the test be
  // skipped.
  if (std::system("command -v zbarimg >/dev/null 2>&1") != 0) return std::nullopt;
  const fs::path file = dir / "code.png";
  // zbar wants some white around the code, as a printed one would have.
  QImage framed(image.width() + 40, image.height() + 40, QImage::Format_RGB32);
  // The margin is 20 pixels on each side, so a code of 184 × 184 becomes a picture of 224 × 224.
  framed.fill(Qt::white);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) framed.setPixel(x + 20, y + 20, image.pixel(x, y));
  framed.save(QString::fromStdString(file.string()), "PNG");
  const fs::path out = dir / "code.txt";
  // Raw output prints the text alone, without a type prefix, and only the QR reader is enabled, so
  // no other code type can be reported. The output ends in a line break, which is stripped below
  // before comparing.
  const std::string command = "zbarimg --quiet --raw -Sqrcode.enable '" + file.string() + "' > '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) return std::string();
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST_F(KyUploadSheetsTest, QRCodeHasTheAskedSideSharpModulesAndReadsBack) {
  const std::string address = "https://albums.example.test/mini/nm/thirdparty?subtype=1&albumid=A1b2C3";
  // A side of 92 points at a scale of 2 asks for 184 pixels.
  const QImage code = KyQRCodeImage::ky_QRCodeFromString(address, 92 * 2.0);
  ASSERT_FALSE(code.isNull());
  EXPECT_EQ(code.size(), QSize(184, 184));
  // Drawn without smoothing: black and white only.
  for (int y = 0; y < code.height(); ++y)
    for (int x = 0; x < code.width(); ++x) {
      const QRgb p = code.pixel(x, y);
      ASSERT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255)) << x << "," << y;
    }
  const auto text = readBack(code, dir_);
  // The size and pixel checks above have already run by now, so a machine without the tool skips
  // only the reading back.
  if (!text) GTEST_SKIP() << "zbarimg is not installed";
  EXPECT_EQ(*text, address);
  // An address alone (an album not made yet) still gives a code.
  const auto bare = readBack(KyQRCodeImage::ky_QRCodeFromString("https://albums.example.test/x?albumid=", 120), dir_);
  // Dereferenced without a check, because the skip above has already left the test when the tool
  // is missing.
  EXPECT_EQ(*bare, "https://albums.example.test/x?albumid=");
}

TEST_F(KyUploadSheetsTest, QRCodeRefusesWhatCannotBeDrawn) {
  // A side of 0 leaves nothing to draw and gives a null image.
  EXPECT_TRUE(KyQRCodeImage::ky_QRCodeFromString("x", 0).isNull());
  // The largest QR code holds 2953 bytes, so 5000 cannot fit at any size.
  EXPECT_TRUE(KyQRCodeImage::ky_QRCodeFromString(std::string(5000, 'x'), 200).isNull());  // past a code's capacity
  // A side under the module count still gives the asked size (pixels take the module under them).
  EXPECT_EQ(KyQRCodeImage::ky_QRCodeFromString("x", 10).size(), QSize(10, 10));
}

TEST_F(KyUploadSheetsTest, QRBubbleShowsItsCodeAtTheAnchorOnWhite) {
  KyMainQRCodeMenu menu(&host_);
  const QImage code = KyQRCodeImage::ky_QRCodeFromString("https://albums.example.test/a", 92);
  menu.setQRCodeImage(code);
  menu.setMenuPoint(QPointF(300, 300));
  menu.showWindow();
  EXPECT_EQ(menu.menuPoint(), QPointF(300, 300));
  EXPECT_EQ(menu.bubble()->arrowLocation(), 1);
  EXPECT_EQ(menu.bubble()->backgroundColor(), QColor(Qt::white));
  EXPECT_EQ(menu.qrCodeImage(), code);
  // Grabbing the bubble's window tests what is painted, where the getters above test only what was
  // stored.
  const QImage shown = menu.bubbleWindow()->grab().toImage();
  ASSERT_FALSE(shown.isNull());
  // The code's top-left finder pattern is black where it sits inside the image view.
  const QRect box = menu.imageView()->geometry();
  bool anyDark = false;
  // Looks for a single dark pixel (grey under 40 of 255) inside the image view. The bubble is
  // white, so a dark pixel there has to come from the code.
  for (int y = box.top(); y < box.bottom() && !anyDark; ++y)
    for (int x = box.left(); x < box.right(); ++x)
      if (qGray(shown.pixel(x * shown.devicePixelRatio(), y * shown.devicePixelRatio())) < 40) {
        anyDark = true;
        break;
      }
  EXPECT_TRUE(anyDark);
  // Losing key status is how the bubble is dismissed in use; calling it here ends the test without
  // its window left open.
  menu.windowDidResignKey();
}

}  // namespace
