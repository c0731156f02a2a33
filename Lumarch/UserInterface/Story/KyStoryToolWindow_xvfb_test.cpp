// The story tool as the program opens it, on a private X server: ten generated photos played with a built-in
// template and its music (heard on a null sink), then exported to an MP4 that decodes.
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

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/ShaderTrust.h"
#include "Lumarch/Components/Story/OvraMediaDecoder.h"
#include "Lumarch/Components/Story/OvraTempleteItemLoader.h"
#include "Lumarch/Components/Story/OvraTempleteManager.h"
#include "Lumarch/Components/Story/PCMPlayer.h"
#include "Lumarch/UserInterface/Story/KyOpenGLView.h"
#include "Lumarch/UserInterface/Story/KyStoryToolWindow.h"
#include "platform/audio/AudioOutput.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/gl/GlContext.h"
#include "platform/gl/QtGlContext.h"
#include "platform/media/testing/MediaFiles.h"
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

// The loudest sample each sound output the window made was given, in the order they were made.
struct Heard {
  std::mutex mu;
  std::vector<int> peaks;
  int add() {
    std::lock_guard lock(mu);
    peaks.push_back(0);
    return static_cast<int>(peaks.size()) - 1;
  }
  void note(int sink, int peak) {
    std::lock_guard lock(mu);
    peaks[static_cast<std::size_t>(sink)] = std::max(peaks[static_cast<std::size_t>(sink)], peak);
  }
  int count() {
    std::lock_guard lock(mu);
    return static_cast<int>(peaks.size());
  }
  // The loudest of the outputs made from `first` on.
  int loudestFrom(int first) {
    std::lock_guard lock(mu);
    int peak = 0;
    for (std::size_t i = static_cast<std::size_t>(first); i < peaks.size(); ++i) peak = std::max(peak, peaks[i]);
    return peak;
  }
};

// A null sink (paced like a device) that notes what it is given.
class ListeningSink : public platform::audio::NullAudioSink {
 public:
  explicit ListeningSink(std::shared_ptr<Heard> heard) : heard_(std::move(heard)), index_(heard_->add()) {}
  bool write(const std::uint8_t* data, std::size_t size) override {
    int peak = 0;
    const auto* samples = reinterpret_cast<const std::int16_t*>(data);
    for (std::size_t i = 0; i < size / 2; ++i) peak = std::max(peak, std::abs(int{samples[i]}));
    heard_->note(index_, peak);
    return NullAudioSink::write(data, size);
  }

 private:
  std::shared_ptr<Heard> heard_;
  int index_;
};

