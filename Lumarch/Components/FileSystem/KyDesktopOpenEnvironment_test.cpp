// Opening records with the desktop's applications, over a private desktop whose entries are small scripts that
// note the file they were given.
#include "Lumarch/Components/FileSystem/KyDesktopOpenEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"

namespace kyfstest {
namespace {

class KyDesktopOpenEnvironmentTest : public KyFSTest {
 protected:
  // An application entry whose program writes the file it was given into <home>/<id>.out.
  void installApp(const std::string& id, const std::string& mimeType) {
    const fs::path script = home_.home() / "bin" / (id + ".sh");
    const std::string out = (home_.home() / (id + ".out")).string();
    kytest::writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + out + ".part\" && mv \"" + out + ".part\" \"" +
                                  out + "\"\n");
    ::chmod(script.c_str(), 0755);
    kytest::writeFile(home_.dataHome() / "applications" / id,
                      "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + script.string() +
                          " %f\nMimeType=" + mimeType + ";\n");
  }
  // What the application of `id` was given, waiting for it to start; "" when it never ran.
  std::string openedBy(const std::string& id) {
    const fs::path out = home_.home() / (id + ".out");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(out) ? kytest::readFile(out) : "";
  }
};

// The desktop reads its folders once per process: the whole desktop is set up in this one test.
TEST_F(KyDesktopOpenEnvironmentTest, TheOpeningRuleRunsOnTheDesktopsApplications) {
  installApp("code.desktop", "video/mp4");
  installApp("vlc.desktop", "video/mp4");
  installApp("org.gimp.GIMP.desktop", "image/vnd.adobe.photoshop");
  kytest::writeFile(home_.configHome() / "mimeapps.list",
                    "[Default Applications]\nvideo/mp4=code.desktop\nimage/vnd.adobe.photoshop=org.gimp.GIMP.desktop\n");
  // An entry whose program is gone: the desktop does not count it as installed.
  kytest::writeFile(home_.dataHome() / "applications" / "gone.desktop",
                    "[Desktop Entry]\nType=Application\nName=gone\nExec=" + (home_.home() / "bin" / "gone.sh").string() +
                        " %f\nMimeType=video/x-matroska;\n");
  std::vector<std::string> viewed;
  std::vector<std::string> unopened;
  auto env = std::make_shared<KyDesktopOpenEnvironment>(
      [&](const std::shared_ptr<KyImageItemModel>& model, const std::vector<std::shared_ptr<KyImageItemModel>>&) {
        viewed.push_back(model->filePath().filename().string());
      },
      [&](const fs::path& file) { unopened.push_back(file.filename().string()); });
  KyImageItemModel::setOpenEnvironment(env);

  EXPECT_EQ(KyDesktopOpenEnvironment::bundleIdentifierForDesktopId("code.desktop"), "com.microsoft.VSCode");
  EXPECT_EQ(KyDesktopOpenEnvironment::desktopIdForBundleIdentifier("com.apple.QuickTimePlayerX"), "vlc.desktop");
  EXPECT_EQ(KyDesktopOpenEnvironment::desktopIdForBundleIdentifier("org.gimp.GIMP.desktop"),
            "org.gimp.GIMP.desktop");
  EXPECT_EQ(KyDesktopOpenEnvironment::desktopIdForBundleIdentifier("absent.desktop"), "");

  // A video whose default application is the code editor goes to the movie player.
  const auto video = KyImageItemModel::withFilePath(write("clip one.mp4", std::string("\0\0\0\x18" "ftypmp42", 12)));
  const auto app = env->defaultApplicationForFile(video->filePath());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->bundleIdentifier, "com.microsoft.VSCode");
  EXPECT_TRUE(video->openFileWithModels({video}));
  EXPECT_EQ(openedBy("vlc.desktop"), video->filePath().string());

  // A PSD goes to its own application; a JPEG to the viewer whatever the desktop says.
  const auto psd = KyImageItemModel::withFilePath(write("art.psd", std::string("8BPS\0\x01", 6) + std::string(64, '\0')));
  EXPECT_TRUE(psd->openFileWithModels({psd}));
  EXPECT_EQ(openedBy("org.gimp.GIMP.desktop"), psd->filePath().string());
  const auto jpeg = KyImageItemModel::withFilePath(write("a.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, '\0')));
  EXPECT_TRUE(jpeg->openFileWithModels({jpeg}));
  EXPECT_EQ(viewed, std::vector<std::string>{"a.jpg"});
  EXPECT_FALSE(fs::exists(home_.home() / "code.desktop.out"));
  EXPECT_TRUE(unopened.empty());

  // A file no application is set for is told, whether it was opened by default or with an application that
  // cannot start.
  const auto film = KyImageItemModel::withFilePath(write("film.mkv", std::string("\x1A\x45\xDF\xA3", 4) + std::string(64, '\0')));
  EXPECT_FALSE(film->openFileWithModels({film}));
  EXPECT_FALSE(env->openFile(film->filePath(), "gone.desktop"));
  EXPECT_EQ(unopened, (std::vector<std::string>{"film.mkv", "film.mkv"}));
  KyImageItemModel::setOpenEnvironment(nullptr);
}

}  // namespace
}  // namespace kyfstest
