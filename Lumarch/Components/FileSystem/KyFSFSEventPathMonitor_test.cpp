// The folder watch over the favourite folders.
#include "Lumarch/Components/FileSystem/KyFSFSEventPathMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "platform/foundation/RunLoop.h"

namespace {

namespace fs = std::filesystem;

TEST(KyFSFSEventPathMonitorTest, FilterDropsHiddenAndSilencedFoldersWholeComponents) {
  auto monitor = KyFSFSEventPathMonitor::create([] { return std::vector<std::string>{}; });
  monitor->addExceptionPath("/p/A");
  monitor->addExceptionPath("");
  struct Row {
    const char* path;
    bool kept;
  };
  const Row rows[] = {
      {"/p/A", false},        {"/p/A/sub", false},    {"/p/AB", true},   {"/p/B", true},
      {"/p/.cache/x", false}, {"/p/B/.hidden", false}, {"/p/Ab", true},
  };
  std::vector<std::string> reported;
  std::vector<std::string> expected;
  for (const auto& row : rows) {
    reported.push_back(row.path);
    if (row.kept) expected.push_back(row.path);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(monitor->filteredPaths(reported), expected);
  EXPECT_EQ(monitor->exceptionSet().size(), 1u);

  // Removing the exception with a flush re-checks that folder at once.
  std::vector<std::string> handed;
  monitor->setChangeHandler([&](const std::vector<std::string>& paths) { handed = paths; });
  monitor->removeExceptionPath("/p/A", true);
  EXPECT_EQ(handed, std::vector<std::string>{"/p/A"});
  EXPECT_EQ(monitor->filteredPaths({"/p/A"}), std::vector<std::string>{"/p/A"});
}

// A caller's own moves, named by hand, re-scan their folders once an image was involved.
TEST(KyFSFSEventPathMonitorTest, PathUpdatesHandOverTheNotedFoldersOnlyForImages) {
  kytest::TempDir dir;
  const fs::path in = dir.path() / "in";
  const fs::path hidden = dir.path() / ".hidden";
  fs::create_directories(in);
  fs::create_directories(hidden);
  auto monitor = KyFSFSEventPathMonitor::create([] { return std::vector<std::string>{}; });
  std::vector<std::vector<std::string>> handed;
  monitor->setUpdateHandler([&](const std::vector<std::string>& paths) { handed.push_back(paths); });

  EXPECT_TRUE(KyFSFSEventPathMonitor::isHiddenDir("/a/.b/c"));
  EXPECT_FALSE(KyFSFSEventPathMonitor::isHiddenDir("/a/b.c"));

  // No image noted: nothing, and the notes stay for later.
  monitor->updateIfHasImage((in / "notes.txt").string());
  monitor->updateMoveOriPath("/src", "/dst");
  monitor->updatePath("/dst/a.jpg");
  EXPECT_TRUE(handed.empty());

  monitor->updateIfHasImage((in / "a.jpg").string());
  ASSERT_TRUE(monitor->hasImageChanaged());
  monitor->addPathToMoveInDirs(in.string());
  monitor->addPathToMoveInDirs(hidden.string());                // hidden: left out
  monitor->addPathToMoveInDirs((dir.path() / "gone").string());  // not a folder: left out
  monitor->updatePath("/elsewhere/a.jpg");
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0], (std::vector<std::string>{"/src", "/dst", "/elsewhere", in.string()}));

  // Everything was forgotten; a path whose folder is the move's target is not listed twice.
  EXPECT_FALSE(monitor->hasImageChanaged());
  monitor->updateIfHasImage("/dst/b.png");
  monitor->updateMoveOriPath("/src/.x", "/dst");
  monitor->updatePath("/dst/b.png");
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[1], std::vector<std::string>{"/dst"});
}

// Changes made while the watch is paused are handed over when it resumes, before resume returns.
TEST(KyFSFSEventPathMonitorTest, PausedWatchHandsOverChangesOnResume) {
  kytest::TempDir dir;
  const fs::path folder = dir.path() / "watched";
  fs::create_directories(folder / "sub");
  auto monitor = KyFSFSEventPathMonitor::create([&] { return std::vector<std::string>{folder.string()}; }, 0.1);
  std::vector<std::string> seen;
  monitor->setChangeHandler([&](const std::vector<std::string>& paths) {
    seen.insert(seen.end(), paths.begin(), paths.end());
  });
  monitor->startFSEventMonitor();
  ASSERT_TRUE(monitor->isWatching());

  kytest::writeFile(folder / "a.jpg", "a");
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !seen.empty(); }, 10));
  EXPECT_EQ(seen, std::vector<std::string>{folder.string()});
  EXPECT_TRUE(monitor->eventIDAvailable());

  seen.clear();
  monitor->pauseForOwnChanges();
  EXPECT_TRUE(monitor->isPaused());
  kytest::writeFile(folder / "sub/b.jpg", "b");
  kytest::writeFile(folder / ".hidden.jpg", "h");
  monitor->resumeAfterOwnChanges();
  EXPECT_FALSE(monitor->isPaused());
  EXPECT_EQ(seen, std::vector<std::string>{(folder / "sub").string()});
}

}  // namespace
