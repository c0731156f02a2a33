#pragma once
// One QApplication per test suite of the UI tests (offscreen platform), made when the suite starts.
#include <gtest/gtest.h>

#include <QApplication>

namespace platform::testing {

class UiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "platform_ui_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  inline static QApplication* app_ = nullptr;
};

}  // namespace platform::testing
