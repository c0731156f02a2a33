#include "Lumarch/UserInterface/SlideShow/Audio/KySlideShowAudioCore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/audio/TempoFilter.h"
#include "platform/media/testing/MediaFiles.h"

namespace {

namespace fs = std::filesystem;
using platform::audio::AudioSink;
using platform::audio::NullAudioSink;
using platform::audio::PcmFormat;

class KySlideShowAudioCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("halcyra-slide-music-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (const char* name : {"a.wav", "b.wav"}) {
      platform::media::testing::MediaSpec spec;
      spec.tones.push_back({});
      spec.tones.back().seconds = 0.5;
      ASSERT_TRUE(platform::media::testing::writeMedia((dir_ / name).string(), "wav", spec));
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Players of `core` play into silent sinks that only move when the test lets them.
  void useManualSinks(KySlideShowAudioCore& core) {
    core.setSinkFactory([this](const PcmFormat& format, std::string* error) -> std::unique_ptr<AudioSink> {
      auto sink = std::make_unique<NullAudioSink>(true);
      if (!sink->open(format, error)) return nullptr;
      sinks_.push_back(sink.get());
      return sink;
    });
  }

  std::string file(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::vector<NullAudioSink*> sinks_;
};

TEST_F(KySlideShowAudioCoreTest, PlaysOnlyWithAReadableFile) {
  KySlideShowAudioCore none;
  EXPECT_FALSE(none.play());
  EXPECT_FALSE(none.isPlaying());
  EXPECT_EQ(none.type(), 0u);
  KySlideShowAudioCore missing((dir_ / "missing.mp3").string());
  EXPECT_FALSE(missing.play());
  EXPECT_FALSE(missing.isPlaying());
  EXPECT_EQ(missing.player(), nullptr);
  // Resuming before anything played changes only the flag.
  missing.resume();
  EXPECT_TRUE(missing.isPlaying());
}

TEST_F(KySlideShowAudioCoreTest, SilentModeChosenBeforeTheStartHolds) {
  KySlideShowAudioCore core(file("a.wav"));
  useManualSinks(core);
  core.enableSilentMode(true);
  ASSERT_TRUE(core.play());
  EXPECT_TRUE(core.isPlaying());
  ASSERT_EQ(sinks_.size(), 1u);
  ASSERT_TRUE(sinks_[0]->waitForWrites(1));
  const auto first = sinks_[0]->writes()[0];
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_FLOAT_EQ(core.player()->volume(), 0.0f);
  EXPECT_EQ(core.musicLevel(), 0.0f);
  core.enableSilentMode(false);
  EXPECT_FLOAT_EQ(core.player()->volume(), 1.0f);
  core.pause();
  EXPECT_FALSE(core.isPlaying());
  EXPECT_FALSE(core.player()->isPlaying());
  core.resume();
  EXPECT_TRUE(core.player()->isPlaying());
}

TEST_F(KySlideShowAudioCoreTest, ANewFileDropsThePlayerTheSameFileKeepsIt) {
  KySlideShowAudioCore core(file("a.wav"));
  useManualSinks(core);
  ASSERT_TRUE(core.play());
  EXPECT_GT(core.musicLevel(), 0.1f);  // the first buffers were rendered loud
  platform::audio::AudioPlayer* player = core.player();
  core.seekTo(0.25);
  EXPECT_NEAR(player->currentTime(), 0.25, 1e-6);
  core.setAudioFileURL(file("a.wav"));
  EXPECT_EQ(core.player(), player);
  EXPECT_TRUE(core.isPlaying());
  core.setAudioFileURL(file("b.wav"));
  EXPECT_EQ(core.player(), nullptr);
  EXPECT_FALSE(core.isPlaying());
  EXPECT_EQ(core.audioFileURL(), file("b.wav"));
  ASSERT_TRUE(core.play());
  EXPECT_EQ(sinks_.size(), 2u);
}

TEST_F(KySlideShowAudioCoreTest, SpeedsPauseAndChangeTheRate) {
  KySlideShowAudioCore core(file("a.wav"));
  useManualSinks(core);
  core.setSlowSpeed();  // no player yet: nothing
  ASSERT_TRUE(core.play());
  core.setFastSpeed();
  EXPECT_FALSE(core.player()->isPlaying());
  if (platform::audio::TempoFilter::available()) {
    EXPECT_FLOAT_EQ(core.player()->rate(), 1.2f);
  }
  core.setMediumSpeed();
  EXPECT_FLOAT_EQ(core.player()->rate(), 1.0f);
}

}  // namespace
