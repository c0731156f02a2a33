// The story export over a real template player rendered in a surfaceless EGL context (software GL): the movie's
// frames match the live render at the same times and its sound carries the story's music.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationBridge.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/testing/StoryTestSupport.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"
#include "Lumarch/Components/Story/OvraStoryExport.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/media/testing/MediaFiles.h"

namespace {

namespace fs = std::filesystem;
using ky2d::testing::Rgba;

const char* kSpan = R"({"type":"element_animation","key_frames":[{"type":"key_frame","time":0},
                        {"type":"key_frame","time":2}]})";

// Two scenes: the first photo under a blue bar until 2 s, then the second photo.
std::string twoScenes() {
  return std::string(R"({"type":"template4","name":"scenes","anim_width":160,"anim_height":90,"framerate":30,
    "prefix_anim":{"type":"scene","images":1,"images_views":[
      {"type":"dynamic_view","name":"photo","width":-1,"image":0,"animation":)") + kSpan + R"(},
      {"type":"color_view","width":40,"height":20,"color":"#ff0000ff","zorder":5,"animation":)" + kSpan + R"(}]},
    "suffix_anim":{"type":"scene","images":1,"offset":-0.5,"images_views":[
      {"type":"dynamic_view","width":-1,"image":0,"animation":)" + kSpan + R"(}]}})";
}

// Mean luma of an RGBA picture as an H.264 decoder gives it back (BT.601, limited range).
double meanLuma(const Rgba& picture) {
  double sum = 0;
  for (std::size_t i = 0; i < picture.data.size(); i += 4) {
    sum += 16 + 0.257 * picture.data[i] + 0.504 * picture.data[i + 1] + 0.098 * picture.data[i + 2];
  }
  return sum / (picture.data.size() / 4.0);
}

// The export source a player gives, with the GL drawer's stretch done on the CPU.
class EngineSource : public OvraExportSource {
 public:
  explicit EngineSource(anim::Animation2Base* player) : player_(player) {}
  int renderWidth() override { return anim::animationWidth(player_); }
  int renderHeight() override { return anim::animationHeight(player_); }
  int frameRate() override { return anim::animationFrameRate(player_); }
  tag_OvraAudioFormat audioFormat() override {
    return {static_cast<std::uint16_t>(anim::animationAudioChannels(player_)),
            static_cast<std::uint16_t>(anim::animationAudioSampleRate(player_)),
            static_cast<std::uint16_t>(anim::animationAudioBits(player_))};
  }
  float duration() override { return anim::animationDuration(player_); }
  float currentTime() override { return anim::animationCurrentTime(player_); }
  void pauseLivePlay() override {}
  bool openOutput(int width, int height) override {
    width_ = width;
    height_ = height;
    return true;
  }
  void closeOutput() override {}
  void seek(float seconds) override { anim::animationSeek(player_, seconds); }
  void setOfflineMode(bool offline) override { anim::animationSetOfflineMode(player_, offline); }
  const std::int16_t* audioData() override { return anim::animationAudioData(player_); }
  bool renderNextFrame(int* audioFrames) override {
    bool more = false;
    frame_ = anim::testing::renderFrame(*player_, true, &more, audioFrames);
    return more;
  }
  std::unique_ptr<OvraPixelBuffer> outputPixels() override {
    auto out = std::make_unique<OvraPixelBuffer>();
    out->width = width_;
    out->height = height_;
    out->bytesPerRow = width_ * 4;
    out->bytes.resize(static_cast<std::size_t>(width_) * height_ * 4);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const std::uint8_t* s = frame_.at(x * frame_.width / width_, y * frame_.height / height_);
        std::uint8_t* d = &out->bytes[(static_cast<std::size_t>(y) * width_ + x) * 4];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = s[3];
      }
    }
    return out;
  }
  void positionForLivePlay() override { anim::animationSeek(player_, duration() != 0 ? 1.0f : 0.0f); }

 private:
  anim::Animation2Base* player_;
  Rgba frame_;
  int width_ = 0;
  int height_ = 0;
};

