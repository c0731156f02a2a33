#include "Lumarch/Components/Story/OvraStoryPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationAlbum.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/testing/StoryTestSupport.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"
#include "Lumarch/Components/Story/PCMPlayer.h"
#include "platform/audio/AudioOutput.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/gl/GlContext.h"
#include "platform/media/testing/MediaFiles.h"

namespace {

using ky2d::testing::Rgba;

// The template engine's bridge with a scripted player: it records the calls and ends after `frames` frames.
class FakeBridge : public OvraStoryBridge {
 public:
  struct Call {
    std::string name;
    std::string text;
    float a = 0;
    float b = 0;
  };

  anim::AnimationAlbum* createAlbumWithStoryMedias(const std::vector<OvraStoryMedia>& medias,
                                                  const anim::CaptionTexts* captions) override {
    std::lock_guard<std::mutex> lock(mu);
    albumsMade++;
    lastMedias = medias;
    lastTitle = captions ? captions->title : "(the template manager's)";
    return new anim::AnimationAlbum();
  }
  void deleteAlbum(anim::AnimationAlbum* album) override {
    std::lock_guard<std::mutex> lock(mu);
    if (album) albumsDeleted++;
    delete album;
  }
  anim::Animation2Base* createTemplateAnimation(const char* path, anim::AnimationAlbum*, const char* filter,
                                                int emptyFilter) override {
    std::lock_guard<std::mutex> lock(mu);
    created.push_back({"create", std::string(path ? path : "") + "|" + (filter ? filter : "(null)"),
                       static_cast<float>(emptyFilter), 0});
    if (failCreate) return nullptr;
    alive++;
    time = 0;
    return reinterpret_cast<anim::Animation2Base*>(&token);
  }
  void destroyTemplateAnimation(anim::Animation2Base* player) override {
    std::lock_guard<std::mutex> lock(mu);
    if (player) alive--;
  }
  float animationDuration(anim::Animation2Base*) override { return frames / 100.0f; }
  float animationCurrentTime(anim::Animation2Base*) override {
    std::lock_guard<std::mutex> lock(mu);
    return time / 100.0f;
  }
  int animationWidth(anim::Animation2Base*) override { return 32; }
  int animationHeight(anim::Animation2Base*) override { return 16; }
  int animationFrameRate(anim::Animation2Base*) override { return 100; }
  bool animationRenderFrame(anim::Animation2Base*, bool advance, bool, int* audioFrames) override {
    std::lock_guard<std::mutex> lock(mu);
    if (advance && time < frames) time++;
    if (audioFrames) *audioFrames = 441;
    return time < frames;
  }
  const std::int16_t* animationAudioData(anim::Animation2Base*) override { return nullptr; }
  void animationSeek(anim::Animation2Base*, float seconds) override {
    std::lock_guard<std::mutex> lock(mu);
    time = static_cast<int>(seconds * 100);
    calls.push_back({"seek", "", seconds, 0});
  }
  void animationSetMusic(anim::Animation2Base*, const std::string& path) override {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back({"music", path, 0, 0});
  }
  void animationSetMusicRange(anim::Animation2Base*, float start, float length) override {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back({"range", "", start, length});
  }
  void animationSetVolumes(anim::Animation2Base*, float origin, float music) override {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back({"volumes", "", origin, music});
  }
  void animationSetFilter(anim::Animation2Base*, const char* path, int emptyFilter) override {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back({"filter", path ? path : "(null)", static_cast<float>(emptyFilter), 0});
  }

  // The title of the album last made once `count` albums have been made, read under the lock the player's thread
  // writes them with; empty while fewer have been made.
  std::optional<std::string> titleOnceMade(int count) {
    std::lock_guard<std::mutex> lock(mu);
    if (albumsMade < count) return std::nullopt;
    return lastTitle;
  }

  std::vector<Call> takeCalls() {
    std::lock_guard<std::mutex> lock(mu);
    return std::exchange(calls, {});
  }

