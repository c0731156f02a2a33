// The shell's window classes: the digit-key notification, full-size content, fitting, the framed window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "Lumarch/UserInterface/Window/KyApplication.h"
#include "Lumarch/UserInterface/Window/KyFramedWindow.h"
#include "Lumarch/UserInterface/Window/KyFullSizeContentWindow.h"
#include "Lumarch/Common/KyScreenHelper.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/Windows.h"

namespace {

using platform::Coordinates;
using platform::ScreenInfo;

class WindowTest : public ::testing::Test {
 protected:
  void TearDown() override { Coordinates::setScreensForTesting(std::nullopt); }
};

TEST_F(WindowTest, DigitKeysOneToThreePostKeyPressWithTheirCodes) {
  std::vector<long> codes;
  auto& center = platform::NotificationCenter::defaultCenter();
  auto token = center.addObserver(kKyKeyPressNotification, nullptr, [&](const platform::Notification& n) {
    codes.push_back(*n.objectAs<long>());
  });
  QWidget w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QObject* window = w.windowHandle();
  for (int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::ShiftModifier);
    KyApplication::postDigitKeyPress(window, &press);
  }
  QKeyEvent atWidget(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier);
  EXPECT_FALSE(KyApplication::postDigitKeyPress(&w, &atWidget));  // only where it enters: once per key
  // Shortcuts are not grading keys.
  for (auto modifier : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
    QKeyEvent shortcut(QEvent::KeyPress, Qt::Key_2, modifier);
    EXPECT_FALSE(KyApplication::postDigitKeyPress(window, &shortcut));
  }
  // Nor are digits typed into a text field.
  auto* field = new QLineEdit(&w);
  field->show();
  field->setFocus();
  QApplication::setActiveWindow(&w);
  if (QApplication::focusWidget() == field) {
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier);
    EXPECT_FALSE(KyApplication::postDigitKeyPress(window, &typed));
  }
  center.removeObserver(token);
  EXPECT_EQ(codes, (std::vector<long>{18, 19, 20}));
}

TEST_F(WindowTest, LeavingTheActiveStateAndHidingAreAnnounced) {
  std::vector<std::string> heard;
  auto& center = platform::NotificationCenter::defaultCenter();
  std::vector<platform::NotificationCenter::Token> tokens;
  for (const char* name : {kKyApplicationWillResignActiveNotification, kKyApplicationDidHideNotification}) {
    tokens.push_back(center.addObserver(name, nullptr, [&](const platform::Notification& n) { heard.push_back(n.name); }));
  }
  struct Case {
    Qt::ApplicationState from;
    Qt::ApplicationState to;
    std::vector<std::string> want;
  };
  const std::string resign = kKyApplicationWillResignActiveNotification;
  const std::string hide = kKyApplicationDidHideNotification;
  for (const Case& c : {Case{Qt::ApplicationActive, Qt::ApplicationInactive, {resign}},
                        Case{Qt::ApplicationActive, Qt::ApplicationHidden, {resign, hide}},
                        Case{Qt::ApplicationInactive, Qt::ApplicationHidden, {hide}},
                        Case{Qt::ApplicationInactive, Qt::ApplicationActive, {}},
                        Case{Qt::ApplicationActive, Qt::ApplicationActive, {}}}) {
    heard.clear();
    KyApplication::postApplicationStateChange(c.from, c.to);
    EXPECT_EQ(heard, c.want) << c.from << " -> " << c.to;
  }
  for (const auto& token : tokens) center.removeObserver(token);
}

TEST_F(WindowTest, ScreenHelperReadsTheMainScreenFromQt) {
  Coordinates::setScreensForTesting(std::vector<ScreenInfo>{{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 870), 2.0}});
  KyApplication::installScreenProvider();
  EXPECT_EQ(KyScreenHelper::mainScreenScale(), 2.0);
  EXPECT_EQ(KyScreenHelper::mainScreenFrame(), (KyScreenRect{0, 0, 1440, 900}));
  KyScreenHelper::setMainScreenProvider(nullptr);
}

