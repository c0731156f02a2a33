// Progress indicators, scrollers, gradients, path conversion, responder messages, tracking views, the navigation
// controller and the text helpers.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "Lumarch/ui/KyColor.h"
#include "Lumarch/ui/KyGradientView.h"
#include "Lumarch/ui/KyNavigationController.h"
#include "Lumarch/ui/KySpinningProgressIndicator.h"
#include "Lumarch/ui/KyString.h"
#include "Lumarch/ui/KyTrackingView.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

bool spinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
  return done();
}

TEST(DrawingTest, SpinnerDrawsFinsPieAndFadesOutAfterStopping) {
  QWidget window;
  window.resize(100, 100);
  auto* spinner = new KySpinningProgressIndicator(&window);
  spinner->setGeometry(0, 0, 64, 64);
  spinner->setColor(Qt::black);
  spinner->setUsesThreadedAnimation(false);
  // Stopped: every fin at alpha 0.15. The top fin runs from 15 to 27 points above the centre.
  QImage img = spinner->grab().toImage();
  const QColor fin = img.pixelColor(32, 32 - 21);
  EXPECT_NEAR(fin.alphaF(), 0.15, 0.05);
  EXPECT_EQ(img.pixelColor(32, 32).alpha(), 0);  // the centre stays empty

  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  spinner->startAnimation();
  EXPECT_TRUE(spinner->isAnimating());
  EXPECT_TRUE(spinUntil([&] { return spinner->currentPosition() >= 2; }));
  img = spinner->grab().toImage();
  EXPECT_GT(img.pixelColor(32, 32 - 21).alphaF(), 0.2);  // a lit fin
  spinner->stopAnimation();
  EXPECT_TRUE(spinner->isFadingOut());
  EXPECT_TRUE(spinUntil([&] { return !spinner->isAnimating(); }));

  // The threaded pacing ticks too, and restarting during a fade starts from position 0.
  spinner->setUsesThreadedAnimation(true);
  spinner->startAnimation();
  EXPECT_TRUE(spinUntil([&] { return spinner->currentPosition() >= 2; }));
  spinner->stopAnimation();
  spinner->startAnimation();
  EXPECT_FALSE(spinner->isFadingOut());
  EXPECT_LE(spinner->currentPosition(), 1);
  spinner->stopAnimation();
  EXPECT_TRUE(spinUntil([&] { return !spinner->isAnimating(); }));

  // Determinate: a full disc at max, only the circle at 0.
  KySpinningProgressIndicator pie;
  pie.resize(64, 64);
  pie.setCurrentValue(100);
  EXPECT_FALSE(pie.isIndeterminate());
  EXPECT_EQ(pie.grab().toImage().pixelColor(32, 20), QColor(Qt::black));
  pie.setCurrentValue(0);
  img = pie.grab().toImage();
  EXPECT_EQ(img.pixelColor(32, 20).alpha(), 0);
  EXPECT_GT(img.pixelColor(32, 2).alpha(), 0);  // the ring
}

TEST(DrawingTest, ThinBarAnimatesOnlyForwardsAndDrawsNothingWithoutColours) {
  KyThinProgressIndicator bar;
  bar.resize(200, 4);
  EXPECT_EQ(bar.grab().toImage().pixelColor(10, 2), bar.palette().color(QPalette::Window));
  bar.setBorderColor(Qt::gray);
  bar.setProgressColor(Qt::blue);
  bar.setAnimated(true);
  bar.setAnimationDuration(0.05);
  bar.setProgress(50);
  EXPECT_LT(bar.progressWidth(), 100);  // on its way
  EXPECT_TRUE(spinUntil([&] { return bar.progressWidth() == 100; }));
  bar.setProgress(10);
  EXPECT_EQ(bar.progressWidth(), 20);  // backwards: at once
  const QImage img = bar.grab().toImage();
  EXPECT_EQ(img.pixelColor(5, 2), QColor(Qt::blue));
  EXPECT_EQ(img.pixelColor(100, 2), QColor(Qt::gray));
}

