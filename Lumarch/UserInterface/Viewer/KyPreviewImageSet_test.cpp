/*
 * Builds a folder of small real image files for each test and checks how it becomes a navigation
 * list: the plain folder read first, then the records made from it, then the case of a folder
 * inside a Photos library. The fixture names the folder after the running test, so tests do not
 * see each other's files. Records also pass through the shared database, which is how a grade
 * stored after one read can show up in the next.
 */
#include "Lumarch/UserInterface/Viewer/KyPreviewImageSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/UserInterface/Viewer/KyViewerTestSupport.h"
#include "platform/imageio/testsupport/ImageFixtures.h"

namespace {

namespace fs = std::filesystem;
namespace fx = platform::imageio::testing;

// Sorts the file names so that a comparison does not depend on modification times, which may tie
// for files written in quick succession.
std::vector<std::string> names(const std::vector<std::shared_ptr<KyFSImageItem>>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n->fullPath().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class KyPreviewImageSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = viewer_testing::home().home() / ("set-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(root_ / "sub");
    ASSERT_TRUE(fx::writeJpegPixels(root_ / "a.jpg", 32, 24, fx::solid({255, 0, 0, 255})));
    ASSERT_TRUE(fx::writePngPixels(root_ / "b.png", 24, 32, fx::solid({0, 255, 0, 255}), false));
    // A valid JPEG, so only the leading dot of its name can keep it out of the list.
    ASSERT_TRUE(fx::writeJpegPixels(root_ / ".hidden.jpg", 8, 8, fx::solid({0, 0, 0, 255})));
    ASSERT_TRUE(fx::writeJpegPixels(root_ / "sub" / "c.jpg", 8, 8, fx::solid({0, 0, 0, 255})));
    std::ofstream(root_ / "notes.txt") << "not an image";
  }
  fs::path root_;
};

TEST_F(KyPreviewImageSetTest, ReadsTheFolderOnlyWithoutHiddenFilesOrSubfolders) {
  const std::vector<std::string> expected = {"a.jpg", "b.png"};
  EXPECT_EQ(names(KyPreviewImageSet::readImagesIn(root_.string(), false)), expected);
  // Trailing slashes must not change the result.
  EXPECT_EQ(names(KyPreviewImageSet::readImagesIn(root_.string() + "///", false)), expected);
  EXPECT_EQ(names(KyPreviewImageSet::readImagesIn(root_.string(), true)),
            (std::vector<std::string>{"a.jpg", "b.png", "c.jpg"}));
  platform::Error error;
  // A folder that cannot be opened gives an empty list too; the error code is what tells it from a
  // folder without images.
  EXPECT_TRUE(KyPreviewImageSet::readImagesIn((root_ / "missing").string(), false, &error).empty());
  EXPECT_NE(error.code, 0);
}

TEST_F(KyPreviewImageSetTest, MakesOneRecordPerImageWithItsSize) {
  const auto set = KyPreviewImageSet::imageSetWithPath(root_.string());
  ASSERT_EQ(set.imageModelsArray().size(), 2u);
  for (const auto& m : set.imageModelsArray()) {
    EXPECT_GT(m->width(), 0);
    EXPECT_GT(m->height(), 0);
  }
  // A stored record is reused: the grade given to one survives a second read.
  const auto& first = set.imageModelsArray()[0];
  // The set is const but its records are shared pointers to mutable models, so the grade can be
  // changed here and then stored under the record's identifier.
  first->setGrade(1000);
  KyDatabaseManager::sharedDB().syncSetObject(first, *first->getIdentifier());
  const auto again = KyPreviewImageSet::imageSetWithPath(root_.string());
  // Looked up by file name, not by index, since nothing here fixes the order of the two pictures.
  const auto name = set.imageModelsArray()[0]->fileName();
  auto it = std::find_if(again.imageModelsArray().begin(), again.imageModelsArray().end(),
                         [&](const auto& m) { return m->fileName() == name; });
  ASSERT_NE(it, again.imageModelsArray().end());
  EXPECT_EQ((*it)->grade(), 1000);
  EXPECT_TRUE(KyPreviewImageSet::imageSetWithPath((root_ / "missing").string()).imageModelsArray().empty());
}

TEST_F(KyPreviewImageSetTest, AFileInAPhotosLibraryListsTheMastersTreeOfItsOwnLibrary) {
  const fs::path masters = root_ / "Family.photoslibrary" / "Masters";
  fs::create_directories(masters / "2020" / "01");
  ASSERT_TRUE(fx::writeJpegPixels(masters / "2020" / "x.jpg", 8, 8, fx::solid({0, 0, 255, 255})));
  ASSERT_TRUE(fx::writeJpegPixels(masters / "2020" / "01" / "y.jpg", 8, 8, fx::solid({0, 0, 255, 255})));
  EXPECT_EQ(KyPreviewImageSet::photosLibraryMastersFor((masters / "2020" / "01").string()), masters.string());
  // This folder contains a library but does not lie inside one, so there is no answer.
  EXPECT_EQ(KyPreviewImageSet::photosLibraryMastersFor(root_.string()), "");
  // Asking for "2020" lists from "Masters" downwards. Reading "2020" alone without subfolders
  // would find x.jpg but miss y.jpg and give one record, not two.
  const auto set = KyPreviewImageSet::imageSetWithPath((masters / "2020").string());
  ASSERT_EQ(set.imageModelsArray().size(), 2u);
  for (const auto& m : set.imageModelsArray()) EXPECT_TRUE(m->isPhotoLibraryFile());
}

}  // namespace
