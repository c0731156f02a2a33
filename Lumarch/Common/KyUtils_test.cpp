/*
 * Tests the library search, the choice of the best folder and the small preference and processor
 * queries. The library tests build real folders in a test home, and the fixture clears the folder
 * that KyUtils keeps for the whole process, so that no answer passes from one test to the next.
 */
#include "Lumarch/Common/KyUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Lumarch/Common/testsupport/KyTestHome.h"

namespace fs = std::filesystem;

namespace {

class KyUtilsLibraryTest : public ::testing::Test {
 protected:
  KyUtilsLibraryTest() { KyUtils::resetPhotosLibraryPathForTesting(); }
  // Runs before home_ is destroyed, so no path into this test's home stays behind.
  ~KyUtilsLibraryTest() override { KyUtils::resetPhotosLibraryPathForTesting(); }
  // The search goes by the folder's name alone; the inner "database" folder just makes it resemble
  // a library.
  void library(const fs::path& path) { fs::create_directories(path / "database"); }
  std::vector<std::string> found() {
    auto all = KyUtils::findAllPhotosLibraryDir();
    // The header promises no order, so the results are sorted before comparing.
    std::sort(all.begin(), all.end());
    return all;
  }
  kytest::TempHome home_;
};

}  // namespace

TEST_F(KyUtilsLibraryTest, LibrariesAreFoundInPicturesAndTheBestFolderKept) {
  const fs::path pictures = home_.home() / "Pictures";
  EXPECT_TRUE(found().empty());
  EXPECT_EQ(KyUtils::bestGuessLibraryPath(), pictures.string()) << "nothing found: the Pictures folder";

  library(pictures / "Trips" / "Old.photoslibrary");
  library(pictures / "Trips" / "Old.photoslibrary" / "Nested.photoslibrary");  // never looked inside a library
  library(pictures / ".cache" / "Hidden.photoslibrary");                         // hidden folders are skipped
  library(home_.home() / "elsewhere" / "Linked.photoslibrary");
  fs::create_directory_symlink(home_.home() / "elsewhere", pictures / "link");    // links are not followed
  // Of the four libraries only Old counts, and its containing folder is reported, not the library.
  EXPECT_EQ(found(), std::vector<std::string>{(pictures / "Trips").string()});
  EXPECT_EQ(KyUtils::photosLibraryPath(), (pictures / "Trips").string())
      << "the Pictures folder holds none, so the best guess wins";

  library(pictures / "Main.photoslibrary");
  EXPECT_EQ(KyUtils::photosLibraryPath(), (pictures / "Trips").string()) << "kept from the first call";
  KyUtils::resetPhotosLibraryPathForTesting();
  EXPECT_EQ(KyUtils::photosLibraryPath(), pictures.string()) << "a library right in Pictures keeps Pictures";
}

TEST_F(KyUtilsLibraryTest, BestGuessPrefersAPicturesFolderIgnoringCase) {
  // The user's pictures folder is named otherwise in this home.
  kytest::writeFile(home_.configHome() / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  const fs::path bilder = home_.home() / "Bilder";
  library(bilder / "a-first" / "One.photoslibrary");
  // "a-first" sorts ahead of "z", so this folder can win only through the "/Pictures" rule, here
  // in capitals.
  library(bilder / "z" / "PICTURES" / "Two.photoslibrary");
  EXPECT_EQ(KyUtils::bestGuessLibraryPath(), (bilder / "z" / "PICTURES").string());
  fs::remove_all(bilder / "z");
  EXPECT_EQ(KyUtils::bestGuessLibraryPath(), (bilder / "a-first").string()) << "then one in the home folder";
}

TEST(KyUtilsTest, MouseScrollZoomAndProcessorTest) {
  // Needs a start without a stored "disable"; the enable call below leaves the key removed again.
  EXPECT_TRUE(KyUtils::mouseScrollZoom()) << "fresh install";
  KyUtils::disableMouseScrollZoom();
  EXPECT_FALSE(KyUtils::mouseScrollZoom());
  KyUtils::enableMouseScrollZoom();
  EXPECT_TRUE(KyUtils::mouseScrollZoom());

  const std::string cpuinfo = kytest::readFile("/proc/cpuinfo");
  // Where the file cannot be read there is nothing to compare with, so the check is skipped.
  if (!cpuinfo.empty()) {
    EXPECT_EQ(KyUtils::avx2supported(), cpuinfo.find(" avx2") != std::string::npos);
  }
  bool ran = false;
  KyUtils::performThemeBlock([&] { ran = true; });
  EXPECT_TRUE(ran);
}
