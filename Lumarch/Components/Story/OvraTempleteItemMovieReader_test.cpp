#include "Lumarch/Components/Story/OvraTempleteItemMovieReader.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "Lumarch/Components/Story/OvraTempleteItemLoader.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/gl/GlContext.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/media/testing/MediaFiles.h"

namespace mt = platform::media::testing;

namespace {

class OvraTempleteItemMovieReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = platform::gl::eglContextProvider()->createSharedContext(nullptr);
    ASSERT_NE(context_, nullptr) << "no EGL context";
    ASSERT_TRUE(context_->makeCurrent());
    manager().setScheduler([this](std::function<void()> block) { pending_.push_back(std::move(block)); });
    manager().setIsSync(true);
  }
  void TearDown() override {
    manager().destoryAllReaders();
    manager().clearAvAssetCache();
    pending_.clear();
    manager().setScheduler(nullptr);
    OvraTempleteItemLoader::sharedInstance().destroy();
  }
  static OvraTempleteItemMovieManager& manager() { return OvraTempleteItemMovieManager::sharedInstance(); }
  std::string file(const std::string& name) const { return (dir_.path() / name).string(); }
  // Runs the read-ahead blocks queued so far, in order.
  void runReadAhead() {
    while (!pending_.empty()) {
      auto block = std::move(pending_.front());
      pending_.pop_front();
      block();
    }
  }
  // The red channel of the texture's middle pixel: the test movies paint frame i with red (20 i + 5) mod 256.
  static int red(std::uint32_t texture) {
    if (texture == 0) return -1;
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::uint8_t pixel[4] = {0, 0, 0, 0};
    glReadPixels(16, 12, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    return pixel[0];
  }
  static int redOfFrame(int i) { return (20 * i + 5) % 256; }
  static bool silent(const std::uint8_t* data, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      if (data[i]) return false;
    }
    return true;
  }

  platform::testing::TempDir dir_;
  std::unique_ptr<platform::gl::Context> context_;
  std::deque<std::function<void()>> pending_;
};

TEST_F(OvraTempleteItemMovieReaderTest, FramesAndSoundFollowTheClockThroughAFifteenSecondMovie) {
  const std::string path = file("long 影片.mkv");  // identifiers are UTF-8
  ASSERT_TRUE(mt::writeMedia(path, "matroska", {{mt::Tone{1000.0, 44100, 2, 15.0, 0.3}}, 30, 2}));
  EXPECT_TRUE(manager().createReaderWithIdentifier(path.c_str(), 0));
  EXPECT_TRUE(manager().createReaderWithIdentifier(path.c_str(), 3));  // the same reader
  auto reader = manager().readerWithIdentifier(path.c_str());
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->mask(), 3);
  EXPECT_NEAR(reader->duration(), 15.0, 0.1);
  EXPECT_EQ(reader->getWidth(), 32);
  EXPECT_EQ(reader->sampleRate(), 44100);
  reader->start();
  const float step = 1.0f / 30.0f;
  std::vector<std::int16_t> pcm;
  for (int i = 1; i <= 375; ++i) {  // 12.5 s, past the decoders' 10-second windows
    reader->forwardWithInterval(step);
    runReadAhead();
    ASSERT_EQ(reader->audioStreamSize(), 5880);
    ASSERT_EQ(reader->currentSampleCount(), 1470);
    if (i > 300) {
      const auto* s = reinterpret_cast<const std::int16_t*>(reader->currentAudioData());
      pcm.insert(pcm.end(), s, s + 2940);
    }
    if (i == 15) {
      EXPECT_EQ(red(reader->currentTexture()), redOfFrame(1));
    }
  }
  EXPECT_EQ(red(reader->currentTexture()), redOfFrame(25));
  EXPECT_GT(mt::toneShare(pcm, 2, 44100, 1000.0), 0.4);
  EXPECT_FALSE(reader->videoIsFinshed());
  for (int i = 0; i < 100; ++i) {
    reader->forwardWithInterval(step);
    runReadAhead();
  }
  EXPECT_TRUE(reader->videoIsFinshed());
  EXPECT_EQ(red(reader->currentTexture()), redOfFrame(29));  // the last frame stays on show
  manager().destoryWithIdentifier(path.c_str());
  EXPECT_FALSE(manager().readerWithIdentifier(path.c_str()));
}

TEST_F(OvraTempleteItemMovieReaderTest, KindsRotationAndMissingMovies) {
  const std::string mute = file("mute.mkv");
  ASSERT_TRUE(mt::writeMedia(mute, "matroska", {{}, 5, 10}));
  auto reader = manager().createReaderOBJWithIdentifier(mute.c_str(), 3);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->mask(), 1);  // no sound: video only
  EXPECT_FALSE(manager().readerWithIdentifier(mute.c_str()));  // not stored

  const std::string turned = file("turned.mp4");
  ASSERT_TRUE(platform::imageio::testing::writeVideo(turned, 32, 24, 10, 10, 90));
  auto rotated = manager().createReaderOBJWithIdentifier(turned.c_str(), 7);
  ASSERT_TRUE(rotated);
  EXPECT_EQ(rotated->degree(), 90);
  EXPECT_EQ(rotated->getWidth(), 32);

  EXPECT_FALSE(manager().createReaderWithIdentifier(file("none.mkv").c_str(), 3));
  EXPECT_FALSE(manager().createReaderWithIdentifier("kTempleteItemVideoPrefix_unknown", 3));
}