// Qt's own dialogs read Chinese: the standard buttons of a message box and the folder chooser's title and buttons.
TEST_F(WindowTest, QtDialogsSpeakSimplifiedChinese) {
  ASSERT_TRUE(KyApplication::installQtTranslations());
  EXPECT_TRUE(KyApplication::installQtTranslations());  // a second call loads nothing more
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove('&'), QString::fromUtf8("取消"));
  EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove('&'), QString::fromUtf8("确定"));
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "Find Directory"), QStringLiteral("Find Directory"));
  QFileDialog chooser;
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  chooser.setFileMode(QFileDialog::Directory);
  const auto buttons = chooser.findChildren<QPushButton*>();
  ASSERT_FALSE(buttons.empty());
  for (const QPushButton* b : buttons) {
    const QString text = b->text().remove('&');
    if (text.isEmpty()) continue;
    EXPECT_FALSE(text.contains(QRegularExpression("[A-Za-z]{2,}"))) << text.toStdString();
  }
}

class CountingDelegate : public KyWindowKeyEquivalentsDelegate {
 public:
  bool performKeyEquivalent(QKeyEvent*) override {
    ++keys;
    return true;
  }
  void mouseDownEvent(QMouseEvent*) override { ++downs; }
  int keys = 0;
  int downs = 0;
};

TEST_F(WindowTest, FullSizeContentAndTheDelegateSeeingClicksOncePerChildWindow) {
  KyFullSizeContentWindow plain(QRectF(100, 100, 300, 200), kKyWindowStyleClosable, true);
  EXPECT_EQ(plain.fullSizeContentView(), nullptr);  // not titled: an ordinary content view
  KyFullSizeContentWindow w(QRectF(100, 100, 300, 200), kKyWindowStyleTitled, true);
  ASSERT_NE(w.fullSizeContentView(), nullptr);
  CountingDelegate d;
  w.setKeyEquivalentDelegate(&d);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.resize(320, 240);
  EXPECT_EQ(w.fullSizeContentView()->geometry(), w.rect());
  QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
  EXPECT_EQ(d.downs, 0);  // no child windows
  QWidget c1(nullptr, Qt::Tool), c2(nullptr, Qt::Tool);
  platform::Windows::addChildWindow(&w, &c1);
  platform::Windows::addChildWindow(&w, &c2);
  QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
  EXPECT_EQ(d.downs, 2);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
  QApplication::sendEvent(&w, &key);
  EXPECT_EQ(d.keys, 1);
  w.setKeyEquivalentDelegate(nullptr);
}

TEST_F(WindowTest, TitleBarStripCoversTheTopAndFollowsTheWidth) {
  QWidget content;
  content.resize(400, 300);
  auto* strip = new KyTitleBarBackgroundView(&content);
  EXPECT_EQ(strip->geometry(), QRect(0, 0, 400, 47));
  EXPECT_EQ(content.children().last(), strip);
  content.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
  content.resize(600, 300);
  EXPECT_EQ(strip->geometry(), QRect(0, 0, 600, 47));
  EXPECT_FALSE(strip->mouseDownCanMoveWindow());
}

TEST_F(WindowTest, FittingCutsToTheVisibleFrameEvenBelowTheMinimum) {
  Coordinates::setScreensForTesting(std::vector<ScreenInfo>{{QRectF(0, 0, 1000, 800), QRectF(0, 0, 1000, 760), 1}});
  QWidget w;
  Coordinates::setFrame(&w, QRectF(100, 100, 200, 100));
  EXPECT_EQ(KyWindowUtils::fittedFrame(&w, QSizeF(2000, 300), QSizeF(1200, 400), true), QRectF(0, 180, 1000, 400));
  EXPECT_EQ(KyWindowUtils::fittedFrame(&w, QSizeF(100, 50), QSizeF(300, 200), false), QRectF(50, 50, 300, 200));
  KyWindowUtils::sizeToFit(&w, QSizeF(400, 300), QSizeF(), false);
  EXPECT_EQ(Coordinates::frame(&w), QRectF(0, 0, 400, 300));
}

