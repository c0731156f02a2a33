// The log archive's entry names and what goes in, read back from the zip.
#include "Lumarch/Components/Launch/KyLogArchive.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/foundation/testsupport/TempDir.h"
#include "platform/system/testsupport/ZipContents.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::set<std::string> names(const fs::path& archive) {
  std::set<std::string> out;
  const auto entries = platform::testing::readZip(archive);
  EXPECT_TRUE(entries.has_value());
  if (entries)
    for (const auto& e : *entries) out.insert(e.name);
  return out;
}

TEST(KyLogArchiveTest, NamesEntriesAsTheExportPromises) {
  platform::testing::TempDir dir;
  const fs::path root = dir.path();
  put(root / "logs/app 2020.log", "application");
  put(root / "group/sub/x.log", "group");
  put(root / "group/sub/y.LOG", "group upper");
  put(root / "group/x.txt", "skipped");
  put(root / "fenlow/com.orvane.HALCYRA/.crash_1.data", "crash");
  put(root / "fenlow/com.orvane.mosswick/.crash_2.data", "service crash");
  put(root / "fenlow/com.example.other/.crash_3.data", "someone else's");

  KyLogArchive::Sources sources{root / "logs", root / "group", root / "fenlow"};
  const auto result = KyLogArchive::write(root / "out/pelora_log.zip", sources);
  ASSERT_TRUE(result.written);
  EXPECT_TRUE(result.found);
  const auto got = names(root / "out/pelora_log.zip");
  for (const char* want : {"pelora_log/app_2020.log", "sub/x.log", "sub/y.LOG",
                           "com.orvane.HALCYRA/.crash_1.data", "com.orvane.mosswick/.crash_2.data"})
    EXPECT_TRUE(got.count(want)) << want;
  for (const auto& name : got) {
    EXPECT_EQ(name.find("x.txt"), std::string::npos);
    EXPECT_EQ(name.find("other"), std::string::npos);
  }
}

TEST(KyLogArchiveTest, NothingFoundStillLeavesAnEmptyArchive) {
  platform::testing::TempDir dir;
  KyLogArchive::Sources sources{dir.path() / "missing", std::nullopt, dir.path() / "also-missing"};
  const auto result = KyLogArchive::write(dir.path() / "pelora_log.zip", sources);
  EXPECT_TRUE(result.written);
  EXPECT_FALSE(result.found);
  // An archive without entries is its 22-byte end record alone (minizip's reader refuses to open such a file).
  EXPECT_EQ(fs::file_size(dir.path() / "pelora_log.zip"), 22u);
}

}  // namespace
