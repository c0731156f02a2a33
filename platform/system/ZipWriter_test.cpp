/*
 * Builds archives in a temporary folder with the zip writer, then reads them back and lists the
 * folder to see what reached the disk. A writer goes through create, a run of add calls and then
 * close, and the final name receives the new archive only at close. The tests cover three sides of
 * that path: what a finished archive holds, which entry names are refused, and what remains when a
 * writer is dropped, discarded or cannot be created. Each test has its own TempDir, so they share
 * no files.
 */
#include "platform/system/ZipWriter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/system/testsupport/TempHome.h"
#include "platform/system/testsupport/ZipContents.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::readZip;
using testing::TempDir;
using testing::writeFile;

// Sorted because directory iteration has no fixed order. Only direct children are listed, which is
// enough to catch a leftover partial file beside the archive.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ZipWriterTest, FolderFilesAndBytesRoundTrip) {
  TempDir dir;
  const fs::path album = dir.path() / "假期";
  const std::string big(300000, 'x');  // compresses well, so deflate shows
  writeFile(album / "海边.jpg", big);
  writeFile(album / "sub/empty.txt", "");
  writeFile(album / "sub/deep/c.png", "png");
  fs::create_symlink("/etc/passwd", album / "outside.lnk");  // links are not followed out of the folder
  writeFile(dir.path() / "single.jpg", "single");

  Error error;
  auto zip = ZipWriter::create(dir.path() / "out.zip", &error);
  ASSERT_TRUE(zip) << error.description();
  ASSERT_TRUE(zip->addFolder(album, "假期", &error)) << error.description();
  ASSERT_TRUE(zip->addFile(dir.path() / "single.jpg", "renamed.jpg", &error)) << error.description();
  ASSERT_TRUE(zip->addData("note.txt", "hello", 5, &error)) << error.description();
  // A null pointer is accepted when the length is zero, and still yields an entry.
  ASSERT_TRUE(zip->addData("empty", nullptr, 0, &error)) << error.description();
  EXPECT_FALSE(fs::exists(dir.path() / "out.zip"));  // nothing under the final name before close
  ASSERT_TRUE(zip->close(&error)) << error.description();
  EXPECT_FALSE(zip->addData("late", "x", 1, &error));
  EXPECT_EQ(error.code, ZipWriter::kErrorClosed);

  auto entries = readZip(dir.path() / "out.zip");
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& e : *entries) {
    names.push_back(e.name);
    // Bit 11 of the zip flags marks the name as UTF-8; it is expected on plain ASCII names too.
    EXPECT_TRUE(e.flags & (1u << 11)) << e.name;
  }
  // Entries keep the order of the add calls. Inside the folder each directory comes before its
  // contents and siblings go in byte order, so "sub/" (first byte 0x73) precedes "海边.jpg" (first
  // byte 0xE6). The symbolic link has no entry.
  EXPECT_EQ(names, (std::vector<std::string>{"假期/", "假期/sub/", "假期/sub/deep/", "假期/sub/deep/c.png",
                                             "假期/sub/empty.txt", "假期/海边.jpg", "renamed.jpg", "note.txt",
                                             "empty"}));
  auto find = [&](const std::string& n) { return *std::find_if(entries->begin(), entries->end(), [&](auto& e) { return e.name == n; }); };
  EXPECT_EQ(find("假期/海边.jpg").content, big);
  // Method 8 is deflate.
  EXPECT_EQ(find("假期/海边.jpg").method, 8u);
  EXPECT_EQ(find("renamed.jpg").content, "single");
  EXPECT_EQ(find("note.txt").content, "hello");
  EXPECT_EQ(find("empty").content, "");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"out.zip", "single.jpg", "假期"}));
}

TEST(ZipWriterTest, RefusesNamesThatLeaveTheArchive) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"a.jpg", true},          {"dir/a.jpg", true},   {"照片/一.jpg", true},  {"..", false},
      {"../a.jpg", false},      {"a/../../b", false},  {"/etc/passwd", false}, {"a\\..\\b", false},
      {"C:/x", false},          {"a//b", false},       {"", false},            {"./a", false},
      {"a/", false},            {"\xff\xfe", false},   {"\xc0\xae\xc0\xae/x", false},  // overlong ".."
      {"\xe4\xb8", false},  // cut short
  };
  TempDir dir;
  auto zip = ZipWriter::create(dir.path() / "names.zip");
  ASSERT_TRUE(zip);
  // The three safe names come first, so close has to succeed after thirteen refusals in a row: a
  // refused name must not spoil the writer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZipWriter::isSafeEntryName(c.name), c.safe);
    Error error;
    EXPECT_EQ(zip->addData(c.name, "x", 1, &error), c.safe);
    if (!c.safe) {
      EXPECT_EQ(error.code, ZipWriter::kErrorBadEntryName);
    }
  }
  ASSERT_TRUE(zip->close());
  auto entries = readZip(dir.path() / "names.zip");
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 3u);
}

TEST(ZipWriterTest, AbandonedOrFailedArchivesLeaveNothingBehind) {
  TempDir dir;
  writeFile(dir.path() / "existing.zip", "the user's older archive");
  {
    auto zip = ZipWriter::create(dir.path() / "existing.zip");
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->addData("a", "a", 1));
    // Destroyed without close: the older file stays, the partial one goes.
  }
  EXPECT_EQ(readFile(dir.path() / "existing.zip"), "the user's older archive");
  {
    auto zip = ZipWriter::create(dir.path() / "new.zip");
    ASSERT_TRUE(zip);
    Error error;
    EXPECT_FALSE(zip->addFile(dir.path() / "missing.jpg", "missing.jpg", &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(zip->addFile(dir.path(), "folder", &error));
    EXPECT_EQ(error.code, EISDIR);
    zip->discard();
  }
  // Failed adds followed by discard leave neither new.zip nor a partial file under another name.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"existing.zip"});
  Error error;
  EXPECT_FALSE(ZipWriter::create(dir.path() / "no/such/folder/x.zip", &error));
  EXPECT_EQ(error.code, ENOENT);

  // A finished archive replaces the older one the user chose to overwrite.
  auto zip = ZipWriter::create(dir.path() / "existing.zip");
  ASSERT_TRUE(zip && zip->addData("b", "b", 1) && zip->close());
  auto entries = readZip(dir.path() / "existing.zip");
  ASSERT_TRUE(entries);
  // A single entry shows that the older file was replaced, not appended to.
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "b");
}

}  // namespace
}  // namespace platform