TEST_F(WindowTest, FramedWindowDrawsItsOwnButtonsInA28PointStrip) {
  KyFramedWindow w(QRectF(100, 100, 400, 300), true);
  EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
  ASSERT_NE(KyWindowUtils::titlebar(&w), nullptr);
  EXPECT_EQ(KyWindowUtils::titlebar(&w)->geometry(), QRect(0, 0, 400, 28));
  EXPECT_EQ(w.standardWindowButton(KyFramedWindow::kClose)->geometry(), QRect(14, 8, 12, 12));
  EXPECT_EQ(w.standardWindowButton(KyFramedWindow::kMiniaturize)->x(), 34);
  EXPECT_EQ(w.standardWindowButton(KyFramedWindow::kZoom)->x(), 54);
  w.setStyleSheet("background: white;");
  const QImage img = w.grab().toImage();
  EXPECT_EQ(img.pixelColor(20, 14), QColor(0xff, 0x5f, 0x57));
  EXPECT_EQ(img.pixelColor(40, 14), QColor(0xfe, 0xbc, 0x2e));
  EXPECT_EQ(img.pixelColor(60, 14), QColor(0x28, 0xc8, 0x40));

  // Full screen leaves the strip alone; afterwards it is forced back to 28 points.
  w.adjustToolbarWhenEnterFullScreen();
  w.resize(600, 300);
  EXPECT_EQ(KyWindowUtils::titlebar(&w)->width(), 400);
  w.adjustToolbarWhenLeaveFullScreen();
  w.adjustTitlebarContainer();
  EXPECT_EQ(KyWindowUtils::titlebar(&w)->geometry(), QRect(0, 0, 600, 28));

  // The generic form is the same titled window; a locked style mask ignores changes.
  KyFramedWindow generic(QRectF(0, 0, 200, 100), std::uint32_t{0});
  EXPECT_TRUE(generic.hasTitleBar());
  EXPECT_EQ(generic.styleMask(), KyFramedWindow::kStyleMask);
  generic.setStyleMaskLock(true);
  generic.setStyleMask(0);
  EXPECT_EQ(generic.styleMask(), KyFramedWindow::kStyleMask);
}

TEST_F(WindowTest, FramedWindowConstrainsUnlessItsOwnerSaysNo) {
  Coordinates::setScreensForTesting(std::vector<ScreenInfo>{{QRectF(0, 0, 1000, 800), QRectF(0, 0, 1000, 760), 1}});
  KyFramedWindow w(QRectF(100, 100, 400, 300), true);
  EXPECT_EQ(w.constrainFrameRect(QRectF(100, 600, 400, 300)), QRectF(100, 460, 400, 300));
  w.shouldConstrainFrameRect = [] { return false; };
  EXPECT_EQ(w.constrainFrameRect(QRectF(100, 600, 400, 300)), QRectF(100, 600, 400, 300));
  // The close button's centre, in screen space: 20 points right and 14 down from the window's top-left.
  const QRectF f = Coordinates::frame(&w);
  EXPECT_EQ(w.accessibilityHitTest(QPointF(f.x() + 20, f.y() + f.height() - 14)),
            w.standardWindowButton(KyFramedWindow::kClose));
  EXPECT_EQ(w.accessibilityHitTest(QPointF(f.x() + 200, f.y() + 100)), nullptr);
}

// The zoom button enters full screen and leaves it again, announced to the window's observers first; the key
// window's full-screen toggle (the menu item and F11) does the same for document windows only.
TEST_F(WindowTest, ZoomButtonAndTheKeyWindowToggleFullScreen) {
  KyFramedWindow w(QRectF(100, 100, 400, 300), true);
  std::vector<std::string> heard;
  using platform::WindowEvent;
  std::vector<platform::Windows::Token> tokens;
  for (auto [event, name] : {std::pair{WindowEvent::kWillEnterFullScreen, "will enter"},
                             {WindowEvent::kDidEnterFullScreen, "did enter"},
                             {WindowEvent::kWillExitFullScreen, "will exit"},
                             {WindowEvent::kDidExitFullScreen, "did exit"}})
    tokens.push_back(platform::Windows::observe(&w, event, [&heard, name = name](QWidget*) { heard.push_back(name); }));
  platform::Windows::makeKeyAndOrderFront(&w);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QAbstractButton* zoom = w.standardWindowButton(KyFramedWindow::kZoom);
  QTest::mouseClick(zoom, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.isFullScreen(); }, 5000));
  QTest::mouseClick(zoom, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isFullScreen(); }, 5000));
  EXPECT_EQ(heard, (std::vector<std::string>{"will enter", "did enter", "will exit", "did exit"}));

  EXPECT_TRUE(KyWindowUtils::toggleFullScreenOfKeyWindow());
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.isFullScreen(); }, 5000));
  EXPECT_TRUE(KyWindowUtils::toggleFullScreenOfKeyWindow());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isFullScreen(); }, 5000));
  QWidget dialog(nullptr, Qt::Dialog);
  platform::Windows::makeKeyAndOrderFront(&dialog);
  EXPECT_FALSE(KyWindowUtils::toggleFullScreenOfKeyWindow());
  EXPECT_FALSE(dialog.isFullScreen());
  for (auto token : tokens) platform::Windows::removeObserver(token);
}

}  // namespace
