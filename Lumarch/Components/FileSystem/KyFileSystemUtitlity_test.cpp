#include "Lumarch/Components/FileSystem/KyFileSystemUtitlity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileNamesSort.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"

namespace {

namespace fs = std::filesystem;
using U = KyFileSystemUtitlity;

std::vector<std::string> names(const U::NodeList& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n->fullPath().filename().string());
  return out;
}

std::vector<std::string> sortedNames(const U::NodeList& nodes) {
  auto out = names(nodes);
  std::sort(out.begin(), out.end());
  return out;
}

using KyFileSystemUtitlityTest = kyfstest::KyFSTest;

TEST_F(KyFileSystemUtitlityTest, MediaComeNewestFirstWithoutHiddenEntries) {
  const fs::path older = write("f/a.jpg");
  waitPastCreationSecond(older);
  write("f/b.mov");
  write("f/.c.jpg");
  write("f/.hidden/d.jpg");
  write("f/notes.txt");
  mkdir("f/sub.jpg");  // a folder named like an image is no image

  const auto media = U::searchResInDirectory(root() / "f", U::kImagesAndVideos);
  ASSERT_TRUE(media);
  ASSERT_EQ(names(*media), (std::vector<std::string>{"b.mov", "a.jpg"}));
  EXPECT_NE(std::dynamic_pointer_cast<KyFSVideoItem>((*media)[0]), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<KyFSImageItem>((*media)[1]), nullptr);
  EXPECT_EQ((*media)[1]->fileSize(), 1);
  EXPECT_EQ((*media)[1]->parent(), nullptr);

  const struct {
    unsigned option;
    std::vector<std::string> expected;
  } cases[] = {
      {U::kImages, {"a.jpg"}},
      {U::kVideos, {"b.mov"}},
      {U::kSubfolders, {"sub.jpg"}},
  };
  for (const auto& c : cases) {
    const auto found = U::searchResInDirectory(root() / "f", c.option);
    ASSERT_TRUE(found) << c.option;
    EXPECT_EQ(sortedNames(*found), c.expected) << c.option;
  }
  EXPECT_FALSE(U::searchResInDirectory(root() / "f", 9));
  EXPECT_EQ(names(*U::searchInDirectory(root() / "f", U::kImages)), std::vector<std::string>{"a.jpg"});
  EXPECT_TRUE(U::searchInDirectory(root() / "f", U::kImagesAndVideos)->empty());
}

TEST_F(KyFileSystemUtitlityTest, EmptyAndUnreadableFolders) {
  mkdir("empty");
  platform::Error error;
  const auto all = U::searchInDirectory(root() / "empty", U::kSubfolders, &error);
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
  EXPECT_FALSE(U::searchResInDirectory(root() / "empty", U::kImagesAndVideos, &error));
  EXPECT_EQ(error.code, 0);

  EXPECT_FALSE(U::searchInDirectory(root() / "missing", U::kImages, &error));
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(error.domain, ::strerror(ENOENT));

  if (runningAsRoot()) GTEST_SKIP() << "permissions do not bind the super-user";
  const fs::path locked = write("locked/a.jpg").parent_path();
  ::chmod(locked.c_str(), 0);
  error = {};
  EXPECT_FALSE(U::searchResInDirectory(locked, U::kImagesAndVideos, &error));
  EXPECT_EQ(error.code, 13);
  ::chmod(locked.c_str(), 0755);
}

TEST_F(KyFileSystemUtitlityTest, LinksAreJudgedByTheirOwnEntryType) {
  const fs::path target = write("elsewhere/photo.jpg", "abc");
  mkdir("f/real");
  fs::create_directory_symlink(root() / "elsewhere", root() / "f" / "linked-folder");
  fs::create_symlink(target, root() / "f" / "linked.jpg");

  const auto folders = U::searchInDirectory(root() / "f", U::kSubfolders);
  ASSERT_TRUE(folders);
  EXPECT_EQ(names(*folders), std::vector<std::string>{"real"});
  const auto images = U::searchInDirectory(root() / "f", U::kImages);
  ASSERT_TRUE(images);
  ASSERT_EQ(images->size(), 1u);
  EXPECT_EQ((*images)[0]->fullPath(), target);
}

