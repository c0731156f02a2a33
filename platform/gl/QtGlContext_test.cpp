// One smoke run on a real X server (a private Xvfb): a scene made by the story engine in a context of the Qt
// provider, on a worker thread, is shown by a QOpenGLWidget; what the widget shows equals the same scene rendered
// through surfaceless EGL.
#include "platform/gl/QtGlContext.h"

#include <QApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxCompositeViews.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEngine.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilters.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureViews.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxDrawer.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"

namespace {

using namespace ky2d;

constexpr int kW = 240, kH = 160;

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
    // The server writes its display number when it is ready; wait for it with a bound.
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

// The scene: a picture, a blurred complex view, a caption; rendered into `canvas` (opaque black behind).
struct Scene {
  std::unique_ptr<VxEngine> engine{VxEngine::create()};
  std::unique_ptr<VxCanvas1> canvas{new VxCanvas1(kW, kH)};
  GLuint picture = 0;

  Scene() {
    std::vector<std::uint8_t> pixels(120 * 80 * 4);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 120; ++x) {
        std::uint8_t* p = &pixels[static_cast<size_t>(y * 120 + x) * 4];
        p[0] = static_cast<std::uint8_t>(x * 2);
        p[1] = static_cast<std::uint8_t>(y * 3);
        p[2] = static_cast<std::uint8_t>((x / 10 + y / 10) % 2 ? 220 : 30);
        p[3] = 255;
      }
    glGenTextures(1, &picture);
    glBindTexture(GL_TEXTURE_2D, picture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 120, 80, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

    engine->setStoryCamera(kW, kH);
    auto view = std::make_shared<VxTextureView>(110, 70);
    view->setTexture(0, VxTextureInfo{0, 120, 80, picture, false});
    view->setPosition(-55, 35, 0);
    engine->world()->addChild(view);
    auto complex = std::make_shared<VxComplexView>(110, 70);
    auto inner = std::make_shared<VxTextureView>(110, 70);
    inner->setTexture(0, VxTextureInfo{0, 120, 80, picture, false});
    complex->addChild(inner);
    auto blur = std::make_shared<VxBlurFilter>(110, 70, 110, 70);
    blur->setRadius(6);
    complex->setFilter(blur);
    complex->setPosition(60, 35, 0);
    engine->world()->addChild(complex);
    auto caption = std::make_shared<VxTextView>(220, 60);
    caption->setText("Halcyra \xE6\x95\x85\xE4\xBA\x8B");
    caption->setPosition(0, -45, 0);
    engine->world()->addChild(caption);
  }
  ~Scene() {
    engine.reset();
    canvas.reset();
    glDeleteTextures(1, &picture);
  }
  void render() {
    canvas->bind();
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    engine->renderFrame(1.0f / 30);
    glFinish();
    canvas->unbind();
  }
  // The frame upright, top row first.
  std::vector<std::uint8_t> pixels() {
    std::vector<std::uint8_t> out(static_cast<size_t>(kW) * kH * 4);
    canvas->bind();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<std::uint8_t> raw(out.size());
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    canvas->unbind();
    for (int y = 0; y < kH; ++y)
      std::copy_n(&raw[static_cast<size_t>(kH - 1 - y) * kW * 4], kW * 4, &out[static_cast<size_t>(y) * kW * 4]);
    return out;
  }
};

// Shows one texture of the shared context, upright, filling the widget.
class TextureWidget : public QOpenGLWidget {
 public:
  explicit TextureWidget(GLuint texture) : texture_(texture) {}
  ~TextureWidget() override {
    makeCurrent();
    drawer_.release();
    doneCurrent();
  }

 protected:
  void paintGL() override {
    if (!drawer_.isSetUp()) {
      const VxVec2 size(kW, kH);
      drawer_.setup(&size, &size, 0, true, kVxScaleStretch);
    }
    glViewport(0, 0, kW, kH);
    glDisable(GL_BLEND);
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawer_.draw(texture_);
  }

 private:
  GLuint texture_;
  VxDrawerNormal drawer_;
};

TEST(QtGlContextTest, AWidgetShowsTheEngineTextureAsEglRendersIt) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("WAYLAND_DISPLAY");

  // The reference: the scene through surfaceless EGL.
  std::vector<std::uint8_t> egl;
  {
    auto context = platform::gl::eglContextProvider()->createSharedContext(nullptr);
    ASSERT_NE(context, nullptr);
    {
      Scene scene;
      scene.render();
      egl = scene.pixels();
    }
    VxProgramManager::reset();  // programs belong to this context's objects
    context.reset();
  }

  QSurfaceFormat::setDefaultFormat(platform::gl::qtSurfaceFormat());
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int argc = 1;
  char name[] = "platform_gl_qt_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  auto provider = platform::gl::qtContextProvider();
  EXPECT_EQ(provider->currentContext(), nullptr);

  // The engine renders on a worker thread in a context of the Qt provider; its offscreen surface is made by the
  // GUI thread, which keeps its event loop turning meanwhile.
  std::atomic<int> stage{0};  // 1 rendered, 2 shown (the worker may release), 3 released
  GLuint texture = 0;
  bool workerOk = false;
  std::thread worker([&] {
    {
      auto context = provider->createSharedContext(nullptr);
      std::unique_ptr<Scene> scene;
      if (context && provider->currentContext()) {
        scene = std::make_unique<Scene>();
        scene->render();
        texture = scene->canvas->textureId();
        workerOk = true;
      }
      stage = 1;
      while (stage.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      scene.reset();
      VxProgramManager::reset();
      provider->clearCurrentContext();
    }  // the context goes here; its offscreen surface is handed back to the GUI thread to delete
    stage = 3;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (stage.load() != 1 && std::chrono::steady_clock::now() < deadline) app.processEvents(QEventLoop::AllEvents, 5);
  ASSERT_EQ(stage.load(), 1) << "the worker never finished rendering";
  QImage shown;
  if (workerOk) {
    TextureWidget widget(texture);
    widget.resize(kW, kH);
    widget.show();
    shown = widget.grabFramebuffer().convertToFormat(QImage::Format_RGBA8888);
  }
  stage = 2;
  while (stage.load() != 3 && std::chrono::steady_clock::now() < deadline) app.processEvents(QEventLoop::AllEvents, 5);
  worker.join();
  app.processEvents();  // the surface deletion the worker queued
  ASSERT_TRUE(workerOk) << "no context from the Qt provider on the worker thread";
  ASSERT_EQ(shown.width(), kW);
  ASSERT_EQ(shown.height(), kH);

  int worst = 0, wx = 0, wy = 0;
  for (int y = 0; y < kH; ++y) {
    const std::uint8_t* row = shown.constScanLine(y);
    for (int x = 0; x < kW * 4; ++x) {
      const int d = std::abs(int(row[x]) - int(egl[static_cast<size_t>(y) * kW * 4 + x]));
      if (d > worst) {
        worst = d;
        wx = x / 4;
        wy = y;
      }
    }
  }
  EXPECT_LE(worst, 2) << "largest difference at " << wx << "," << wy;
  // The scene is really there: the caption's white ink and the picture's colours.
  bool ink = false;
  for (int y = 100; y < 150; ++y)
    for (int x = 0; x < kW; ++x) ink |= egl[static_cast<size_t>(y * kW + x) * 4 + 1] > 200;  // white, not the picture
  EXPECT_TRUE(ink);
}

}  // namespace
