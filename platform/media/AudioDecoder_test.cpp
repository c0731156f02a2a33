#include "platform/media/AudioDecoder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/media/testing/MediaFiles.h"

namespace platform::media {
namespace {

using testing::MediaSpec;
using testing::Tone;
using testing::toneShare;
using testing::writeMedia;

class AudioDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "audio-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string file(const std::string& name) { return folder + "/" + name; }

  // Plays the started decoder in steps of `step` seconds to its end; no step hands out more than a quarter second.
  std::vector<short> playToEnd(AudioDecoder& decoder, float step, int* steps = nullptr) {
    std::vector<short> pcm;
    int n = 0;
    while (decoder.forward(step) && n < 10000) {
      int count = -1;
      const std::int16_t* data = decoder.samples(&count);
      EXPECT_GE(count, 0);
      EXPECT_LE(count, AudioDecoder::kSampleRate / 4);
      if (count > 0) pcm.insert(pcm.end(), data, data + count * AudioDecoder::kChannels);
      ++n;
    }
    if (steps) *steps = n;
    return pcm;
  }
  std::string folder;
};

TEST_F(AudioDecoderTest, HandsOutTheDueFramesOfAToneAsStereoAt44100) {
  // A mono tone at 22050 Hz becomes stereo 16-bit PCM at 44100 Hz, the same on both channels.
  ASSERT_TRUE(writeMedia(file("tone.wav"), "wav", MediaSpec{{Tone{441.0, 22050, 1, 1.0, 0.3}}}));
  AudioDecoder decoder;
  ASSERT_TRUE(decoder.open(file("tone.wav"))) << decoder.error();
  EXPECT_EQ(decoder.format().sampleRate, 44100);
  EXPECT_EQ(decoder.format().sampleBits, 16);
  EXPECT_EQ(decoder.format().channels, 2);
  EXPECT_NEAR(decoder.format().duration, 1.0f, 0.01f);
  EXPECT_FALSE(decoder.isStarted()) << "opening does not start reading";
  EXPECT_FALSE(decoder.forward(0.1f));

  ASSERT_TRUE(decoder.start(0.0f));
  ASSERT_TRUE(decoder.forward(0.1f));
  int count = 0;
  const std::int16_t* first = decoder.samples(&count);
  EXPECT_EQ(count, 4410);
  EXPECT_EQ(decoder.samples(nullptr), first) << "a null count still gives the staging buffer";
  std::vector<short> pcm(first, first + count * 2);
  // A step longer than a quarter of a second hands out a quarter; the rest follows in the next steps.
  ASSERT_TRUE(decoder.forward(0.4f));
  decoder.samples(&count);
  EXPECT_EQ(count, 11025);
  // The frames left behind follow in the next steps, beside the newly due ones.
  ASSERT_TRUE(decoder.forward(0.1f));
  decoder.samples(&count);
  EXPECT_EQ(count, 4410 + 6615);
  auto rest = playToEnd(decoder, 0.05f);
  EXPECT_TRUE(decoder.reachedEnd());
  EXPECT_FALSE(decoder.forward(0.05f));
  decoder.samples(&count);
  EXPECT_EQ(count, 0);

  const size_t total = (pcm.size() + rest.size()) / 2 + 11025 + 11025;
  EXPECT_NEAR(static_cast<double>(total), 44100.0, 64.0);
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) ASSERT_EQ(pcm[i], pcm[i + 1]) << "frame " << i / 2;
  EXPECT_GT(toneShare(pcm, 2, 44100, 441.0), 0.4);
  EXPECT_LT(toneShare(pcm, 2, 44100, 1000.0), 0.01);
  EXPECT_GT(toneShare(rest, 2, 44100, 441.0), 0.4);
}

