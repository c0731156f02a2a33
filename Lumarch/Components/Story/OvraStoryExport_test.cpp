#include "Lumarch/Components/Story/OvraStoryExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/foundation/testsupport/TempDir.h"
#include "platform/media/testing/MediaFiles.h"
#include "platform/system/testsupport/ReadOnlyFolder.h"

namespace {

namespace fs = std::filesystem;

// A story of `passes` frames: frame n is grey 20 + 8n, with 1/fps s of a 440 Hz tone each.
class FakeSource : public OvraExportSource {
 public:
  int width = 640;
  int height = 480;
  int fps = 25;
  int passes = 25;
  std::function<void(int pass)> onPass;
  int rendered = 0;
  int outputOpens = 0;
  int outputCloses = 0;
  int paused = 0;
  int livePositions = 0;
  std::vector<bool> offline;
  bool failOutput = false;
  int outW = 0;
  int outH = 0;

  int renderWidth() override { return width; }
  int renderHeight() override { return height; }
  int frameRate() override { return fps; }
  tag_OvraAudioFormat audioFormat() override { return {2, 44100, 16}; }
  float duration() override { return static_cast<float>(passes) / fps; }
  float currentTime() override { return static_cast<float>(rendered) / fps; }
  void pauseLivePlay() override { ++paused; }
  bool openOutput(int w, int h) override {
    ++outputOpens;
    outW = w;
    outH = h;
    return !failOutput;
  }
  void closeOutput() override { ++outputCloses; }
  void seek(float seconds) override { EXPECT_EQ(seconds, 0.0f); }
  void setOfflineMode(bool on) override { offline.push_back(on); }
  const std::int16_t* audioData() override { return audio_.data(); }
  bool renderNextFrame(int* audioFrames) override {
    const int pass = rendered++;
    if (onPass) onPass(pass);
    const std::int64_t from = static_cast<std::int64_t>(pass) * 44100 / fps;
    const std::int64_t to = static_cast<std::int64_t>(pass + 1) * 44100 / fps;
    // The engine mixes into one buffer that stays where it is.
    for (std::int64_t i = from; i < to; ++i) {
      const auto v = static_cast<std::int16_t>(std::lround(9000 * std::sin(2 * M_PI * 440.0 * i / 44100)));
      audio_[static_cast<std::size_t>(i - from) * 2] = audio_[static_cast<std::size_t>(i - from) * 2 + 1] = v;
    }
    *audioFrames = static_cast<int>(to - from);
    grey_ = static_cast<std::uint8_t>(20 + 8 * pass);
    return rendered < passes;
  }
  std::unique_ptr<OvraPixelBuffer> outputPixels() override {
    auto buffer = std::make_unique<OvraPixelBuffer>();
    buffer->width = outW;
    buffer->height = outH;
    buffer->bytesPerRow = outW * 4;
    buffer->bytes.assign(static_cast<std::size_t>(outW) * outH * 4, grey_);
    return buffer;
  }
  void positionForLivePlay() override { ++livePositions; }

 private:
  std::vector<std::int16_t> audio_ = std::vector<std::int16_t>(44100 * 2);
  std::uint8_t grey_ = 0;
};

struct Report {
  std::int32_t state;
  std::optional<std::string> path;
  float a;
  float b;
};

class RecordingDelegate : public OvraAnimationBuildDelegate {
 public:
  std::vector<float> progress;
  std::vector<std::string> finished;
  int errors = 0;
  int cancels = 0;
  void onAnimationBuildProgress(float time, float) override { progress.push_back(time); }
  void onAnimationBuildFinish(const std::string& path) override { finished.push_back(path); }
  void onAnimationBuildError() override { ++errors; }
  void onAnimationBuildCancel() override { ++cancels; }
};

class StoryExportTest : public ::testing::Test {
 protected:
  void SetUp() override { delegatePtr_.store(&delegate_); }

  // Runs an export to `target` and then the blocks it queued for the main thread.
  void exportTo(const fs::path& target, std::function<std::unique_ptr<OvraMediaWriter>()> makeWriter = {}) {
    ASSERT_TRUE(OvraStoryExport::begin(buildTarget_));
    OvraStoryExport::Job job;
    job.target = target.string();
    job.handler = [this](std::int32_t state, const std::optional<std::string>& path, float a, float b) {
      reports_.push_back({state, path, a, b});
    };
    job.delegate = &delegatePtr_;
    job.buildTarget = &buildTarget_;
    job.postToMain = [this](std::function<void()> block) { mainQueue_.push_back(std::move(block)); };
    job.makeWriter = std::move(makeWriter);
    OvraStoryExport::run(source_, job);
    for (auto& block : mainQueue_) block();
    mainQueue_.clear();
    EXPECT_FALSE(buildTarget_.load());
    EXPECT_EQ(source_.outputCloses, source_.outputOpens);
  }