  std::mutex mu;
  int token = 0;
  int frames = 1000000;
  int time = 0;
  bool failCreate = false;
  int alive = 0;
  int albumsMade = 0;
  int albumsDeleted = 0;
  std::vector<OvraStoryMedia> lastMedias;
  std::string lastTitle;
  std::vector<Call> created;
  std::vector<Call> calls;
};

class FakeView : public OvraStoryViewSurface {
 public:
  void setDelegate(KyOpenGLViewDelegate* d) override { delegate.store(d); }
  void setNeedsDisplay() override { displays++; }
  std::atomic<KyOpenGLViewDelegate*> delegate{nullptr};
  std::atomic<int> displays{0};
};

// Records the listener's notifications in the order the main queue delivered them.
class Listener : public OvraStoryPlayerDelegate {
 public:
  void storyPlayerPlaying(OvraStoryPlayer&) override { events.push_back("playing"); }
  void storyPlayerPaused(OvraStoryPlayer&) override { events.push_back("paused"); }
  void storyPlayerEnded(OvraStoryPlayer&) override { events.push_back("ended"); }
  void storyPlayerProgressUpdate(OvraStoryPlayer&, double seconds) override {
    progress++;
    lastTime = seconds;
  }
  void storyPlayerSizeChanged(OvraStoryPlayer&, StorySize s) override {
    events.push_back("size");
    size = s;
  }
  std::vector<std::string> events;
  int progress = 0;
  double lastTime = -1;
  StorySize size;
};

// Turns the main run loop until `condition` holds (the listener's notifications arrive there). The limit only
// stops a hang: an export under the sanitizer on a loaded machine takes minutes.
bool pumpUntil(const std::function<bool()>& condition, double limitSeconds = 60.0) {
  return platform::RunLoop::main().runUntil(condition, limitSeconds);
}

// An export's states as its handler reports them. Shared with the handler, which may still report after a failed
// test has returned.
using ExportStates = std::shared_ptr<std::vector<std::int32_t>>;
constexpr double kExportLimitSeconds = 600.0;

std::shared_ptr<const OvraStoryMediaSource> picture(const std::string& id) {
  auto asset = std::make_shared<OvraStoryMediaSource>();
  asset->type = 1;
  asset->filePath = id;
  asset->size = {40, 30};
  return asset;
}

std::shared_ptr<const OvraStoryMediaSource> video(const std::string& id, double start, double length) {
  auto asset = std::make_shared<OvraStoryMediaSource>();
  asset->type = 2;
  asset->filePath = id;
  asset->duration = 12;
  asset->newStart = start;
  asset->newDuration = length;
  asset->rotationAngle = 90;
  return asset;
}

class StoryPlayerTest : public ky2d::testing::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    bridge = std::make_shared<FakeBridge>();
    OvraStoryPlayer::Options options;
    options.bridge = bridge;
    auto owned = std::make_unique<FakeView>();
    view = owned.get();
    options.view = std::move(owned);
    current = platform::gl::contextProvider()->currentContext();
    options.shareContext = current.get();
    options.makeAudioPlayer = [] {
      auto pcm = PCMPlayer::initWithDefulatDescription();
      pcm->setSinkFactory([](const platform::audio::PcmFormat& f, std::string* e) {
        auto sink = std::make_unique<platform::audio::NullAudioSink>(true);
        sink->open(f, e);
        return std::unique_ptr<platform::audio::AudioSink>(std::move(sink));
      });
      return pcm;
    };
    player = OvraStoryPlayer::create(std::move(options));
    player->setDelegate(&listener);
  }
  void TearDown() override {
    if (player) player->destroy();
    player.reset();
    GlTest::TearDown();
  }
  void sync() {
    std::atomic<bool> done{false};
    playerRun([&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
  }
  // Runs `block` on the render thread after what is queued.
  void playerRun(std::function<void()> block) {
    player->runBlockInRenderThread([block = std::move(block)](OvraStoryPlayer&) { block(); });
  }
  void basicStory() {
    player->setThemeFile("/t/template.json");
    player->setMediaItems({picture("a"), picture("b")});
    player->setFilter("/f/warm");
  }

  std::shared_ptr<FakeBridge> bridge;
  FakeView* view = nullptr;
  std::shared_ptr<platform::gl::Context> current;
  Listener listener;
  std::shared_ptr<OvraStoryPlayer> player;
};

TEST(StoryPlayerDataTest, SettersMarkOnlyRealChanges) {
  StoryPlayerData data;
  EXPECT_EQ(data.modifyFlags, 0xFFFFFFFF);
  data.clearModifyFlag(0xFFFFFFFF);
  EXPECT_EQ(data.modifyFlags, 0);
  data.setThemeFile("a");
  EXPECT_TRUE(data.hasModifyFlag(StoryPlayerData::kThemeFile));
  data.clearModifyFlag(StoryPlayerData::kThemeFile);
  data.setThemeFile("a");
  EXPECT_FALSE(data.hasModifyFlag(StoryPlayerData::kThemeFile));
  data.setMusicFile("");  // a stored nil never equals
  EXPECT_TRUE(data.hasModifyFlag(StoryPlayerData::kMusicFile));
  data.setOriginVolume(0.0f);  // equal to the default
  EXPECT_FALSE(data.hasModifyFlag(StoryPlayerData::kOriginVolume));
  data.setMusicVolume(std::nanf(""));  // NaN always differs
  EXPECT_TRUE(data.hasModifyFlag(StoryPlayerData::kMusicVolume));
  data.setMusicStartTime(3.0f);
  EXPECT_TRUE(data.hasModifyFlag(StoryPlayerData::kMusicStartTime));
  data.setFilterFile("x");
  EXPECT_TRUE(data.hasModifyFlag(StoryPlayerData::kFilterFile));

  OvraStoryMedia a;
  a.ID = "a";
  OvraStoryMedia b;
  b.ID = "b";
  data.setMediaItems({a, b});
  auto first = data.mediaItems();
  data.clearModifyFlag(StoryPlayerData::kMediaItems);
  data.setMediaItems({a, b});  // same IDs in order: the stored entries stay, still marked
  EXPECT_TRUE(data.hasModifyFlag(StoryPlayerData::kMediaItems));
  EXPECT_EQ(data.mediaItems(), first);
  data.setMediaItems({b, a});
  EXPECT_NE(data.mediaItems(), first);
}

TEST(StoryMediaTest, EntriesTakeTheAssetsFieldsAndAVideosChosenSection) {
  struct Case {
    double start;
    double length;
    double wantStart;
    double wantLength;
  };
  for (const Case& c : {Case{2, 3, 2, 3}, Case{0, 0, 0, -1}, Case{-1, 5, 0, -1}, Case{0, 4, 0, 4}}) {
    OvraStoryMedia media;
    media.fillItemData(video("v", c.start, c.length));
    EXPECT_EQ(media.mediaType, 2);
    EXPECT_EQ(media.ID, "v");
    EXPECT_EQ(media.mediaDuration, 12);
    EXPECT_EQ(media.selectRange.start, c.wantStart) << c.start << "," << c.length;
    EXPECT_EQ(media.selectRange.duration, c.wantLength) << c.start << "," << c.length;
  }
  OvraStoryMedia still;
  auto asset = std::make_shared<OvraStoryMediaSource>(*video("p", 2, 3));
  asset->type = 1;
  still.fillItemData(asset);
  EXPECT_EQ(still.selectRange.duration, -1);  // a picture keeps the whole range
}

TEST_F(StoryPlayerTest, PlayBuildsOnceFromThePendingSettingsAndReportsTheSize) {
  player->play();  // nothing to play yet
  sync();
  EXPECT_TRUE(bridge->created.empty());
  EXPECT_EQ(player->playState(), OvraStoryPlayer::kInitial);

  std::vector<std::shared_ptr<const OvraStoryMediaSource>> many;
  for (int i = 0; i < 130; ++i) many.push_back(picture("p" + std::to_string(i)));
  player->setThemeFile("/t/template.json");
  player->setMediaItems(many);
  player->setFilter("/f/FilterEmpty");
  player->play();
  ASSERT_TRUE(pumpUntil([&] { return listener.events.size() >= 2; }));
  EXPECT_EQ(listener.events, (std::vector<std::string>{"size", "playing"}));
  EXPECT_EQ(listener.size, (StorySize{32, 16}));
  ASSERT_EQ(bridge->created.size(), 1u);
  EXPECT_EQ(bridge->created[0].text, "/t/template.json|/f/FilterEmpty");
  EXPECT_EQ(bridge->created[0].a, 1.0f);  // the empty filter
  EXPECT_EQ(bridge->lastMedias.size(), 100u);
  EXPECT_EQ(player->duration(), 10000.0f);
  EXPECT_EQ(player->renderSize(), (StorySize{32, 16}));
  EXPECT_TRUE(player->isPlaying());
  EXPECT_EQ(view->delegate.load(), player.get());
  ASSERT_TRUE(pumpUntil([&] { return listener.progress >= 3 && view->displays.load() >= 3; }));

  // The filter went to the new template player with it; the music step creates the sound output once.
  sync();
  for (const auto& call : bridge->takeCalls()) EXPECT_NE(call.name, "filter");
  playerRun([&] { EXPECT_NE(player->audioPlayerForTesting(), nullptr); });
  playerRun([&] { EXPECT_TRUE(player->audioPlayerForTesting()->isStarted()); });
  sync();

  player->pause();
  ASSERT_TRUE(pumpUntil([&] { return listener.events.size() >= 3; }));
  EXPECT_EQ(listener.events.back(), "paused");
  EXPECT_FALSE(player->isPlaying());
  playerRun([&] { EXPECT_FALSE(player->audioPlayerForTesting()->isStarted()); });

  // The same items again still rebuild the album and the template player at the next play.
  player->setMediaItems(std::vector<std::shared_ptr<const OvraStoryMediaSource>>(many.begin(), many.begin() + 100));
  player->play();
  ASSERT_TRUE(pumpUntil([&] { return listener.events.size() >= 5; }));
  EXPECT_EQ(bridge->created.size(), 2u);
  EXPECT_EQ(bridge->albumsMade, 2);
  EXPECT_EQ(bridge->albumsDeleted, 1);
  EXPECT_EQ(bridge->alive, 1);
}

// A story given its own captions builds its album with them, not with the process-wide ones the slide show sets
// for the memory it shows; without its own the album takes those.
TEST_F(StoryPlayerTest, AStoryWithItsOwnCaptionsBuildsItsAlbumWithThem) {
  basicStory();
  player->play();
  ASSERT_TRUE(pumpUntil([&] { return bridge->titleOnceMade(1).has_value(); }));
  EXPECT_EQ(bridge->titleOnceMade(1), "(the template manager's)");
  player->pause();
  anim::CaptionTexts own;
  own.title = "壁纸";
  player->setCaptionTexts(own);
  player->setMediaItems({picture("c")});
  player->play();
  ASSERT_TRUE(pumpUntil([&] { return bridge->titleOnceMade(2).has_value(); }));
  EXPECT_EQ(bridge->titleOnceMade(2), "壁纸");
}

TEST_F(StoryPlayerTest, ReachingTheEndPausesThenEndsAndPlayStartsAgainFromZero) {
  bridge->frames = 5;
  basicStory();
  player->play();
  ASSERT_TRUE(pumpUntil([&] { return listener.events.size() >= 4; }));
  EXPECT_EQ(listener.events, (std::vector<std::string>{"size", "playing", "paused", "ended"}));
  EXPECT_EQ(player->playState(), OvraStoryPlayer::kEnded);
  EXPECT_FALSE(player->isPlaying());
  bridge->takeCalls();

  player->play();
  ASSERT_TRUE(pumpUntil([&] { return listener.events.size() >= 5; }));
  EXPECT_EQ(listener.events[4], "playing");
  auto calls = bridge->takeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].name, "seek");
  EXPECT_EQ(calls[0].a, 0.0f);
  ASSERT_TRUE(pumpUntil([&] { return listener.events.size() >= 7; }));  // ends again

  // Seeking an ended story pauses it without playing.
  player->seekTo(0.02f);
  ASSERT_TRUE(pumpUntil([&] { return listener.events.size() >= 8; }));
  EXPECT_EQ(listener.events.back(), "paused");
  EXPECT_EQ(player->playState(), OvraStoryPlayer::kPaused);
  EXPECT_FALSE(player->isPlaying());
}

