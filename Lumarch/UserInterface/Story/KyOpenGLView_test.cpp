// The story view's handle: clicks stop at the view, a handle released off the main thread deletes its widget on the
// main thread, and clearing the delegate from another thread waits for a draw in progress.
#include "Lumarch/UserInterface/Story/KyOpenGLView.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <thread>

#include "platform/foundation/RunLoop.h"

namespace {

class ClickCounter : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { presses++; }
};

TEST(KyOpenGLViewTest, ClicksOnTheViewDoNotReachTheWindowBehindIt) {
  ClickCounter window;
  window.resize(100, 100);
  KyOpenGLViewSurface surface;
  ASSERT_NE(surface.widget(), nullptr);
  surface.widget()->setParent(&window);
  surface.widget()->setGeometry(0, 0, 50, 50);
  QTest::mouseClick(surface.widget(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(window.presses, 0);
  QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(80, 80));
  EXPECT_EQ(window.presses, 1);
  surface.removeFromSuperview();
  EXPECT_EQ(surface.widget()->parentWidget(), nullptr);
}

TEST(KyOpenGLViewTest, AHandleReleasedOffTheMainThreadDeletesItsWidgetOnTheMainThread) {
  auto surface = std::make_unique<KyOpenGLViewSurface>();
  QPointer<QWidget> widget = surface->widget();
  std::thread([s = std::move(surface)]() mutable {
    s->setNeedsDisplay();
    s->setNeedsDisplay();  // one request while the first is pending
    s.reset();
  }).join();
  EXPECT_FALSE(widget.isNull());  // not yet: the main queue has not run
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return widget.isNull();
  }, 30.0));
}

class SlowDelegate : public KyOpenGLViewDelegate {
 public:
  void NSOpenGLViewDrawInRect(int, int) override {}
};

TEST(KyOpenGLViewTest, ClearingTheDelegateOffTheMainThreadWaitsForADrawInProgress) {
  KyOpenGLViewSurface surface;
  SlowDelegate delegate;
  surface.setDelegate(&delegate);
  EXPECT_EQ(surface.shared()->delegate.load(), &delegate);
  std::atomic<bool> cleared{false};
  std::thread clearer;
  {
    std::lock_guard<std::mutex> drawing(surface.shared()->paintMu);  // as a draw holds it
    clearer = std::thread([&] {
      surface.setDelegate(nullptr);
      cleared = true;
    });
    // The delegate is gone for the next draw at once, but the clearing thread waits for this one.
    while (surface.shared()->delegate.load() != nullptr) std::this_thread::yield();
    EXPECT_FALSE(cleared.load());
  }
  clearer.join();
  EXPECT_TRUE(cleared.load());
}

}  // namespace
