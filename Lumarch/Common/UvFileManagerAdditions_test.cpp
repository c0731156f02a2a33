#include "Lumarch/Common/UvFileManagerAdditions.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Lumarch/Common/testsupport/KyTestHome.h"

namespace fs = std::filesystem;

TEST(UvFileManagerAdditionsTest, CreatesMissingChainTopDown) {
  kytest::TempDir dir;
  const fs::path a = dir.path() / "a";
  fs::create_directory(a);
  EXPECT_TRUE(UvFileManagerAdditions::createDirectoriesForPath((a / "b" / "c").string()));
  EXPECT_TRUE(fs::is_directory(a / "b" / "c"));
  EXPECT_FALSE(UvFileManagerAdditions::createDirectoriesForPath(a.string())) << "an existing folder";
  EXPECT_FALSE(UvFileManagerAdditions::createDirectoriesForPath((a / "b" / "c").string()));

  // A file in the way is walked past: the attempt is made (and fails quietly) without touching the file.
  kytest::writeFile(dir.path() / "file", "keep");
  EXPECT_TRUE(UvFileManagerAdditions::createDirectoriesForPath((dir.path() / "file" / "x").string()));
  EXPECT_EQ(kytest::readFile(dir.path() / "file"), "keep");
}

TEST(UvFileManagerAdditionsTest, UniquePathsAndFilters) {
  kytest::TempDir dir;
  const fs::path photo = dir.path() / "photo.jpg";
  const fs::path notes = dir.path() / "notes";
  kytest::writeFile(photo, "x");
  kytest::writeFile(dir.path() / "photo-1.jpg", "x");
  kytest::writeFile(notes, "x");
  fs::create_directory(dir.path() / "folder");

  const struct {
    fs::path in;
    fs::path expected;
  } unique[] = {
      {photo, dir.path() / "photo-2.jpg"},
      {notes, dir.path() / "notes-1"},
      {dir.path() / "free.png", dir.path() / "free.png"},
      {dir.path() / "folder", dir.path() / "folder-1"},
  };
  for (const auto& c : unique) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(UvFileManagerAdditions::uniquePathForPath(c.in.string()), c.expected.string());
  }

  const std::string folder = (dir.path() / "folder").string();
  const std::string missing = (dir.path() / "missing").string();
  EXPECT_EQ(UvFileManagerAdditions::pathIfExists(folder), folder);
  EXPECT_FALSE(UvFileManagerAdditions::pathIfExists(missing));
  EXPECT_EQ(UvFileManagerAdditions::pathIfDirectory(folder), folder);
  EXPECT_FALSE(UvFileManagerAdditions::pathIfDirectory(notes.string()));
  EXPECT_EQ(UvFileManagerAdditions::pathIfNotDirectory(notes.string()), notes.string());
  EXPECT_FALSE(UvFileManagerAdditions::pathIfNotDirectory(folder));
  EXPECT_FALSE(UvFileManagerAdditions::pathIfNotDirectory(missing));

  EXPECT_FALSE(UvFileManagerAdditions::deleteFileAtPath(folder)) << "folders are never deleted here";
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(UvFileManagerAdditions::deleteFileAtPath(missing));
  EXPECT_FALSE(UvFileManagerAdditions::deleteFileAtPath({}));
  EXPECT_TRUE(UvFileManagerAdditions::deleteFileAtPath(notes.string()));
  EXPECT_FALSE(fs::exists(notes));
}
