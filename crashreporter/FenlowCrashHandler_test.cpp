/*
 * Checks crash recording from both ends. The capture tests kill a child process for real, then
 * build a second recorder over the same folder in the parent, as a next start would, and complete
 * the raw file into a stored record. The temp folder is what passes the crash between the two
 * processes. The other tests skip the signal path: they fill the crash data by hand, call
 * saveCrashData directly, and check the filters, merging, size limits and home folder text. Stored
 * records are read back by calling loadAllDatas before getAllCrashed.
 */
#include "crashreporter/FenlowCrashHandler.h"
#include "crashreporter/internal/FenlowText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>

#include "crashreporter/FenlowCrashData.h"
#include "crashreporter/FenlowFilePersistHandler.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/FenlowSettings.h"
#include "crashreporter/FenlowSigHandler.h"
#include "crashreporter/internal/FenlowArchive.h"
#include "crashreporter/internal/RawCrashRecord.h"
#include "crashreporter/testing/ChildProcess.h"
#include "crashreporter/testing/CrashKinds.h"
#include "crashreporter/testing/TempFolder.h"

namespace fs = std::filesystem;
using fenlow::testing::CrashKind;

namespace {

// The two versions come back in a record as one value, "2.1(345)", which the capture test looks up
// under "A23".
FenlowBundleInfo testBundle() {
  FenlowBundleInfo b;
  b.identifier = "com.orvane.crashtest";
  b.shortVersion = "2.1";
  b.version = "345";
  return b;
}

// Everything a process needs to record crashes, rooted in one folder.
struct Recorder {
  explicit Recorder(const fs::path& root) : model(testBundle(), root), storage(model, settings), handler(model, storage, data) {
    settings.storageRoot = root;
    model.checkVer();
    model.update([](FenlowModelFacts& m) {
      m.appId = "com.orvane.crashtest";
      m.processName = "crashreporter_tests";
      m.openudid = "DEVICE-1";
    });
    // Set after the update above, so that update does not run this listener. Both listeners
    // capture `this`, so a Recorder must stay at the address where it was built.
    model.setChangeListener([this] { handler.publishSnapshot(); });
    data.setChangeListener([this] { handler.publishSnapshot(); });
  }
  // Members are built in this order whatever the initializer list says, and destroyed in reverse.
  // The handler borrows the model, the storage and the data, so it must stay last: built after
  // them and gone before them.
  FenlowSettings settings;
  FenlowModelBase model;
  FenlowCrashData data;
  FenlowFilePersistHandler storage;
  FenlowCrashHandler handler;
};

// A folder that does not exist gives an empty list, because the error_code constructor yields an
// end iterator instead of throwing. rfind with position 0 is a "starts with" test.
std::vector<fs::path> rawFiles(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(".fenlow_raw_", 0) == 0) out.push_back(e.path());
  return out;
}

