// One run of the live story player as the program runs it, on a private X server: the render thread's context comes
// from the Qt provider and shares with the window's, the story is drawn by the player's view (a QOpenGLWidget), and
// the window tears the player down from a background thread.
#include <QApplication>
#include <QImage>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/testing/StoryTestSupport.h"
#include "Lumarch/Components/Story/OvraStoryPlayer.h"
#include "Lumarch/UserInterface/Story/KyOpenGLView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gl/GlContext.h"
#include "platform/gl/QtGlContext.h"
#include "platform/ui/QtRunLoopDriver.h"

namespace {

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
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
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

class Listener : public OvraStoryPlayerDelegate {
 public:
  void storyPlayerPaused(OvraStoryPlayer&) override { paused = true; }
  void storyPlayerProgressUpdate(OvraStoryPlayer&, double) override { progress++; }
  bool paused = false;
  int progress = 0;
};

bool near(const QImage& image, int x, int y, int r, int g, int b) {
  const QColor c = image.pixelColor(x, y);
  return std::abs(c.red() - r) <= 12 && std::abs(c.green() - g) <= 12 && std::abs(c.blue() - b) <= 12;
}

std::string colour(const QImage& image, int x, int y) {
  const QColor c = image.pixelColor(x, y);
  return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

TEST(KyOpenGLViewXvfbTest, TheStoryPlaysInItsViewAndTheWindowDestroysThePlayerFromAnotherThread) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("WAYLAND_DISPLAY");

  // As main() does: no share attribute, so the share context is the one made on first use.
  QSurfaceFormat::setDefaultFormat(platform::gl::qtSurfaceFormat());
  int argc = 1;
  char name[] = "lumarch_ui_story_xvfb_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_TRUE(platform::QtRunLoopDriver::install());
  platform::gl::setContextProvider(platform::gl::qtContextProvider());
  KyOpenGLViewSurface::install();

  auto hooks = std::make_unique<anim::testing::FakeStoryHooks>();
  hooks->addPicture("red", ky2d::testing::solid(32, 24, 255, 0, 0, 255));
  const std::string folder = anim::testing::writeFolder("storyxvfb", {{"template.json", R"({"type":"template4",
    "name":"one","anim_width":160,"anim_height":90,"framerate":30,
    "prefix_anim":{"type":"scene","images":1,"images_views":[{"type":"dynamic_view","name":"photo","width":-1,
      "image":0,"animation":{"type":"element_animation","key_frames":[{"type":"key_frame","time":0},
      {"type":"key_frame","time":30}]}}]}})"}});

  Listener listener;
  auto player = OvraStoryPlayer::create();
  player->setDelegate(&listener);
  auto* surface = dynamic_cast<KyOpenGLViewSurface*>(player->playerView());
  ASSERT_NE(surface, nullptr);
  QPointer<QOpenGLWidget> view = qobject_cast<QOpenGLWidget*>(surface->widget());
  ASSERT_NE(view, nullptr);
  view->resize(200, 200);
  view->show();

  auto asset = std::make_shared<OvraStoryMediaSource>();
  asset->filePath = "kTempleteItemImagePrefix_red";
  player->setThemeFile(folder + "template.json");
  player->setMediaItems({asset});
  player->play();
  auto& loop = platform::RunLoop::main();
  ASSERT_TRUE(loop.runUntil([&] { return listener.progress >= 5; }, 120.0));
  player->pause();
  ASSERT_TRUE(loop.runUntil([&] { return listener.paused; }, 60.0));

  const QImage shown = view->grabFramebuffer();
  ASSERT_EQ(shown.width(), 200);
  EXPECT_TRUE(near(shown, 100, 100, 255, 0, 0)) << colour(shown, 100, 100);  // the story, fitted
  EXPECT_TRUE(near(shown, 100, 15, 0, 0, 0)) << colour(shown, 100, 15);      // the bar above
  EXPECT_TRUE(near(shown, 100, 185, 0, 0, 0)) << colour(shown, 100, 185);    // and below

  // The window clears its listener and destroys the player on a background queue.
  player->setDelegate(nullptr);
  std::atomic<bool> destroyed{false};
  std::thread teardown([&] {
    player->destroy();
    destroyed = true;
  });
  EXPECT_TRUE(loop.runUntil([&] { return destroyed.load(); }, 60.0));
  teardown.join();
  player.reset();
  EXPECT_TRUE(loop.runUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return view.isNull();
  }, 30.0));
  hooks.reset();
  app.processEvents();  // what the render thread handed back to the GUI thread (its context's surface)
  platform::RunLoop::main().setDriver(nullptr);
}

}  // namespace