TEST_F(KyFileSystemUtitlityTest, BundlesAreToldByTheirExtensionAndLibrariesByTheirName) {
  for (const char* d : {"X.app", "Y.bundle", "Z.photoslibrary", "Whatsapp", "Plain", "Old.APP", "my.apple"})
    mkdir(std::string("f/") + d);
  write("f/file.jpg");

  const auto folders = U::searchInDirectory(root() / "f", U::kSubfolders);
  ASSERT_TRUE(folders);
  EXPECT_EQ(sortedNames(*folders), (std::vector<std::string>{"Plain", "Whatsapp", "my.apple"}));
  for (const auto& n : *folders) EXPECT_NE(std::dynamic_pointer_cast<KyFSDirectoryItem>(n), nullptr);

  const auto libraries = U::searchInDirectory(root() / "f", U::kPhotoLibraries);
  ASSERT_TRUE(libraries);
  ASSERT_EQ(names(*libraries), std::vector<std::string>{"Z.photoslibrary"});
  EXPECT_NE(std::dynamic_pointer_cast<KyFSLibraryItem>((*libraries)[0]), nullptr);

  // The disk scan keeps the listing order, and makes disk folders.
  const auto disk = U::searchInExternalDirectory(root() / "f");
  ASSERT_TRUE(disk);
  EXPECT_EQ(names(*disk), (std::vector<std::string>{"Plain", "Whatsapp", "my.apple"}));
  for (const auto& n : *disk) {
    const auto item = std::dynamic_pointer_cast<KyFSExtDiskDirectoryItem>(n);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->scanned());
  }
}

TEST_F(KyFileSystemUtitlityTest, ALibraryListsItsMediaAtAnyDepth) {
  write("L.photoslibrary/Masters/2020/01/a.jpg");
  write("L.photoslibrary/Masters/2020/02/deep/er/b.png");
  write("L.photoslibrary/database/photos.db");
  write("L.photoslibrary/.hidden/c.jpg");
  const auto found = U::searchResInLibrary(root() / "L.photoslibrary");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->count(U::kLibraryVideosKey), 0u);
  ASSERT_EQ(found->count(U::kLibraryImagesKey), 1u);
  const auto& images = found->at(U::kLibraryImagesKey);
  EXPECT_EQ(sortedNames(images), (std::vector<std::string>{"a.jpg", "b.png"}));
  for (const auto& n : images) EXPECT_TRUE(n->isPhotoLibraryFile());

  write("L.photoslibrary/Masters/clip.mp4");
  EXPECT_EQ(U::searchResInLibrary(root() / "L.photoslibrary")->count(U::kLibraryVideosKey), 1u);
  mkdir("empty.photoslibrary");
  EXPECT_TRUE(U::searchResInLibrary(root() / "empty.photoslibrary")->empty());
  EXPECT_FALSE(U::searchResInLibrary(root() / "missing.photoslibrary"));
}

TEST(KyFileNamesSortTest, NamesCompareAsTheFileManagerListsThem) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"img2.jpg", "img10.jpg", -1},
      {"Img1.JPG", "img1.jpg", 0},
      {"a-b.jpg", "ab.jpg", -1},
      {"b.jpg", "a.jpg", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(KyFileNamesSort::compareLikeFinder(c.a, c.b), c.expected) << c.a << " " << c.b;
  const std::string name = "x";
  EXPECT_EQ(KyFileNamesSort::compareLikeFinder(nullptr, &name), -1);
  EXPECT_EQ(KyFileNamesSort::compareLikeFinder(&name, nullptr), -1);
  const std::string longName(5000, 'a');
  EXPECT_EQ(KyFileNamesSort::compareLikeFinder(longName + "2", longName + "10"), -1);

  std::vector<std::string> list{"img10.jpg", "img2.jpg", "img1.jpg"};
  const auto copy = KyFileNamesSort::sortLikeFinder(list);
  EXPECT_EQ(list, (std::vector<std::string>{"img1.jpg", "img2.jpg", "img10.jpg"}));
  EXPECT_EQ(copy, list);
}

