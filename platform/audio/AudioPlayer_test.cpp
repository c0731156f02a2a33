#include "platform/audio/AudioPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/audio/SystemVolume.h"
#include "platform/audio/TempoFilter.h"
#include "platform/media/testing/MediaFiles.h"

namespace platform::audio {
namespace {

namespace fs = std::filesystem;
using media::testing::Tone;

class AudioPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("halcyra-audio-player-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A stereo tone of `seconds` at 44100 Hz in a WAV file.
  std::string tone(double seconds, double frequency = 440.0) {
    const std::string path = (dir_ / ("tone-" + std::to_string(seconds) + ".wav")).string();
    media::testing::MediaSpec spec;
    Tone t;
    t.seconds = seconds;
    t.frequency = frequency;
    spec.tones.push_back(t);
    EXPECT_TRUE(media::testing::writeMedia(path, "wav", spec));
    return path;
  }

  static std::vector<std::int16_t> pull(AudioPlayer& player, int frames) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * AudioPlayer::kChannels);
    player.render(pcm.data(), frames);
    return pcm;
  }

  static double peak(const std::vector<std::int16_t>& pcm, std::size_t from, std::size_t to) {
    int p = 0;
    for (std::size_t i = from; i < to && i < pcm.size(); ++i) p = std::max(p, std::abs(static_cast<int>(pcm[i])));
    return p / 32768.0;
  }

  fs::path dir_;
};

TEST_F(AudioPlayerTest, RefusesFilesWithoutSound) {
  AudioPlayer player;
  EXPECT_FALSE(player.open((dir_ / "missing.mp3").string()));
  EXPECT_FALSE(player.error().empty());
  EXPECT_FALSE(player.play());
  const std::string text = (dir_ / "text.mp3").string();
  FILE* f = std::fopen(text.c_str(), "w");
  std::fputs("not a sound", f);
  std::fclose(f);
  EXPECT_FALSE(player.open(text));
}

TEST_F(AudioPlayerTest, LoopsWithoutEndAndWithoutGaps) {
  AudioPlayer player;
  ASSERT_TRUE(player.open(tone(0.5)));
  EXPECT_NEAR(player.duration(), 0.5, 0.01);
  // 1.3 s of sound from a 0.5 s file: every tenth of a second holds the tone, and the position wrapped twice.
  const auto pcm = pull(player, 57330);
  for (std::size_t block = 0; block < 13; ++block) {
    EXPECT_GT(peak(pcm, block * 8820, (block + 1) * 8820), 0.25) << "block " << block;
  }
  EXPECT_GT(media::testing::toneShare(std::vector<short>(pcm.begin(), pcm.end()), 2, 44100, 440.0), 0.4);
  EXPECT_NEAR(player.currentTime(), 0.3, 0.01);
  EXPECT_GT(player.level(), 0.25f);
  EXPECT_FLOAT_EQ(AudioPlayer::lastLevel(), player.level());
}

TEST_F(AudioPlayerTest, PlaysOnceWhenNoLoopsAreLeft) {
  AudioPlayer player;
  ASSERT_TRUE(player.open(tone(0.3)));
  player.setNumberOfLoops(0);
  const auto pcm = pull(player, 44100);
  EXPECT_GT(peak(pcm, 0, 2 * 11025), 0.25);
  EXPECT_EQ(peak(pcm, 2 * 17640, pcm.size()), 0.0);  // silent after the single pass
  pull(player, 4410);
  EXPECT_EQ(player.level(), 0.0f);
  EXPECT_NEAR(player.currentTime(), 0.3, 0.01);  // stays at the end
}

TEST_F(AudioPlayerTest, SeeksInsideTheFile) {
  AudioPlayer player;
  ASSERT_TRUE(player.open(tone(1.0)));
  const struct {
    double to;
    double expected;
  } cases[] = {{0.25, 0.25}, {-3.0, 0.0}, {5.0, 0.0} /* the end: for a looping file, its start */, {NAN, 0.0}, {0.9, 0.9}};
  for (const auto& c : cases) {
    player.setCurrentTime(c.to);
    EXPECT_NEAR(player.currentTime(), c.expected, 1e-6) << c.to;
  }
  player.setCurrentTime(0.25);
  pull(player, 4410);
  EXPECT_NEAR(player.currentTime(), 0.35, 1e-6);
  // Seeking to the end goes round to the start and keeps the sound.
  player.setCurrentTime(5.0);
  const auto pcm = pull(player, 4410);
  EXPECT_GT(peak(pcm, 1000, pcm.size()), 0.25);
}

