#include "platform/media/MovieWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/testsupport/TempDir.h"
#include "platform/media/testing/MediaFiles.h"

namespace platform::media {
namespace {

namespace fs = std::filesystem;
using testing::MovieProbe;
using testing::probeMovie;
using testing::toneShare;

// Writes `seconds` of frames whose grey level climbs with the frame number and a 440 Hz tone, in frame-sized
// pieces of sound as a story export hands them over.
bool writeStory(const std::string& path, int width, int height, int fps, double seconds, std::string* error) {
  MovieSettings settings;
  settings.width = width;
  settings.height = height;
  settings.frameRate = fps;
  auto writer = MovieWriter::open(path, settings, error);
  if (!writer) return false;
  const int frames = static_cast<int>(seconds * fps);
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
  std::int64_t sample = 0;
  for (int n = 0; n < frames; ++n) {
    const auto grey = static_cast<std::uint8_t>(16 + n * 200 / frames);
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
      bgra[i] = bgra[i + 1] = bgra[i + 2] = grey;
      bgra[i + 3] = 255;
    }
    MovieFrame frame;
    frame.planes[0] = bgra.data();
    frame.bytesPerRow[0] = width * 4;
    frame.layout = MoviePixelLayout::kBgra;
    if (!writer->addVideoFrame(frame, error)) return false;
    const auto next = static_cast<std::int64_t>((n + 1) * 44100LL / fps);
    std::vector<std::int16_t> pcm;
    for (; sample < next; ++sample) {
      const auto v = static_cast<std::int16_t>(std::lround(0.3 * 32767 * std::sin(2 * M_PI * 440.0 * sample / 44100)));
      pcm.push_back(v);
      pcm.push_back(v);
    }
    if (!writer->addAudio(pcm.data(), static_cast<int>(pcm.size() / 2), error)) return false;
  }
  return writer->finish(error);
}

TEST(MovieWriterTest, WritesH264AndAacThatDecodeBack) {
  platform::testing::TempDir dir;
  const std::string path = (dir.path() / "story.mp4").string();
  std::string error;
  ASSERT_TRUE(writeStory(path, 320, 240, 25, 3.0, &error)) << error;
  MovieProbe probe;
  ASSERT_TRUE(probeMovie(path, &probe));
  EXPECT_EQ(probe.videoCodec, "h264");
  EXPECT_EQ(probe.pixelFormat, "yuv420p");
  EXPECT_EQ(probe.width, 320);
  EXPECT_EQ(probe.height, 240);
  EXPECT_EQ(probe.videoPackets, 75);
  ASSERT_EQ(probe.frameLuma.size(), 75u);
  // Frames keep their order: the grey climbs.
  EXPECT_LT(probe.frameLuma.front() + 100, probe.frameLuma.back());
  ASSERT_FALSE(probe.keyFrames.empty());
  EXPECT_EQ(probe.keyFrames.front(), 0);
  for (std::size_t i = 1; i < probe.keyFrames.size(); ++i) EXPECT_LE(probe.keyFrames[i] - probe.keyFrames[i - 1], 25);
  EXPECT_LE(75 - probe.keyFrames.back(), 25);
  EXPECT_EQ(probe.audioCodec, "aac");
  EXPECT_EQ(probe.sampleRate, 44100);
  EXPECT_EQ(probe.channels, 2);
  EXPECT_NEAR(probe.pcm.size() / 2.0, 3.0 * 44100, 2048 * 2);
  EXPECT_GT(toneShare(probe.pcm, 2, 44100, 440.0), 0.4);
  EXPECT_LT(toneShare(probe.pcm, 2, 44100, 1000.0), 0.01);
  EXPECT_NEAR(probe.durationSeconds, 3.0, 0.1);
}

// The types of the file's top-level boxes in order; stops at a box whose size runs past the file.
std::vector<std::string> topLevelBoxes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const auto fileSize = static_cast<std::uint64_t>(fs::file_size(path));
  std::vector<std::string> types;
  std::uint64_t at = 0;
  while (at + 8 <= fileSize) {
    unsigned char head[16];
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(head), 8)) break;
    std::uint64_t size = (std::uint64_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    if (size == 1) {  // a 64-bit size follows the type
      if (!in.read(reinterpret_cast<char*>(head + 8), 8)) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | head[i];
    } else if (size == 0) {
      size = fileSize - at;  // the box runs to the end
    }
    if (size < 8 || at + size > fileSize) break;
    types.emplace_back(reinterpret_cast<const char*>(head + 4), 4);
    at += size;
  }
  return types;
}

TEST(MovieWriterTest, TheIndexComesBeforeTheMediaSoThePlayStartsWhileLoading) {
  platform::testing::TempDir dir;
  const std::string path = (dir.path() / "story.mp4").string();
  std::string error;
  ASSERT_TRUE(writeStory(path, 64, 48, 10, 1.0, &error)) << error;
  const auto boxes = topLevelBoxes(path);
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end()) << ::testing::PrintToString(boxes);
  ASSERT_NE(mdat, boxes.end()) << ::testing::PrintToString(boxes);
  EXPECT_LT(moov, mdat) << ::testing::PrintToString(boxes);
  MovieProbe probe;
  ASSERT_TRUE(probeMovie(path, &probe));  // still a whole movie after the index moved
  EXPECT_EQ(probe.videoPackets, 10);
}

TEST(MovieWriterTest, OddSidesAreEncodedOnePixelSmaller) {
  platform::testing::TempDir dir;
  const std::string path = (dir.path() / "odd.mp4").string();
  std::string error;
  ASSERT_TRUE(writeStory(path, 161, 119, 10, 0.5, &error)) << error;
  MovieProbe probe;
  ASSERT_TRUE(probeMovie(path, &probe));
  EXPECT_EQ(probe.width, 160);
  EXPECT_EQ(probe.height, 118);
  EXPECT_EQ(probe.videoPackets, 5);
}

TEST(MovieWriterTest, BadSettingsAndUnwritableFilesAreRefused) {
  platform::testing::TempDir dir;
  std::string error;
  MovieSettings settings;
  settings.width = 64;
  settings.height = 64;
  EXPECT_FALSE(MovieWriter::open((dir.path() / "no" / "such" / "folder.mp4").string(), settings, &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  settings.frameRate = 0;
  EXPECT_FALSE(MovieWriter::open((dir.path() / "a.mp4").string(), settings, &error));
  settings.frameRate = 30;
  settings.hasVideo = false;
  settings.hasAudio = false;
  EXPECT_FALSE(MovieWriter::open((dir.path() / "b.mp4").string(), settings, &error));
}

TEST(MovieWriterTest, AudioOnlyAndUseAfterFinish) {
  platform::testing::TempDir dir;
  const std::string path = (dir.path() / "sound.mp4").string();
  MovieSettings settings;
  settings.hasVideo = false;
  std::string error;
  auto writer = MovieWriter::open(path, settings, &error);
  ASSERT_TRUE(writer) << error;
  std::vector<std::int16_t> pcm(44100 * 2, 1000);
  ASSERT_TRUE(writer->addAudio(pcm.data(), 44100, &error)) << error;
  MovieFrame frame;
  EXPECT_FALSE(writer->addVideoFrame(frame, &error));  // no video track: the writer fails from here on
  EXPECT_FALSE(writer->finish(&error));
  EXPECT_FALSE(writer->addAudio(pcm.data(), 10, &error));
}

}  // namespace
}  // namespace platform::media