TEST(LumarchPathTest, FolderTestsCompareWholeComponents) {
  EXPECT_EQ(LumarchPath::rootPathsOfPaths({"/a/b", "/a", "/c", ""}), (std::vector<std::string>{"/a", "/c"}));
  EXPECT_EQ(LumarchPath::rootPathsOfPaths({"/a/bc", "/a/b"}), (std::vector<std::string>{"/a/b", "/a/bc"}));
  const struct {
    const char* folder;
    const char* path;
    bool inside;
  } cases[] = {
      {"/a/b", "/a/b/c.jpg", true},
      {"/a/b", "/a/b", true},
      {"/a/b", "/a/bc/d.jpg", false},
      {"/a/b/", "/a/b/c", true},
      {"", "/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LumarchPath::findSubpath(c.folder, c.path), c.inside) << c.folder << " " << c.path;
}

TEST(LumarchPathTest, LocalPathsAndFileUrls) {
  kytest::TempDir dir;
  const fs::path real = dir.path() / "real";
  fs::create_directories(real);
  fs::create_directory_symlink(real, dir.path() / "alias");
  EXPECT_EQ(LumarchPath::localPath("file:" + (dir.path() / "alias" / "x").string()), (real / "x").string());
  EXPECT_EQ(LumarchPath::localPath((dir.path() / "alias/").string()), real.string());
  EXPECT_EQ(LumarchPath::directory((dir.path() / "alias" / "x.jpg").string()), real.string());
  EXPECT_TRUE(LumarchPath::isEqualToDir("/Users/A", "/users/a"));
  EXPECT_FALSE(LumarchPath::isEqualToDir("/Users/A", "/users/ab"));

  const struct {
    fs::path path;
    const char* url;
  } cases[] = {
      {"/tmp/a b/100%.jpg", "file:///tmp/a%20b/100%25.jpg"},
      {"/home/u/相册/x.jpg", "file:///home/u/%E7%9B%B8%E5%86%8C/x.jpg"},
      {"/", "file:///"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LumarchPath::fileURLString(c.path), c.url) << c.path;
    EXPECT_EQ(LumarchPath::pathFromFileURLString(c.url), c.path) << c.url;
  }
  EXPECT_EQ(LumarchPath::fileURLString("/tmp/d", true), "file:///tmp/d/");
  EXPECT_EQ(LumarchPath::pathFromFileURLString("file:///tmp/d/"), fs::path("/tmp/d"));
  EXPECT_EQ(LumarchPath::pathFromFileURLString("file://localhost/tmp/x"), fs::path("/tmp/x"));
  // A query or a fragment ends the path, after an escape as well as in a plain run.
  for (const char* url : {"file:///tmp/x.jpg?size=2", "file:///tmp/x.jpg#top", "file:///tmp/x%2Ejpg?q#f"})
    EXPECT_EQ(LumarchPath::pathTextFromFileURLString(url), "/tmp/x.jpg") << url;
  for (const char* bad : {"http://host/x", "file://otherhost/x", "file:relative", "file:///a%2", "file:///a%00b", ""})
    EXPECT_FALSE(LumarchPath::pathFromFileURLString(bad)) << bad;
  // The path is decoded in the URL's own buffer: escapes and a case-folded scheme shift the text left as it is read.
  const struct {
    const char* url;
    std::optional<std::string> path;
  } owned[] = {
      {"file:///tmp/a%20b/100%25.jpg", "/tmp/a b/100%.jpg"},
      {"FILE:///%41%42c", "/ABc"},
      {"file://localhost/tmp/d//", "/tmp/d"},
      {"file:///%E7%9B%B8%E5%86%8C?q#f", "/相册"},
      {"file:///a%2", std::nullopt},
      {"file://otherhost/x", std::nullopt},
  };
  for (const auto& c : owned) EXPECT_EQ(LumarchPath::pathTextFromOwnedFileURLString(c.url), c.path) << c.url;
}

}  // namespace
