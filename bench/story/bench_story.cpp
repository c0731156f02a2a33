// The story engine offline (surfaceless EGL; run with LIBGL_ALWAYS_SOFTWARE=1 for llvmpipe), from the build tree
// after the story resources are copied (bin/bench_story):
// - 30 s of the built-in style "1401" at 1280 x 720 over 10 photos, every frame rendered into an off-screen canvas;
// - 30 s of mixing: the music and two videos' own sound, 1/30 s a read.
// The reference the goal compares with is an ffmpeg slide show of the same photos (zoompan + xfade to -f null) and
// ffmpeg's amix over the same sounds; ffmpeg is not part of the machine's packages, so run those by hand beside.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationBridge.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AudioPipeline.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Base.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxImage.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatformHooks.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "platform/gl/GlContext.h"

namespace {

void context() {
  static std::unique_ptr<platform::gl::Context> ctx = platform::gl::eglContextProvider()->createSharedContext(nullptr);
  if (!ctx) {
    std::fprintf(stderr, "bench_story: no EGL context\n");
    std::abort();
  }
  ctx->makeCurrent();
}

// A stereo tone of 30 s and more, as a decoder would deliver it.
class ToneBackend : public ky2d::VxMediaBackend {
 public:
  bool open(const std::string& path, bool, int) override {
    hz_ = path.find("music") != std::string::npos ? 440.0 : 660.0;
    format_.flags = 2;
    format_.channels = 2;
    format_.sampleRate = 48000;  // resampled to the player's 44100 Hz, as real files often are
    format_.sampleBits = 16;
    format_.audioDuration = 120.0f;
    return true;
  }
  const Format* format() const override { return &format_; }
  bool starting(bool, float s) override {
    position_ = s;
    return true;
  }
  bool started() override { return true; }
  bool seek(float s) override {
    position_ = s;
    return true;
  }
  float progress() override { return position_; }
  bool forward(float s) override {
    count_ = static_cast<int>(s * format_.sampleRate);
    pcm_.resize(static_cast<size_t>(count_) * 2);
    for (int i = 0; i < count_; ++i) {
      const auto v = static_cast<std::int16_t>(8000 * std::sin(6.2831853 * hz_ * (position_ + i / 48000.0)));
      pcm_[static_cast<size_t>(i) * 2] = pcm_[static_cast<size_t>(i) * 2 + 1] = v;
    }
    position_ += s;
    return true;
  }
  bool reachend() override { return false; }
  std::uint32_t texture() override { return 0; }
  const void* samples(int* count) override {
    if (count) *count = count_;
    return pcm_.data();
  }
  void stop() override {}
  void close() override {}

 private:
  Format format_;
  double hz_ = 440;
  float position_ = 0;
  int count_ = 0;
  std::vector<std::int16_t> pcm_;
};

void installHooks() {
  ky2d::VxPlatformHooks hooks;
  hooks.itemImage = [](const std::string& id) {
    const int seed = id.back() - '0';
    auto image = std::make_shared<ky2d::VxImage>(1600, 1200, ky2d::kVxImageRGBA);
    for (unsigned y = 0; y < 1200; ++y) {
      std::uint8_t* row = image->pixels() + static_cast<size_t>(y) * image->rowBytes();
      for (unsigned x = 0; x < 1600; ++x) {
        row[x * 4] = static_cast<std::uint8_t>(x / 7 + seed * 20);
        row[x * 4 + 1] = static_cast<std::uint8_t>(y / 5);
        row[x * 4 + 2] = static_cast<std::uint8_t>(seed * 25);
        row[x * 4 + 3] = 255;
      }
    }
    return image;
  };
  hooks.itemSize = [](const std::string&, double& w, double& h) {
    w = 1600;
    h = 1200;
    return true;
  };
  hooks.createMediaBackend = [](bool) { return std::make_unique<ToneBackend>(); };
  ky2d::vxset_platform_hooks(hooks);
}

std::string resources() {
  const auto exe = std::filesystem::canonical("/proc/self/exe");
  return (exe.parent_path().parent_path() / "share/halcyra/res/template/templates/guangyingushi/template.json").string();
}

void BM_Story1401Offline30s(benchmark::State& state) {
  context();
  installHooks();
  std::vector<anim::StoryMediaRecord> records(10);
  for (int i = 0; i < 10; ++i) records[static_cast<size_t>(i)].key = "kTempleteItemImagePrefix_" + std::to_string(i);
  std::unique_ptr<anim::AnimationAlbum> album(anim::createAlbumWithStoryMedias(records, anim::CaptionTexts{}));
  std::string error;
  anim::Animation2Base* player = anim::createTemplateAnimation(resources().c_str(), album.get(), nullptr, 1, &error);
  if (!player) {
    state.SkipWithError(("no story: " + error).c_str());
    return;
  }
  player->setOfflineMode(true);
  ky2d::VxCanvas1 canvas(1280, 720);
  for (auto _ : state) {
    player->seek(0);
    int frames = 0;
    for (int i = 0; i < 30 * 30; ++i) {
      canvas.bind();
      glViewport(0, 0, 1280, 720);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      int audio = 0;
      if (!player->renderFrame(false, true, &audio)) player->seek(0);
      canvas.unbind();
      ++frames;
    }
    glFinish();
    benchmark::DoNotOptimize(frames);
  }
  anim::destroyTemplateAnimation(player);
  ky2d::vxset_platform_hooks(ky2d::VxPlatformHooks());
}
BENCHMARK(BM_Story1401Offline30s)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StoryMixing30s(benchmark::State& state) {
  installHooks();
  for (auto _ : state) {
    anim::AudioMixerInput mixer;
    mixer.open({2, 44100, 16});
    mixer.setDuration(30.0f);
    mixer.setMusic("/bench/music.m4a");
    for (int i = 0; i < 2; ++i) {
      mixer.addSoundEffect(std::make_shared<anim::AudioSoundInput>("/bench/video" + std::to_string(i), 1.0f, 0.0f, 30.0f));
    }
    std::vector<std::int16_t> pcm(1470 * 2);
    for (int i = 0; i < 30 * 30; ++i) benchmark::DoNotOptimize(mixer.read(pcm.data(), 1470));
    mixer.close();
  }
  ky2d::vxset_platform_hooks(ky2d::VxPlatformHooks());
}
BENCHMARK(BM_StoryMixing30s)->Unit(benchmark::kMillisecond);

}  // namespace
