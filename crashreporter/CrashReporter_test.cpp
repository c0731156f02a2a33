/*
 * Runs the facade through installing, reporting and crashing in child processes, since its flag
 * and signal actions would otherwise leak from one test into the next. A child reports by exit
 * status, 0 for success and 10 for a failed check, or by the signal that killed it. Where a crash
 * is wanted, the parent afterwards opens the same temporary folder with its own model, storage and
 * handler, and so sees just what reached the disk.
 */
#include "crashreporter/CrashReporter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "crashreporter/FenlowCrashHandler.h"
#include "crashreporter/FenlowCrashModule.h"
#include "crashreporter/FenlowFilePersistHandler.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/internal/FenlowRuntime.h"
#include "crashreporter/testing/ChildProcess.h"
#include "crashreporter/testing/CrashKinds.h"
#include "crashreporter/testing/TempFolder.h"

// The facade is process-wide: every scenario runs in a child process of its own and reports a failed check by
// its exit status (and a line on standard error).
#define CHILD_CHECK(cond)                                                           \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "child check failed: %s (line %d)\n", #cond, __LINE__); \
      return 10;                                                                    \
    }                                                                               \
  } while (0)

namespace {

using namespace std::chrono_literals;

// Used by the child and by the parent's own model, so that both refer to the same bundle. The
// tests' version "3.0.17" is the short version and the version joined by a dot.
FenlowBundleInfo facadeBundle() {
  FenlowBundleInfo b;
  b.identifier = "com.orvane.facadetest";
  b.shortVersion = "3.0";
  b.version = "17";
  return b;
}

// Child and parent must pass the same root, or the parent would look for the records in another
// folder.
FenlowSettings facadeSettings(const std::filesystem::path& root) {
  FenlowSettings s;
  s.storageRoot = root;
  s.endpoint = "https://127.0.0.1:1/analytics/fenlowsync";  // nothing listens: uploads fail and records stay
  s.networkProbe = [] { return false; };
  s.bundle = facadeBundle();
  return s;
}

// Polls until `f` holds or the bound has passed. The condition is tried before the clock, so it
// runs at least once even with a zero bound, and the steady clock keeps changes of the system time
// out of it.
template <class F>
bool eventually(F f, std::chrono::milliseconds bound = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!f()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(CrashReporter, InstallsOncePerProcessAndAgainAfterUninstall) {
  FENLOW_SKIP_WHEN_SANITIZED();
  fenlow::testing::TempFolder tmp;
  const auto r = fenlow::testing::runInChild([&] {
    CHILD_CHECK(CrashReporter::configure(facadeSettings(tmp.path())));
    auto& reporter = CrashReporter::sharedInstance();
    CHILD_CHECK(!CrashReporter::configure(facadeSettings(tmp.path())));  // too late once the reporter exists
    reporter.setBundleVer("3.0.17");
    // Three spaces trim to nothing. The refusal must leave the reporter uninstalled, or the next
    // line would fail.
    CHILD_CHECK(!reporter.installWithAppkey("   "));
    CHILD_CHECK(reporter.installWithAppkey("com.orvane.facadetest"));
    CHILD_CHECK(!reporter.installWithAppkey("com.orvane.facadetest"));
    CHILD_CHECK(reporter.checkSignalHandler());
    CHILD_CHECK(reporter.checkNSExceptionHandler());
    auto& runtime = fenlow::FenlowRuntime::shared();
    // Installing returns before the module has finished starting, so the test waits for that
    // before it uninstalls.
    CHILD_CHECK(eventually([&] { return runtime.module().isStarted(); }));
    reporter.uninstall();
    CHILD_CHECK(!runtime.module().isEnabled());
    // The signal action must really be gone, not just the flag cleared; the second install below
    // then has to put it back.
    CHILD_CHECK(!reporter.checkSignalHandler());
    CHILD_CHECK(reporter.installWithAppkey("com.orvane.facadetest"));
    CHILD_CHECK(runtime.module().isEnabled());
    CHILD_CHECK(reporter.checkSignalHandler());
    CHILD_CHECK(reporter.sdkVersion() == "2.1.2");
    return 0;
  });
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0);
}

TEST(CrashReporter, RecordsCaughtReportsAndAFatalCrashAfterThemStartsClean) {
  FENLOW_SKIP_WHEN_SANITIZED();
  fenlow::testing::TempFolder tmp;
  const auto r = fenlow::testing::runInChild([&] {
    CrashReporter::configure(facadeSettings(tmp.path()));
    auto& reporter = CrashReporter::sharedInstance();
    reporter.setBundleVer("3.0.17");
    // Verified at the end by the count of three types: a stored "TooEarly" would make it four.
    reporter.reportError("TooEarly", "not installed yet", "", std::nullopt);  // ignored before install
    CHILD_CHECK(reporter.installWithAppkey("com.orvane.facadetest"));
    reporter.setDeviceId("DEVICE-9");
    reporter.setUserData("album", "summer");
    reporter.addSceneValue("grid", "page");
    reporter.reportError("AlbumStateError", "count below zero", "frame one\nframe two", std::nullopt);
    CHILD_CHECK(reporter.getCrashType() == "AlbumStateError");
    try {
      // An empty vector has no index 3, so at() throws a real std::out_of_range for the report to
      // name.
      std::vector<int>().at(3);
    } catch (const std::exception& e) {
      reporter.reportException(e, std::string("while sorting"));
    }
    CHILD_CHECK(reporter.getCrashType() == "std::out_of_range");
    CHILD_CHECK(reporter.getCrashLog().find("Thread 0") != std::string::npos);  // the walked threads are kept
    // The child dies here, so the return below is not reached and the parent checks the signal
    // instead of an exit code.
    fenlow::testing::crashNow(fenlow::testing::CrashKind::Segv);
    return 0;
  });
  ASSERT_TRUE(r.finished);
  ASSERT_EQ(r.signal, SIGSEGV);

  FenlowSettings settings = facadeSettings(tmp.path());
  FenlowModelBase model(facadeBundle(), tmp.path());
  // Must equal the version the child set, or the model would see a version change, which the
  // assertion below rules out.
  model.update([](FenlowModelFacts& m) { m.appVersion = "3.0.17"; });
  model.checkVer();
  ASSERT_FALSE(model.isVersionChanged());
  FenlowCrashData data;
  FenlowFilePersistHandler storage(model, settings);
  FenlowCrashHandler handler(model, storage, data);
  // Just the fatal crash was left as a raw file; both caught reports were already stored as
  // records by the child.
  EXPECT_EQ(handler.completePendingCrashes(), 1);
  storage.loadAllDatas();
  std::map<std::string, std::shared_ptr<FenlowExpObj>> byType;
  // Keyed by type, so the three different crashes can be looked up whatever order the storage
  // returns them in.
  for (const auto& rec : storage.getAllCrashed(10)) byType[rec->exceptionType] = rec;
  ASSERT_EQ(byType.size(), 3u);
  const auto& caught = byType.at("AlbumStateError");
  EXPECT_EQ(caught->causedBy, "count below zero");
  // The caller's text arrives unchanged, as no exception supplies symbols for this report.
  EXPECT_EQ(caught->callStack, "frame one\nframe two");
  EXPECT_EQ(caught->deviceId, "DEVICE-9");
  EXPECT_EQ(caught->userMap.at("album"), "summer");
  // addSceneValue() takes the value first and the key second: ("grid", "page") is stored under
  // "C03_page" with the value "grid".
  EXPECT_EQ(caught->valueMap.at("C03_page"), "grid");
  const auto& exception = byType.at("std::out_of_range");
  EXPECT_NE(exception->causedBy.find("\t***[Message: while sorting]"), std::string::npos);
  // The fatal crash carries nothing of the reports before it.
  const auto& fatal = byType.at("SIGSEGV");
  EXPECT_EQ(fatal->causedBy, "SEGV_MAPERR");
  EXPECT_NE(fatal->callStack.find("writeThroughNull"), std::string::npos);
  EXPECT_EQ(fatal->callStack.find("frame one"), std::string::npos);
  EXPECT_NE(fatal->hash, caught->hash);
  // Scene values belong to the application rather than to one report, so they outlast the reset
  // between reports.
  EXPECT_EQ(fatal->valueMap.at("C03_page"), "grid");
}

TEST(CrashReporter, AUserChangeAfterStartUpWritesOneSummary) {
  fenlow::testing::TempFolder tmp;
  const auto r = fenlow::testing::runInChild([&] {
    CrashReporter::configure(facadeSettings(tmp.path()));
    auto& reporter = CrashReporter::sharedInstance();
    CHILD_CHECK(reporter.installWithAppkey("com.orvane.facadetest"));
    auto& runtime = fenlow::FenlowRuntime::shared();
    // Waits for start-up to finish, so the id changes below fall after it, the case this test is
    // about.
    CHILD_CHECK(eventually([&] { return runtime.module().isStarted(); }));
    auto typeFourCount = [&] {
      int n = 0;
      // The comparison adds 1 for each summary of start type 4 and 0 for the others.
      for (const auto& s : runtime.storage().getAllDatas()) n += s->startType == 4;
      return n;
    };
    reporter.setUserId("user-2");
    reporter.setUserId("user-2");  // the same id again: nothing
    reporter.setUserId("");
    // Of the three calls only the first brings a new, non-empty id, hence one summary.
    CHILD_CHECK(typeFourCount() == 1);
    return 0;
  });
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