// Each row gets its own folder and its own child, so the counts of exactly one raw file and one
// record cannot be disturbed by the row before.
TEST(FenlowCrashCapture, EachFatalCrashLeavesExactlyOneReadableRecord) {
  FENLOW_SKIP_WHEN_SANITIZED();
  struct Row {
    CrashKind kind;
    const char* type;   // the record's exception type
    const char* error;  // its reason, a prefix
    const char* frame;  // a symbol the crash stack must show
  };
  // SI_TKILL is the code Linux gives a signal sent by tgkill, which is how abort raises SIGABRT.
  // The uncaught exception also ends in SIGABRT, but there the record is expected to lead with the
  // exception's type, put the signal in brackets, and give a message as the reason.
  const Row rows[] = {
      {CrashKind::Segv, "SIGSEGV", "SEGV_MAPERR", "writeThroughNull"},
      {CrashKind::Abort, "SIGABRT", "SI_TKILL", "abort"},
      {CrashKind::Bus, "SIGBUS", "BUS_ADRERR", "touchTruncatedMapping"},
      {CrashKind::Fpe, "SIGFPE", "FPE_INTDIV", "divideByZero"},
      {CrashKind::UncaughtException, "std::runtime_error(SIGABRT)", "boom from the crash test", "throwUncaught"},
      {CrashKind::InsideMalloc, "SIGABRT", "SI_TKILL", "malloc"},
      {CrashKind::NullCall, "SIGSEGV", "SEGV_MAPERR", "callThroughNull"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fenlow::testing::crashKindName(row.kind));
    fenlow::testing::TempFolder tmp;
    const auto result = fenlow::testing::runInChild([&] {
      // Built inside the child, so its handlers and listeners belong to the process that dies and
      // the parent's signal handling stays untouched.
      Recorder r(tmp.path());
      r.data.appendSessionEvent("opened a folder");
      r.data.addUserMapData("page", "grid");
      r.handler.installHandler();
      fenlow::testing::crashNow(row.kind);
      // Reached only if the crash did not end the process; the child then exits normally and the
      // `signaled` check fails.
      return 0;
    });
    // An ASSERT leaves the whole test, so after a hang the remaining rows do not run.
    ASSERT_TRUE(result.finished) << "the crashing child hung";
    EXPECT_TRUE(result.signaled);
    // The child must still die of the signal that hit it: recording a crash may not turn it into a
    // normal exit or another signal.
    EXPECT_EQ(result.signal, fenlow::testing::crashKindSignal(row.kind));

    Recorder next(tmp.path());
    const fs::path folder = next.storage.folderPath();
    // Counted before completion, since completing a raw file also removes it, as the check two
    // lines down requires.
    EXPECT_EQ(rawFiles(folder).size(), 1u);
    EXPECT_EQ(next.handler.completePendingCrashes(), 1);
    EXPECT_TRUE(rawFiles(folder).empty());
    next.storage.loadAllDatas();
    const auto records = next.storage.getAllCrashed(10);
    ASSERT_EQ(records.size(), 1u);
    const auto& rec = *records[0];
    EXPECT_EQ(rec.exceptionType, row.type);
    EXPECT_EQ(rec.causedBy.rfind(row.error, 0), 0u) << rec.causedBy;
    EXPECT_EQ(rec.crashType, "100");
    EXPECT_EQ(rec.hash.size(), 32u);
    EXPECT_EQ(rec.deviceId, "DEVICE-1");
    EXPECT_EQ(rec.valueMap.at("A23"), "2.1(345)");
    EXPECT_EQ(rec.valueMap.at("A13"), "false");
    EXPECT_EQ(rec.userMap.at("page"), "grid");
    ASSERT_TRUE(rec.sessionInfo);
    // One event from the application and at least one that the signal path adds; the latter must
    // be the last.
    ASSERT_GE(rec.sessionInfo->events.size(), 2u);
    EXPECT_EQ(rec.sessionInfo->events[0], "opened a folder");
    EXPECT_EQ(rec.sessionInfo->events.back().rfind("sdk handle signal: ", 0), 0u);
    EXPECT_NE(rec.callStack.find(row.frame), std::string::npos) << rec.callStack;
    ASSERT_EQ(rec.attachmentList.size(), 1u);
    const std::string log(rec.attachmentList[0].data.begin(), rec.attachmentList[0].data.end());
    EXPECT_NE(log.find("Handler: Sig Handler"), std::string::npos);
    EXPECT_NE(log.find(std::string("Exception Type: ") + row.type), std::string::npos);
    EXPECT_NE(log.find(" Crashed: \n"), std::string::npos);
    EXPECT_NE(log.find("crashed with X86_64 Thread State:"), std::string::npos);
    EXPECT_NE(log.find("Binary Images:"), std::string::npos);
    EXPECT_TRUE(next.handler.isLastCloseByCrash());
  }
}

