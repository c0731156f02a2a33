#include "Lumarch/Components/Story/OvraStoryRender.h"

#include <gtest/gtest.h>

#include <future>

namespace {

// Runs `fn` on the worker and waits for it.
template <class Fn>
auto onThread(NXThreadTimer& thread, Fn fn) -> decltype(fn()) {
  std::packaged_task<decltype(fn())()> task(std::move(fn));
  auto result = task.get_future();
  EXPECT_TRUE(thread.performBlock([&task] { task(); }));
  return result.get();
}

// Everything below is touched on the worker thread only.
struct Calls {
  std::vector<std::string> log;
  std::string filterPath;
  int emptyFilter = -1;
  std::string musicPath;
  float musicStart = -1;
  float musicLength = -1;
  std::vector<float> seeks;
  std::vector<bool> offline;
  std::vector<bool> flips;
  int frames = 0;
  int pcmBytes = 0;
  int pcmStops = 0;
  int displays = 0;
};

class FakeBridge : public OvraStoryRenderBridge {
 public:
  explicit FakeBridge(Calls* calls) : calls_(calls) {}
  bool loadFails = false;
  int passes = 3;
  anim::AnimationAlbum* createAlbumWithStoryItems(const std::vector<std::shared_ptr<OvraStoryItem>>&) override {
    calls_->log.push_back("album");
    return reinterpret_cast<anim::AnimationAlbum*>(&album_);
  }
  void deleteAlbum(anim::AnimationAlbum*) override { calls_->log.push_back("deleteAlbum"); }
  anim::Animation2Base* createTemplateAnimation(const char*, anim::AnimationAlbum*, const char* filterPath,
                                                int emptyFilter) override {
    calls_->filterPath = filterPath != nullptr ? filterPath : "";
    calls_->emptyFilter = emptyFilter;
    return loadFails ? nullptr : reinterpret_cast<anim::Animation2Base*>(&player_);
  }
  void destroyTemplateAnimation(anim::Animation2Base*) override { calls_->log.push_back("destroy"); }
  float animationDuration(anim::Animation2Base*) override { return 2.0f; }
  float animationCurrentTime(anim::Animation2Base*) override { return 0.04f * calls_->frames; }
  int animationWidth(anim::Animation2Base*) override { return 1080; }
  int animationHeight(anim::Animation2Base*) override { return 1440; }
  int animationFrameRate(anim::Animation2Base*) override { return 25; }
  bool animationRenderFrame(anim::Animation2Base*, bool advance, bool flipY, int* audioFrames) override {
    EXPECT_TRUE(advance);
    calls_->flips.push_back(flipY);
    ++calls_->frames;
    *audioFrames = 1764;
    audio_.assign(44100 * 2, static_cast<std::int16_t>(calls_->frames));
    return calls_->frames < passes;
  }
  const std::int16_t* animationAudioData(anim::Animation2Base*) override { return audio_.data(); }
  void animationSeek(anim::Animation2Base*, float s) override { calls_->seeks.push_back(s); }
  void animationSetOfflineMode(anim::Animation2Base*, bool on) override { calls_->offline.push_back(on); }
  void animationSetMusic(anim::Animation2Base*, const std::string& path) override { calls_->musicPath = path; }
  void animationSetMusicRange(anim::Animation2Base*, float start, float length) override {
    calls_->musicStart = start;
    calls_->musicLength = length;
  }
  void animationSetVolumes(anim::Animation2Base*, float, float) override { calls_->log.push_back("volumes"); }

 private:
  Calls* calls_;
  int album_ = 0;
  int player_ = 0;
  std::vector<std::int16_t> audio_;
};

class FakeOutput : public OvraStoryRenderOutput {
 public:
  explicit FakeOutput(Calls* calls) : calls_(calls) {}
  std::weak_ptr<OvraStoryRender> render;
  bool drawOnDisplay = false;
  bool createRenderContext() override {
    calls_->log.push_back("context");
    return true;
  }
  void destroyRenderContext() override { calls_->log.push_back("dropContext"); }
  int viewPixelWidth() override { return 960; }
  int viewPixelHeight() override { return 1280; }
  void openPreview(int, int, int, int) override { calls_->log.push_back("preview"); }
  void closePreview() override { calls_->log.push_back("closePreview"); }
  void display() override {
    ++calls_->displays;
    if (auto r = render.lock(); r && drawOnDisplay) r->drawInRect();
  }
  void beginPreviewFrame(int, int) override {}
  void endPreviewFrame(int, int) override {}
  bool openCodec(int w, int h) override {
    EXPECT_EQ(w, 1080);
    EXPECT_EQ(h, 1440);
    calls_->log.push_back("codec");
    return true;
  }
  void closeCodec() override { calls_->log.push_back("closeCodec"); }
  void beginOutputFrame(int, int) override {}
  std::unique_ptr<OvraPixelBuffer> finishOutputFrame() override {
    return std::make_unique<OvraPixelBuffer>(OvraPixelBuffer{1080, 1440, 1080 * 4, {}});
  }
  void playPcm(std::vector<std::uint8_t> bytes) override { calls_->pcmBytes += static_cast<int>(bytes.size()); }
  void stopPcm() override { ++calls_->pcmStops; }
  void clearMovieCache() override { calls_->log.push_back("clearCache"); }
  void setViewTransformIdentity(bool) override {}