TEST(DrawingTest, ScrollerShowsWhileScrollingAndFadesAfterwards) {
  KyScrollView view;
  view.resize(200, 200);
  auto* content = new QWidget;
  content->resize(180, 1000);
  view.setWidget(content);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  KyScroller* s = view.verticalScroller();
  EXPECT_EQ(s->geometry().top(), 0);  // no table header
  EXPECT_EQ(s->geometry().height(), 200);
  EXPECT_EQ(KyScroller::scrollerWidth(), 0);
  EXPECT_DOUBLE_EQ(s->visibility(), 0.0);
  view.verticalScrollBar()->setValue(100);
  EXPECT_DOUBLE_EQ(s->visibility(), 1.0);
  EXPECT_EQ(s->value(), 100);
  const QRectF knob = s->knobRect();
  EXPECT_DOUBLE_EQ(knob.width(), 6);
  EXPECT_DOUBLE_EQ(knob.right(), s->width() - 6);  // near the far edge: x = width − (knob width + 4) − 2
  EXPECT_TRUE(spinUntil([&] { return s->visibility() == 0.0; }));  // 1.5 s, then 0.3 s of fade
  view.setHeaderOffset(24);
  EXPECT_EQ(s->geometry().top(), 24);

  KySplitView split(Qt::Horizontal);
  split.addWidget(new QWidget);
  split.addWidget(new QWidget);
  EXPECT_EQ(split.handleWidth(), 1);
}

// A list that scrolls itself, enclosed: it fills the scroll view without scroll bars of its own, and the overlay
// scroller and the list's bar move each other; with nothing to scroll the scroller is gone.
TEST(DrawingTest, ScrollViewLaysItsScrollerOverAListThatScrollsItself) {
  KyScrollView view;
  view.resize(200, 200);
  auto* list = new QListWidget;
  for (int i = 0; i < 100; ++i) list->addItem(QString::number(i));
  view.setDocumentView(list);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(list->parentWidget(), view.viewport());
  EXPECT_EQ(list->size(), view.viewport()->size());
  EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(view.followedBar(), list->verticalScrollBar());
  KyScroller* s = view.verticalScroller();
  EXPECT_TRUE(s->isVisible());
  EXPECT_EQ(s->maximum(), list->verticalScrollBar()->maximum());
  EXPECT_EQ(s->geometry().right(), view.width() - 1);
  list->verticalScrollBar()->setValue(10);
  EXPECT_EQ(s->value(), 10);
  EXPECT_DOUBLE_EQ(s->visibility(), 1.0);
  s->setValue(20);
  EXPECT_EQ(list->verticalScrollBar()->value(), 20);
  // The view's own bar no longer drives it.
  view.verticalScrollBar()->setRange(0, 500);
  view.verticalScrollBar()->setValue(300);
  EXPECT_EQ(s->value(), 20);
  list->clear();
  list->addItem("one");
  EXPECT_TRUE(spinUntil([&] { return !s->isVisible(); }));
}

TEST(DrawingTest, GradientRunsInItsDirectionAndPathsCloseAsTold) {
  KyGradientView g;
  g.resize(100, 100);
  QImage img = g.grab().toImage();
  EXPECT_GT(img.pixelColor(50, 98).lightness(), 240);  // white at the bottom
  EXPECT_LT(img.pixelColor(50, 1).lightness(), 15);    // black at the top
  g.setGradientViewType(3);  // bottom-right to top-left
  g.update();
  img = g.grab().toImage();
  EXPECT_GT(img.pixelColor(98, 98).lightness(), 240);
  EXPECT_LT(img.pixelColor(1, 1).lightness(), 15);
  EXPECT_EQ(KyGradientView::gradientPoints(9, 10, 10), std::make_pair(QPointF(), QPointF()));

  EXPECT_FALSE(KyBezierPathQuartzUtilities::CGPath({}).has_value());
  const auto open = KyBezierPathQuartzUtilities::CGPath({{KyPathElement::kMove, {QPointF(0, 0)}},
                                                        {KyPathElement::kLine, {QPointF(10, 0)}},
                                                        {KyPathElement::kLine, {QPointF(10, 10)}}});
  ASSERT_TRUE(open.has_value());
  // Closed: the last element leads back to the start.
  EXPECT_EQ(open->elementAt(open->elementCount() - 1).x, 0);
  EXPECT_EQ(open->elementAt(open->elementCount() - 1).y, 0);
  const auto moves = KyBezierPathQuartzUtilities::CGPath({{KyPathElement::kMove, {QPointF(3, 3)}}});
  ASSERT_TRUE(moves.has_value());
  EXPECT_EQ(moves->elementCount(), 1);
}