TEST(FenlowCrashCapture, ACrashWhileLocksAreHeldStillLeavesARecord) {
  FENLOW_SKIP_WHEN_SANITIZED();
  fenlow::testing::TempFolder tmp;
  const auto result = fenlow::testing::runInChild([&] {
    Recorder r(tmp.path());
    r.handler.installHandler();
    // The model's own lock and the standard streams' locks are held when the fault comes.
    r.model.update([](FenlowModelFacts&) {
      // A stream lock can be taken again by the thread that owns it, so these two stall only other
      // threads, whereas a handler that needed the model's lock could stall on its own thread.
      flockfile(stderr);
      flockfile(stdout);
      fenlow::testing::crashNow(CrashKind::Segv);
    });
    return 0;
  });
  // This is the deadlock check: a signal path that waits for one of the held locks never ends, and
  // shows here as an unfinished child.
  ASSERT_TRUE(result.finished) << "the crashing child hung";
  EXPECT_EQ(result.signal, SIGSEGV);
  Recorder next(tmp.path());
  EXPECT_EQ(next.handler.completePendingCrashes(), 1);
}

TEST(FenlowCrashCapture, AnIgnoredBrokenPipeIsNeverACrash) {
  FENLOW_SKIP_WHEN_SANITIZED();
  for (bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "ignored" : "default action");
    fenlow::testing::TempFolder tmp;
    const auto result = fenlow::testing::runInChild([&] {
      // Set before installHandler, so the handler meets the disposition under test. It is set in
      // both cases because a child inherits an ignored signal from its parent.
      signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);  // the parent may ignore it (the test server does)
      Recorder r(tmp.path());
      r.handler.installHandler();
      int fds[2];
      if (pipe(fds) != 0) return 3;
      // With no reader left, the write below raises SIGPIPE; where that is ignored, the write
      // fails with EPIPE instead.
      close(fds[0]);
      const ssize_t n = write(fds[1], "x", 1);
      // Exit code 0 means the write failed with EPIPE and the process lived on, 3 that the pipe
      // could not be made, 4 that the write ended some other way. With the default action the
      // signal should end the child before this line.
      return n < 0 && errno == EPIPE ? 0 : 4;
    });
    ASSERT_TRUE(result.finished);
    Recorder next(tmp.path());
    if (ignored) {
      EXPECT_FALSE(result.signaled);
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_TRUE(rawFiles(next.storage.folderPath()).empty());
      EXPECT_EQ(next.handler.completePendingCrashes(), 0);
    } else {
      EXPECT_EQ(result.signal, SIGPIPE);
      EXPECT_EQ(next.handler.completePendingCrashes(), 1);
    }
  }
}

}  // namespace

namespace {

// The reliability figure: how many crashes of each kind leave a complete record, 20 runs each. Not part of the
// default run:  crashreporter_tests --gtest_also_run_disabled_tests --gtest_filter='*ReliabilityFigure*'
TEST(FenlowCrashCapture, DISABLED_ReliabilityFigure) {
  FENLOW_SKIP_WHEN_SANITIZED();
  const CrashKind kinds[] = {CrashKind::Segv, CrashKind::Abort, CrashKind::Bus, CrashKind::Fpe,
                             CrashKind::UncaughtException, CrashKind::InsideMalloc};
  constexpr int kRuns = 20;
  int total = 0, complete = 0;
  for (CrashKind kind : kinds) {
    int good = 0;
    for (int run = 0; run < kRuns; ++run) {
      fenlow::testing::TempFolder tmp;
      const auto result = fenlow::testing::runInChild([&] {
        Recorder r(tmp.path());
        r.data.appendSessionEvent("reliability run");
        r.handler.installHandler();
        fenlow::testing::crashNow(kind);
        return 0;
      });
      Recorder next(tmp.path());
      const auto raws = rawFiles(next.storage.folderPath());
      // The size check also guards raws[0] below.
      bool ok = result.finished && result.signal == fenlow::testing::crashKindSignal(kind) && raws.size() == 1;
      if (ok) {
        // The raw file has to be parsed before completePendingCrashes runs, because completion
        // takes it away.
        const auto bytes = fenlow::readWholeFile(raws[0]);
        const auto raw = bytes ? fenlow::raw::parseRawCrash(*bytes) : std::nullopt;
        ok = raw && raw->complete && !raw->threads.empty() && !raw->images.empty() && !raw->snapshot.empty();
      }
      if (ok) ok = next.handler.completePendingCrashes() == 1;
      if (ok) {
        next.storage.loadAllDatas();
        const auto records = next.storage.getAllCrashed(10);
        // The text "empty stack" is itself not empty, so it is ruled out separately from a missing
        // call stack.
        ok = records.size() == 1 && !records[0]->callStack.empty() && records[0]->callStack != "empty stack" &&
             !records[0]->attachmentList.empty() && records[0]->sessionInfo &&
             records[0]->sessionInfo->events.front() == "reliability run";
      }
      good += ok;
    }
    std::printf("reliability %-10s %d/%d complete records\n", fenlow::testing::crashKindName(kind), good, kRuns);
    total += kRuns;
    complete += good;
  }
  std::printf("reliability total      %d/%d complete records\n", complete, total);
  // Six kinds at 20 runs each make 120; a single incomplete record fails the test.
  EXPECT_EQ(complete, total);
}

}  // namespace