TEST_F(StoryPlayerTest, MusicAndVolumeChangesReachTheTemplatePlayer) {
  basicStory();
  player->reloadChange(nullptr);
  sync();
  bridge->takeCalls();

  // A change of the videos' own volume alone is applied at the next reload and then cleared.
  player->setAudioVolumes(0.25f, 0.0f);
  player->reloadChange(nullptr);
  sync();
  auto calls = bridge->takeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "volumes");
  EXPECT_EQ(calls[0].a, 0.25f);
  EXPECT_EQ(calls[0].b, 0.0f);
  playerRun([&] { EXPECT_FALSE(player->playDataForTesting().hasModifyFlag(StoryPlayerData::kOriginVolume)); });
  player->reloadChange(nullptr);
  sync();
  EXPECT_TRUE(bridge->takeCalls().empty());

  player->setMusicFile("/m/song.m4a");
  player->setMusicStartTime(7);
  player->setAudioVolumes(0.25f, 0.8f);
  player->setFilter("/f/cool");
  player->reloadChange(nullptr);
  sync();
  calls = bridge->takeCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].name, "music");
  EXPECT_EQ(calls[0].text, "/m/song.m4a");
  EXPECT_EQ(calls[1].name, "range");
  EXPECT_EQ(calls[1].a, 7.0f);
  EXPECT_EQ(calls[1].b, player->duration());
  EXPECT_EQ(calls[2].name, "volumes");
  EXPECT_EQ(calls[2].b, 0.8f);
  EXPECT_EQ(calls[3].name, "filter");  // a filter change alone keeps the template player
  EXPECT_EQ(calls[3].text, "/f/cool");
  EXPECT_EQ(bridge->created.size(), 1u);
}

