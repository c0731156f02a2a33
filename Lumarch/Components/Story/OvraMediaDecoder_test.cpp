#include "Lumarch/Components/Story/OvraMediaDecoder.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AudioPipeline.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxVideoDecoder.h"
#include "platform/gl/GlContext.h"
#include "platform/media/testing/MediaFiles.h"

namespace {

using platform::media::testing::MediaSpec;
using platform::media::testing::Tone;
using platform::media::testing::toneShare;
using platform::media::testing::writeMedia;

class OvraMediaDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "story-media-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    OvraMediaDecoder::install();
  }
  void TearDown() override {
    ky2d::vxset_platform_hooks(ky2d::VxPlatformHooks());
    OvraMediaDecoder::setItemVideoResolver(nullptr);
    std::filesystem::remove_all(folder);
  }
  std::string file(const std::string& name) { return folder + "/" + name; }
  // The red channel of the texture's middle pixel, which tells the frame number.
  static int shownFrame(std::uint32_t texture) {
    if (texture == 0) return -1;
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::uint8_t pixel[4] = {0, 0, 0, 0};
    glReadPixels(16, 12, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    return (pixel[0] - 5) / 20;
  }
  std::string folder;
};

TEST_F(OvraMediaDecoderTest, TheRenderCoresMediaSourceDecodesAMoviesFramesAndSound) {
  auto context = platform::gl::eglContextProvider()->createSharedContext(nullptr);
  ASSERT_NE(context, nullptr) << "no EGL context";
  ASSERT_TRUE(writeMedia(file("movie.mkv"), "matroska", MediaSpec{{Tone{441.0, 48000, 2, 2.0, 0.3}}, 10, 5}));
  ky2d::VxVideoDecoder source(file("movie.mkv").c_str(), 0);
  ASSERT_TRUE(source.open(true, 3));
  const ky2d::VxMediaFormat& f = *source.format();
  EXPECT_EQ(f.streams, 3);
  EXPECT_EQ(f.width, 32);
  EXPECT_EQ(f.height, 24);
  EXPECT_NEAR(f.videoDuration, 2.0f, 0.05f);
  EXPECT_EQ(f.sampleRate, 44100);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.channels, 2);
  EXPECT_NEAR(f.audioDuration, 2.0f, 0.05f);

  ASSERT_TRUE(source.start(true, 0.0f));
  std::vector<short> pcm;
  std::vector<int> frames;
  for (int step = 0; step < 10; ++step) {  // 1 s in steps of 0.1 s: frames come every 0.2 s
    ASSERT_TRUE(source.forward(0.1f));
    int count = 0;
    const auto* data = static_cast<const std::int16_t*>(source.samples(&count));
    EXPECT_EQ(count, 4410);
    pcm.insert(pcm.end(), data, data + count * 2);
    frames.push_back(shownFrame(source.texture()));
  }
  EXPECT_NEAR(source.progress(), 1.0f, 1e-5f) << "the video's play position";
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 4, 4, 5}));
  EXPECT_GT(toneShare(pcm, 2, 44100, 441.0), 0.4);
  EXPECT_FALSE(source.reachedEnd());
  ASSERT_TRUE(source.seek(1.5f));
  while (source.forward(0.25f)) {
  }
  EXPECT_TRUE(source.reachedEnd());
  source.stop();
  source.close();
}

TEST_F(OvraMediaDecoderTest, OpensTheStreamsThereAreAndRefusesDamagedFiles) {
  ASSERT_TRUE(writeMedia(file("song.wav"), "wav", MediaSpec{{Tone{441.0, 44100, 1, 1.0, 0.3}}}));
  OvraMediaDecoder decoder(true);
  ASSERT_TRUE(decoder.open(file("song.wav"), true, 3)) << "a sound file asked for both streams";
  EXPECT_EQ(decoder.format()->flags, OvraMediaDecoder::kAudio);
  EXPECT_EQ(decoder.format()->width, 0);
  ASSERT_TRUE(decoder.starting(true, 0.5f));
  ASSERT_TRUE(decoder.forward(0.1f));
  EXPECT_EQ(decoder.texture(), 0u);
  EXPECT_FLOAT_EQ(decoder.progress(), 0.6f) << "the sound's play position";
  int count = 0;
  EXPECT_NE(decoder.samples(&count), nullptr);
  EXPECT_EQ(count, 4410);
  decoder.stop();
  decoder.close();

  // Damaged, cut short or missing files, and template items nobody knows, open nothing (and never crash).
  std::ifstream in(file("song.wav"), std::ios::binary);
  std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(file("cut.wav"), std::ios::binary) << whole.substr(0, 40);
  std::string garbled = whole;
  for (size_t i = 0; i < 64 && i < garbled.size(); ++i) garbled[i] = static_cast<char>(0xA5 ^ i);
  std::ofstream(file("garbled.mkv"), std::ios::binary) << garbled;
  for (const std::string& path : {file("cut.wav"), file("garbled.mkv"), file("none.mp4"),
                                  std::string(OvraMediaDecoder::kItemVideoPrefix) + "unknown"}) {
    OvraMediaDecoder broken(true);
    EXPECT_FALSE(broken.open(path, true, 3)) << path;
    EXPECT_EQ(broken.format()->flags, 0u) << path;
    EXPECT_TRUE(broken.reachend()) << path;
    EXPECT_EQ(broken.samples(&count), nullptr) << path;
    EXPECT_EQ(count, 0) << path;
    broken.close();
  }
  ky2d::VxVideoDecoder source(file("cut.wav").c_str(), 0);
  EXPECT_FALSE(source.open(true, 2));

  // A template video item opens the file its resolver names.
  OvraMediaDecoder::setItemVideoResolver([this](const std::string& identifier) {
    return identifier == std::string(OvraMediaDecoder::kItemVideoPrefix) + "7" ? file("song.wav") : std::string();
  });
  OvraMediaDecoder item(true);
  EXPECT_TRUE(item.open(std::string(OvraMediaDecoder::kItemVideoPrefix) + "7", true, 2));
  item.close();
}

TEST_F(OvraMediaDecoderTest, TheStorysMusicPlaysARealFile) {
  ASSERT_TRUE(writeMedia(file("music.mkv"), "matroska", MediaSpec{{Tone{441.0, 22050, 2, 3.0, 0.3}}}));
  anim::AudioMixerInput mixer;
  mixer.open(anim::AudioFormat{2, 44100, 16});
  mixer.setDuration(30.0f);
  mixer.setMusic(file("music.mkv"));
  ASSERT_TRUE(mixer.music());
  std::vector<std::int16_t> pcm(4410 * 2);
  mixer.read(pcm.data(), 4410);  // the first tenth fades in
  const int frames = mixer.read(pcm.data(), 4410);
  ASSERT_EQ(frames, 4410);
  EXPECT_GT(toneShare(std::vector<short>(pcm.begin(), pcm.end()), 2, 44100, 441.0), 0.4);
  EXPECT_LT(toneShare(std::vector<short>(pcm.begin(), pcm.end()), 2, 44100, 1000.0), 0.01);
  mixer.close();
}

}  // namespace
