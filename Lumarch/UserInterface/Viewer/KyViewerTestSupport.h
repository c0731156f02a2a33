#pragma once
// Shared by the viewer's tests: one temporary HOME for the whole executable (the shared stores open once per
// process), fixture files, and waiting on the main loop.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <functional>

#include "platform/system/testsupport/TempHome.h"

namespace viewer_testing {

inline platform::testing::TempHome& home() {
  static auto* home = new platform::testing::TempHome();  // kept until the process ends
  return *home;
}

// Runs the main loop until `done` answers true or `ms` pass; answers `done()`.
inline bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

inline void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace viewer_testing
