#include "Lumarch/Components/FileSystem/Neighbours/KyPhotosLibraryManager.h"

#include <gtest/gtest.h>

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
