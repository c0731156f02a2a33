#include "platform/system/FileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <string>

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

TEST(FileInfoTest, CreationDateIsTheEarliestKnownDate) {
  // A copy keeps the original's modification time (cp -p, file managers) and an import's stamp; the copy's own
  // birth is today.
  constexpr double k2019 = 1546300800, k2020 = 1577836800, k2100 = 4102444800;
  struct Row {
    const char* name;
    double mtime;
    const char* stamp;  // user.CreationDate, or null
    double expected;    // 0: the birth time
  };
  const Row rows[] = {
      {"kept-mtime.jpg", k2019, nullptr, k2019},
      {"edited-later.jpg", k2100, nullptr, 0},
      {"stamped.jpg", k2020, "1546300800.5", k2019 + 0.5},
      {"stamped-after-mtime.jpg", k2019, "1577836800", k2019},
      {"lost-mtime.jpg", 0, nullptr, 0},
      {"bad-stamp.jpg", k2020, "yesterday", k2020},
      {"zero-stamp.jpg", k2020, "0", k2020},
  };
  TempDir dir;
  for (const auto& r : rows) {
    const fs::path file = dir.path() / r.name;
    writeFile(file, "jpeg");
    if (r.stamp != nullptr &&
        ::setxattr(file.c_str(), "user.CreationDate", r.stamp, std::string(r.stamp).size(), 0) != 0)
      GTEST_SKIP() << "this file system keeps no user attributes";
    const struct timespec times[2] = {{static_cast<time_t>(r.mtime), 0}, {static_cast<time_t>(r.mtime), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const auto f = fileFacts(file);
    ASSERT_TRUE(f);
    if (f->birthTimeIsModificationTime) GTEST_SKIP() << "this file system keeps no birth time";
    const double expected = r.expected != 0 ? r.expected : f->birthTime.timeIntervalSince1970();
    EXPECT_DOUBLE_EQ(f->creationDate.timeIntervalSince1970(), expected) << r.name;
    EXPECT_GT(f->birthTime.timeIntervalSince1970(), k2020) << "the birth time stays the file's own";
  }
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