  std::vector<std::int32_t> states() const {
    std::vector<std::int32_t> out;
    for (const auto& r : reports_) out.push_back(r.state);
    return out;
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    return names;
  }

  platform::testing::TempDir dir_;
  FakeSource source_;
  RecordingDelegate delegate_;
  std::atomic<OvraAnimationBuildDelegate*> delegatePtr_{nullptr};
  std::atomic<bool> buildTarget_{false};
  std::vector<Report> reports_;
  std::vector<std::function<void()>> mainQueue_;
};

TEST(StoryExportSizeTest, TheShorterSideBecomes720) {
  const struct {
    int w, h, outW, outH;
  } cases[] = {{1280, 720, 1280, 720}, {1920, 1080, 1280, 720}, {1000, 1000, 720, 720}, {1334, 750, 1280, 719},
               {640, 480, 960, 720},   {750, 1334, 719, 1280},   {1080, 1440, 720, 960}};
  for (const auto& c : cases) {
    const auto size = OvraStoryExport::outputSize(c.w, c.h);
    EXPECT_EQ(size.width, c.outW) << c.w << "x" << c.h;
    EXPECT_EQ(size.height, c.outH) << c.w << "x" << c.h;
  }
}

TEST_F(StoryExportTest, WritesTheMovieAndReportsAsItGoes) {
  const fs::path target = dir_.path() / "片" / "story.mp4";
  exportTo(target);
  EXPECT_EQ(source_.paused, 1);
  EXPECT_EQ(source_.rendered, 25);
  EXPECT_EQ(source_.offline, (std::vector<bool>{true, false}));
  EXPECT_EQ(source_.livePositions, 1);
  ASSERT_EQ(states(), (std::vector<std::int32_t>{1, 1, 1, 2}));
  EXPECT_FLOAT_EQ(reports_[0].b, 1 / 25.0f);   // after pass 0
  EXPECT_FLOAT_EQ(reports_[1].b, 11 / 25.0f);  // after pass 10
  EXPECT_FLOAT_EQ(reports_[2].b, 21 / 25.0f);  // after pass 20
  EXPECT_FLOAT_EQ(reports_[0].a, 1.0f);
  EXPECT_FALSE(reports_[0].path);
  EXPECT_EQ(reports_[3].path, target.string());
  EXPECT_FLOAT_EQ(reports_[3].a, 1.0f);
  EXPECT_EQ(delegate_.progress.size(), 24u);  // passes 0 to 23: the last pass ends the story
  EXPECT_EQ(delegate_.finished, std::vector<std::string>{target.string()});

  platform::media::testing::MovieProbe probe;
  ASSERT_TRUE(platform::media::testing::probeMovie(target.string(), &probe));
  EXPECT_EQ(probe.videoCodec, "h264");
  EXPECT_EQ(probe.width, 960);
  EXPECT_EQ(probe.height, 720);
  EXPECT_EQ(probe.videoPackets, 25);
  for (std::size_t i = 1; i < probe.keyFrames.size(); ++i) EXPECT_LE(probe.keyFrames[i] - probe.keyFrames[i - 1], 25);
  ASSERT_EQ(probe.frameLuma.size(), 25u);
  EXPECT_LT(probe.frameLuma.front() + 100, probe.frameLuma.back());
  EXPECT_EQ(probe.audioCodec, "aac");
  EXPECT_GT(platform::media::testing::toneShare(probe.pcm, 2, 44100, 440.0), 0.4);
  EXPECT_EQ(leftovers(), std::vector<std::string>{"片"});
  EXPECT_EQ(fs::directory_iterator(target.parent_path())->path().filename(), "story.mp4");
}

TEST_F(StoryExportTest, AnExistingTargetIsAnErrorAndStaysUntouched) {
  const fs::path target = dir_.path() / "mine.mp4";
  std::ofstream(target) << "the user's movie";
  exportTo(target);
  EXPECT_EQ(states(), std::vector<std::int32_t>{4});
  EXPECT_EQ(delegate_.errors, 1);
  EXPECT_EQ(source_.outputOpens, 0);
  std::ifstream in(target);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "the user's movie");
  EXPECT_EQ(leftovers(), std::vector<std::string>{"mine.mp4"});
  // The next export can start.
  reports_.clear();
  exportTo(dir_.path() / "other.mp4");
  EXPECT_EQ(states().back(), 2);
}

