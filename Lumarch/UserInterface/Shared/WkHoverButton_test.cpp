// The flat buttons: hover states, drawing by state and arrangement, the image cell, the title colour.
#include "Lumarch/UserInterface/Shared/WkHoverButton.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "Lumarch/ui/KyColor.h"

namespace {

// With an opaque colour the premultiplied format keeps the channel values unchanged, so the tests
// can compare pixels for equality.
QImage solid(int w, int h, QColor c) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(c);
  return img;
}

// Looks for one pixel near the ink colour rather than an exact match, because antialiasing blends
// glyph edges into the background. A tolerance of 60 still separates the colours used here: blue
// text on the grey 100 background differs by 100 in red. The rectangle must lie inside the image,
// and its right and bottom edges are inclusive.
bool hasInkIn(const QImage& img, const QRect& r, QColor ink) {
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (std::abs(c.red() - ink.red()) < 60 && std::abs(c.green() - ink.green()) < 60 &&
          std::abs(c.blue() - ink.blue()) < 60 && c.alpha() > 200) {
        return true;
      }
    }
  }
  return false;
}

TEST(WkHoverButtonTest, DrawsBackgroundImageAndTitleOfEachHoverState) {
  WkHoverButton b;
  b.resize(120, 30);
  b.setTitleFont(KyFont::fontWithName("Noto Sans CJK SC", 12));
  b.setTitleColor(QColor(0, 0, 255));
  b.setTitleHoverColor(QColor(0, 160, 0));
  // Only the state-0 image is given, yet the loop expects red in all three states, so states 1 and
  // 2 must fall back to it.
  b.setNoneStateImage(solid(10, 10, Qt::red), "分享");
  b.setBackColorForNone(QColor(255, 255, 255), QColor(200, 200, 200), QColor(100, 100, 100));
  b.setMargin(4);
  struct Row {
    int state;
    QColor back;
    QColor title;
  };
  // The title takes its hover colour in state 1 only; a pressed button goes back to the normal
  // title colour.
  const Row rows[] = {{0, QColor(255, 255, 255), QColor(0, 0, 255)},
                      {1, QColor(200, 200, 200), QColor(0, 160, 0)},
                      {2, QColor(100, 100, 100), QColor(0, 0, 255)}};
  for (const Row& r : rows) {
    b.setHoverState(r.state);
    const QImage img = b.grab().toImage();
    // This pixel near the top right corner is clear of the image and the title, and the corner
    // radius is still 0, so it shows pure background.
    EXPECT_EQ(img.pixelColor(118, 2), r.back) << r.state;
    // The image sits at leftMargin 21, centred vertically: rows 10..19.
    EXPECT_EQ(b.imageRect(), QRectF(21, 10, 10, 10));
    EXPECT_EQ(img.pixelColor(25, 15), QColor(Qt::red)) << r.state;
    const QRect title = b.titleRect().toAlignedRect();
    EXPECT_EQ(title.left(), 21 + 10 + 4);
    EXPECT_TRUE(hasInkIn(img, title, r.title)) << r.state;
  }
  // Image only, wider than the button: centred at a negative x, truncated toward zero.
  WkHoverButton wide;
  wide.resize(20, 20);
  wide.setOnlyImageUseImage(solid(31, 10, Qt::red), QImage(), QImage());
  EXPECT_EQ(wide.imageRect().x(), -5);  // trunc(10 - 15.5 + 0.5)
}

TEST(WkHoverButtonTest, DisablingClearsTheBackgroundAndReleasingOutsideLeavesHover) {
  WkHoverButton b;
  b.resize(60, 30);
  b.setEnableBackColor(QColor(10, 20, 30));
  // No disabled background was set, so nothing is painted over the window colour. The enabled
  // colour is kept apart, which lets the next call bring it back.
  b.setEnabledState(false);
  // Clear: what shows is the window's own background.
  EXPECT_EQ(b.grab().toImage().pixelColor(30, 15), b.palette().color(QPalette::Window));
  b.setEnabledState(true);
  EXPECT_EQ(b.grab().toImage().pixelColor(30, 15), QColor(10, 20, 30));

  b.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
  QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(b.hoverState(), 2);
  // x = 200 is beyond the 60-pixel width, so this release counts as outside and gives state 0; the
  // later one at (12, 12) is inside and gives 1.
  QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(200, 10));
  EXPECT_EQ(b.hoverState(), 0);
  QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
  EXPECT_EQ(b.hoverState(), 1);
}

TEST(WkHoverButtonTest, ImageCellPicksTheFilledSlotOfTheState) {
  ImageButtonCell cell;
  cell.setImage(solid(4, 4, Qt::red), ImageButtonCell::kDefault);
  cell.setImage(solid(4, 4, Qt::blue), ImageButtonCell::kPressed);
  EXPECT_EQ(cell.currentButtonState(false, false), ImageButtonCell::kDefault);  // no disabled image: normal one
  EXPECT_EQ(cell.currentButtonState(true, true), ImageButtonCell::kPressed);
  EXPECT_TRUE(cell.setIsMouseInside(true));
  // Setting the same value again reports no change, so the owning button has no reason to repaint.
  EXPECT_FALSE(cell.setIsMouseInside(true));
  EXPECT_EQ(cell.currentButtonState(true, false), ImageButtonCell::kDefault);  // no hover image
  cell.setImageName("toolbar_sort_menu_selected", ImageButtonCell::kHover);
  cell.setImage(solid(4, 4, Qt::green), ImageButtonCell::kHover);  // the image wins: the name is cleared
  EXPECT_EQ(cell.imageForState(ImageButtonCell::kHover).pixelColor(0, 0), QColor(Qt::green));
  QImage canvas = solid(10, 10, Qt::white);
  QPainter p(&canvas);
  // The cell still counts the pointer as inside, so the green hover image is drawn. Its offset is
  // (10 - 4) / 2 = 3, covering pixels 3 to 6: (5, 5) is green and (1, 1) stays white.
  cell.draw(p, QRect(0, 0, 10, 10), true, false, true);
  p.end();
  EXPECT_EQ(canvas.pixelColor(5, 5), QColor(Qt::green));
  EXPECT_EQ(canvas.pixelColor(1, 1), QColor(Qt::white));

  QPushButton button;
  EXPECT_FALSE(KyButtonTitleColor::titleColor(&button).has_value());
  KyButtonTitleColor::setTitleColor(&button, QColor(1, 2, 3));
  // An empty optional never equals a colour, so this also proves that a value was stored.
  EXPECT_EQ(KyButtonTitleColor::titleColor(&button), QColor(1, 2, 3));
  EXPECT_TRUE(button.text().isEmpty());
}

}  // namespace
