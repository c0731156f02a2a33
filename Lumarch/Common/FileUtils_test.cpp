#include "Lumarch/Common/FileUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Lumarch/Common/testsupport/KyTestHome.h"

namespace fs = std::filesystem;

TEST(FileUtilsTest, DirectorySizeCountsEveryEntryAndRejectsNonFolders) {
  kytest::TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directory(root);
  EXPECT_EQ(FileUtils::getDirectorySizeForPath(root.string()), 0) << "an empty folder";

  kytest::writeFile(root / "a.bin", std::string(1000, 'a'));
  kytest::writeFile(root / "sub" / "b.bin", std::string(234, 'b'));
  fs::create_symlink("/nonexistent/target/that/is/long", root / "link");
  struct stat sub, link;
  ASSERT_EQ(::stat((root / "sub").c_str(), &sub), 0);
  ASSERT_EQ(::lstat((root / "link").c_str(), &link), 0);
  EXPECT_EQ(FileUtils::getDirectorySizeForPath(root.string()),
            static_cast<double>(1000 + 234 + sub.st_size + link.st_size));

  EXPECT_EQ(FileUtils::getDirectorySizeForPath((root / "a.bin").string()), -1);
  EXPECT_EQ(FileUtils::getDirectorySizeForPath((root / "missing").string()), -1);
}

TEST(FileUtilsTest, Md5OfFilesAndFailures) {
  kytest::TempDir dir;
  kytest::writeFile(dir.path() / "empty", "");
  kytest::writeFile(dir.path() / "abc", "abc");
  kytest::writeFile(dir.path() / "big", std::string(16384 * 3 + 5, 'z'));
  EXPECT_EQ(FileUtils::fileMD5((dir.path() / "empty").string()), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(FileUtils::fileMD5((dir.path() / "abc").string()), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(FileUtils::fileMD5((dir.path() / "big").string())->size(), 32u);
  EXPECT_FALSE(FileUtils::fileMD5((dir.path() / "missing").string()));
  EXPECT_FALSE(FileUtils::fileMD5({}));
}

TEST(FileUtilsTest, FileOperations) {
  kytest::TempDir dir;
  const std::string a = (dir.path() / "a.txt").string();
  const std::string b = (dir.path() / "b.txt").string();
  EXPECT_FALSE(FileUtils::isFileExisted({}));
  EXPECT_TRUE(FileUtils::createFile(a));
  EXPECT_TRUE(FileUtils::isFileExisted(a));
  EXPECT_FALSE(FileUtils::isDirectoryExisted(a));
  kytest::writeFile(a, "new");

  EXPECT_TRUE(FileUtils::copyFile(a, b));
  EXPECT_FALSE(FileUtils::copyFile(a, b)) << "the destination exists";

  // copyItemFrom replaces the destination; a source that cannot be copied leaves it alone.
  kytest::writeFile(b, "old");
  FileUtils::copyItemFrom(a, b);
  EXPECT_EQ(kytest::readFile(b), "new");
  FileUtils::copyItemFrom((dir.path() / "missing").string(), b);
  EXPECT_EQ(kytest::readFile(b), "new") << "a missing source destroys nothing";
  const fs::path folderDest = dir.path() / "dest";
  kytest::writeFile(folderDest / "old", "x");
  FileUtils::copyItemFrom(a, folderDest.string());
  EXPECT_EQ(kytest::readFile(folderDest), "new") << "a folder in the way is replaced";
  EXPECT_EQ(fs::directory_iterator(dir.path()) == fs::directory_iterator(), false);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".copying"), std::string::npos) << "no staging copy left";

  // clearDirectory empties the folder but keeps it.
  const fs::path c = dir.path() / "c";
  kytest::writeFile(c / "x", "1");
  kytest::writeFile(c / "sub" / "y", "2");
  FileUtils::clearDirectory(c.string());
  EXPECT_TRUE(fs::is_directory(c));
  EXPECT_TRUE(fs::is_empty(c));

  FileUtils::deleteDirectory(a);  // not a folder: untouched
  EXPECT_TRUE(FileUtils::isFileExisted(a));
  FileUtils::deleteDirectory(c.string());
  EXPECT_FALSE(fs::exists(c));
  EXPECT_TRUE(FileUtils::deleteFile(a));
  EXPECT_FALSE(FileUtils::deleteFile({}));

  FileUtils::setFile(b, {0600, platform::Date::fromTimeIntervalSince1970(1000000000)});
  struct stat st;
  ASSERT_EQ(::stat(b.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
}

TEST(FileUtilsTest, AppDirectoryOnlyForCachesAndDocuments) {
  kytest::TempHome home;
  EXPECT_EQ(FileUtils::getAppDirectory(13), home.cacheHome().string());
  EXPECT_EQ(FileUtils::getAppDirectory(9), (home.home() / "Documents").string());
  for (unsigned code : {0u, 5u, 14u, 19u, 99u}) EXPECT_FALSE(FileUtils::getAppDirectory(code)) << code;
  EXPECT_GT(FileUtils::getFileSystemFreeSize(), 0) << "Documents need not exist yet";
  EXPECT_TRUE(FileUtils::disableFileBackup("/any"));
}