class StoryExportEngineTest : public ky2d::testing::GlTest {};

TEST_F(StoryExportEngineTest, TheMovieShowsWhatTheStoryRendersAndSoundsItsMusic) {
  anim::testing::FakeStoryHooks hooks;
  hooks.addPicture("red", ky2d::testing::solid(32, 24, 255, 0, 0, 255));
  hooks.addPicture("green", ky2d::testing::solid(32, 24, 0, 255, 0, 255));
  const std::string folder = anim::testing::writeFolder("export", {{"template.json", twoScenes()}});
  hooks.addMedia(folder + "music.m4a", anim::testing::FakeMedia{0, 0, {0, 0, 0}, 60.0f, 440.0f});
  std::unique_ptr<anim::AnimationAlbum, void (*)(anim::AnimationAlbum*)> album(
      anim::testing::pictureAlbum({"red", "green"}), anim::deleteAlbum);
  std::string error;
  std::unique_ptr<anim::Animation2Base, void (*)(anim::Animation2Base*)> player(
      anim::createTemplateAnimation((folder + "template.json").c_str(), album.get(), nullptr, 0, &error),
      anim::destroyTemplateAnimation);
  ASSERT_TRUE(player) << error;
  anim::animationSetMusic(player.get(), folder + "music.m4a");
  anim::animationSetMusicRange(player.get(), 0.0f, 60.0f);
  anim::animationSetVolumes(player.get(), 1.0f, 1.0f);
  const float duration = anim::animationDuration(player.get());
  const int fps = anim::animationFrameRate(player.get());

  platform::testing::TempDir dir;
  const fs::path target = dir.path() / "story.mp4";
  EngineSource source(player.get());
  std::atomic<bool> building{false};
  ASSERT_TRUE(OvraStoryExport::begin(building));
  std::vector<std::int32_t> states;
  OvraStoryExport::Job job;
  job.target = target.string();
  job.handler = [&](std::int32_t state, const std::optional<std::string>&, float, float) { states.push_back(state); };
  job.buildTarget = &building;
  job.postToMain = [](std::function<void()> block) { block(); };
  OvraStoryExport::run(source, job);
  ASSERT_FALSE(states.empty());
  ASSERT_EQ(states.back(), 2);

  platform::media::testing::MovieProbe probe;
  ASSERT_TRUE(platform::media::testing::probeMovie(target.string(), &probe));
  EXPECT_EQ(probe.width, 1280);  // 160 x 90 scaled so that its shorter side is 720
  EXPECT_EQ(probe.height, 720);
  EXPECT_NEAR(probe.videoPackets, duration * fps, 2);
  ASSERT_EQ(static_cast<int>(probe.frameLuma.size()), probe.videoPackets);
  for (std::size_t i = 1; i < probe.keyFrames.size(); ++i) EXPECT_LE(probe.keyFrames[i] - probe.keyFrames[i - 1], fps);
  // Frames well inside each scene look as the live render does at that time.
  for (const float t : {1.0f, 3.0f}) {
    const Rgba live = anim::testing::frameAt(*player, t);
    const auto index = static_cast<std::size_t>(std::lround(t * fps));
    ASSERT_LT(index, probe.frameLuma.size());
    EXPECT_NEAR(probe.frameLuma[index], meanLuma(live), 6.0) << "at " << t << " s";
  }
  EXPECT_GT(std::abs(probe.frameLuma[static_cast<std::size_t>(fps)] -
                     probe.frameLuma[static_cast<std::size_t>(3 * fps)]),
            20.0);
  EXPECT_EQ(probe.audioCodec, "aac");
  EXPECT_GT(platform::media::testing::toneShare(probe.pcm, 2, 44100, 440.0), 0.3);
}

}  // namespace