TEST_F(AudioDecoderTest, StartsAndSeeksInTheFilesTimeline) {
  ASSERT_TRUE(writeMedia(file("tone.mkv"), "matroska", MediaSpec{{Tone{441.0, 44100, 2, 2.0, 0.3}}}));
  AudioDecoder decoder;
  ASSERT_TRUE(decoder.open(file("tone.mkv"))) << decoder.error();
  ASSERT_TRUE(decoder.start(1.5f));
  EXPECT_FLOAT_EQ(decoder.progress(), 1.5f);
  EXPECT_FALSE(decoder.start(0.0f)) << "a started decoder is stopped before it starts again";
  ASSERT_TRUE(decoder.forward(0.1f));
  EXPECT_FLOAT_EQ(decoder.progress(), 1.6f);
  int count = 0;
  decoder.samples(&count);
  EXPECT_EQ(count, 4410);
  auto rest = playToEnd(decoder, 0.1f);
  EXPECT_NEAR(static_cast<double>(count + rest.size() / 2), 0.5 * 44100, 64.0);

  ASSERT_TRUE(decoder.seek(0.0f));
  EXPECT_FLOAT_EQ(decoder.progress(), 0.0f);
  auto all = playToEnd(decoder, 0.2f);
  EXPECT_NEAR(static_cast<double>(all.size() / 2), 2.0 * 44100, 64.0);
  EXPECT_GT(toneShare(all, 2, 44100, 441.0), 0.4);
  decoder.stop();
  EXPECT_TRUE(decoder.reachedEnd());
  EXPECT_FALSE(decoder.forward(0.1f));
}

TEST_F(AudioDecoderTest, MixesEveryAudioStreamOfTheFile) {
  // Two streams at different rates and channel counts, beside a video stream.
  MediaSpec spec{{Tone{441.0, 48000, 2, 1.0, 0.25}, Tone{1102.5, 44100, 1, 1.0, 0.25}}, 5};
  ASSERT_TRUE(writeMedia(file("two.mkv"), "matroska", spec));
  AudioDecoder decoder;
  ASSERT_TRUE(decoder.open(file("two.mkv"))) << decoder.error();
  ASSERT_TRUE(decoder.start(0.0f));
  auto pcm = playToEnd(decoder, 0.1f);
  EXPECT_NEAR(static_cast<double>(pcm.size() / 2), 44100.0, 256.0);
  EXPECT_GT(toneShare(pcm, 2, 44100, 441.0), 0.15);
  EXPECT_GT(toneShare(pcm, 2, 44100, 1102.5), 0.15);
  EXPECT_LT(toneShare(pcm, 2, 44100, 700.0), 0.01);
}

TEST_F(AudioDecoderTest, RefusesFilesWithoutUsableSoundWithAClearError) {
  ASSERT_TRUE(writeMedia(file("tone.wav"), "wav", MediaSpec{{Tone{441.0, 44100, 2, 1.0, 0.3}}}));
  ASSERT_TRUE(writeMedia(file("silent.mkv"), "matroska", MediaSpec{{}, 5}));
  const auto bytes = std::filesystem::file_size(file("tone.wav"));
  std::ifstream in(file("tone.wav"), std::ios::binary);
  std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(file("header-only.wav"), std::ios::binary) << whole.substr(0, 44);
  std::ofstream(file("noise.wav"), std::ios::binary) << std::string(4096, '\x5a');
  std::ofstream(file("empty.m4a"), std::ios::binary);
  struct Case {
    const char* name;
    const char* why;
  };
  for (const Case& c : {Case{"missing.wav", "missing"}, Case{"empty.m4a", "empty"}, Case{"noise.wav", "not media"},
                        Case{"header-only.wav", "truncated before its sound"},
                        Case{"silent.mkv", "video without sound"}}) {
    AudioDecoder decoder;
    EXPECT_FALSE(decoder.open(file(c.name))) << c.why;
    EXPECT_NE(decoder.error().find(c.name), std::string::npos) << c.why << ": " << decoder.error();
    EXPECT_FALSE(decoder.start(0.0f)) << c.why;
    EXPECT_FALSE(decoder.forward(0.1f)) << c.why;
    EXPECT_TRUE(decoder.reachedEnd()) << c.why;
  }

  // A file cut in the middle of its sound plays what is there.
  std::ofstream(file("half.wav"), std::ios::binary) << whole.substr(0, 44 + (bytes - 44) / 2);
  AudioDecoder decoder;
  ASSERT_TRUE(decoder.open(file("half.wav"))) << decoder.error();
  ASSERT_TRUE(decoder.start(0.0f));
  auto pcm = playToEnd(decoder, 0.1f);
  EXPECT_NEAR(static_cast<double>(pcm.size() / 2), 0.5 * 44100, 64.0);
  EXPECT_GT(toneShare(pcm, 2, 44100, 441.0), 0.4);
}

}  // namespace
}  // namespace platform::media