TEST_F(StoryExportTest, ACancelEndsAfterTheFrameInProgress) {
  source_.onPass = [this](int pass) {
    if (pass == 5) {
      EXPECT_TRUE(OvraStoryExport::cancel(buildTarget_));
    }
  };
  exportTo(dir_.path() / "story.mp4");
  EXPECT_EQ(source_.rendered, 6);
  EXPECT_EQ(states(), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(delegate_.cancels, 1);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(OvraStoryExport::cancel(buildTarget_));
}

// Something put at the target while the export runs is never replaced.
TEST_F(StoryExportTest, ATargetMadeMeanwhileIsKept) {
  const fs::path target = dir_.path() / "story.mp4";
  source_.onPass = [&](int pass) {
    if (pass == 3) std::ofstream(target) << "made meanwhile";
  };
  exportTo(target);
  EXPECT_EQ(states().back(), 4);
  EXPECT_EQ(delegate_.errors, 1);
  EXPECT_TRUE(delegate_.finished.empty());
  std::ifstream in(target);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "made meanwhile");
  EXPECT_EQ(leftovers(), std::vector<std::string>{"story.mp4"});
}

// A writer that fails the fourth frame (or cannot open at all).
class FailingWriter : public OvraMediaWriter {
 public:
  explicit FailingWriter(bool failOpen) : failOpen_(failOpen) {}
  bool open(const std::string& path, const tag_OvraMediaFormat* fmt) override {
    return !failOpen_ && OvraMediaWriter::open(path, fmt);
  }
  bool add_video_buffer(const OvraPixelBuffer& buffer) override {
    return ++frames_ < 4 && OvraMediaWriter::add_video_buffer(buffer);
  }

 private:
  bool failOpen_;
  int frames_ = 0;
};

TEST_F(StoryExportTest, WriterFailuresEndTheExportWithAnError) {
  for (const bool failOpen : {false, true}) {
    SCOPED_TRACE(failOpen ? "open" : "fourth frame");
    reports_.clear();
    source_.rendered = 0;
    exportTo(dir_.path() / "story.mp4", [failOpen] { return std::make_unique<FailingWriter>(failOpen); });
    EXPECT_EQ(states().back(), 4);
    EXPECT_EQ(source_.rendered, failOpen ? 0 : 4);
    EXPECT_TRUE(leftovers().empty());
  }
  EXPECT_EQ(delegate_.errors, 2);
}

TEST_F(StoryExportTest, FoldersThatCannotTakeTheMovieGiveAnError) {
  std::ofstream(dir_.path() / "file") << "x";
  exportTo(dir_.path() / "file" / "story.mp4");  // the folder cannot be made
  EXPECT_EQ(states(), std::vector<std::int32_t>{4});

  source_.failOutput = true;  // no canvas
  reports_.clear();
  exportTo(dir_.path() / "story.mp4");
  EXPECT_EQ(states(), std::vector<std::int32_t>{4});
  EXPECT_EQ(source_.outputCloses, 1);
  source_.failOutput = false;

  const fs::path locked = dir_.path() / "locked";
  fs::create_directories(locked);
  platform::testing::ReadOnlyFolder readOnly(locked);
  if (!readOnly.ok()) GTEST_SKIP() << "this file system cannot make a folder read-only";
  reports_.clear();
  exportTo(locked / "story.mp4");
  EXPECT_EQ(states(), std::vector<std::int32_t>{4});
  EXPECT_TRUE(fs::is_empty(locked));
}

TEST(OvraMediaWriterTest, FormatChecksAndSampleBuffers) {
  platform::testing::TempDir dir;
  OvraMediaWriter writer;
  tag_OvraMediaFormat format;
  format.track_mask = 3;
  format.video_bit_rate = 2400000;
  format.audio_bit_rate = 128000;
  format.audio_format = {2, 44100, 16};
  format.video_format = {64, 48, 0, 10};
  format.video_pixfmt = 7;
  EXPECT_FALSE(writer.open((dir.path() / "a.mp4").string(), &format));
  format.video_pixfmt = 6;
  ASSERT_TRUE(writer.open((dir.path() / "a.mp4").string(), &format));
  const auto* description = writer.format_description();
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->bytesPerFrame, 4);
  const std::vector<std::int16_t> pcm(200, 7);
  EXPECT_FALSE(OvraSampleBuffer::create(&format.audio_format, description, 0, pcm.data()));
  auto sample = OvraSampleBuffer::create(&format.audio_format, description, 50, pcm.data());
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->bytes.size(), 200u);
  EXPECT_DOUBLE_EQ(sample->duration, 50.0 / 44100);
  OvraPixelBuffer wrongSize{32, 32, 128, std::vector<std::uint8_t>(32 * 128)};
  EXPECT_FALSE(writer.add_video_buffer(wrongSize));
  OvraPixelBuffer frame{64, 48, 256, std::vector<std::uint8_t>(48 * 256, 128)};
  EXPECT_TRUE(writer.add_video_buffer(frame));
  EXPECT_TRUE(writer.add_audio_buffer(*sample));
  EXPECT_EQ(writer.duration().value, 1);
  EXPECT_EQ(writer.duration().timescale, 10);
  EXPECT_TRUE(writer.close());
  // Reusable.
  EXPECT_TRUE(writer.open((dir.path() / "b.mp4").string(), &format));
  EXPECT_TRUE(writer.close());
}

}  // namespace
