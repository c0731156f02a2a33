#include "platform/system/Bundle.h"
#include "platform/system/ProgramModule.h"

#include <gtest/gtest.h>

#include "platform/system/internal/KeyTable.h"
#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

TEST(BundleTest, MainBundleLivesBesideTheRunningExecutable) {
  Bundle& b = Bundle::main();
  EXPECT_EQ(b.executablePath(), fs::read_symlink("/proc/self/exe"));
  EXPECT_EQ(b.resourcePath(), (b.executablePath().parent_path() / "../share/halcyra").lexically_normal());
  EXPECT_EQ(&b, &Bundle::main());
}

TEST(BundleTest, ProgramsTestsAndHelperServicesShareOneResourceFolder) {
  struct Row {
    const char* executable;
    const char* resources;
  } rows[] = {
      {"/opt/h/bin/halcyra", "/opt/h/share/halcyra"},
      {"/opt/h/tests/mosswick_test_service", "/opt/h/share/halcyra"},
      {"/opt/h/libexec/halcyra/mosswick", "/opt/h/share/halcyra"},
      {"/usr/libexec/halcyra/mosswick", "/usr/share/halcyra"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.executable);
    EXPECT_EQ(Bundle::resourcePathForExecutable(row.executable), fs::path(row.resources));
  }
}

TEST(ProgramModuleTest, ProgramsTestsAndHelperServicesOpenTheSameModules) {
  struct Row {
    const char* executable;
    const char* module;
  } rows[] = {
      {"/opt/h/bin/halcyra", "/opt/h/lib/halcyra/libm.so"},
      {"/opt/h/tests/platform_imageio_tests", "/opt/h/lib/halcyra/libm.so"},
      {"/opt/h/libexec/halcyra/mosswick", "/opt/h/lib/halcyra/libm.so"},
      {"/usr/libexec/halcyra/mosswick", "/usr/lib/halcyra/libm.so"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.executable);
    EXPECT_EQ(programModulePathForExecutable(row.executable, "libm.so"), fs::path(row.module));
  }
}

TEST(BundleTest, InformationComesFromSettersThenInfoFileThenBuiltIns) {
  TempDir dir;
  Bundle bare("/opt/x/bin/prog", dir.path() / "nothing-here");
  EXPECT_EQ(bare.identifier(), "com.orvane.halcyra");
  EXPECT_FALSE(bare.shortVersion().empty());
  EXPECT_FALSE(bare.infoValue("PeloraPublicationType"));
  EXPECT_EQ(bare.bundlePath(), fs::path("/opt/x"));

  writeFile(dir.path() / "Info.txt",
            "# information keys\n"
            "CFBundleShortVersionString\t2.4.1\n"
            "CFBundleVersion\t2401\n"
            "PeloraPublicationType\tstable\n");
  Bundle b("/opt/x/bin/prog", dir.path());
  EXPECT_EQ(b.shortVersion(), "2.4.1");
  EXPECT_EQ(b.buildVersion(), "2401");
  EXPECT_EQ(b.infoValue("PeloraPublicationType"), "stable");
  b.setIdentifier("com.orvane.mosswick");
  EXPECT_EQ(b.identifier(), "com.orvane.mosswick");
  b.setInfoValue("CFBundleVersion", "9");
  EXPECT_EQ(b.buildVersion(), "9");
}

TEST(BundleTest, LocalizedStringsFollowPreferredLanguagesPerKey) {
  TempDir dir;
  writeFile(dir.path() / "strings/zh_CN/KyLumarchStrings.txt", "create_new_folder_name\t未命名文件夹\n");
  writeFile(dir.path() / "strings/en/KyLumarchStrings.txt",
            "create_new_folder_name\tuntitled folder\nonly_english\tEnglish only\n");
  writeFile(dir.path() / "strings/Base/Errors.txt",
            "No path found for directory in domain.\tNo folder of that kind here.\nmulti\tline one\\nline two\n");
  writeFile(dir.path() / "secret.txt", "k\tv\n");
  Bundle b("/x/bin/p", dir.path());

  ScopedEnv lc("LC_ALL", std::nullopt);
  ScopedEnv lm("LC_MESSAGES", std::nullopt);
  ScopedEnv language("LANGUAGE", "zh_CN:en");
  ScopedEnv lang("LANG", "zh_CN.UTF-8");
  EXPECT_EQ(b.preferredLocalizations(), (std::vector<std::string>{"zh_CN", "zh", "en", "Base"}));

  struct Row {
    const char* key;
    const char* value;
    const char* table;
    const char* expected;
  };
  const Row rows[] = {
      {"create_new_folder_name", "", "KyLumarchStrings", "未命名文件夹"},
      {"only_english", "", "KyLumarchStrings", "English only"},      // next language has it
      {"No path found for directory in domain.", "", "Errors", "No folder of that kind here."},
      {"multi", "", "Errors", "line one\nline two"},
      {"删除", "", "KyLumarchStrings", "删除"},                        // missing: the key itself
      {"missing", "default text", "KyLumarchStrings", "default text"},  // missing with a value: the value
      {"k", "", "../secret", "k"},                                     // a table name may not leave the folder
      {"create_new_folder_name", "", "NoSuchTable", "create_new_folder_name"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(b.localizedString(r.key, r.value, r.table), r.expected) << r.key << " in " << r.table;
  }
  {
    ScopedEnv english("LANGUAGE", "en_US");
    EXPECT_EQ(b.localizedString("create_new_folder_name", "", "KyLumarchStrings"), "untitled folder");
  }
}

TEST(BundleTest, ResourcePathsStayInsideTheResourceFolder) {
  TempDir dir;
  writeFile(dir.path() / "map.html", "<html/>");
  writeFile(dir.path() / "models/face.bin", "m");
  Bundle b("/x/bin/p", dir.path());
  EXPECT_EQ(b.pathForResource("map", "html"), dir.path() / "map.html");
  EXPECT_TRUE(b.pathForResource("models/face.bin"));
  for (const char* bad : {"../etc/passwd", "/etc/passwd", "models/../../x", "missing"}) {
    EXPECT_FALSE(b.pathForResource(bad)) << bad;
  }
}

TEST(KeyTableTest, ParsesEscapesAndSkipsBadLines) {
  const auto t = internal::parseKeyTable("a\tb\r\n# comment\n\nno tab here\nk\\tey\tv\\\\al\\x\nrepeat\t1\nrepeat\t2");
  EXPECT_EQ(t.entries.size(), 3u);
  EXPECT_EQ(t.entries.at("a"), "b");
  EXPECT_EQ(t.entries.at("k\tey"), "v\\al\\x");
  EXPECT_EQ(t.entries.at("repeat"), "2");
  EXPECT_EQ(t.skippedLines, 1u);

  TempDir dir;
  writeFile(dir.path() / "big.txt", std::string(internal::kMaxKeyTableBytes + 1, 'x'));
  EXPECT_FALSE(internal::readKeyTable(dir.path() / "big.txt"));
  EXPECT_FALSE(internal::readKeyTable(dir.path() / "absent.txt"));
}

}  // namespace
}  // namespace platform
