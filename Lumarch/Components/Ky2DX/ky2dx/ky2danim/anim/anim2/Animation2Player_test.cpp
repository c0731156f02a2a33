/*
 * Plays small templates over fake pictures and videos and checks the frames, times and sound that
 * come out. The fixture registers the media and keeps albums and players alive; a typical test
 * writes a template folder, creates a player through the bridge, renders at chosen times and
 * compares single pixels. The colours are picked so that a wrong item, layer or fade shows up as a
 * different pixel. Some tests read the delays of the animations instead, or drive an input by hand
 * through a timeline controller.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/Animation2Input.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationBridge.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/ShaderTrust.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Players.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/testing/StoryTestSupport.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxAnimation.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEngine.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxNode.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureViews.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/ImageFiles.h"

namespace anim {
namespace {

using ky2d::testing::solid;
using testing::colourAt;
using testing::FakeMedia;
using testing::FakeStoryHooks;
using testing::frameAt;
using testing::near;
using testing::writeFolder;

// Players come from the bridge's createTemplateAnimation, so they go back through its destroy call
// and not through a plain delete. unique_ptr skips the call for null, which matters when creation
// fails.
struct PlayerDeleter {
  void operator()(Animation2Base* p) const { destroyTemplateAnimation(p); }
};
using Player = std::unique_ptr<Animation2Base, PlayerDeleter>;

const char* kSpan2 = R"({"type":"element_animation","key_frames":[{"type":"key_frame","time":0},
                        {"type":"key_frame","time":2}]})";

// The prefix scene runs from 0 to 2 s; the suffix has offset -0.5, so it starts at 1.5 and ends at
// 3.5. Colours are written with alpha first, which makes #ff0000ff opaque blue. The third view
// asks for image 7 in a scene of one image, so it has no item to show and the scene has to play
// without it.
std::string scenesTemplate() {
  return std::string(R"({"type":"template4","name":"scenes","anim_width":160,"anim_height":90,"framerate":24,
    "prefix_anim":{"type":"scene","images":1,"images_views":[
      {"type":"dynamic_view","name":"photo","width":-1,"image":0,"animation":)") + kSpan2 + R"(},
      {"type":"color_view","width":40,"height":20,"color":"#ff0000ff","zorder":5,"animation":)" + kSpan2 + R"(},
      {"type":"dynamic_view","width":-1,"image":7}]},
    "suffix_anim":{"type":"scene","images":1,"offset":-0.5,"images_views":[
      {"type":"dynamic_view","width":-1,"image":0,"animation":)" + kSpan2 + R"(}]}})";
}

class PlayerTest : public ky2d::testing::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    hooks = std::make_unique<FakeStoryHooks>();
    // red and green are landscape and blue is portrait, so fitting and cropping can be told apart.
    // p0 to p9 run from (0, 128, 250) to (225, 128, 25): neighbours differ by 25 in red and blue
    // while the sum stays 378.
    hooks->addPicture("red", solid(32, 24, 255, 0, 0, 255));
    hooks->addPicture("green", solid(32, 24, 0, 255, 0, 255));
    hooks->addPicture("blue", solid(24, 32, 0, 0, 255, 255));
    for (int i = 0; i < 10; ++i) {
      hooks->addPicture("p" + std::to_string(i), solid(40, 30, static_cast<std::uint8_t>(25 * i), 128,
                                                       static_cast<std::uint8_t>(250 - 25 * i), 255));
    }
  }
  void TearDown() override {
    // Order matters: players go first, while the albums they were made from, the hooks that serve
    // their media and the GL context are still there. The shader policy is not part of the
    // fixture, so it is reset to keep one test from affecting the next.
    players.clear();
    albums.clear();
    hooks.reset();
    setShaderTrustPolicy(nullptr);
    GlTest::TearDown();
  }
  // Keeps the album and the player in the fixture, so the returned bare pointer is valid until
  // TearDown; a later call may move the unique_ptrs in the vector but not the players they own. A
  // failed creation is reported and stored as null: an ASSERT cannot leave a function that returns
  // a value, so callers assert the pointer themselves.
  Animation2Base* play(const std::string& folder, std::vector<std::string> names, const char* filter = nullptr) {
    albums.emplace_back(testing::pictureAlbum(names));
    std::string error;
    Player player(createTemplateAnimation((folder + "template.json").c_str(), albums.back().get(), filter, 0, &error));
    EXPECT_TRUE(player) << error;
    players.push_back(std::move(player));
    return players.back().get();
  }

  // The start delay of each element of the scene with `elements` children, by element name; nothing when the
  // world holds no such scene or an element has no animation.
  static std::optional<std::map<std::string, float>> sceneDelays(Animation2Base& player, int elements) {
    std::shared_ptr<ky2d::VxNode> scene;
    auto& world = *player.engine()->world();
    // The scene is found by its number of children, and the last match wins, so a test has to give
    // its scene a count that no other child of the world has.
    for (int i = 0; i < world.childCount(); ++i) {
      if (world.childAt(i)->childCount() == elements) scene = world.childAt(i);
    }
    if (!scene) return std::nullopt;
    std::map<std::string, float> delays;
    for (int i = 0; i < scene->childCount(); ++i) {
      auto* animation = player.engine()->animationManager()->findForTarget(
          static_cast<const ky2d::VxAnimableTarget*>(scene->childAt(i).get()));
      if (!animation) return std::nullopt;
      delays[scene->childAt(i)->name()] = animation->delay();
    }
    return delays;
  }

  std::unique_ptr<FakeStoryHooks> hooks;
  std::vector<std::unique_ptr<AnimationAlbum>> albums;
  std::vector<Player> players;
};

// Starts follow from the offsets: 0 and 2 - 0.5 = 1.5, so the story lasts 3.5 s. The first scene
// is reported as 1.5 s long, because its time ends where the next one starts, while its animations
// last 2 s.
TEST_F(PlayerTest, ScenesFollowOneAnotherWithTheirViewsInZOrder) {
  auto* player = play(writeFolder("scenes", {{"template.json", scenesTemplate()}}), {"red", "green"});
  ASSERT_TRUE(player);
  EXPECT_EQ(player->info()->frameRate, 30);  // raised to 30
  EXPECT_NEAR(player->info()->duration, 3.5f, 1e-4);
  EXPECT_NE(std::string(player->toJson()).find("\"frame_rate\":24"), std::string::npos);
  const auto early = frameAt(*player, 1.0f);
  EXPECT_TRUE(near(early, 5, 5, 255, 0, 0)) << colourAt(early, 5, 5);      // the first item
  EXPECT_TRUE(near(early, 80, 45, 0, 0, 255)) << colourAt(early, 80, 45);  // the colour view above it
  // At 3 s the prefix scene is over and its colour view with it, so the centre shows green like
  // the corner.
  const auto late = frameAt(*player, 3.0f);
  EXPECT_TRUE(near(late, 5, 5, 0, 255, 0)) << colourAt(late, 5, 5);
  EXPECT_TRUE(near(late, 80, 45, 0, 255, 0)) << colourAt(late, 80, 45);
  const auto overlap = frameAt(*player, 1.75f);  // the suffix scene lies above the prefix scene
  EXPECT_TRUE(near(overlap, 5, 5, 0, 255, 0)) << colourAt(overlap, 5, 5);
  std::vector<SceneTime> times;
  player->sceneTimes(times);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_NEAR(times[0].start, 0.0f, 1e-5);
  EXPECT_NEAR(times[0].length, 1.5f, 1e-5);
  EXPECT_NEAR(times[1].length, 2.0f, 1e-5);
}

TEST_F(PlayerTest, FrameLoopStepsAndEnds) {
  auto* player = play(writeFolder("loop", {{"template.json", scenesTemplate()}}), {"red", "green"});
  ASSERT_TRUE(player);
  const char* json = player->toJson();
  ky2d::VxCanvas1 canvas(160, 90);  // surfaceless EGL has no window frame buffer to draw into
  canvas.bind();
  int audio = -1;
  EXPECT_TRUE(player->renderFrame(false, false, &audio));
  EXPECT_EQ(audio, 0);
  EXPECT_EQ(player->currentTime(), 0.0f);
  EXPECT_TRUE(player->renderFrame(false, true, &audio));  // the first live step is one frame
  EXPECT_NEAR(player->currentTime(), 1.0f / 30, 1e-6);
  EXPECT_EQ(audio, 1470);
  // Live steps follow the clock, which would make the count depend on the machine. Offline steps
  // are one frame each: 3.5 s at 30 frames a second is 105 frames, and the tolerance allows for
  // where rounding puts the end. frames starts at 1 for the live step above.
  player->setOfflineMode(true);
  int frames = 1;
  while (player->renderFrame(false, true, &audio)) ++frames;
  EXPECT_NEAR(frames, 104, 1);
  EXPECT_FALSE(player->renderFrame(false, true, &audio));
  EXPECT_STREQ(player->toJson(), json);
  player->seek(1.0f);
  EXPECT_EQ(player->currentTime(), 1.0f);
  canvas.unbind();
}

TEST_F(PlayerTest, Template2CrossFadesItsItems) {
  const std::string templ = R"({"type":"template2","anim_width":64,"anim_height":36,"anim_duration":15,
      "fade_in_start":{"type":"key_frame","time":0,"alpha":0},"fade_in_end":{"type":"key_frame","time":1},
      "fade_out_start":{"type":"key_frame","time":4},"fade_out_end":{"type":"key_frame","time":5,"alpha":0}})";
  auto* player = play(writeFolder("t2", {{"template.json", templ}}), {"red"});
  ASSERT_TRUE(player);
  EXPECT_NEAR(player->info()->duration, 15.0f, 1e-3);
  std::vector<SceneTime> times;
  player->sceneTimes(times);
  ASSERT_EQ(times.size(), 1u);  // the copies of the one item keep its caption
  auto* two = play(writeFolder("t2b", {{"template.json", templ}}), {"red", "green", "blue"});
  ASSERT_TRUE(two);
  // With three items the 15 s hold three still stretches of 3 units (the fade in ends at 1, the
  // fade out starts at 4) and two cross-fades of 1 unit, 11 units in all. One unit is x = 15/11 s,
  // and the first cross-fade starts at y = 3x, about 4.09 s.
  const float x = 15.0f / 11, y = 45.0f / 11;
  EXPECT_TRUE(near(frameAt(*two, 1.0f), 32, 18, 255, 0, 0));
  // Red at half alpha over black gives about 128; green at half alpha on top halves that to 64 and
  // adds 128 of its own.
  const auto middle = frameAt(*two, y + x / 2);  // half of each: green over half-faded red
  EXPECT_TRUE(near(middle, 32, 18, 64, 128, 0, 24)) << colourAt(middle, 32, 18);
  // The 24 x 32 picture fitted into 64 x 36 is 27 px wide, from about 18 to 46, so x = 32 is
  // inside it and x = 2 is the empty side.
  EXPECT_TRUE(near(frameAt(*two, 14.0f), 32, 18, 0, 0, 255, 16));  // the portrait picture, fitted
  EXPECT_TRUE(near(frameAt(*two, 14.0f), 2, 18, 0, 0, 0, 16));
}

TEST_F(PlayerTest, ColourTablesRecolourTheItems) {
  const std::string folder = writeFolder("lut", {{"template.json", scenesTemplate()}});
  // A table with a single colour turns any input into (10, 200, 30), so the red item has to come
  // out in that colour wherever the lookup lands.
  ASSERT_TRUE(ky2d::testing::writePng(folder + "look.png", solid(512, 512, 10, 200, 30, 255)));
  auto* player = play(folder, {"red", "green"}, (folder + "look.png").c_str());
  ASSERT_TRUE(player);
  const auto frame = frameAt(*player, 1.0f);
  EXPECT_TRUE(near(frame, 5, 5, 10, 200, 30, 16)) << colourAt(frame, 5, 5);
  animationSetFilter(player, nullptr, 1);  // no filter at all
  const auto plain = frameAt(*player, 1.0f);
  EXPECT_TRUE(near(plain, 5, 5, 255, 0, 0)) << colourAt(plain, 5, 5);
}

TEST_F(PlayerTest, UntrustedShadersShowTheItemUnfiltered) {
  const std::string templ = R"({"type":"template4","anim_width":64,"anim_height":36,
      "prefix_anim":{"type":"scene","images":1,"images_views":[
        {"type":"various_view","width":-1,"image":0,"various":{"type":"various_effect",
          "various_file":"second.mp4","various_shader":"mix.frag"}}]}})";
  const std::string folder =
      writeFolder("various", {{"template.json", templ},
                              {"mix.frag", "void main() { gl_FragColor = vec4(1.0, 1.0, 0.0, 1.0); }"}});
  // The second video is registered, so a missing file cannot be the reason for the fallback. The
  // shader would paint yellow and the video is blue: red can come from the item alone.
  hooks->addMedia(folder + "second.mp4", FakeMedia{16, 16, {0, 0, 255}, 5.0f});
  auto* player = play(folder, {"red"});
  ASSERT_TRUE(player);
  const auto frame = frameAt(*player, 1.0f);
  EXPECT_TRUE(near(frame, 32, 18, 255, 0, 0)) << colourAt(frame, 32, 18);
}

TEST_F(PlayerTest, VideoItemsPlayTheirPictureAndSound) {
  const std::string templ = std::string(R"({"type":"template4","anim_width":64,"anim_height":36,
      "prefix_anim":{"type":"scene","images":1,"images_views":[{"type":"dynamic_view","width":-1,"image":0,
      "animation":)") + kSpan2 + "}]}}";
  const std::string folder = writeFolder("video", {{"template.json", templ}});
  hooks->addMedia("kTempleteItemVideoPrefix_v", FakeMedia{48, 32, {0, 0, 255}, 8.0f, 440.0f});
  std::vector<StoryMediaRecord> records{{"kTempleteItemVideoPrefix_v", true, 0.0f, 8.0f, 8.0f, 0, {}}};
  albums.emplace_back(createAlbumWithStoryMedias(records, CaptionTexts{}));
  std::string error;
  Player player(createTemplateAnimation((folder + "template.json").c_str(), albums.back().get(), nullptr, 0, &error));
  ASSERT_TRUE(player) << error;
  // The expanding template stretches the view's 2 s animation over the 8 s video.
  EXPECT_NEAR(player->info()->duration, 8.0f, 1e-3);
  player->setOfflineMode(true);
  int audio = 0;
  double power = 0;
  for (int i = 0; i < 20; ++i) {
    testing::renderFrame(*player, true, nullptr, &audio);
    // The first six frames are not measured, and the loudest later one counts, so the test does
    // not hang on sound being there from the start. 440 Hz is the fake video's tone: power there
    // shows that the item's own sound reaches the mix.
    if (i > 5) power = std::max(power, testing::goertzel(player->audioData(), audio, 44100, 440.0));
  }
  EXPECT_GT(power, 0.5);
  const auto frame = testing::renderFrame(*player, true);
  EXPECT_TRUE(near(frame, 32, 18, 0, 0, 255)) << colourAt(frame, 32, 18);
}

TEST_F(PlayerTest, SpreadingSkipsWhatNoSceneTakes) {
  // Primary scenes of sizes 3 (fallback) and 2 over five middle items: 2, 2, then nothing fits the last one.
  const std::string scene3 = R"({"type":"scene","images":3,"lesser":true,"images_views":[
      {"type":"dynamic_view","width":-1,"image":0,"animation":{"type":"element_animation","key_frames":[
      {"type":"key_frame","time":0},{"type":"key_frame","time":1}]}}]})";
  const std::string scene2 = R"({"type":"scene","images":2,"offset":-0.05,"images_views":[
      {"type":"dynamic_view","width":-1,"image":1,"animation":{"type":"element_animation","key_frames":[
      {"type":"key_frame","time":0},{"type":"key_frame","time":1}]}}]})";
  const std::string templ = R"({"type":"template5","anim_width":32,"anim_height":18,"primary_anims":[)" + scene3 +
                            "," + scene2 + "]}";
  auto* player = play(writeFolder("spread", {{"template.json", templ}}), {"p0", "p1", "p2", "p3", "p4"});
  ASSERT_TRUE(player);
  // The first scene runs from 0 to 1 s and the second from 0.95 to 1.95: the offset of -0.05 does
  // not pull the first one below 0.
  EXPECT_NEAR(player->info()->duration, 1.95f, 1e-3);  // two scenes of 1 s overlapping by 0.05 s
  std::vector<SceneTime> times;
  player->sceneTimes(times);
  ASSERT_EQ(times.size(), 2u);
  // image is counted within the scene: the view's image 1 is item 1 of the pair 0, 1 and item 3 of
  // the pair 2, 3. Item 4 is left out of the story without making the preparation fail.
  EXPECT_EQ(times[0].item, 1);  // the second item of each pair is shown
  EXPECT_EQ(times[1].item, 3);
}

// The template6 text has no scenes at all. In the template2 text the fade out starts at 0, before
// the fade in ends at 1, which leaves a still stretch of -1. Creation has to return null and give
// a reason for both.
TEST_F(PlayerTest, LayoutsThatCannotBeTimedAreRefused) {
  const std::string t6 = R"({"type":"template6","anim_width":32,"anim_height":18})";
  const std::string t2 = R"({"type":"template2","anim_width":32,"anim_height":18,
      "fade_in_start":{"type":"key_frame"},"fade_in_end":{"type":"key_frame","time":1},
      "fade_out_start":{"type":"key_frame","time":0},"fade_out_end":{"type":"key_frame","time":0}})";
  for (const auto& text : {t6, t2}) {
    const std::string folder = writeFolder("refused", {{"template.json", text}});
    std::unique_ptr<AnimationAlbum> album(testing::pictureAlbum({"red", "green", "blue"}));
    std::string error;
    EXPECT_EQ(createTemplateAnimation((folder + "template.json").c_str(), album.get(), nullptr, 0, &error), nullptr)
        << text;
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(PlayerTest, FiveTemplateKindsPlayDistinctFramesOverTenPhotos) {
  // Each kind over ten photos: the first, middle and last frames are drawn and differ.
  const std::string view = R"({"type":"dynamic_view","width":-1,"image":0,"animation":)" + std::string(kSpan2) + "}";
  const std::string scene1 = R"({"type":"scene","images":1,"offset":-0.1,"images_views":[)" + view + "]}";
  const std::string group1 = R"({"type":"scene_group","images":1,"scenes":[)" + scene1 + "]}";
  const std::string sections = R"("prefix_anim":)" + scene1 + R"(,"primary_anims":[)" + scene1 + R"(],"suffix_anim":)" +
                               scene1;
  const std::vector<std::string> templates{
      R"({"type":"template2","anim_width":48,"anim_height":27,"anim_duration":10,
         "fade_in_start":{"type":"key_frame","alpha":0},"fade_in_end":{"type":"key_frame","time":1},
         "fade_out_start":{"type":"key_frame","time":3},"fade_out_end":{"type":"key_frame","time":4,"alpha":0}})",
      R"({"type":"template3","anim_width":48,"anim_height":27,)" + sections + "}",
      R"({"type":"template4","anim_width":48,"anim_height":27,)" + sections + "}",
      R"({"type":"template5","anim_width":48,"anim_height":27,)" + sections + "}",
      R"({"type":"template6","anim_width":48,"anim_height":27,"prefix_anim":)" + group1 + R"(,"primary_anims":[)" +
          group1 + R"(],"suffix_anim":)" + group1 + "}",
  };
  std::vector<std::string> photos;
  for (int i = 0; i < 10; ++i) photos.push_back("p" + std::to_string(i));
  for (const auto& text : templates) {
    auto* player = play(writeFolder("kinds", {{"template.json", text}}), photos);
    ASSERT_TRUE(player) << text;
    const float d = player->info()->duration;
    std::vector<std::string> seen;
    for (float t : {0.5f, d / 2, d - 0.5f}) {
      const auto frame = frameAt(*player, t);
      // This is the centre of the 48 x 27 story. An unfaded photo sums to 378 there, so 60 still
      // accepts a frame caught in a fade but not an empty one.
      const auto* p = frame.at(24, 13);
      EXPECT_GT(p[0] + p[1] + p[2], 60) << text.substr(0, 40) << " at " << t;
      seen.push_back(colourAt(frame, 24, 13));
    }
    EXPECT_NE(seen[0], seen[1]) << text.substr(0, 40);
    EXPECT_NE(seen[1], seen[2]) << text.substr(0, 40);
  }
}

TEST_F(PlayerTest, CaptionPanelsAndWidgetsSitWhereTheirFlagsSay) {
  const std::string folder = writeFolder(
      "captions", {{"template.json", scenesTemplate()},
                   // A 20 x 10 panel 4 px from the left and 6 px from the top, holding a white colour view.
                   {"caption.json", R"({"type":"widget1","name":"cap","width":20,"height":10,"pos_mode":17,
                      "pos_margin_h":14,"pos_margin_v":11,"child_views":[{"type":"color_view","width":-1,
                      "color":"#ffffffff","animation":{"type":"element_animation","key_frames":[
                      {"type":"key_frame","time":0},{"type":"key_frame","time":9}]}}]})"}});
  albums.emplace_back(testing::pictureAlbum({"red", "green"}));
  for (auto& item : albums.back()->items) item.captionWidget = folder + "caption.json";
  std::string error;
  Player player(createTemplateAnimation((folder + "template.json").c_str(), albums.back().get(), nullptr, 0, &error));
  ASSERT_TRUE(player) << error;
  ASSERT_EQ(player->captions().size(), 2u);
  float at[2] = {0, 0};
  // The margins are measured to the panel's centre. From the middle of the 160 x 90 story, y
  // upwards, that is (14 - 80, 45 - 11) = (-66, 34); the panel's left edge is at 14 - 10 = 4 px
  // and its top at 11 - 5 = 6 px.
  player->captionPosition(0, at);
  EXPECT_EQ(at[0], 14.0f - 80.0f);
  EXPECT_EQ(at[1], 45.0f - 11.0f);
  float size[2] = {0, 0};
  player->captionSize(0, size);
  EXPECT_EQ(size[0], 20.0f);
  const auto frame = frameAt(*player, 0.75f);  // fully faded in
  EXPECT_TRUE(near(frame, 14 + 0, 11, 255, 255, 255, 30)) << colourAt(frame, 14, 11);  // the panel's centre
  EXPECT_TRUE(near(frame, 40, 30, 255, 0, 0)) << colourAt(frame, 40, 30);             // the item around it
  // Values far outside are held at the story's border, half of 160 x 90 from the middle, so the
  // panel's centre cannot leave the picture.
  player->moveCaption(0, 5000.0f, -5000.0f);
  player->captionPosition(0, at);
  EXPECT_EQ(at[0], 80.0f);
  EXPECT_EQ(at[1], -45.0f);

  // A negative id gives new ids, 0 and then 1. The missing file gives -1 and leaves no entry. Id 0
  // is in use by then, so the widget there is replaced: it keeps its id, its start becomes 2.0,
  // and the list still has two entries.
  EXPECT_EQ(player->addWidget(-1, folder + "caption.json", 0.5f), 0);
  EXPECT_EQ(player->addWidget(-1, folder + "caption.json", 1.0f), 1);
  EXPECT_EQ(player->addWidget(-1, folder + "missing.json", 1.0f), -1);
  EXPECT_EQ(player->addWidget(0, folder + "caption.json", 2.0f), 0);  // replaces the first
  std::vector<WidgetTime> widgets;
  player->listWidgets(widgets);
  ASSERT_EQ(widgets.size(), 2u);
  EXPECT_EQ(widgets[0].start, 2.0f);
  EXPECT_NEAR(widgets[0].length, 9.0f, 1e-4);  // stretched over its child's animation
  player->removeWidget(1);
  widgets.clear();
  player->listWidgets(widgets);
  EXPECT_EQ(widgets.size(), 1u);
}

TEST_F(PlayerTest, RichTextIsRasterisedIntoItsView) {
  const std::string templ = R"({"type":"template4","anim_width":200,"anim_height":100,
      "prefix_anim":{"type":"scene","images":1,"images_views":[
        {"type":"color_view","width":-1,"color":"#ff000000","animation":{"type":"element_animation","key_frames":[
          {"type":"key_frame","time":0},{"type":"key_frame","time":4}]}},
        {"type":"rich_view","width":180,"height":80,"zorder":2,"text_color":"#ffffffff",
         "text_ranges":[{"text":"HHHH ${title}","text_size":40}]}]}})";
  const std::string folder = writeFolder("rich", {{"template.json", templ}});
  CaptionTexts texts;
  texts.title = "III";
  std::vector<StoryMediaRecord> records(1);
  records[0].key = "kTempleteItemImagePrefix_red";
  albums.emplace_back(createAlbumWithStoryMedias(records, texts));
  std::string error;
  Player player(createTemplateAnimation((folder + "template.json").c_str(), albums.back().get(), nullptr, 0, &error));
  ASSERT_TRUE(player) << error;
  const auto frame = frameAt(*player, 1.0f);
  int lit = 0;
  // The loops cover the 180 x 80 view, which sits in the middle of the 200 x 100 story from (10,
  // 10) to (190, 90).
  for (int y = 10; y < 90; ++y) {
    for (int x = 10; x < 190; ++x) lit += frame.at(x, y)[0] > 128;
  }
  EXPECT_GT(lit, 100);  // white strokes of the text over black
  EXPECT_TRUE(near(frame, 2, 2, 0, 0, 0));
}

TEST_F(PlayerTest, RichTextPreparedAheadIsRasterisedOnTheLooper) {
  timeline::TimelineController controller;
  RichViewRequest request;
  request.sizeMode = 2;
  request.text.align = 0x22;
  ky2d::VxTextRun run;
  run.text = "Hi";
  run.size = 30;
  ky2d::vxdefault_font_path(run.zhFontPath);
  run.enFontPath = run.zhFontPath;
  request.text.runs.push_back(run);
  request.paddingLeft = request.paddingRight = request.paddingTop = request.paddingBottom = 10;
  // The view starts at 1 x 1, so a real size on it comes from the text. The inputs get a bare
  // pointer to it, so this shared_ptr has to outlive their use of the view.
  auto view = std::make_shared<ky2d::VxTextureView>(1.0f, 1.0f);
  auto early = std::make_shared<Animation2InputRichText>("/", request);
  auto late = std::make_shared<Animation2InputRichText>("/", request);
  for (auto& input : {early, late}) input->addTarget({nullptr, nullptr, nullptr, view.get(), 0});
  early->setRange(2.4f, 3.0f);  // starts 0.4 s after the preparing pass: made at once
  late->setRange(3.0f, 3.0f);   // starts 1 s after it: made on the looper, shown after a later pass
  controller.addMission(early);
  controller.addMission(late);
  controller.advance(false, 1.9f, 0.1f);
  // An input reaches state 3 once its text is in the view, and goes back to 0 when it is taken off
  // the timeline.
  EXPECT_EQ(early->state(), 3);
  EXPECT_EQ(early->boxWidth(), static_cast<int>(view->width()));  // the view takes the text's size
  EXPECT_GT(early->boxHeight(), 20);
  // Waits for the looper (a generous bound only against a hang).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The looper's result is taken up by a pass on this thread, so the wait has to keep calling
  // advance. A step of 0 holds the time at 2.0, before the start at 3.0, which shows that the text
  // is ready ahead of its range.
  while (late->state() != 3 && std::chrono::steady_clock::now() < limit) {
    controller.advance(false, 2.0f, 0.0f);
    std::this_thread::yield();
  }
  EXPECT_EQ(late->state(), 3);
  EXPECT_EQ(late->boxWidth(), early->boxWidth());
  // Both inputs point at the view, and the controller, declared first, is destroyed last. Taking
  // them off here ends that link while the view still exists.
  controller.removeAllMissions();
  EXPECT_EQ(late->state(), 0);
}

TEST_F(PlayerTest, FullerAndCliperShapeTheItemInItsView) {
  const std::string anim = kSpan2;
  const std::string templ = R"({"type":"template4","anim_width":160,"anim_height":90,
      "prefix_anim":{"type":"scene","images":2,"images_views":[
        {"type":"dynamic_view","width":-1,"image":0,"draw_mode":3,"full_enable":true,"animation":)" + anim + R"(},
        {"type":"dynamic_view","width":40,"height":40,"image":1,"draw_mode":2,"clip_enable":true,"zorder":3,
         "animation":)" + anim + R"(}]}})";
  auto* player = play(writeFolder("fuller", {{"template.json", templ}}), {"blue", "red"});
  ASSERT_TRUE(player);
  const auto frame = frameAt(*player, 1.0f);
  // The portrait item fitted into the landscape story, over a blurred, filled copy of itself (not black bars).
  EXPECT_TRUE(near(frame, 80, 10, 0, 0, 255)) << colourAt(frame, 80, 10);
  // Fitted, the 24 x 32 picture is 67.5 px wide and covers about x 46 to 114. x = 5 lies outside
  // it, where the blurred copy is what can give blue.
  EXPECT_GT(frame.at(5, 45)[2], 100) << colourAt(frame, 5, 45);
  // The landscape item fills its 40 x 40 view and is cut at the view's edges.
  EXPECT_TRUE(near(frame, 80, 45, 255, 0, 0)) << colourAt(frame, 80, 45);
  // The 32 x 24 picture filling 40 x 40 is 53.3 px wide and would reach x = 106.7, while the view
  // ends at 100. x = 104 is in the part that has to be cut off.
  EXPECT_FALSE(near(frame, 80 + 24, 45, 255, 0, 0, 60)) << colourAt(frame, 104, 45);
}

TEST_F(PlayerTest, ElementsStartWhereTheirReferSays) {
  const std::string anim = kSpan2;
  const std::string templ = R"({"type":"template4","anim_width":32,"anim_height":18,
      "prefix_anim":{"type":"scene","images":1,"images_views":[
        {"type":"color_view","name":"a","offset":0.5,"animation":)" + anim + R"(},
        {"type":"color_view","name":"b","refer":2,"after":"a","offset":0.25,"animation":)" + anim + R"(},
        {"type":"color_view","name":"c","refer":2,"animation":)" + anim + R"(},
        {"type":"color_view","name":"d","refer":2,"after":"nobody","offset":1,"animation":)" + anim + R"(},
        {"type":"color_view","name":"e","refer":7,"offset":9,"animation":)" + anim + R"(}]}})";
  auto* player = play(writeFolder("refer", {{"template.json", templ}}), {"red"});
  ASSERT_TRUE(player);
  auto found = sceneDelays(*player, 5);
  ASSERT_TRUE(found);  // the scene, each element with its animation
  auto& delays = *found;
  // The animations last 2 s each. a starts at its offset 0.5, and b follows a: 2.5 + 0.25. c names
  // no element and d one that does not exist, so both follow the element before them: 4.75, then
  // 6.75 + 1. e, with refer 7, starts at 0 and its offset of 9 is not used.
  const std::map<std::string, float> expected{{"a", 0.5f}, {"b", 2.75f}, {"c", 2.75f + 2}, {"d", 4.75f + 2 + 1},
                                              {"e", 0.0f}};
  for (const auto& [name, delay] : expected) EXPECT_NEAR(delays[name], delay, 1e-5) << name;
  EXPECT_NEAR(player->info()->duration, 9.75f, 1e-4);  // the scene lasts until its last element ends
}

// A region's name and blend go onto its cell: the regions view keeps its own name, and an element placed after it
// by that name starts where the regions view ends, not after the element before it.
TEST_F(PlayerTest, ANamedRegionsViewKeepsItsNameForItsSiblings) {
  const std::string anim = kSpan2;
  const std::string templ = R"({"type":"template4","anim_width":32,"anim_height":18,
      "prefix_anim":{"type":"scene","images":1,"images_views":[
        {"type":"regions_view","name":"r","animation":)" + anim + R"(,"regions":[
          {"type":"region","name":"cell","points":[{"x":0,"y":0},{"x":1,"y":0},{"x":1,"y":1}]}]},
        {"type":"color_view","name":"x","offset":3,"animation":)" + anim + R"(},
        {"type":"color_view","name":"b","refer":2,"after":"r","offset":0.25,"animation":)" + anim + R"(}]}})";
  auto* player = play(writeFolder("regions", {{"template.json", templ}}), {"red"});
  ASSERT_TRUE(player);
  auto found = sceneDelays(*player, 3);
  ASSERT_TRUE(found);  // the scene, each element with its animation
  auto& delays = *found;
  EXPECT_EQ(delays.count("cell"), 0u) << "the region's name went onto the regions view";
  ASSERT_EQ(delays.count("r"), 1u);
  // If the name r could not be found, b would fall back to the element before it and start at 5 +
  // 0.25 = 5.25.
  EXPECT_NEAR(delays["b"], 2.25f, 1e-5);  // after r (0 to 2), not after x (3 to 5)
}

TEST_F(PlayerTest, DefaultSpansAndVideoStretchFollowTheirRules) {
  auto* player = play(writeFolder("rules", {{"template.json", scenesTemplate()}}), {"red", "green"});
  ASSERT_TRUE(player);
  auto node = std::make_shared<ky2d::VxEmptyNode>();
  // The fade takes 0.25 s of a 1 s span but 0.6 s of a 4 s one, so it does not simply grow with
  // the span. Key-frame times are counted from a, which becomes the delay, and the last key frame
  // hides the node as well as setting alpha 0.
  const struct {
    float a, b;
    std::vector<float> times;
    std::vector<float> alphas;
  } fades[] = {{0, 1, {0, 0.25f, 0.75f, 1}, {0, 1, 1, 0}}, {2, 6, {0, 0.6f, 3.4f, 4}, {0, 1, 1, 0}}};
  for (const auto& f : fades) {
    auto fade = player->makeFadeSpan(node, f.a, f.b);
    EXPECT_EQ(fade->delay(), f.a);
    ASSERT_EQ(fade->frameCount(), 4);
    for (int i = 0; i < 4; ++i) {
      const auto* frame = static_cast<ky2d::VxKeyFrame*>(fade->frameAt(i));
      EXPECT_NEAR(frame->time, f.times[static_cast<size_t>(i)], 1e-6);
      EXPECT_EQ(frame->alpha, f.alphas[static_cast<size_t>(i)]);
    }
    EXPECT_FALSE(static_cast<ky2d::VxKeyFrame*>(fade->frameAt(3))->visible);
  }
  // A 3 s animation of four frames over an item of 8 s whose media lasts 10 s (or 6 s): stretched by 5 (or 3) s.
  hooks->addMedia("kTempleteItemVideoPrefix_ten", FakeMedia{16, 16, {0, 0, 0}, 10.0f});
  hooks->addMedia("kTempleteItemVideoPrefix_six", FakeMedia{16, 16, {0, 0, 0}, 6.0f});
  // The length to reach is the shorter of play length and media: min(8, 10) - 3 = 5 and min(8, 6)
  // - 3 = 3. The returned end adds the delay of 1: 1 + 3 + 5 = 9 and 1 + 3 + 3 = 7.
  for (const auto& [key, stretch] : {std::pair<const char*, float>{"kTempleteItemVideoPrefix_ten", 5.0f},
                                     {"kTempleteItemVideoPrefix_six", 3.0f}}) {
    AlbumItem item;
    item.key = key;
    item.kind = 2;
    item.playLength = 8.0f;
    auto input = std::make_shared<Animation2InputMedia>(player->templateObject(), item, AudioFormat{},
                                                        Animation2InputMedia::Options{});
    ky2d::VxKeyFrameAnimation animation(static_cast<ky2d::VxAnimableTarget*>(node.get()), 1.0f, 3.0f);
    for (float t : {0.0f, 1.0f, 2.0f, 3.0f}) {
      auto frame = std::make_shared<ky2d::VxKeyFrame>();
      frame->time = t;
      animation.addKeyFrame(frame);
    }
    EXPECT_NEAR(player->stretchForVideo(animation, item, input.get()), 1.0f + 3.0f + stretch, 1e-5) << key;
    EXPECT_EQ(animation.userValue(), stretch);
    // The second key frame stays and the third moves by the stretch, so the added time falls
    // between them: in the first case that gap grows from 1 s to 6 s.
    EXPECT_EQ(animation.frameAt(1)->time, 1.0f);
    EXPECT_EQ(animation.frameAt(2)->time, 2.0f + stretch);
  }
}

TEST_F(PlayerTest, BuiltInStylesPlayWithTheirMusicOverPhotosAndVideos) {
  const char* build = std::getenv("HALCYRA_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const std::string res = std::string(build) + "/share/halcyra/res/template/templates/";
  for (int v = 0; v < 4; ++v) {
    hooks->addMedia("kTempleteItemVideoPrefix_v" + std::to_string(v),
                    FakeMedia{64, 48, {static_cast<std::uint8_t>(60 * v), 200, 90}, 6.0f, 660.0f});
  }
  for (const char* word : {"original", "guangyingushi", "zhaopiansizhi", "langhuaduoduo", "caisexuanwo"}) {
    hooks->addMedia(res + word + "/music.m4a", FakeMedia{0, 0, {0, 0, 0}, 60.0f, 440.0f});
    // One and three items are too few to reach a fourth, so they have no video; ten have two and a
    // hundred have 25.
    for (int count : {1, 3, 10, 100}) {
      // Every fourth item is a video with its own sound.
      std::vector<StoryMediaRecord> records(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        auto& r = records[static_cast<size_t>(i)];
        r.video = i % 4 == 3;
        // i / 4 % 4 goes through the four videos in turn: items 3, 7, 11 and 15 use v0 to v3, and
        // item 19 starts over.
        r.key = r.video ? "kTempleteItemVideoPrefix_v" + std::to_string(i / 4 % 4)
                        : "kTempleteItemImagePrefix_p" + std::to_string(i % 10);
        r.sectionLength = r.video ? 6.0f : 0.0f;
        r.totalDuration = r.video ? 6.0f : 0.0f;
      }
      albums.emplace_back(createAlbumWithStoryMedias(records, CaptionTexts{}));
      std::string error;
      Player owned(createTemplateAnimation((res + word + "/template.json").c_str(), albums.back().get(), nullptr, 0,
                                           &error));
      ASSERT_TRUE(owned) << word << ": " << error;
      auto* player = owned.get();
      const float d = player->info()->duration;
      EXPECT_GT(d, 3.0f) << word;
      std::vector<double> sums;
      for (float t : {1.0f, d / 2, d - 1.0f}) {
        const auto frame = frameAt(*player, t);
        double sum = 0;
        // Adds red, green and blue over the whole frame; divided by the number of pixels this lies
        // between 0 and 765, and the limit of 40 rules out a black frame wherever a style puts its
        // pictures.
        for (size_t i = 0; i < frame.data.size(); i += 4) sum += frame.data[i] + frame.data[i + 1] + frame.data[i + 2];
        sum /= static_cast<double>(frame.data.size() / 4);
        EXPECT_GT(sum, 40.0) << word << " over " << count << " at " << t;
        sums.push_back(sum);
      }
      // With one or three items the same picture may well be up at two of the times, so the frames
      // have to differ for the longer stories alone.
      if (count >= 10) {
        EXPECT_NE(sums[0], sums[1]) << word << " over " << count;
        EXPECT_NE(sums[1], sums[2]) << word << " over " << count;
      }
      // The style's music sounds (the fake decoder serves it as a 440 Hz tone).
      animationSetMusic(player, res + word + "/music.m4a");
      player->seek(1.0f);
      player->setOfflineMode(true);
      double music = 0;
      for (int i = 0; i < 10; ++i) {
        int audio = 0;
        testing::renderFrame(*player, true, nullptr, &audio);
        // The videos sound at 660 Hz and the music at 440 Hz, so measuring at 440 tells the music
        // apart from the items' own sound.
        music = std::max(music, testing::goertzel(player->audioData(), audio, 44100, 440.0));
      }
      EXPECT_GT(music, 0.3) << word << " over " << count;
    }
  }
}

// The closing-chapter interface answers empty values through the base it is held by.
TEST(Animation2SuffixTest, AnswersEmptyValues) {
  // The object is destroyed through AnimationChapter, so that class needs a virtual destructor.
  std::unique_ptr<AnimationChapter> chapter = std::make_unique<Animation2Suffix>();
  auto& suffix = static_cast<Animation2Suffix&>(*chapter);
  EXPECT_NE(suffix.payload(), nullptr);
  const ky2d::VxVec4 v = suffix.emptyValue();
  EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0 && v.w == 0);
  EXPECT_EQ(suffix.spare1(), 0);
  EXPECT_EQ(suffix.spare3(), 0);
}

}  // namespace
}  // namespace anim
