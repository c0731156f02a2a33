#include "platform/ui/TerminationSignals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <vector>

namespace {

TEST(TerminationSignalsTest, TermAndIntRunTheHandlerOnTheMainLoopThenEndTheProcess) {
  std::unique_ptr<QCoreApplication> own;
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "platform_ui_tests";
    static char* argv[] = {name, nullptr};
    own = std::make_unique<QCoreApplication>(argc, argv);
  }
  std::vector<int> seen;
  ASSERT_TRUE(platform::installTerminationSignalHandler([&](int signo) {
    seen.push_back(signo);
    QCoreApplication::quit();
  }));
  EXPECT_FALSE(platform::installTerminationSignalHandler([](int) {})) << "installed once";

  // The signal arrives before the loop runs; the loop sees it as its first event and quits normally.
  ASSERT_EQ(::raise(SIGTERM), 0);
  QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });  // a bound, not a timing assumption
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(seen, std::vector<int>{SIGTERM});

  // Back to the default action: a second signal would end the process at once.
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  EXPECT_EXIT(::raise(SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
