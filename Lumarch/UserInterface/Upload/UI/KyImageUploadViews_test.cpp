/*
 * Checks the upload page's cell, its header and the compression alert without a user: the tests
 * call the click handlers directly and read back widget state. Small recording delegates store
 * what the cell and the header report, so both the calls and their order can be compared. The
 * widgets are not shown by the tests, which is why visibility is read with isHidden(): it tells
 * whether a child was hidden explicitly, whatever its parent does.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "Lumarch/UserInterface/Shared/KyGradeTagButtons.h"
#include "Lumarch/UserInterface/Shared/testsupport/GridTestFixture.h"
#include "Lumarch/UserInterface/Upload/UI/KyImageCompressAlert.h"
#include "Lumarch/UserInterface/Upload/UI/KyImageUploadHeaderView.h"
#include "Lumarch/UserInterface/Upload/UI/KyImageUploadItemViewController.h"

namespace {

class KyImageUploadViewsTest : public GridTestFixture {};

// Keeps the records themselves, so a test can check that the very same object came through, but
// only counts the clicks.
struct Cover : KyImageUploadItemViewControllerDelegate {
  std::vector<std::shared_ptr<KyImageItemModel>> covers;
  int clicks = 0;
  void changeCoverImage(const std::shared_ptr<KyImageItemModel>& m) override { covers.push_back(m); }
  void collectionViewItemMouseLeftClickedAtIndexPath(KyImageUploadItemViewController&, platform::IndexPath) override {
    ++clicks;
  }
};

// Walks one cell through binding, ticking, leaving tick mode and reuse. The steps build on each
// other, so their order matters: the grade must still be 0 when tick mode ends for the later 1000
// to prove that the click works again.
TEST_F(KyImageUploadViewsTest, TheCheckBoxFollowsTheSelectionAndSilencesTheGradeButtons) {
  setRowItemCountKind(2);
  auto m = picture("a.png");
  KyImageUploadItemViewController cell;
  cell.resize(160, 160);
  Cover cover;
  cell.setUploadDelegate(&cover);
  cell.bindUploadModel(m, {0, 3}, true);
  EXPECT_TRUE(cell.needShowTagButton());
  EXPECT_TRUE(cell.checkBox()->isHidden());
  EXPECT_EQ(cell.checkBoxImageName(), "");

  cell.setShowCheckBox(true);
  EXPECT_FALSE(cell.checkBox()->isHidden());
  EXPECT_EQ(cell.checkBoxImageName(), "backup_cb_off");
  // The cell was bound with true, so this getter reports the combined result: tick mode overrides
  // the bound value, and switching the mode off brings it back without a new bind.
  EXPECT_FALSE(cell.needShowTagButton());
  cell.setSelected(true);
  EXPECT_EQ(cell.checkBoxImageName(), "backup_cb_on");
  // Calling the handlers directly shows that they refuse the click themselves, not merely that the
  // buttons are out of reach.
  cell.onTagButtonClicked();
  cell.onTagBadButtonClicked();
  EXPECT_EQ(m->grade(), 0) << "grade buttons ignore clicks while ticking";
  cell.setSelected(false);
  EXPECT_EQ(cell.checkBoxImageName(), "backup_cb_off");
  // The double click counts as handled even though no open call is recorded.
  EXPECT_TRUE(cell.onDoubleClick(*cell.itemView()));
  EXPECT_EQ(std::count(delegate_->calls.begin(), delegate_->calls.end(), "open"), 0) << "ticking opens nothing";

  cell.setShowCheckBox(false);
  EXPECT_TRUE(cell.checkBox()->isHidden());
  EXPECT_TRUE(cell.needShowTagButton());
  cell.onTagButtonClicked();
  EXPECT_EQ(m->grade(), 1000);

  cell.setCoverImageForLittlething();
  // ASSERT stops the test here, since the next line would read past the end of an empty vector.
  ASSERT_EQ(cover.covers.size(), 1u);
  EXPECT_EQ(cover.covers[0], m);
  cell.onClick(*cell.itemView());
  EXPECT_EQ(cover.clicks, 1);

  // Sets both flags first, so the checks below fail if prepareForReuse leaves either one behind.
  cell.setShowCheckBox(true);
  cell.hiddenDeleteMenuItem();
  cell.prepareForReuse();
  EXPECT_FALSE(cell.showCheckBox());
  EXPECT_TRUE(cell.checkBox()->isHidden());
  EXPECT_FALSE(cell.hiddenDeleteMenu());
}

// One list for all five operations keeps their order across buttons.
struct HeaderRecorder : KyImageUploadHeaderViewDelegate {
  std::vector<std::string> calls;
  void goBack() override { calls.push_back("back"); }
  void onSelectButtonClicked() override { calls.push_back("select"); }
  void changeStateToEdit() override { calls.push_back("edit"); }
  void uploadSelectedPhotos() override { calls.push_back("upload"); }
  void addImageFromPicker() override { calls.push_back("add"); }
};

// Fills a header, steps through the upload states, then fills it again from the last state.
TEST_F(KyImageUploadViewsTest, TheHeaderShowsItsTextsAndStepsThroughItsUploadStates) {
  KyImageUploadHeaderView header;
  header.resize(900, 100);
  HeaderRecorder rec;
  header.setHeaderDelegate(&rec);
  header.setFirstImagePath(writePicture("cover.png", Qt::red).string());
  header.updateDateString("夏天的海", "青岛", 12);
  EXPECT_EQ(header.getDirName(), "夏天的海");
  EXPECT_EQ(header.countTextField()->text().toStdString(), "12 项");
  EXPECT_EQ(header.backButton()->text().toStdString(), "返回");
  EXPECT_EQ(header.selectAllButton()->text().toStdString(), "选择全部");
  EXPECT_EQ(header.uploadButton()->text().toStdString(), "上传至云端");
  EXPECT_EQ(header.addImageButton()->text().toStdString(), "添加照片");
  EXPECT_TRUE(header.uploadButton()->isHidden());
  EXPECT_TRUE(header.addImageButton()->isHidden());
  EXPECT_TRUE(header.importDeviceButton()->isHidden());
  EXPECT_TRUE(header.locationTextField()->isHidden()) << "the place is not shown";
  EXPECT_FALSE(header.coverImage()->pixmap().isNull());
  EXPECT_EQ(header.state(), 1);

  // The upload button is hidden after a fill, so its handler is called directly.
  header.onClickUploadButton();
  EXPECT_EQ(header.state(), 2);
  EXPECT_EQ(header.uploadButton()->text().toStdString(), "确认上传");
  header.onClickUploadButton();
  EXPECT_EQ(header.state(), 3);
  EXPECT_EQ(header.uploadButton()->text().toStdString(), "正在上传");
  // A third press must change neither the state nor the recorded calls: three presses give just
  // "edit" and "upload" in the list below.
  header.onClickUploadButton();
  EXPECT_EQ(header.state(), 3);
  header.onClickBack();
  header.onClickSelectAll();
  header.onClickAddImageButton();
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"edit", "upload", "back", "select", "add"}));

  header.updateButtonTitle("取消全选");
  EXPECT_EQ(header.selectAllButton()->text().toStdString(), "取消全选");
  // Goes from state 3 back to 1 with a second fill.
  header.updateDateString("夏天的海", "", 3);
  EXPECT_EQ(header.state(), 1) << "filling the header again makes it ready";
}

// Each row takes a fresh alert and one way out, followed by an extra OK press.
TEST_F(KyImageUploadViewsTest, TheAlertAnswersOnceThroughEachWayOut) {
  struct Row {
    const char* name;
    std::function<void(KyImageCompressAlert&)> press;
    bool answer;
  };
  const Row rows[] = {
      {"OK", [](KyImageCompressAlert& a) { a.onOKButtonClicked(); }, true},
      {"Cancel", [](KyImageCompressAlert& a) { a.onCancelButtonClicked(); }, false},
      {"close button", [](KyImageCompressAlert& a) { a.close(); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KyImageCompressAlert alert;
    alert.setTitle("部分图片需要压缩");
    alert.setSubtitle("");
    EXPECT_EQ(alert.titleLabel()->text().toStdString(), "部分图片需要压缩");
    // A list rather than a single bool, so a second answer would show: Cancel followed by an
    // accepted OK would give false, true instead of just false.
    std::vector<bool> answers;
    // The answer is checked right after beginSheetModalForWindow returns, so the press has to be
    // queued before that call and fire while the call is processing events.
    QTimer::singleShot(0, &alert, [&] {
      row.press(alert);
      alert.onOKButtonClicked();  // a second press answers nothing more
    });
    alert.beginSheetModalForWindow(nullptr, [&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(answers, std::vector<bool>{row.answer});
  }
}

}  // namespace
