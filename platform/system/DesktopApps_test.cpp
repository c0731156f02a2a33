// Default applications and opening files with them, over a private desktop: one application entry and the
// user's mimeapps.list naming it for JPEG pictures.
#include "platform/system/DesktopApps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/system/testsupport/TempHome.h"

namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// GIO reads the XDG folders once per process, so the whole desktop is set up in one test.
TEST(DesktopAppsTest, DefaultApplicationOpensTheFileAsAnArgument) {
  platform::testing::TempHome home;
  const fs::path out = home.home() / "opened.txt";
  const fs::path script = home.home() / "bin" / "viewer.sh";
  writeText(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + out.string() + ".part\" && mv \"" + out.string() +
                        ".part\" \"" + out.string() + "\"\n");
  ::chmod(script.c_str(), 0755);
  writeText(home.dataHome() / "applications" / "halcyra-test-viewer.desktop",
            "[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=" + script.string() +
                " %f\nMimeType=image/jpeg;\n");
  writeText(home.configHome() / "mimeapps.list",
            "[Default Applications]\nimage/jpeg=halcyra-test-viewer.desktop\n");

  // A name that a shell would misread stays one argument.
  const fs::path photo = home.home() / "my photo; $(touch pwned).jpg";
  writeText(photo, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20));

  EXPECT_EQ(platform::contentTypeOfFile(photo), "image/jpeg");
  const auto app = platform::defaultApplicationForFile(photo);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->id, "halcyra-test-viewer.desktop");
  EXPECT_EQ(app->name, "Test Viewer");
  ASSERT_TRUE(platform::applicationWithId("halcyra-test-viewer.desktop"));
  EXPECT_FALSE(platform::applicationWithId("no-such-app.desktop"));

  platform::Error error;
  ASSERT_TRUE(platform::openFileWithDefaultApplication(photo, &error)) << error.description();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(platform::testing::readFile(out), photo.string());
  EXPECT_FALSE(fs::exists(home.home() / "pwned"));

  EXPECT_FALSE(platform::openFileWithApplication(photo, "no-such-app.desktop", &error));
  EXPECT_FALSE(error.message.empty());
  EXPECT_FALSE(platform::openFileWithDefaultApplication(home.home() / "missing.jpg", &error));
}

}  // namespace
