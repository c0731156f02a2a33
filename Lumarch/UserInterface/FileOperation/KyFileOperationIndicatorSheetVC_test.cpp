/*
 * Drives the progress sheet through its public calls and reads the result back from its real
 * widgets. The tests cover the texts and bar values, the ways a user can ask to cancel, and a
 * sheet whose host window is destroyed first. A recording delegate stands in for the owner, which
 * alone may dismiss the sheet.
 */
#include "Lumarch/UserInterface/FileOperation/KyFileOperationIndicatorSheetVC.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QApplication>
#include <QWidget>
#include <vector>

#include "platform/system/ByteCountFormatter.h"

namespace {

// Records the sheets whose cancel button was pressed.
struct CancelRecorder : KyFileOperationIndicatorDelegate {
  // Kept only to compare identity; the pointers own nothing.
  std::vector<KyFileOperationProgressIndicator*> clicked;
  void fileOperationIndicatorDidClickCancelButton(KyFileOperationProgressIndicator& sheet) override {
    clicked.push_back(&sheet);
  }
};

// Uses the sheet's own formatter, so expected texts hold whatever units and separators it picks.
QString formatted(std::int64_t bytes) { return QString::fromStdString(platform::formatByteCount(bytes)); }

TEST(KyFileOperationIndicatorSheetVCTest, ShowsTitleBytesAndItemProgress) {
  constexpr std::uint64_t kTotal = 10'000'000;
  auto sheet = KyFileOperationIndicatorSheetVC::indicatorSheetWithTitle("正在压缩 4 个项目", kTotal, nullptr);
  // Has to precede the outlet calls, as titleLabel() builds the view.
  EXPECT_FALSE(sheet->isViewLoaded());
  EXPECT_EQ(sheet->titleLabel()->text(), QString("正在压缩 4 个项目"));
  EXPECT_EQ(sheet->progressLabel()->text(), formatted(0) + "/" + formatted(kTotal));
  EXPECT_EQ(sheet->progressIndicator()->minimum(), 0);
  EXPECT_EQ(sheet->progressIndicator()->maximum(), 100);
  EXPECT_EQ(sheet->progressIndicator()->value(), 0);

  // The bar follows items, not bytes: 2 of 4 gives 50 although 4.5 of 10 million bytes are done. 1
  // of 3 is 33.3, rounded to 33; 7 of 4 is 175, clamped to 100.
  const struct {
    std::int64_t done, total;
    std::uint64_t bytes;
    int bar;
  } steps[] = {
      {2, 4, 4'500'000, 50},
      {1, 3, 5'000'000, 33},
      {4, 4, kTotal, 100},
      {0, 0, 0, 0},       // no items: no division, an empty bar
      {7, 4, kTotal, 100}, // more reported than announced stays a full bar
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.done) + "/" + std::to_string(s.total));
    sheet->updateProgress(s.done, s.total, s.bytes, kTotal);
    EXPECT_EQ(sheet->progressIndicator()->value(), s.bar);
    EXPECT_EQ(sheet->progressLabel()->text(), formatted(static_cast<std::int64_t>(s.bytes)) + "/" + formatted(kTotal));
  }
}

TEST(KyFileOperationIndicatorSheetVCTest, CancelGoesToTheDelegateAndNeverClosesTheSheet) {
  QWidget host;
  host.resize(600, 400);
  host.show();
  auto delegate = std::make_shared<CancelRecorder>();
  auto sheet = KyFileOperationIndicatorSheetVC::indicatorSheetWithTitle("正在压缩 2 个项目", 10, delegate);
  sheet->presentAsSheetOf(&host);
  QDialog* view = sheet->view();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(view->parentWidget(), &host);
  EXPECT_EQ(view->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->cancelButton()->text(), QString("取消"));

  // The button, Esc and the window's close button all only ask the delegate.
  sheet->cancelButton()->click();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent() delivers the key before returning, so the click is already recorded when counted.
  QApplication::sendEvent(view, &escape);
  view->close();
  ASSERT_EQ(delegate->clicked.size(), 3u);
  for (auto* clicked : delegate->clicked) EXPECT_EQ(clicked, sheet.get());
  EXPECT_TRUE(view->isVisible());

  // Without a delegate the button does nothing at all.
  delegate.reset();
  // The sheet holds its delegate weakly, so the reset above left it none to call.
  sheet->cancelButton()->click();
  EXPECT_TRUE(view->isVisible());

  // Dismissing only hides the dialog, so `view` can still be read afterwards.
  sheet->dismiss();
  EXPECT_FALSE(view->isVisible());
}

TEST(KyFileOperationIndicatorSheetVCTest, OutlivingItsWindowIsHarmless) {
  auto sheet = KyFileOperationIndicatorSheetVC::indicatorSheetWithTitle("t", 1, nullptr);
  {
    QWidget host;
    host.show();
    sheet->presentAsSheetOf(&host);
  }
  // The host deleted the dialog as its child; the view counts as loaded and is not built again.
  EXPECT_EQ(sheet->view(), nullptr);
  sheet->updateProgress(1, 2, 1, 1);
  sheet->dismiss();
}

}  // namespace
