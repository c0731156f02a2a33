#include "platform/system/FileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

TEST(FileInfoTest, FactsOfAFileAndOfALink) {
  TempDir dir;
  const fs::path file = dir.path() / "photo.jpg";
  writeFile(file, std::string(12345, 'x'));
  const struct timespec times[2] = {{1700000000, 0}, {1700000123, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  fs::create_symlink(file, dir.path() / "link.jpg");

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  auto f = fileFacts(file);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->inode, st.st_ino);
  EXPECT_EQ(f->device, st.st_dev);
  EXPECT_EQ(f->sizeBytes, 12345);
  EXPECT_EQ(f->kind, FileKind::kRegular);
  EXPECT_DOUBLE_EQ(f->modificationTime.timeIntervalSince1970(), 1700000123.5);
  if (f->birthTimeIsModificationTime) {
    EXPECT_EQ(f->birthTime, f->modificationTime);
  } else {
    // A real birth time is when the file was made here, not the time we set afterwards.
    EXPECT_GT(f->birthTime.timeIntervalSince1970(), 1700000123.5);
  }

  auto followed = fileFacts(dir.path() / "link.jpg");
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->inode, f->inode);
  auto link = fileFacts(dir.path() / "link.jpg", /*followSymlinks=*/false);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->kind, FileKind::kSymlink);
  EXPECT_NE(link->inode, f->inode);

  auto folder = fileFacts(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->kind, FileKind::kDirectory);
}

TEST(FileInfoTest, MissingFileReportsItsError) {
  TempDir dir;
  Error error;
  EXPECT_FALSE(fileFacts(dir.path() / "gone.jpg", true, &error));
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(error.userInfo["path"], (dir.path() / "gone.jpg").string());
  EXPECT_FALSE(fileFacts("", true, &error));

  EXPECT_FALSE(volumeFreeBytes(dir.path() / "gone", &error));
  EXPECT_EQ(error.code, ENOENT);
  auto free = volumeFreeBytes(dir.path());
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
}

TEST(FileInfoTest, PathPrefixComparesWholeComponents) {
  struct Row {
    const char* path;
    const char* folder;
    bool inside;
  };
  const Row rows[] = {
      {"/a/b/c.jpg", "/a/b", true},
      {"/a/b", "/a/b", true},
      {"/a/b/", "/a/b", true},
      {"/a/b", "/a/b/", true},
      {"/a/bc", "/a/b", false},
      {"/a/bc/d", "/a/b", false},
      {"/a", "/a/b", false},
      {"/a/b/../c", "/a/b", false},
      {"/a/x/../b/c", "/a/b", true},
      {"/a//b/./c", "/a/b", true},
      {"/anything", "/", true},
      {"a/b", "/a", false},
      {"", "/a", false},
      {"/a", "", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(pathIsSameOrInside(r.path, r.folder), r.inside) << r.path << " in " << r.folder;
  }
}

}  // namespace
}  // namespace platform
