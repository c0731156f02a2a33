// The main window's first paint ends the launch: recorded once, and reported once to the descriptor the
// environment names, never to one it does not.
#include "Lumarch/UserInterface/MainWindow/KyFirstPaintReport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "Lumarch/Common/KyStartupTimeMonitor.h"

namespace {

void paintOnce(QWidget& w) {
  w.resize(80, 60);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.repaint();
}

TEST(KyFirstPaintReportTest, ReportsTheFirstPaintOnceToTheNamedDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  ::setenv(kKyFirstPaintFdVariable, std::to_string(fds[1]).c_str(), 1);
  const double before = KyStartupTimeMonitor::sharedMonitor().stopTime();
  {
    QWidget window;
    KyReportFirstPaint(&window);
    paintOnce(window);
    window.repaint();  // a second paint reports nothing more
    QTest::qWait(1);
  }
  char buffer[64] = {};
  EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 12);
  EXPECT_STREQ(buffer, "first-paint\n");
  EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 0);  // the watcher closed the only write end
  EXPECT_EQ(::getenv(kKyFirstPaintFdVariable), nullptr);
  EXPECT_NE(KyStartupTimeMonitor::sharedMonitor().stopTime(), before);  // recorded again
  ::close(fds[0]);
}

TEST(KyFirstPaintReportTest, DescriptorsItDoesNotOwnAreLeftAlone) {
  int closedFds[2];
  ASSERT_EQ(::pipe(closedFds), 0);
  ::close(closedFds[0]);
  ::close(closedFds[1]);
  // Not numbers, the standard streams, a descriptor that is not open: nothing is written, the launch still ends.
  for (const std::string& value : std::vector<std::string>{"", "abc", "7x", "1", "2", "-4", std::to_string(closedFds[1])}) {
    SCOPED_TRACE(value);
    ::setenv(kKyFirstPaintFdVariable, value.c_str(), 1);
    const double before = KyStartupTimeMonitor::sharedMonitor().stopTime();
    QWidget window;
    KyReportFirstPaint(&window);
    paintOnce(window);
    EXPECT_NE(KyStartupTimeMonitor::sharedMonitor().stopTime(), before);  // recorded again
  }
  ::unsetenv(kKyFirstPaintFdVariable);
}

}  // namespace