TEST_F(StoryPlayerTest, AFailedTemplateKeepsNothingAndIsTriedAgain) {
  bridge->failCreate = true;
  basicStory();
  player->play();
  sync();
  player->refreshFrame();
  player->seekTo(1);
  sync();
  EXPECT_EQ(player->playState(), OvraStoryPlayer::kInitial);
  EXPECT_EQ(player->renderSize(), (StorySize{}));
  EXPECT_EQ(view->delegate.load(), nullptr);
  EXPECT_EQ(bridge->created.size(), 1u);
  bridge->failCreate = false;
  player->play();  // the theme is still pending
  ASSERT_TRUE(pumpUntil([&] { return player->isPlaying(); }));
  EXPECT_EQ(bridge->created.size(), 2u);
}

TEST_F(StoryPlayerTest, DestroyReleasesEverythingOnceAndLaterCallsAreDropped) {
  basicStory();
  player->play();
  ASSERT_TRUE(pumpUntil([&] { return player->isPlaying(); }));
  player->destroy();
  player->destroy();
  EXPECT_EQ(bridge->alive, 0);
  EXPECT_EQ(bridge->albumsDeleted, 1);
  EXPECT_EQ(player->playerView(), nullptr);
  EXPECT_FALSE(player->isPlaying());
  player->play();  // logged and dropped
  player->setThemeFile("x");
}