namespace {

// Crash data as a capture would leave it: one crashed thread whose frames lie in `modules`.
void fillCrash(FenlowCrashData& d, std::int64_t timeMs, const std::vector<std::string>& modules) {
  // Clears the previous capture first, as the merge test fills the same object three times.
  d.resetCapture();
  d.time = timeMs;
  d.type = "SIGSEGV";
  d.error = "SEGV_MAPERR";
  d.handler = "Sig Handler";
  auto t = std::make_shared<FenlowThreadInfo>();
  t->isCrashThread = true;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    auto f = std::make_shared<FenlowCrashAddrInfo>();
    f->index = static_cast<std::int32_t>(i);
    f->moduleName = modules[i];
    // Offsets depend only on the position, 0x100 then 0x200, so equal module lists give equal
    // stacks and repeats count as the same crash.
    f->offset = 0x100 * (i + 1);
    t->threadStacks.push_back(f);
  }
  d.crashThreadInfo = t;
  // The crashed thread is one shared object, reached both from here and from crashThreadInfo.
  d.allThreadInfos = {t};
  d.crashStackShortNames = t->getAllShortNames();
  d.crashlog = "log";
}

TEST(FenlowCrashHandler, AppliesTheIncludeAndExcludeLists) {
  struct Row {
    const char* name;
    std::vector<std::string> include, exclude;
    bool saved;
  };
  // The stack filled in below holds "crashreporter_tests" and "libc.so.6", and a list entry
  // matches on part of a name: "crashrep" finds the first and "libc" the second, while
  // "libnothere" and "libother" find neither. A non-empty include list that matches nothing drops
  // the crash; an exclude list that matches nothing lets it through.
  const std::vector<Row> rows = {
      {"no lists", {}, {}, true},
      {"include matching nothing", {"libnothere"}, {}, false},
      {"include part of the process name", {"crashrep"}, {}, true},
      {"exclude a module of another thread only", {}, {"libother"}, true},
      {"exclude a module of the crash stack", {}, {"libc"}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fenlow::testing::TempFolder tmp;
    { Recorder earlierRun(tmp.path()); }  // this version was seen before
    Recorder r(tmp.path());
    FenlowHandlerConfig config;
    config.includeShortNames = row.include;
    config.excludeShortNames = row.exclude;
    fillCrash(r.data, 1700000000123, {"crashreporter_tests", "libc.so.6"});
    // The default machine sample holds fixed -1 figures, so the outcome does not depend on the
    // machine running the test.
    const auto rec = r.handler.saveCrashData(r.data, r.model.facts(), config, std::nullopt, FenlowMachineSample(), false);
    EXPECT_EQ(rec != nullptr, row.saved);
    r.storage.loadAllDatas();
    EXPECT_EQ(r.storage.hasCrash(), row.saved);
    // Filtered or not, the time of the crash and the last-close mark are kept.
    EXPECT_EQ(r.handler.getLastCrashTime(), 1700000000123);
    EXPECT_TRUE(r.handler.hasLastCrashNeedReport());
  }
}

TEST(FenlowCrashHandler, MergesRepeatsOfOneCrashOnlyWhenAsked) {
  for (bool merge : {true, false}) {
    SCOPED_TRACE(merge ? "merging" : "not merging");
    fenlow::testing::TempFolder tmp;
    Recorder r(tmp.path());
    FenlowHandlerConfig config;
    // With this set, merge() answers mergeUser and ignores mergeStrategy.
    config.mergeUserSet = true;
    config.mergeUser = merge;
    for (std::int64_t t : {1000, 2000, 3000}) {
      fillCrash(r.data, t, {"crashreporter_tests"});
      // A repeat merged into an earlier record still answers a record, not null.
      ASSERT_TRUE(r.handler.saveCrashData(r.data, r.model.facts(), config, std::nullopt, FenlowMachineSample(), false));
    }
    r.storage.loadAllDatas();
    const auto all = r.storage.getAllCrashed(10);
    if (!merge) {
      EXPECT_EQ(all.size(), 3u);  // every occurrence kept, the same identity notwithstanding
      continue;
    }
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->crashType, "200");
    // The crash at 1000 creates the record and the two later ones merge into it, so the count is 2
    // and the times list holds "2000;3000" without the first. Merging also changes the crash type
    // from "100" to "200".
    EXPECT_EQ(all[0]->dcount, 2);
    const auto times = std::find_if(all[0]->attachmentList.begin(), all[0]->attachmentList.end(),
                                    [](const auto& a) { return a.fileName == "crash_times.log"; });
    ASSERT_NE(times, all[0]->attachmentList.end());
    EXPECT_EQ(std::string(times->data.begin(), times->data.end()), "2000;3000");
  }
}