TEST_F(AudioPlayerTest, RateChangesSpeedNotPitch) {
  if (!TempoFilter::available()) GTEST_SKIP() << "libavfilter is not installed";
  for (const float rate : {0.8f, 1.2f}) {
    AudioPlayer player;
    ASSERT_TRUE(player.open(tone(3.0, 440.0)));
    // Without enabling, the rate is stored but the sound plays as it is.
    ASSERT_TRUE(player.setRate(rate));
    pull(player, 4410);
    EXPECT_NEAR(player.currentTime(), 0.1, 1e-6);
    player.setEnableRate(true);
    player.setCurrentTime(0.0);
    const auto pcm = pull(player, 44100);
    EXPECT_NEAR(player.currentTime(), rate, 1e-3);
    // The tone keeps its pitch, and there is sound all through.
    std::vector<short> tail(pcm.begin() + 8820, pcm.end());
    EXPECT_GT(media::testing::toneShare(tail, 2, 44100, 440.0), 0.4) << rate;
    EXPECT_GT(peak(pcm, pcm.size() - 8820, pcm.size()), 0.2) << rate;
  }
  AudioPlayer player;
  ASSERT_TRUE(player.open(tone(1.0)));
  EXPECT_TRUE(player.setRate(1.0f));
  EXPECT_FLOAT_EQ(player.rate(), 1.0f);
  EXPECT_TRUE(player.setRate(9.0f));  // clamped
  EXPECT_FLOAT_EQ(player.rate(), 2.0f);
}

TEST_F(AudioPlayerTest, PlaysThroughTheSinkWithItsVolume) {
  AudioPlayer player;
  ASSERT_TRUE(player.open(tone(0.5)));
  NullAudioSink* sink = nullptr;
  player.setSinkFactory([&](const PcmFormat& format, std::string* error) -> std::unique_ptr<AudioSink> {
    auto s = std::make_unique<NullAudioSink>(/*manualClock=*/true);
    if (!s->open(format, error)) return nullptr;
    sink = s.get();
    return s;
  });
  player.setVolume(0.0f);
  ASSERT_TRUE(player.play());
  EXPECT_TRUE(player.isPlaying());
  ASSERT_NE(sink, nullptr);
  const std::size_t bufferBytes = AudioPlayer::kBufferFrames * AudioPlayer::kChannels * 2;
  ASSERT_TRUE(sink->waitForWrites(1));
  // Muted: the sink gets silence and the level says so.
  auto writes = sink->writes();
  EXPECT_EQ(writes[0].size(), bufferBytes);
  EXPECT_TRUE(std::all_of(writes[0].begin(), writes[0].end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(player.level(), 0.0f);
  // Loud again: the next buffers carry the tone (the first muted one may still be in flight).
  player.setVolume(1.0f);
  sink->advance(bufferBytes);
  ASSERT_TRUE(sink->waitForWrites(2));
  sink->advance(bufferBytes);
  ASSERT_TRUE(sink->waitForWrites(3));
  writes = sink->writes();
  bool loud = false;
  for (std::size_t i = 0; i + 1 < writes[2].size(); i += 2) {
    loud = loud || std::abs(static_cast<std::int16_t>(writes[2][i] | (writes[2][i + 1] << 8))) > 8000;
  }
  EXPECT_TRUE(loud);
  player.pause();
  EXPECT_FALSE(player.isPlaying());
  ASSERT_TRUE(player.play());
  player.stop();
  EXPECT_FALSE(player.isPlaying());
  EXPECT_NEAR(player.currentTime(), 0.0, 1e-9);
}

}  // namespace
}  // namespace platform::audio

namespace platform::audio {
namespace {

TEST(SystemVolumeTest, ReadsTheMixersPercentages) {
  const struct {
    const char* text;
    float expected;  // -1: nothing
  } cases[] = {
      {"Volume: front-left: 29491 /  45% / -20.81 dB,   front-right: 29491 /  45% / -20.81 dB", 0.45f},
      {"  Front Left: Playback 52 [81%] [-14.25dB] [on]", 0.81f},
      {"Volume: 100% after 0%", 1.0f},
      {"no volume here", -1.0f},
      {"% only", -1.0f},
  };
  for (const auto& c : cases) {
    const auto v = SystemVolume::parsePercent(c.text);
    if (c.expected < 0) {
      EXPECT_FALSE(v.has_value()) << c.text;
    } else {
      ASSERT_TRUE(v.has_value()) << c.text;
      EXPECT_FLOAT_EQ(*v, c.expected) << c.text;
    }
  }
}

}  // namespace
}  // namespace platform::audio