 private:
  Calls* calls_;
};

struct FakeMusic {
  std::string downloadFilePath() const { return "/music/1.m4a"; }
  double musicStartTime() const { return 3.5; }
  std::int64_t duration() const { return 30; }
};
struct FakeFilter {
  std::string filePath() const { return "/filters/warmEmpty"; }
};

class StoryRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_.start();
    auto output = std::make_unique<FakeOutput>(&calls_);
    output_ = output.get();
    bridge_ = std::make_shared<FakeBridge>(&calls_);
    render_ = OvraStoryRender::create(std::move(output), bridge_, &thread_);
    output_->render = render_;
    auto entry = std::make_shared<OvraTemplateData>();
    entry->path = "/templates/1408/template.json";
    render_->loadTemplete(entry);
    loads_ = platform::NotificationCenter::defaultCenter().addObserver(
        OvraStoryRender::kDidFinishedLoadingNotification, nullptr,
        [this](const platform::Notification&) { ++loaded_; });
  }
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(loads_);
    render_->stopAnimation();
    onThread(thread_, [] {});
    render_.reset();
    thread_.stop();
  }

  // Loads on the worker and pauses the preview in the same turn, so that no frame tick draws meanwhile.
  void load() {
    render_->startAnimationWithItems({});
    onThread(thread_, [this] {
      render_->setPaused(true);
    });
  }

  NXThreadTimer thread_;
  Calls calls_;
  FakeOutput* output_ = nullptr;
  std::shared_ptr<FakeBridge> bridge_;
  std::shared_ptr<OvraStoryRender> render_;
  platform::NotificationCenter::Token loads_;
  std::atomic<int> loaded_{0};
};

TEST(NXThreadTimerTest, BlocksRunOnTheWorkerOnceItStarted) {
  NXThreadTimer thread;
  EXPECT_FALSE(thread.performBlock([] {}));
  thread.start();
  thread.start();  // already running: nothing
  EXPECT_TRUE(onThread(thread, [&] { return thread.isOnThread(); }));
  EXPECT_FALSE(thread.isOnThread());
  // A timer registered there fires there.
  std::promise<bool> fired;
  std::shared_ptr<platform::RunLoopTimer> timer;
  onThread(thread, [&] {
    timer = NXThreadTimer::registeTimerInterval(0.001, [&] {
      if (timer) {
        timer->invalidate();
        fired.set_value(thread.isOnThread());
      }
    });
  });
  EXPECT_TRUE(fired.get_future().get());
  thread.stop();
  EXPECT_FALSE(thread.performBlock([] {}));
}

TEST(StoryRenderManagerTest, OneRendererAtATime) {
  auto& manager = OvraStoryRenderManager::sharedInstance();
  EXPECT_TRUE(manager.canCreateRender());
  manager.createRender();
  EXPECT_FALSE(manager.canCreateRender());
  manager.destoryRender();
  EXPECT_TRUE(manager.canCreateRender());
}