// The live player over a real template: frames rendered on the render thread, drawn by the view's callback on
// this (the main) thread into a frame buffer standing in for the view's.
class StoryPlayerDrawTest : public ky2d::testing::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    hooks = std::make_unique<anim::testing::FakeStoryHooks>();
    hooks->addPicture("red", ky2d::testing::solid(32, 24, 255, 0, 0, 255));
    Rgba split(32, 24);  // red above green (row 0 is the top of a picture)
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) split.set(x, y, y < 12 ? 255 : 0, y < 12 ? 0 : 255, 0, 255);
    hooks->addPicture("split", split);
    folder = anim::testing::writeFolder("storyplayer", {{"template.json", R"({"type":"template4","name":"one",
      "anim_width":160,"anim_height":90,"framerate":30,
      "prefix_anim":{"type":"scene","images":1,"images_views":[{"type":"dynamic_view","name":"photo","width":-1,
        "image":0,"animation":{"type":"element_animation","key_frames":[{"type":"key_frame","time":0},
        {"type":"key_frame","time":30}]}}]}})"}});
    OvraStoryPlayer::Options options;
    auto owned = std::make_unique<FakeView>();
    view = owned.get();
    options.view = std::move(owned);
    current = platform::gl::contextProvider()->currentContext();
    options.shareContext = current.get();
    options.makeAudioPlayer = [] {
      auto pcm = PCMPlayer::initWithDefulatDescription();
      pcm->setSinkFactory([](const platform::audio::PcmFormat& f, std::string* e) {
        auto sink = std::make_unique<platform::audio::NullAudioSink>(true);
        sink->open(f, e);
        return std::unique_ptr<platform::audio::AudioSink>(std::move(sink));
      });
      return pcm;
    };
    player = OvraStoryPlayer::create(std::move(options));
    player->setDelegate(&listener);
  }
  void TearDown() override {
    player->destroy();
    player.reset();
    hooks.reset();
    GlTest::TearDown();
  }
  // Draws the view's callback into a w x h frame buffer and reads it back (row 0 = the bottom).
  Rgba drawView(int w, int h) {
    ky2d::VxCanvas1 target(w, h);
    target.bind();
    player->NSOpenGLViewDrawInRect(w, h);
    Rgba pixels = ky2d::testing::readPixels(w, h);
    target.unbind();
    return pixels;
  }

  std::unique_ptr<anim::testing::FakeStoryHooks> hooks;
  std::string folder;
  FakeView* view = nullptr;
  std::shared_ptr<platform::gl::Context> current;
  Listener listener;
  std::shared_ptr<OvraStoryPlayer> player;
};