TEST(FenlowCrashHandler, BoundsTheAttachedLogAndTheApplicationValues) {
  fenlow::testing::TempFolder tmp;
  Recorder r(tmp.path());
  // Eighteen values are offered in all and 15 stay.
  for (int i = 0; i < 16; ++i) r.data.addSceneValue("v", "key" + std::to_string(i));
  r.data.addSceneValue("v", "with-hyphen");
  r.data.addSceneValue(std::string(201, 'v'), "long");
  EXPECT_EQ(r.data.sceneData().size(), 15u);
  for (int i = 0; i < 120; ++i) r.data.appendSessionEvent("event " + std::to_string(i));
  r.data.appendSessionEvent("");
  r.data.appendSessionEvent(std::string(201, 'e'));
  const auto events = r.data.sessionEvents();
  ASSERT_EQ(events.size(), 100u);
  // Of 120 events the newest 100 stay, so 0 to 19 are gone. The empty and the 201-character event
  // must leave no trace: had either been stored, the front would have moved on to "event 21".
  EXPECT_EQ(events.front(), "event 20");

  fillCrash(r.data, 5000, {"crashreporter_tests"});
  const auto rec = r.handler.saveCrashData(r.data, r.model.facts(), FenlowHandlerConfig(),
                                           std::string(15000, 'l'), FenlowMachineSample(), false);
  ASSERT_TRUE(rec);
  // 15000 characters are cut to 10 * 1024.
  EXPECT_EQ(rec->valueMap.at("attachDatas").size(), 10240u);
  EXPECT_EQ(rec->valueMap.at("C03_key0"), "v");
  EXPECT_EQ(rec->valueMap.at("A10"), "-1.000000");
  EXPECT_EQ(rec->sessionInfo->events.size(), 100u);
}

// A record carries the log's last lines with the user's home folder written as "~", never the real path.
TEST(FenlowCrashHandler, TheAttachedLogNamesTheHomeFolderAsTilde) {
  fenlow::testing::TempFolder tmp;
  Recorder r(tmp.path());
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  // A home that is empty or "/" is never replaced, so the expected text below would not hold.
  ASSERT_FALSE(home.empty() || home == "/");
  // The first three lines name the home folder itself or something under it. In the fourth, "x"
  // makes it a longer folder name, and in the fifth the path starts at /mnt; both must stay as
  // they are.
  const std::string log = "favorPath: " + home + "/Pictures\nstore " + home + "/.local/share/com.orvane.halcyra\n" +
                          "home " + home + "\nother " + home + "x/a\nmounted /mnt" + home + "/b";
  fillCrash(r.data, 6000, {"crashreporter_tests"});
  const auto rec =
      r.handler.saveCrashData(r.data, r.model.facts(), FenlowHandlerConfig(), log, FenlowMachineSample(), false);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->valueMap.at("attachDatas"), "favorPath: ~/Pictures\nstore ~/.local/share/com.orvane.halcyra\nhome ~\n"
                                              "other " + home + "x/a\nmounted /mnt" + home + "/b");
  r.storage.loadAllDatas();
  const auto stored = r.storage.getAllCrashed(10);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->valueMap.at("attachDatas"), rec->valueMap.at("attachDatas")) << "as stored for the upload";
}

