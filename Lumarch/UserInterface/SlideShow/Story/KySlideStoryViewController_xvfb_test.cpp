// The story page with the story engine's own player, on a private X server: a memory album's document of four
// generated photos plays in the program's default style with the style's music (on the null sound output), moves
// with next and previous, ends, tells the editor, and gives its player back when the page goes.
#include <QApplication>
#include <QImage>
#include <QOpenGLWidget>
#include <QPainter>
#include <QSurfaceFormat>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Lumarch/Components/Cloud/KyCloudServices.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/ShaderTrust.h"
#include "Lumarch/Components/SlideShow/KySlideShowData.h"
#include "Lumarch/Components/Story/OvraMediaDecoder.h"
#include "Lumarch/Components/Story/OvraTempleteItemLoader.h"
#include "Lumarch/Components/Story/OvraTempleteManager.h"
#include "Lumarch/UserInterface/SlideShow/Audio/KySlideShowAudioCore.h"
#include "Lumarch/UserInterface/SlideShow/Story/KySlideStoryViewController.h"
#include "Lumarch/UserInterface/Story/KyOpenGLView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/gl/GlContext.h"
#include "platform/gl/QtGlContext.h"
#include "platform/system/Bundle.h"
#include "platform/ui/QtRunLoopDriver.h"

namespace {

namespace fs = std::filesystem;

// A private X server on a free display, stopped with the test.
class Xvfb {
 public:
  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) return false;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
      char buffer[16];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Editor : KySlideShowViewControllerDelegate {
  int ended = 0;
  void enterEditPlayerMode() override {}
  void storyPlayerEnded(OvraStoryPlayer&) override { ++ended; }
};

TEST(KySlideStoryXvfbTest, AnAlbumPlaysInItsStyleWithMusicMovesEndsAndLetsGo) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  platform::testing::TempDir home;
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");

  // As main() does: no share attribute, so the share context is the one made on first use.
  QSurfaceFormat::setDefaultFormat(platform::gl::qtSurfaceFormat());
  int argc = 1;
  char name[] = "lumarch_ui_slideshow_story_xvfb_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_TRUE(platform::QtRunLoopDriver::install());
  anim::setShaderTrustPolicy(anim::trustFolders({(platform::Bundle::main().resourcePath() / "res").string()}));
  OvraMediaDecoder::install();
  OvraTempleteItemLoader::installHooks();
  OvraTempleteManager::installHooks();
  platform::gl::setContextProvider(platform::gl::qtContextProvider());
  KyOpenGLViewSurface::install();
  KyDatabaseManager::sharedDB().reopenForTesting();
  KyLoginManager::sharedManager().setAccountForTesting(KyLoginManager::kLoginStateNone, {});

  const fs::path photos = home.path() / "photos";
  fs::create_directories(photos);
  auto doc = std::make_shared<KySlideShowData>();
  doc->setUuid("album-xvfb");
  doc->setTitle("夏天");
  for (int i = 0; i < 4; ++i) {
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv(i * 80, 200, 230));
    QPainter painter(&picture);
    painter.fillRect(60 + i * 30, 80, 220, 160, Qt::white);
    painter.end();
    const fs::path file = photos / ("photo" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string())));
    doc->imageList().push_back(std::make_shared<KyImageItemModel>(KyFSImageItem::createNewFileNodeWithURL(file)));
  }
  ASSERT_FALSE(doc->musicFileURL().empty());
  ASSERT_TRUE(fs::exists(doc->templateFilePath())) << "the program's play styles are missing";

  Editor editor;
  auto page = std::make_shared<KySlideStoryViewController>();
  page->setDelegate(&editor);
  page->setShowData(doc);
  page->setIsNeedEdit(true);
  QWidget* view = page->view();
  view->resize(640, 400);
  view->show();  // shown: the story starts by itself

  auto& loop = platform::RunLoop::main();
  ASSERT_TRUE(loop.runUntil([&] { return page->currentTime() > 1.0; }, 240.0)) << "the story does not play";
  EXPECT_TRUE(page->isPlayerViewShown());
  EXPECT_TRUE(page->toolbarViewController()->isPlaying());
  ASSERT_TRUE(loop.runUntil([&] { return page->audioCore()->musicLevel() > 0.01f; }, 120.0))
      << "the style's music does not play";
  auto* glView = view->findChild<QOpenGLWidget*>();
  ASSERT_NE(glView, nullptr);
  const QImage shown = glView->grabFramebuffer();
  int lit = 0;
  for (int y = 0; y < shown.height(); y += 8)
    for (int xx = 0; xx < shown.width(); xx += 8) lit += qGray(shown.pixel(xx, y)) > 40 ? 1 : 0;
  EXPECT_GT(lit, 20) << "the view shows no story";

  // Paused by the user, the story stays where it is; next plays on from 5 s later.
  page->pause();
  ASSERT_TRUE(loop.runUntil([&] { return !page->isPlaying(); }, 30.0));
  const double before = page->currentTime();
  page->next();
  ASSERT_TRUE(loop.runUntil([&] { return page->currentTime() >= before + 4.5; }, 60.0));
  EXPECT_TRUE(page->isPlaying());

  // Near the end the story ends by itself; the editor hears of it once.
  auto* live = dynamic_cast<KySlideStoryLivePlayer*>(page->player());
  ASSERT_NE(live, nullptr);
  const double length = live->duration();
  ASSERT_GT(length, 3.0);
  page->seekTo(length + 10);
  ASSERT_TRUE(loop.runUntil([&] { return editor.ended > 0; }, 120.0)) << "the story does not end";
  EXPECT_EQ(editor.ended, 1);
  EXPECT_TRUE(page->toolbarViewController()->isEnd());
  EXPECT_FALSE(page->audioCore()->isPlaying());

  // The page lets its player go (off the main thread).
  std::weak_ptr<OvraStoryPlayer> player = live->storyPlayer();
  page->setDelegate(nullptr);
  page.reset();
  ASSERT_TRUE(loop.runUntil([&] { return player.expired(); }, 60.0));
}

}  // namespace