TEST_F(StoryPlayerDrawTest, TheViewShowsTheStoryAspectFitWithBarsAndRefreshKeepsTheFrame) {
  // Before any frame the view is cleared to opaque black.
  Rgba empty = drawView(40, 40);
  EXPECT_TRUE(anim::testing::near(empty, 20, 20, 0, 0, 0)) << anim::testing::colourAt(empty, 20, 20);

  player->setThemeFile(folder + "template.json");
  player->setMediaItems({picture("kTempleteItemImagePrefix_red")});
  player->play();
  ASSERT_TRUE(pumpUntil([&] { return player->renderedFrames() >= 3; }));
  player->pause();
  ASSERT_TRUE(pumpUntil([&] { return listener.events.size() >= 3 && listener.events.back() == "paused"; }));

  // 160 x 90 in 200 x 200: 200 x 112.5, centred, with bars above and below.
  Rgba tall = drawView(200, 200);
  EXPECT_TRUE(anim::testing::near(tall, 100, 100, 255, 0, 0)) << anim::testing::colourAt(tall, 100, 100);
  EXPECT_TRUE(anim::testing::near(tall, 100, 50, 255, 0, 0)) << anim::testing::colourAt(tall, 100, 50);
  EXPECT_TRUE(anim::testing::near(tall, 100, 20, 0, 0, 0)) << anim::testing::colourAt(tall, 100, 20);
  EXPECT_TRUE(anim::testing::near(tall, 100, 180, 0, 0, 0)) << anim::testing::colourAt(tall, 100, 180);
  EXPECT_EQ(tall.at(100, 20)[3], 255);
  // 160 x 90 in 400 x 100: 177.8 x 100, bars left and right.
  Rgba wide = drawView(400, 100);
  EXPECT_TRUE(anim::testing::near(wide, 200, 50, 255, 0, 0)) << anim::testing::colourAt(wide, 200, 50);
  EXPECT_TRUE(anim::testing::near(wide, 60, 50, 0, 0, 0)) << anim::testing::colourAt(wide, 60, 50);
  EXPECT_TRUE(anim::testing::near(wide, 340, 50, 0, 0, 0)) << anim::testing::colourAt(wide, 340, 50);

  // A refresh while paused renders the current frame again; the view still shows the story, not black.
  const auto before = player->renderedFrames();
  player->refreshFrame();
  ASSERT_TRUE(pumpUntil([&] { return player->renderedFrames() > before; }));
  Rgba refreshed = drawView(200, 200);
  EXPECT_TRUE(anim::testing::near(refreshed, 100, 100, 255, 0, 0)) << anim::testing::colourAt(refreshed, 100, 100);
  EXPECT_TRUE(anim::testing::near(refreshed, 100, 20, 0, 0, 0)) << anim::testing::colourAt(refreshed, 100, 20);
  Rgba again = drawView(200, 200);  // a draw the window system asks for by itself
  EXPECT_TRUE(anim::testing::near(again, 100, 100, 255, 0, 0)) << anim::testing::colourAt(again, 100, 100);
}

