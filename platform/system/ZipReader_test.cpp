/*
 * These tests build archives in a temporary folder, through ZipWriter for the normal round trip
 * and through writeRawZip for entries that ZipWriter would refuse or leave out. They then check
 * both the error code and what did or did not appear on disk. The first test covers the loading of
 * the minizip functions that reader and writer share.
 */
#include "platform/system/ZipReader.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/system/ZipWriter.h"
#include "platform/system/internal/MinizipLibrary.h"
#include "platform/system/testsupport/TempHome.h"
#include "platform/system/testsupport/ZipContents.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::RawZipEntry;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using testing::writeRawZip;

TEST(ZipReaderTest, TheInstalledMinizipResolvesEveryFunctionAndAStandInIsRefused) {
  std::string error;
  const internal::MinizipFunctions* zip = internal::minizipLibrary(&error);
  ASSERT_NE(zip, nullptr) << error;
// The function list is itself a macro that applies its argument to each name, so a function added
// to the list is checked here without a change to the test.
#define HALCYRA_EXPECT_RESOLVED(name) EXPECT_NE(zip->name, nullptr) << #name;
  HALCYRA_MINIZIP_FUNCTIONS(HALCYRA_EXPECT_RESOLVED)
#undef HALCYRA_EXPECT_RESOLVED
  EXPECT_EQ(internal::minizipLibrary(), zip);

  EXPECT_EQ(internal::MinizipFunctions::load("libminizip.so.0-missing", &error), nullptr);
  EXPECT_NE(error.find("minizip library libminizip.so.0-missing cannot be loaded"), std::string::npos) << error;
  // zlib is a real library that loads but has no unzOpen64, so this reaches the symbol lookup,
  // which the missing file above does not.
  EXPECT_EQ(internal::MinizipFunctions::load("libz.so.1", &error), nullptr);
  EXPECT_NE(error.find("minizip function unzOpen64 is missing from libz.so.1"), std::string::npos) << error;
}

TEST(ZipReaderTest, ExtractsWhatTheWriterWrote) {
  TempDir dir;
  writeFile(dir.path() / "src" / "a.txt", "alpha");
  // 200000 bytes exceed the reader's buffer of 65536, so extraction needs at least four rounds of
  // reading and writing.
  writeFile(dir.path() / "src" / "子" / "b.txt", std::string(200000, 'b'));
  auto writer = ZipWriter::create(dir.path() / "t.zip");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->addFolder(dir.path() / "src", "tpl"));
  ASSERT_TRUE(writer->close());

  Error error;
  auto reader = ZipReader::open(dir.path() / "t.zip", &error);
  ASSERT_TRUE(reader) << error.message;
  EXPECT_EQ(reader->entryNames().front(), "tpl/");
  // The old content is longer than "alpha" (22 bytes against 5), so a file that was overwritten
  // but not truncated would keep a tail and fail the comparison.
  writeFile(dir.path() / "out" / "tpl" / "a.txt", "old content to replace");
  ASSERT_TRUE(reader->extractAll(dir.path() / "out", &error)) << error.message;
  EXPECT_EQ(readFile(dir.path() / "out" / "tpl" / "a.txt"), "alpha");
  EXPECT_EQ(readFile(dir.path() / "out" / "tpl" / "子" / "b.txt"), std::string(200000, 'b'));
}

TEST(ZipReaderTest, NotAnArchiveFailsToOpen) {
  TempDir dir;
  writeFile(dir.path() / "x.zip", "this is no zip");
  Error error;
  EXPECT_FALSE(ZipReader::open(dir.path() / "x.zip", &error));
  EXPECT_EQ(error.code, ZipReader::kErrorOpen);
  // Called without an error pointer, which must be accepted on the failure path too.
  EXPECT_FALSE(ZipReader::open(dir.path() / "missing.zip"));
}

// Archives that would write outside the destination, or plant links there, are refused before anything is written.
TEST(ZipReaderTest, HostileArchivesAreRefusedWhole) {
  const struct {
    const char* what;
    std::vector<RawZipEntry> entries;
  } cases[] = {
      {"parent", {{"ok.txt", "x"}, {"../evil.txt", "x"}}},
      {"inner parent", {{"ok.txt", "x"}, {"a/../../evil.txt", "x"}}},
      {"absolute", {{"ok.txt", "x"}, {"/tmp/evil.txt", "x"}}},
      {"backslash", {{"ok.txt", "x"}, {"..\\evil.txt", "x"}}},
      {"link", {{"ok.txt", "x"}, {"link", "/etc", S_IFLNK | 0777}}},
      {"link then through it", {{"ok.txt", "x"}, {"d", "..", S_IFLNK | 0777}, {"d/evil.txt", "x"}}},
      {"fifo", {{"ok.txt", "x"}, {"pipe", "", S_IFIFO | 0644}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(writeRawZip(dir.path() / "h.zip", c.entries));
    auto reader = ZipReader::open(dir.path() / "h.zip");
    // The refusal is recorded during open() but reported by extractAll(), so opening succeeds.
    ASSERT_TRUE(reader);
    Error error;
    // The destination lies one level down so that "../evil.txt" would land in "out", where the
    // last check looks. "ok.txt" comes first in each archive: its absence shows that nothing was
    // written before the bad entry was met.
    EXPECT_FALSE(reader->extractAll(dir.path() / "out" / "in", &error));
    EXPECT_EQ(error.code, ZipReader::kErrorUnsafeEntry);
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "in" / "ok.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "evil.txt"));
  }
}

TEST(ZipReaderTest, ALinkAlreadyInTheDestinationIsNotFollowed) {
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "out" / "sub");
  ASSERT_TRUE(writeRawZip(dir.path() / "z.zip", {{"sub/f.txt", "x"}}));
  auto reader = ZipReader::open(dir.path() / "z.zip");
  ASSERT_TRUE(reader);
  Error error;
  EXPECT_FALSE(reader->extractAll(dir.path() / "out", &error));
  // The entry name is harmless, so the scan accepts it. The failure comes from opening "sub"
  // without following links, hence kErrorWrite and not kErrorUnsafeEntry.
  EXPECT_EQ(error.code, ZipReader::kErrorWrite);
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere" / "f.txt"));
}

}  // namespace
}  // namespace platform