TEST(FenlowText, HomeAsTildeTakesWholeFolderNamesOnly) {
  // What follows the home decides. A slash, a quote or the end of the text closes the name; so
  // does a full stop before a space, but ".bak", "-b" or a further letter, multibyte ones
  // included, continues it. What precedes it counts too: "/srv/home/al" is another path. A
  // trailing slash on the home makes no difference.
  const struct {
    const char* in;
    const char* home;
    const char* out;
  } rows[] = {
      {"/home/al/Pictures/a.jpg", "/home/al", "~/Pictures/a.jpg"},
      {"/home/al/Pictures", "/home/al/", "~/Pictures"},
      {"at /home/al. Then /home/al.bak", "/home/al", "at ~. Then /home/al.bak"},
      {"\"/home/al\" and '/home/al/x'", "/home/al", "\"~\" and '~/x'"},
      {"/home/alice/x /home/al-b/y", "/home/al", "/home/alice/x /home/al-b/y"},
      {"/srv/home/al/x", "/home/al", "/srv/home/al/x"},
      {"/home/al/home/al/x", "/home/al", "~/home/al/x"},
      {"/anything", "/", "/anything"},
      {"/anything", "", "/anything"},
      {"/home/张/照片 /home/张三", "/home/张", "~/照片 /home/张三"},
  };
  for (const auto& row : rows) EXPECT_EQ(fenlow::withHomeAsTilde(row.in, row.home), row.out) << row.in;
}

}  // namespace

namespace {

long crashingCallback() {
  // Both the pointer and its target are volatile, so the compiler can neither assume the null
  // value nor drop the store that has to fault.
  volatile int* volatile p = nullptr;
  *p = 1;
  return 0;
}

TEST(FenlowCrashCapture, AFaultWhileRecordingIsRecordedWithTheFirstCrash) {
  FENLOW_SKIP_WHEN_SANITIZED();
  fenlow::testing::TempFolder tmp;
  const auto result = fenlow::testing::runInChild([&] {
    Recorder r(tmp.path());
    r.handler.installHandler();
    // Assigned in the child only, so the parent's own callback pointer keeps its value when `next`
    // completes the crash.
    exp_call_back_func = crashingCallback;  // faults inside the handler, after the first record is written
    fenlow::testing::crashNow(CrashKind::Abort);
    return 0;
  });
  ASSERT_TRUE(result.finished) << "the crashing child hung";
  // Only asks that some signal ended the child, not which of the two.
  EXPECT_TRUE(result.signaled);
  Recorder next(tmp.path());
  EXPECT_EQ(next.handler.completePendingCrashes(), 1);
  next.storage.loadAllDatas();
  const auto records = next.storage.getAllCrashed(10);
  ASSERT_EQ(records.size(), 1u);
  // The first crash leads and the one that struck during its handling follows in brackets. Both
  // share one record, and the log keeps the first one's type and code under "Last Exception".
  EXPECT_EQ(records[0]->exceptionType, "SIGABRT(SIGSEGV)");
  ASSERT_FALSE(records[0]->attachmentList.empty());
  const std::string log(records[0]->attachmentList[0].data.begin(), records[0]->attachmentList[0].data.end());
  EXPECT_NE(log.find("Last Exception :\nException Type: SIGABRT\nException Codes: SI_TKILL"), std::string::npos) << log;
  EXPECT_TRUE(rawFiles(next.storage.folderPath()).empty());
}

}  // namespace
