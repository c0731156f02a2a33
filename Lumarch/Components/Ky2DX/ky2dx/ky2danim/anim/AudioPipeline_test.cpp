#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AudioPipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/testing/StoryTestSupport.h"

namespace anim {
namespace {

using testing::FakeMedia;
using testing::FakeStoryHooks;
using testing::goertzel;

TEST(AudioMix, ScalesTruncatesAndSaturates) {
  const struct {
    std::int16_t out, scratch;
    float volume;
    std::int16_t result;
  } cases[] = {
      {0, 1000, 0.5f, 500},       {0, -3, 0.5f, -1},          {30000, 10000, 1.0f, 32767},
      {-30000, -10000, 1.0f, -32767}, {-32767, -1, 1.0f, -32767}, {100, 100, 0.0f, 100},
  };
  for (const auto& c : cases) {
    std::int16_t out[2] = {c.out, c.out};
    const std::int16_t scratch[2] = {c.scratch, c.scratch};
    mixInto(out, scratch, 16, 2, 1, c.volume);
    EXPECT_EQ(out[0], c.result) << c.out << " + " << c.scratch << " x " << c.volume;
  }
  std::int16_t out[2] = {7, 7};
  const std::int16_t scratch[2] = {1000, 1000};
  mixInto(out, scratch, 8, 2, 1, 1.0f);
  EXPECT_EQ(out[0], 7);
}

class AudioTest : public ::testing::Test {
 protected:
  FakeStoryHooks hooks;
  const AudioFormat format{2, 44100, 16};
};

TEST_F(AudioTest, MixerPlaysTheMusicToneAtItsVolume) {
  hooks.addMedia("/music/a.m4a", FakeMedia{0, 0, {0, 0, 0}, 100.0f, 440.0f});
  AudioMixerInput mixer;
  mixer.open(format);
  mixer.setDuration(30.0f);
  mixer.setMusic("/music/a.m4a");
  std::vector<std::int16_t> pcm(20000 * 2);
  EXPECT_EQ(mixer.read(pcm.data(), 20000), 11025);  // one read is at most a quarter of a second
  EXPECT_NEAR(mixer.time(), 0.25f, 1e-6);
  const int frames = mixer.read(pcm.data(), 4410);
  EXPECT_GT(goertzel(pcm.data(), frames, 44100, 440.0), 0.8);
  EXPECT_LT(goertzel(pcm.data(), frames, 44100, 880.0), 0.05);
  mixer.setVolumes({0.0f, 1.0f, 1.0f});
  mixer.read(pcm.data(), 4410);
  for (int i = 0; i < 4410 * 2; ++i) ASSERT_EQ(pcm[static_cast<size_t>(i)], 0);
  mixer.setMusic("/music/a.m4a");  // the same path changes nothing
  EXPECT_TRUE(mixer.music());
  mixer.setMusic("");
  EXPECT_FALSE(mixer.music());
}

TEST_F(AudioTest, MusicSectionsAreBoundedByTheFile) {
  hooks.addMedia("/music/b.m4a", FakeMedia{0, 0, {0, 0, 0}, 100.0f, 440.0f});
  AudioMusicInput music("/music/b.m4a");
  music.open(format);
  music.setSection({30.0f, -1.0f});
  EXPECT_EQ(music.section(), (AudioRange{30.0f, 70.0f}));
  music.setSection({120.0f, 10.0f});
  EXPECT_EQ(music.section(), (AudioRange{100.0f, 0.0f}));
  music.seek(50.0f);  // a section of no length stays at its start
  AudioMusicInput missing("/music/none.m4a");
  missing.open(format);
  std::vector<std::int16_t> pcm(100 * 2);
  EXPECT_EQ(missing.read(pcm.data(), 100), 0);
}

TEST_F(AudioTest, SoundEffectsSoundOnlyInTheirRange) {
  hooks.addMedia("/fx/ding.m4a", FakeMedia{0, 0, {0, 0, 0}, 5.0f, 1000.0f, 22050});
  AudioMixerInput mixer;
  mixer.open(format);
  mixer.setDuration(10.0f);
  auto effect = std::make_shared<AudioSoundInput>("/fx/ding.m4a", 1.0f, 1.0f, 2.0f);
  auto silent = std::make_shared<AudioSoundInput>("/fx/ding.m4a", 1.0f, 0.0f, 0.0f);
  mixer.addSoundEffect(effect);
  mixer.addSoundEffect(silent);
  std::vector<std::int16_t> pcm(4410 * 2);
  double before = 0, inside = 0, after = 0;
  for (int step = 0; step < 50; ++step) {
    const int n = mixer.read(pcm.data(), 4410);
    const double power = goertzel(pcm.data(), n, 44100, 1000.0);
    const float t = 0.1f * step;
    if (t < 0.95f) before = std::max(before, power);
    if (t > 1.2f && t < 2.8f) inside = std::min(inside == 0 ? 1.0 : inside, power);
    if (t > 3.05f) after = std::max(after, power);
  }
  EXPECT_LT(before, 0.01);
  EXPECT_GT(inside, 0.5);  // resampled from 22050 Hz
  EXPECT_LT(after, 0.01);
}

}  // namespace
}  // namespace anim