// The story ends on its last picture: the step that finds the end (its time step would pass it) draws nothing, and
// the view keeps the frame it had rather than a cleared one.
TEST_F(StoryPlayerDrawTest, TheStoryEndsOnItsLastPictureNotOnABlackFrame) {
  player->setThemeFile(folder + "template.json");
  player->setMediaItems({picture("kTempleteItemImagePrefix_red")});
  player->play();
  ASSERT_TRUE(pumpUntil([&] { return player->renderedFrames() >= 3; }));
  player->pause();
  ASSERT_TRUE(pumpUntil([&] { return listener.events.size() >= 3 && listener.events.back() == "paused"; }));
  player->seekTo(player->duration() - 0.001f);
  player->play();
  ASSERT_TRUE(pumpUntil([&] { return !listener.events.empty() && listener.events.back() == "ended"; }));
  Rgba last = drawView(160, 90);
  EXPECT_TRUE(anim::testing::near(last, 80, 45, 255, 0, 0)) << anim::testing::colourAt(last, 80, 45);
}

TEST_F(StoryPlayerDrawTest, TheStoryStandsUprightInTheView) {
  player->setThemeFile(folder + "template.json");
  player->setMediaItems({picture("kTempleteItemImagePrefix_split")});
  player->play();
  ASSERT_TRUE(pumpUntil([&] { return player->renderedFrames() >= 2; }));
  Rgba view = drawView(160, 90);  // read back bottom row first
  EXPECT_TRUE(anim::testing::near(view, 80, 80, 255, 0, 0)) << anim::testing::colourAt(view, 80, 80);
  EXPECT_TRUE(anim::testing::near(view, 80, 10, 0, 255, 0)) << anim::testing::colourAt(view, 80, 10);
}

TEST_F(StoryPlayerDrawTest, ADrawOffTheMainThreadDrawsNothing) {
  player->setThemeFile(folder + "template.json");
  player->setMediaItems({picture("kTempleteItemImagePrefix_red")});
  player->play();
  ASSERT_TRUE(pumpUntil([&] { return player->renderedFrames() >= 1; }));
  std::atomic<bool> done{false};
  player->runBlockInRenderThread([&](OvraStoryPlayer& self) {
    self.NSOpenGLViewDrawInRect(10, 10);  // returns at once
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
}

// Mean luma of RGBA rows [y0, y1) as an H.264 decoder gives it back (BT.601, limited range).
double rowsLuma(const Rgba& picture, int y0, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.at(x, y);
      sum += 16 + 0.257 * p[0] + 0.504 * p[1] + 0.098 * p[2];
    }
  }
  return sum / (static_cast<double>(y1 - y0) * picture.width);
}