TEST_F(OvraTempleteItemMovieReaderTest, SeeksTakeEffectAtTheNextStartAndItemsStartAtTheirSection) {
  const std::string path = file("ten.mkv");
  ASSERT_TRUE(mt::writeMedia(path, "matroska", {{}, 10, 10}));
  auto reader = manager().createReaderOBJWithIdentifier(path.c_str(), 1);
  ASSERT_TRUE(reader);
  reader->seekToTime(0);
  reader->seekToTime(-1);
  reader->start();
  EXPECT_EQ(reader->currentTime(), 0.0);
  reader->forwardWithInterval(0.01f);
  EXPECT_EQ(red(reader->currentTexture()), redOfFrame(0));
  reader->seekToTime(0.5f);
  reader->forwardWithInterval(0.1f);
  EXPECT_EQ(red(reader->currentTexture()), redOfFrame(1));  // a started reader keeps its range
  reader->reStart();  // the clock starts again; reading starts at 0.5 s
  reader->forwardWithInterval(0.5f);
  EXPECT_EQ(red(reader->currentTexture()), redOfFrame(5));

  // A template item's movie starts at the item's section.
  auto item = std::make_shared<OvraStoryAVAsset>(path);
  item->setUserCreateAssetID("sec");
  item->setNewStart(0.3);
  item->setNewDuration(0.5);
  struct Source : OvraStoryDataSource {
    std::shared_ptr<OvraStoryAsset> asset;
    std::vector<std::shared_ptr<OvraStoryAsset>> storyDataSource_storyAssets() override { return {asset}; }
  } source;
  source.asset = item;
  OvraTempleteItemLoader::sharedInstance().loadDataSync(source);
  auto fromItem = manager().createReaderOBJWithIdentifier("kTempleteItemVideoPrefix_sec", 1);
  ASSERT_TRUE(fromItem);
  fromItem->start();
  EXPECT_NEAR(fromItem->currentTime(), 0.3, 1e-9);
  fromItem->forwardWithInterval(0.01f);
  EXPECT_EQ(red(fromItem->currentTexture()), redOfFrame(3));
}

TEST_F(OvraTempleteItemMovieReaderTest, WithoutSyncReadsAFrameWaitsForTheReadAhead) {
  const std::string path = file("ahead.mkv");
  ASSERT_TRUE(mt::writeMedia(path, "matroska", {{}, 10, 10}));
  manager().setIsSync(false);
  auto reader = manager().createReaderOBJWithIdentifier(path.c_str(), 1);
  ASSERT_TRUE(reader);
  reader->start();  // the first frame is read at once
  reader->forwardWithInterval(0.1f);
  EXPECT_EQ(red(reader->currentTexture()), redOfFrame(0));
  reader->forwardWithInterval(0.1f);  // nothing read ahead yet: frame 0 stays
  EXPECT_EQ(red(reader->currentTexture()), redOfFrame(0));
  ASSERT_FALSE(pending_.empty());
  pending_.front()();  // one read ahead finishes: frame 1
  pending_.pop_front();
  pending_.clear();
  reader->forwardWithInterval(0.1f);  // takes it as the next frame
  reader->forwardWithInterval(0.1f);
  EXPECT_EQ(red(reader->currentTexture()), redOfFrame(1));
}

TEST_F(OvraTempleteItemMovieReaderTest, SoundFilesLoopAfterOneSilentChunk) {
  const std::string path = file("beep.wav");
  ASSERT_TRUE(mt::writeMedia(path, "wav", {{mt::Tone{800.0, 44100, 2, 0.2, 0.5}}, 0, 10}));
  auto reader = manager().createReaderOBJWithIdentifier(path.c_str(), 2);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->mask(), 2);
  reader->start();
  std::vector<bool> silence;
  for (int i = 0; i < 30; ++i) {
    reader->forwardWithInterval(1.0f / 30.0f);
    silence.push_back(silent(reader->currentAudioData(), reader->audioStreamSize()));
    EXPECT_EQ(reader->currentTexture(), 0u);
  }
  int silentRuns = 0;
  for (std::size_t i = 1; i + 1 < silence.size(); ++i) {
    if (silence[i]) {
      ++silentRuns;
      EXPECT_FALSE(silence[i + 1]) << "sound starts again after " << i;
    }
  }
  EXPECT_GE(silentRuns, 2);  // 1 s of a 0.2 s file: it looped more than once
}

TEST_F(OvraTempleteItemMovieReaderTest, TruncatedMoviesEndWithoutHarm) {
  const std::string path = file("cut.mkv");
  ASSERT_TRUE(mt::writeMedia(path, "matroska", {{mt::Tone{500.0, 44100, 2, 2.0, 0.3}}, 20, 10}));
  std::filesystem::resize_file(path, std::filesystem::file_size(path) * 6 / 10);
  auto reader = manager().createReaderOBJWithIdentifier(path.c_str(), 3);
  if (!reader) return;  // refusing the file is as good as reading what is there
  reader->start();
  for (int i = 0; i < 90; ++i) {
    reader->forwardWithInterval(1.0f / 30.0f);
    runReadAhead();
  }
  EXPECT_TRUE(reader->isFinished());
  reader->stop();
  EXPECT_EQ(reader->currentTexture(), 0u);
}

}  // namespace