// A page that hears the removal messages, and a responder view in between that does not implement them.
class Page : public platform::ViewController, public KyCustomEventResponder {
 public:
  void viewControllerWillRemove(platform::ViewController* vc) override { log.push_back(vc ? "vc will" : "?"); }
  void viewControllerDidRemoved(platform::ViewController*) override { log.push_back("vc did"); }
  void viewWillRemove(QWidget*) override { log.push_back("view will"); }
  void viewDidRemoved(QWidget*) override { log.push_back("view did"); }
  std::vector<std::string> log;
};

class Middle : public platform::ViewController, public KyCustomEventResponder {};

TEST(DrawingTest, RemovalMessagesTravelUpTheResponderChain) {
  auto page = std::make_shared<Page>();
  auto middle = std::make_shared<Middle>();
  page->addChildViewController(middle);
  middle->view()->setParent(page->view());
  auto child = std::make_shared<platform::ViewController>();
  middle->addChildViewController(child);
  child->view()->setParent(middle->view());
  // The middle controller passes each message on (the default), so the page hears all four, in order.
  KyCustomEventResponder::removeChild(middle.get(), child);
  EXPECT_EQ(page->log, (std::vector<std::string>{"vc will", "vc did", "view will", "view did"}));
  EXPECT_TRUE(middle->childViewControllers().empty());
  // A chain without an implementer: nothing happens.
  auto lonely = std::make_shared<platform::ViewController>();
  EXPECT_FALSE(KyCustomEventResponder::send(lonely.get(), [](KyCustomEventResponder&) {}));
}

class Recorder : public NSViewTrackingAreaDelegate {
 public:
  void onMouseHover(QWidget*, bool entered) override { log.push_back(entered ? "enter" : "exit"); }
  void onClick(QWidget*) override { log.push_back("click"); }
  void onDoubleClick(QWidget*) override { log.push_back("double"); }
  std::vector<std::string> log;
};

TEST(DrawingTest, TrackingViewsReportClicksAndHoverOnlyWhenEnabled) {
  KyTrackingView v;
  v.resize(50, 50);
  Recorder r;
  v.setTrackingDelegate(&r);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&v, &enter);
  QTest::mouseClick(&v, Qt::LeftButton);
  EXPECT_EQ(r.log, std::vector<std::string>{"click"});  // no hover before enableTrackingArea
  v.enableTrackingArea();
  v.enableTrackingArea();
  QApplication::sendEvent(&v, &enter);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&v, &leave);
  EXPECT_EQ(r.log, (std::vector<std::string>{"click", "enter", "exit"}));
  r.log.clear();
  auto send = [&](QEvent::Type type) {
    QMouseEvent e(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&v, &e);
  };
  // What Qt delivers for a double click: press, release, double-click, release.
  for (auto t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                 QEvent::MouseButtonRelease}) {
    send(t);
  }
  EXPECT_EQ(r.log, (std::vector<std::string>{"click", "double"}));
  r.log.clear();
  send(QEvent::MouseButtonPress);  // the third click of a triple click
  send(QEvent::MouseButtonRelease);
  EXPECT_TRUE(r.log.empty());
  v.setTrackingDelegate(nullptr);

  KyImagesLoad loading;
  ASSERT_NE(loading.view(), nullptr);
  EXPECT_TRUE(loading.loadingProgress()->isAnimating());
}

class CellRecorder : public KyMouseEventCellDelegate {
 public:
  void onDoubleClick() override { log.push_back("double"); }
  void onShowRightMenu() override { log.push_back("right"); }
  std::vector<std::string> log;
};

// A cell whose own context menu records when it runs (after the hook).
class CellWithMenu : public KyMouseEventCellView {
 public:
  using KyMouseEventCellView::KyMouseEventCellView;
  std::vector<std::string>* log = nullptr;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    KyMouseEventCellView::contextMenuEvent(event);
    log->push_back("menu");
  }
};

