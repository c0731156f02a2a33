// One QApplication for the whole test executable, with Qt's event loop driving the main run loop. Qt's D-Bus
// support does not survive a second application object in one process, so tests never make their own.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/QtRunLoopDriver.h"

namespace {

class QtTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "halcyra_ui_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    ASSERT_TRUE(platform::QtRunLoopDriver::install());
  }
  void TearDown() override {
    platform::RunLoop::main().setDriver(nullptr);
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace
