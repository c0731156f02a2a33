#include "Lumarch/Components/FileSystem/Neighbours/KyPhotosLibraryManager.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testsupport/TempDir.h"

namespace fs = std::filesystem;

TEST(KyPhotosLibraryManager, FindsLibrariesInAFolderAndOneLevelBelow) {
  platform::testing::TempDir dir;
  for (const char* p : {"Top.photoslibrary", "Trips/Old.photoslibrary", "Trips/2019/Deep.photoslibrary",
                        ".hidden/Secret.photoslibrary", "Top.photoslibrary/Inner.photoslibrary"})
    fs::create_directories(dir.path() / p);
  std::vector<std::string> names;
  for (const auto& lib : KyPhotosLibraryManager::librariesNear(dir.path()))
    names.push_back(fs::path(lib.path).lexically_relative(dir.path()).string());
  EXPECT_EQ(names, (std::vector<std::string>{"Top.photoslibrary", "Trips/Old.photoslibrary"}));
  // The platform's photo application is not there: nothing runs, nothing is imported.
  EXPECT_FALSE(KyPhotosLibraryManager::PhotosAppIsRunning());
  EXPECT_FALSE(KyPhotosLibraryManager::PhotosAppVersion());
  EXPECT_FALSE(KyPhotosLibraryManager::importImagesToLibrary({"/tmp/a.jpg"}));
}

// Libraries made, moved in or removed in the watched folder (or one level below it) change the list after the
// first scan; each change posts the update once the list differs.
TEST(KyPhotosLibraryManager, RescansWhenTheWatchedFoldersChange) {
  platform::testing::TempDir dir;
  fs::create_directories(dir.path() / "Trips");
  auto finder = KyPhotosLibraryManager::create(dir.path());
  bool scanned = false;
  finder->scanPhotosLibrariesWithCompletionHandler([&](const auto&) { scanned = true; });
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return scanned; }, 20));
  finder->startWatching(0.05);
  ASSERT_TRUE(finder->isWatching());
  int updates = 0;
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addTargetObserver(&updates, kPhotosLibrariesListUpdated, nullptr, [&](const auto&) { ++updates; });
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& lib : finder->libraries()) out.push_back(fs::path(lib.path).lexically_relative(dir.path()).string());
    return out;
  };
  using Names = std::vector<std::string>;
  struct Step {
    std::function<void()> change;
    Names expected;
  };
  const Step steps[] = {
      {[&] { fs::create_directories(dir.path() / "Top.photoslibrary"); }, Names{"Top.photoslibrary"}},
      {[&] { fs::create_directories(dir.path() / "Trips/Old.photoslibrary"); },
       Names{"Top.photoslibrary", "Trips/Old.photoslibrary"}},
      {[&] { fs::create_directories(dir.path() / "New/Moved.photoslibrary"); },  // a folder arriving with one inside
       Names{"New/Moved.photoslibrary", "Top.photoslibrary", "Trips/Old.photoslibrary"}},
      {[&] { fs::remove_all(dir.path() / "Top.photoslibrary"); }, Names{"New/Moved.photoslibrary", "Trips/Old.photoslibrary"}},
  };
  int expectedUpdates = 0;
  for (const auto& step : steps) {
    step.change();
    ++expectedUpdates;
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return names() == step.expected; }, 20)) << names().size();
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return updates == expectedUpdates; }, 20)) << updates;
  }
  center.removeObserver(&updates, {}, nullptr);
}