TEST(DrawingTest, CellViewHooksRightClickBeforeItsMenuAndReportsOnlyDoubleClicks) {
  CellRecorder r;
  CellWithMenu cell;
  cell.log = &r.log;
  cell.resize(40, 40);
  cell.setDelegate(&r);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
  QApplication::sendEvent(&cell, &menu);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&cell, &press);  // a single click: nothing
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(&cell, &dbl);
  EXPECT_EQ(r.log, (std::vector<std::string>{"right", "menu", "double"}));
  cell.setDelegate(nullptr);

  Recorder images;
  KyTrackingImageView image;
  image.setTrackingDelegate(&images);
  image.resize(40, 40);
  image.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&image));
  QTest::mousePress(&image, Qt::LeftButton, {}, QPoint(5, 5));  // on mouse down
  EXPECT_EQ(images.log, std::vector<std::string>{"click"});
  QTest::mouseRelease(&image, Qt::LeftButton, {}, QPoint(5, 5));
  // A double click, then a third click at once: one click and one double click, the third press says nothing.
  images.log.clear();
  QTest::mouseClick(&image, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseDClick(&image, Qt::LeftButton, {}, QPoint(5, 5));  // the second press, as Qt delivers it
  QTest::mouseClick(&image, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(images.log, (std::vector<std::string>{"click", "double"}));
  image.setTrackingDelegate(nullptr);
}

class NavDelegate : public KyNavigationControllerDelegate {
 public:
  void willShowViewController(KyNavigationController*, platform::ViewController*, bool animated) override {
    log.push_back(animated ? "will animated" : "will");
  }
  void didShowViewController(KyNavigationController*, platform::ViewController*, bool animated) override {
    log.push_back(animated ? "did animated" : "did");
  }
  std::vector<std::string> log;
};

// A pop while the push's fade still runs: the root comes back and stays on screen once both fades have ended.
TEST(DrawingTest, APopDuringThePushFadeLeavesTheRootShown) {
  auto root = std::make_shared<platform::ViewController>();
  auto nav = KyNavigationController::create(QRect(0, 0, 300, 200), root);
  auto second = std::make_shared<platform::ViewController>();
  nav->pushViewController(second, true);
  nav->popViewControllerAnimated(true);
  // Both fades over: the popped view has gone and the root's fade effect is off.
  ASSERT_TRUE(spinUntil([&] { return !second->view()->parentWidget() && !root->view()->graphicsEffect(); }));
  QTest::qWait(10);
  EXPECT_EQ(nav->topViewController(), root.get());
  ASSERT_TRUE(root->view());
  EXPECT_EQ(root->view()->parentWidget(), nav->view());
  EXPECT_FALSE(root->view()->isHidden());
}

// Made with its root alone: the stack is there at once, the view covers the screen's visible area when first asked
// for, with the root filling it; pushing on it works as on a framed one.
TEST(DrawingTest, ANavigationStackWithoutAFrameCoversTheScreenWithItsRoot) {
  auto root = std::make_shared<platform::ViewController>();
  auto nav = KyNavigationController::create(root);
  EXPECT_FALSE(nav->isViewLoaded());
  EXPECT_EQ(nav->topViewController(), root.get());
  EXPECT_EQ(KyNavigationController::navigationController(root.get()), nav.get());
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(nav->view()->geometry(), visible);
  ASSERT_TRUE(root->view());
  EXPECT_EQ(root->view()->parentWidget(), nav->view());
  EXPECT_EQ(root->view()->geometry(), QRect(QPoint(0, 0), visible.size()));
  EXPECT_FALSE(root->view()->isHidden());
  auto second = std::make_shared<platform::ViewController>();
  nav->pushViewController(second, false);
  ASSERT_TRUE(spinUntil([&] { return !root->view()->parentWidget(); }));
  EXPECT_EQ(second->view()->parentWidget(), nav->view());
  EXPECT_EQ(nav->popViewControllerAnimated(false), second);
  ASSERT_TRUE(spinUntil([&] { return root->view()->parentWidget() == nav->view() && !root->view()->graphicsEffect(); }));
}

TEST(DrawingTest, NavigationStackPushesPopsAndFadesTheNewTopIn) {
  auto root = std::make_shared<platform::ViewController>();
  auto nav = KyNavigationController::create(QRect(0, 0, 300, 200), root);
  NavDelegate d;
  nav->setDelegate(&d);
  EXPECT_EQ(nav->topViewController(), root.get());
  EXPECT_EQ(KyNavigationController::navigationController(root.get()), nav.get());
  EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);  // only the root: kept

  auto second = std::make_shared<platform::ViewController>();
  nav->pushViewController(second, true);
  EXPECT_EQ(nav->topViewController(), second.get());
  EXPECT_EQ(second->view()->geometry(), QRect(0, 0, 300, 200));
  EXPECT_TRUE(spinUntil([&] { return d.log.size() == 2; }));
  EXPECT_EQ(d.log, (std::vector<std::string>{"will animated", "did animated"}));
  EXPECT_EQ(root->view()->parentWidget(), nullptr);  // the old top's view is gone once the fade ended

  auto third = std::make_shared<platform::ViewController>();
  nav->pushViewController(third, false);
  EXPECT_TRUE(nav->popToViewController(third.get(), false).empty());  // the top itself: nothing
  const auto removed = nav->popToRootViewControllerAnimated(false);
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0], third);
  EXPECT_EQ(removed[1], second);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(KyNavigationController::navigationController(second.get()), nullptr);
  EXPECT_TRUE(spinUntil([&] { return d.log.size() == 6; }));
  EXPECT_EQ(d.log.back(), "did");
  nav->setDelegate(nullptr);
}