TEST_F(StoryPlayerDrawTest, TheExportedMovieShowsTheLiveFrameUprightAndASecondExportWaits) {
  hooks->addMedia(folder + "music.m4a", anim::testing::FakeMedia{0, 0, {0, 0, 0}, 60.0f, 440.0f});
  player->setThemeFile(folder + "template.json");
  player->setMediaItems({picture("kTempleteItemImagePrefix_split")});
  player->setMusicFile(folder + "music.m4a");
  player->setAudioVolumes(1.0f, 1.0f);
  player->play();
  ASSERT_TRUE(pumpUntil([&] { return player->renderedFrames() >= 2; }));
  const Rgba live = drawView(160, 90);  // bottom row first: rows 45..89 are the story's upper half

  platform::testing::TempDir dir;
  const std::string target = (dir.path() / "story.mp4").string();
  const auto states = std::make_shared<std::vector<std::int32_t>>();
  player->buildFile(target, [states](std::int32_t state, const std::optional<std::string>&, float, float) {
    states->push_back(state);
  });
  EXPECT_TRUE(player->isBuilding());
  bool second = false;  // a second export while one runs does nothing and never calls its handler
  player->buildFile(target + ".2", [&](std::int32_t, const std::optional<std::string>&, float, float) { second = true; });
  ASSERT_TRUE(pumpUntil([&] { return !states->empty() && states->back() >= 2; }, kExportLimitSeconds));
  EXPECT_EQ(states->back(), 2);
  EXPECT_FALSE(player->isBuilding());
  EXPECT_FALSE(second);
  EXPECT_FALSE(std::filesystem::exists(target + ".2"));

  platform::media::testing::MovieProbe probe;
  ASSERT_TRUE(platform::media::testing::probeMovie(target, &probe));
  EXPECT_EQ(probe.width, 1280);
  EXPECT_EQ(probe.height, 720);
  ASSERT_GT(probe.topHalfLuma.size(), 30u);
  // The picture's red half is on top in the movie as in the view (green is much brighter in luma).
  const std::size_t index = 30;
  EXPECT_NEAR(probe.topHalfLuma[index], rowsLuma(live, 45, 90), 8.0);
  EXPECT_NEAR(probe.bottomHalfLuma[index], rowsLuma(live, 0, 45), 8.0);
  EXPECT_LT(probe.topHalfLuma[index] + 40, probe.bottomHalfLuma[index]);
  EXPECT_EQ(probe.audioCodec, "aac");
  EXPECT_GT(platform::media::testing::toneShare(probe.pcm, 2, 44100, 440.0), 0.3);
}

TEST_F(StoryPlayerDrawTest, CancellingAnExportEndsItAndRunsTheBlockOnTheMainQueue) {
  player->setThemeFile(folder + "template.json");
  player->setMediaItems({picture("kTempleteItemImagePrefix_red")});
  bool cancelledEarly = false;
  player->cancelBuilding([&] { cancelledEarly = true; });  // nothing runs: no export
  std::atomic<bool> ready{false};
  player->reloadChange([&] { ready = true; });
  ASSERT_TRUE(pumpUntil([&] { return ready.load(); }));
  platform::testing::TempDir dir;
  const std::string target = (dir.path() / "story.mp4").string();
  // Hold the render thread so that the cancel lands before the export's first frame.
  std::atomic<bool> release{false};
  player->runBlockInRenderThread([&](OvraStoryPlayer&) {
    while (!release.load()) std::this_thread::yield();
  });
  const auto states = std::make_shared<std::vector<std::int32_t>>();
  player->buildFile(target, [states](std::int32_t state, const std::optional<std::string>&, float, float) {
    states->push_back(state);
  });
  const auto cancelled = std::make_shared<bool>(false);
  player->cancelBuilding([cancelled] { *cancelled = true; });
  release = true;
  ASSERT_TRUE(pumpUntil([&] { return *cancelled && !states->empty() && states->back() >= 2; }, kExportLimitSeconds));
  EXPECT_EQ(states->back(), 3);
  EXPECT_FALSE(cancelledEarly);
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