TEST_F(StoryRenderTest, LoadingAppliesFilterMusicAndAnEarlierSeek) {
  render_->setFilterItem(std::make_shared<FakeFilter>());
  render_->loadMusic(std::make_shared<FakeMusic>());
  render_->seekToTime(1.5);
  render_->createRenderContext();
  load();
  onThread(thread_, [this] {
    EXPECT_EQ(calls_.filterPath, "/filters/warmEmpty");
    EXPECT_EQ(calls_.emptyFilter, 1);
    EXPECT_EQ(calls_.musicPath, "/music/1.m4a");
    EXPECT_FLOAT_EQ(calls_.musicStart, 3.5f);
    EXPECT_FLOAT_EQ(calls_.musicLength, 30.0f);
    EXPECT_EQ(calls_.seeks, std::vector<float>{1.5f});
    EXPECT_EQ(calls_.log, (std::vector<std::string>{"context", "album", "volumes", "preview"}));
  });
  EXPECT_EQ(loaded_.load(), 1);
  EXPECT_EQ(render_->renderSize().width, 1080);
  EXPECT_EQ(render_->outputSize().width, 720);
  EXPECT_EQ(render_->outputSize().height, 960);
  EXPECT_FLOAT_EQ(render_->duration(), 2.0f);
  EXPECT_EQ(render_->frameRate(), 25);
  // The seek was applied at the load: a stop goes back to 0.
  render_->stopAnimation();
  onThread(thread_, [this] {
    EXPECT_FALSE(render_->hasAnimation());
    const std::vector<std::string> tail(calls_.log.end() - 4, calls_.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"destroy", "deleteAlbum", "closePreview", "clearCache"}));
  });
  EXPECT_EQ(render_->currentTime(), 0.0f);
}

TEST_F(StoryRenderTest, ASeekAfterTheLoadBecomesThePositionAtTheStop) {
  load();
  render_->seekToTime(0.75);
  render_->stopAnimation();
  onThread(thread_, [] {});
  EXPECT_FLOAT_EQ(render_->currentTime(), 0.75f);
}

TEST_F(StoryRenderTest, PreviewFramesPlayTheirSound) {
  load();
  onThread(thread_, [this] {
    output_->drawOnDisplay = true;
    render_->setPaused(false);
    render_->onTimerLooping();
    render_->setPaused(true);
    EXPECT_EQ(calls_.pcmBytes, 1764 * 4);
    EXPECT_EQ(calls_.flips, std::vector<bool>{false});
    EXPECT_GE(calls_.pcmStops, 1);
    render_->onTimerLooping();  // paused: nothing drawn
    EXPECT_EQ(calls_.flips.size(), 1u);
  });
  EXPECT_FLOAT_EQ(render_->currentTime(), 0.04f);
}

TEST_F(StoryRenderTest, EncodingHandsOutFramesUntilTheEnd) {
  load();
  onThread(thread_, [this] {
    render_->startOutput();
    EXPECT_EQ(calls_.offline, std::vector<bool>{true});
    EXPECT_EQ(calls_.seeks.back(), 0.0f);
    auto first = render_->outputNextFrame();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 1080);
    auto sound = render_->outputNextSample();
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->frames, 1764);
    EXPECT_EQ(sound->bytes.size(), 1764u * 4);
    EXPECT_TRUE(render_->outputNextFrame());
    EXPECT_FALSE(render_->outputNextFrame());  // the third pass ends the story
    auto last = render_->outputNextSample();     // its sound is still there
    ASSERT_TRUE(last);
    EXPECT_EQ(last->bytes[0], 3);
    EXPECT_EQ(calls_.flips, (std::vector<bool>{true, true, true}));
    render_->stopOutput();
    EXPECT_EQ(calls_.offline, (std::vector<bool>{true, false}));
    EXPECT_EQ(calls_.log.back(), "closeCodec");
  });
}

TEST_F(StoryRenderTest, WithoutAPathOrAPlayerNothingRuns) {
  render_->loadTemplete(std::make_shared<OvraTemplateData>());
  load();
  onThread(thread_, [this] {
    EXPECT_TRUE(calls_.log.empty());
  });
  EXPECT_EQ(loaded_.load(), 0);

  auto entry = std::make_shared<OvraTemplateData>();
  entry->path = "/t/template.json";
  render_->loadTemplete(entry);
  bridge_->loadFails = true;
  load();
  onThread(thread_, [this] {
    EXPECT_FALSE(render_->hasAnimation());
    render_->startOutput();
    EXPECT_FALSE(render_->outputNextFrame());
    EXPECT_FALSE(render_->outputNextSample());
    render_->stopOutput();
    EXPECT_TRUE(calls_.offline.empty());
  });
}

TEST(StoryRenderSampleTest, SampleBuffersOfPcm) {
  const std::vector<std::uint8_t> bytes(4000, 1);
  auto sample = OvraStoryRender::createAudioSample(bytes.data(), bytes.size());
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->frames, 1000);
  EXPECT_EQ(sample->description.channels, 2);
  EXPECT_EQ(sample->description.bytesPerFrame, 4);
  EXPECT_FALSE(OvraStoryRender::createAudioSample(bytes.data(), 0));
}

}  // namespace