TEST(DrawingTest, TextHelpers) {
  const QColor half = KyColor::colorWithRed(255, 255, 255, 0.5f);
  EXPECT_EQ(half.rgb(), QColor(Qt::white).rgb());
  EXPECT_NEAR(half.alphaF(), 0.5, 0.001);
  EXPECT_EQ(KyColor::backButtonColor(), QColor(0, 124, 247));
  EXPECT_EQ(KyFont::fontWithName("No Such Font Family", 12).pointSizeF(), 12);
  EXPECT_EQ(KyString::getToggleMonthString(true).text, QStringLiteral("收起整月"));
  EXPECT_EQ(KyString::getGoBackString().alignment, 1);
  EXPECT_EQ(KyString::getFacePlaceHolderString().color, QColor(0xb3, 0xb3, 0xb3));
  EXPECT_TRUE(KyString::hyperlinkFromString("site", "https://example.org/a?b=<c>").toHtml().contains("&lt;c&gt;"));
  EXPECT_EQ(KySegmentedCell::fillRect(2, QRectF(10, 10, 50, 20)), QRectF(10, 8, 51, 24));
  EXPECT_EQ(KySegmentedCell::fillRect(3, QRectF(10, 10, 50, 20)), QRectF(10, 8, 50, 24));
  EXPECT_EQ(KySegmentedCell::getFillColor(true, false), QColor(0xe0, 0xe0, 0xe0));
  EXPECT_EQ(KySegmentedCell::getTextColor(true, true), QColor(Qt::white));
  EXPECT_EQ(KyColor::namedColor("WindowBGColor", true), QColor(0x28, 0x28, 0x28));
  EXPECT_FALSE(KyColor::namedColor("no_such_colour", false).isValid());
  EXPECT_FALSE(KyImages::imageNamed("toolbar_sort_menu_selected").isNull());

  std::vector<std::string> heard;
  auto& center = platform::NotificationCenter::defaultCenter();
  auto t1 = center.addObserver(kKyTextFieldDidBecomeFirstResponder, nullptr,
                               [&](const platform::Notification& n) { heard.push_back(n.name); });
  auto t2 = center.addObserver(kKyTextFieldDidResignFirstResponder, nullptr,
                               [&](const platform::Notification& n) { heard.push_back(n.name); });
  QWidget window;
  auto* field = new KyTextField(&window);
  auto* other = new QLabel(&window);
  other->setFocusPolicy(Qt::StrongFocus);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::setActiveWindow(&window);
  field->setFocus();
  other->setFocus();
  center.removeObserver(t1);
  center.removeObserver(t2);
  EXPECT_EQ(heard, (std::vector<std::string>{kKyTextFieldDidBecomeFirstResponder, kKyTextFieldDidResignFirstResponder}));
}

}  // namespace
