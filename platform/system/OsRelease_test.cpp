#include "platform/system/OsRelease.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/testsupport/TempDir.h"

TEST(OsReleaseTest, VersionTextFollowsThePrettyNameElseNameAndVersion) {
  const std::pair<const char*, const char*> cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"# comment\nNAME=Fedora\nVERSION_ID=39\n", "Fedora 39"},
      {"NAME='Arch Linux'\n", "Arch Linux"},
      {"PRETTY_NAME=\"Quote \\\"inside\\\"\"\r\n", "Quote \"inside\""},
      {"garbage without equals\n=novalue\n", "Linux Unknown"},
      {"", "Linux Unknown"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(platform::OsRelease::versionText(platform::OsRelease::parse(text)), expected) << text;
}

TEST(OsReleaseTest, ReadsEtcBeforeUsrLib) {
  platform::testing::TempDir root;
  std::filesystem::create_directories(root.path() / "etc");
  std::filesystem::create_directories(root.path() / "usr/lib");
  std::ofstream(root.path() / "usr/lib/os-release") << "PRETTY_NAME=\"From usr\"\n";
  EXPECT_EQ(platform::OsRelease::readVersionText(root.path()), "From usr");
  std::ofstream(root.path() / "etc/os-release") << "PRETTY_NAME=\"From etc\"\n";
  EXPECT_EQ(platform::OsRelease::readVersionText(root.path()), "From etc");
}