TEST(KyStoryToolXvfbTest, TenPhotosPlayWithTheTemplateMusicAndExportToAMovieThatDecodes) {
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  platform::testing::TempDir home;
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");

  // As main() does: no share attribute, so the share context is the one made on first use.
  QSurfaceFormat::setDefaultFormat(platform::gl::qtSurfaceFormat());
  int argc = 1;
  char name[] = "lumarch_ui_story_tool_xvfb_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_TRUE(platform::QtRunLoopDriver::install());
  anim::setShaderTrustPolicy(anim::trustFolders({(platform::Bundle::main().resourcePath() / "res").string()}));
  OvraMediaDecoder::install();
  OvraTempleteItemLoader::installHooks();
  OvraTempleteManager::installHooks();
  platform::gl::setContextProvider(platform::gl::qtContextProvider());
  KyOpenGLViewSurface::install();

  const fs::path photos = home.path() / "photos";
  fs::create_directories(photos);
  for (int i = 0; i < 10; ++i) {
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv(i * 36, 200, 230));
    QPainter painter(&picture);
    painter.fillRect(40 + i * 20, 60, 200, 160, Qt::white);
    painter.end();
    ASSERT_TRUE(picture.save(QString::fromStdString((photos / ("photo" + std::to_string(i) + ".jpg")).string())));
  }

  auto heard = std::make_shared<Heard>();
  QPointer<KyStoryToolWindow> window = new KyStoryToolWindow(nullptr, [heard] {
    auto pcm = PCMPlayer::initWithDefulatDescription();
    pcm->setSinkFactory([heard](const platform::audio::PcmFormat& f, std::string* e) {
      auto sink = std::make_unique<ListeningSink>(heard);
      sink->open(f, e);
      return std::unique_ptr<platform::audio::AudioSink>(std::move(sink));
    });
    return pcm;
  });
  window->resize(640, 480);
  window->show();
  ASSERT_TRUE(window->setFolder(QString::fromStdString(photos.string())));
  EXPECT_EQ(window->itemCount(), 10u);
  ASSERT_TRUE(window->selectTemplate("1401")) << "the built-in templates are missing";
  EXPECT_FALSE(window->musicPath().empty());

  auto& loop = platform::RunLoop::main();
  window->play();
  ASSERT_TRUE(loop.runUntil([&] { return window->player()->renderedFrames() >= 60; }, 240.0))
      << window->statusText().toStdString();
  EXPECT_GT(window->player()->duration(), 5.0f);
  ASSERT_TRUE(loop.runUntil([&] { return heard->loudestFrom(0) > 500; }, 120.0)) << "the template's music was not heard";
  auto* view = window->findChild<QOpenGLWidget*>();
  ASSERT_NE(view, nullptr);
  const QImage shown = view->grabFramebuffer();
  int lit = 0;
  for (int y = 0; y < shown.height(); y += 8) {
    for (int xx = 0; xx < shown.width(); xx += 8) lit += qGray(shown.pixel(xx, y)) > 40 ? 1 : 0;
  }
  EXPECT_GT(lit, 20) << "the view shows no story";

  // The off-line preview draws the story in its own window and sounds the music through a new output.
  window->pause();
  const int outputsBefore = heard->count();
  ASSERT_TRUE(window->startPreview()) << window->statusText().toStdString();
  ASSERT_TRUE(loop.runUntil([&] { return window->previewFrames() >= 30; }, 240.0)) << window->statusText().toStdString();
  ASSERT_TRUE(loop.runUntil([&] { return heard->loudestFrom(outputsBefore) > 500; }, 120.0))
      << "the preview's music was not heard";
  QOpenGLWidget* previewView = nullptr;
  for (QOpenGLWidget* candidate : window->findChildren<QOpenGLWidget*>()) {
    if (candidate != view) previewView = candidate;
  }
  ASSERT_NE(previewView, nullptr);
  const QImage previewed = previewView->grabFramebuffer();
  int previewLit = 0;
  for (int y = 0; y < previewed.height(); y += 8) {
    for (int xx = 0; xx < previewed.width(); xx += 8) previewLit += qGray(previewed.pixel(xx, y)) > 40 ? 1 : 0;
  }
  EXPECT_GT(previewLit, 20) << "the preview shows no story";
  window->stopPreview();
  EXPECT_FALSE(window->previewing());

  // An existing file is refused without touching it.
  const fs::path taken = home.path() / "taken.mp4";
  { std::ofstream(taken) << "mine"; }
  window->exportTo(QString::fromStdString(taken.string()));
  EXPECT_EQ(window->exportState(), 0);
  EXPECT_EQ(fs::file_size(taken), 4u);

  const fs::path target = home.path() / "story.mp4";
  window->exportTo(QString::fromStdString(target.string()));
  ASSERT_TRUE(loop.runUntil([&] { return window->exportState() >= 2; }, 900.0)) << window->statusText().toStdString();
  EXPECT_EQ(window->exportState(), 2) << window->statusText().toStdString();
  EXPECT_EQ(window->progressValue(), 100);
  platform::media::testing::MovieProbe probe;
  ASSERT_TRUE(platform::media::testing::probeMovie(target.string(), &probe));
  EXPECT_EQ(probe.videoCodec, "h264");
  EXPECT_EQ(probe.width, 1280);
  EXPECT_EQ(probe.height, 720);
  EXPECT_GT(probe.videoPackets, 100);
  EXPECT_EQ(probe.audioCodec, "aac");
  int peak = 0;
  for (short s : probe.pcm) peak = std::max(peak, std::abs(int{s}));
  EXPECT_GT(peak, 500) << "the movie has no music";

  window->close();  // frees itself and its player
  EXPECT_TRUE(loop.runUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull();
  }, 60.0));
  app.processEvents();
  platform::RunLoop::main().setDriver(nullptr);
}

}  // namespace
