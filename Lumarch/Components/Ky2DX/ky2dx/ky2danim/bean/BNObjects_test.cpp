#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNObjects.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <string>

namespace bean {
namespace {

rapidjson::Document parse(const char* text) {
  rapidjson::Document d;
  d.Parse(text);
  EXPECT_FALSE(d.HasParseError()) << text;
  return d;
}

template <typename T>
std::shared_ptr<T> make(const char* text, bool* rejected = nullptr) {
  LoadScope scope("/nowhere/");
  auto d = parse(text);
  auto made = createObjectOf<T>("/nowhere/", d);
  if (rejected) *rejected = scope.rejected();
  return made;
}

TEST(BNFactory, EveryKindMakesItsClass) {
  const char* kinds[] = {
      "template1", "template2", "template3", "template4", "template5", "template6", "widget1", "scene",
      "scene_group", "repeat_elements", "random_text", "caption", "animation_declare", "size_selector",
      "user_selector", "audio_effect", "static_view", "video_view", "expand_view", "frames_view", "color_view",
      "text_view", "rich_view", "parent_view", "complex_view", "regions_view", "region", "image_info_view",
      "static_grid", "dynamic_view", "dynamic_grid", "incise_view", "haze_view", "twist_view", "various_view",
      "roller_view", "incise_effect", "incise_frame", "incise_animation", "haze_effect", "haze_frame",
      "haze_animation", "twist_effect", "twist_ripple", "twist_frame", "twist_animation", "various_effect",
      "various_frame", "various_animation", "roller_effect", "roller_frame", "roller_animation", "blur_filter",
      "blur_filter_frame", "blur_filter_animation", "gray_filter", "gray_filter_frame", "gray_filter_animation",
      "track_filter", "track_filter_frame", "track_filter_animation", "colour_filter", "element_animation",
      "key_frame", "cross_frame", "bezier"};
  EXPECT_EQ(std::size(kinds), 66u);
  for (const char* kind : kinds) {
    const std::string text = std::string(R"({"type":")") + kind + R"(","anim_width":64,"anim_height":64})";
    LoadScope scope("/nowhere/");
    auto d = parse(text.c_str());
    std::unique_ptr<BNJson> made(createJsonObject("/nowhere/", d));
    ASSERT_TRUE(made) << kind;
    EXPECT_STREQ(made->type(), kind);
  }
  for (const char* other : {R"({"type":"Scene"})", R"({"type":7})", R"({"name":"x"})", R"([1])"}) {
    auto d = parse(other);
    EXPECT_EQ(createJsonObject("/nowhere/", d), nullptr) << other;
  }
}

TEST(BNColour, ReadsEveryForm) {
  const struct {
    const char* json;
    std::uint32_t colour;
  } cases[] = {
      {R"("#80ff0000")", 0x80ff0000u},  {R"("0X80ff0000")", 0x80ff0000u}, {R"("0x80ff0000")", 0x80ff0000u},
      {R"("ff0000")", 0x00ff0000u},     {R"("#zz")", 0u},                  {"16777215", 0x00ffffffu},
      {"4278190080", 0u},               {"-16777216", 0xff000000u},        {R"({"r":255,"a":255})", 0xffff0000u},
      {R"({"r":511,"g":1,"b":2})", 0x00ff0102u}, {"0.5", 0u},             {"true", 0u},
      {"[1]", 0u},                      {R"("#-1")", 0u},
  };
  for (const auto& c : cases) {
    auto d = parse(c.json);
    EXPECT_EQ(parseColor(d), c.colour) << c.json;
  }
}

TEST(BNBlend, NamesAreExactAndUnknownIsZero) {
  EXPECT_EQ(blendValue("FUNC_ADD"), 0x8006u);
  EXPECT_EQ(blendValue("ONE_MINUS_SRC_ALPHA"), 0x0303u);
  EXPECT_EQ(blendValue("ONE_MINUS_CONSTANT_COLOR"), 0x8002u);
  EXPECT_EQ(blendValue("MAX"), 0x8008u);
  EXPECT_EQ(blendValue("one"), 0u);
  EXPECT_EQ(blendValue("SRC_ALPHA "), 0u);
  auto view = make<BNStaticView>(R"({"type":"static_view","src_rgb_factor":"ONE","blend_rgb":"MIN"})");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->srcRGBFactor, 1u);
  EXPECT_EQ(view->blendRGB, 0x8007u);
  EXPECT_EQ(view->dstRGBFactor, 0x0303u);
}

TEST(BNDefaults, ViewsAndEffectsStartFromTheirDefaults) {
  auto text = make<BNTextView>(R"({"type":"text_view"})");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->style.textSize, 36.0f);
  EXPECT_EQ(text->style.textAlign, 34);
  EXPECT_EQ(text->style.textColor, 0xffffffffu);
  EXPECT_EQ(text->width, 10);
  auto grid = make<BNDynamicGrid>(R"({"type":"dynamic_grid"})");
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->grid.row, 1);
  EXPECT_EQ(grid->grid.cellWidth, 100.0f);
  EXPECT_EQ(grid->imageIndex, 0);
  auto roller = make<BNRollerEffect>(R"({"type":"roller_effect","roller_start0":5})");
  ASSERT_TRUE(roller);
  EXPECT_EQ(roller->rollerStart[0], 5.0f);
  EXPECT_EQ(roller->rollerStart[1], -10001.0f);
  EXPECT_EQ(roller->rollerStop[0], -10000.0f);
  auto track = make<BNTrackFilter>(R"({"type":"track_filter"})");
  ASSERT_TRUE(track);
  EXPECT_EQ(track->length, 5.0f);
  EXPECT_EQ(track->sections, 5);
  auto haze = make<BNHazeFrame>(R"({"type":"haze_frame"})");
  ASSERT_TRUE(haze);
  EXPECT_EQ(haze->radius, 30.0f);
  EXPECT_TRUE(haze->enable);
}

TEST(BNTypes, WrongTypesLeaveKeysAbsentAndWrongKindsCountAsAbsent) {
  auto scene = make<BNScene>(R"({"type":"scene","images":"3","offset":"x","zorder":true})");
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->images, 0);
  EXPECT_EQ(scene->offset, 0.0f);
  auto frame = make<BNTrackFilterFrame>(R"({"type":"track_filter_frame","sections":2.5})");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->sections, 5);  // the default stays
  auto haze = make<BNHazeView>(R"({"type":"haze_view","haze":{"type":"twist_effect"}})");
  ASSERT_TRUE(haze);
  EXPECT_FALSE(haze->haze);
  auto regions = make<BNRegionsView>(
      R"({"type":"regions_view","regions":[{"type":"region","name":"a"},{"type":"static_view"},
          {"type":"region","name":"b","points":[{"y":3}]}]})");
  ASSERT_TRUE(regions);
  ASSERT_EQ(regions->regions.size(), 2u);
  EXPECT_EQ(regions->regions[1]->name, "b");
  ASSERT_EQ(regions->regions[1]->points.size(), 1u);
  EXPECT_EQ(regions->regions[1]->points[0].first, 0.0f);
  auto frames = make<BNFramesView>(
      R"({"type":"frames_view","frames":[{"image":"a.png","duration":1},{"image":"b.png"},{"duration":2},
          {"image":"c.png","duration":0.5}]})");
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->frames.size(), 2u);
  EXPECT_EQ(frames->frames[1].first, "c.png");
}

TEST(BNComplexView, AutoRedrawWinsOverMutable) {
  EXPECT_FALSE(make<BNComplexView>(R"({"type":"complex_view","auto_redraw":false,"mutable":true})")->autoRedraw);
  EXPECT_FALSE(make<BNComplexView>(R"({"type":"complex_view","mutable":false})")->autoRedraw);
  EXPECT_TRUE(make<BNComplexView>(R"({"type":"complex_view"})")->autoRedraw);
}

TEST(BNKeyFrames, FramesInheritAndElementAnimationsEndAtTheirLastFrame) {
  auto animation = make<BNKeyFrameAnimation>(R"({"type":"element_animation","duration":10,"key_frames":[
      {"type":"key_frame","time":0,"alpha":0.5,"move0":100,"visible":false,"interpolator":4},
      {"type":"key_frame","time":1.5},
      {"type":"cross_frame","time":3,"cross0":50}]})");
  ASSERT_TRUE(animation);
  ASSERT_EQ(animation->keyFrames.size(), 3u);
  EXPECT_EQ(animation->duration, 3.0f);
  const auto& second = *animation->keyFrames[1];
  EXPECT_EQ(second.alpha, 0.5f);
  EXPECT_EQ(second.move[0], 100.0f);
  EXPECT_TRUE(second.visible);
  EXPECT_EQ(second.interpolator, 0);
  EXPECT_FALSE(animation->keyFrames[2]->visible);

  auto repeating = make<BNKeyFrameAnimation>(R"({"type":"element_animation","repeat":true,"key_frames":[
      {"type":"key_frame","time":0},{"type":"key_frame","time":3}]})");
  EXPECT_EQ(repeating->duration, 3.0f);
  EXPECT_TRUE(repeating->keyFrames.back()->visible);

  auto stopped = make<BNKeyFrameAnimation>(R"({"type":"element_animation","key_frames":[
      {"type":"key_frame","time":0},{"type":"haze_frame"},{"type":"key_frame","time":3}]})");
  EXPECT_EQ(stopped->keyFrames.size(), 1u);

  auto empty = make<BNKeyFrameAnimation>(R"({"type":"element_animation","duration":4,"key_frames":[]})");
  EXPECT_EQ(empty->duration, 4.0f);
}

TEST(BNEffectAnimations, NonRepeatingOnesSwitchOffAtTheirLastFrame) {
  auto once = make<BNHazeAnimation>(R"({"type":"haze_animation","duration":8,"key_frames":[
      {"type":"haze_frame","time":0},{"type":"twist_frame","time":1},{"type":"haze_frame","time":2}]})");
  ASSERT_TRUE(once);
  EXPECT_EQ(once->keyFrames.size(), 2u);
  EXPECT_EQ(once->duration, 2.0f);
  EXPECT_FALSE(once->keyFrames.back()->enable);
  auto looping = make<BNHazeAnimation>(R"({"type":"haze_animation","repeat":true,"duration":8,"key_frames":[
      {"type":"haze_frame","time":0},{"type":"haze_frame","time":2}]})");
  EXPECT_EQ(looping->duration, 8.0f);
  EXPECT_TRUE(looping->keyFrames.back()->enable);
  auto bezier = make<BNKeyFrame>(R"({"type":"key_frame","interpolator":{"type":"bezier","ctrl00":0.5}})");
  ASSERT_TRUE(bezier && bezier->bezier);
  EXPECT_EQ(bezier->bezier->ctrl00, 0.5f);
  EXPECT_EQ(bezier->bezier->ctrl11, 0.0f);
}

TEST(BNTemplate4, SectionScenesAreAdjusted) {
  auto t = make<BNTemplate4>(R"({"type":"template4","anim_width":640,"anim_height":360,
      "primary_anims":[{"type":"scene","offset":0},{"type":"scene_group"},{"type":"scene","offset":-2}],
      "suffix_anim":{"type":"scene","zorder":5},"cover_suffix":{"type":"scene","zorder":9500},
      "cover_anim":{"type":"scene","zorder":1}})");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->primaryAnims.size(), 3u);
  EXPECT_FLOAT_EQ(t->primaryAnims[0]->offset, -0.05f);
  EXPECT_FLOAT_EQ(t->primaryAnims[1]->offset, -0.05f);  // a default scene in the place of the group
  EXPECT_FLOAT_EQ(t->primaryAnims[2]->offset, -2.0f);
  EXPECT_EQ(t->suffixAnim->zorder, 9000.0f);
  EXPECT_EQ(t->coverSuffix->zorder, 9500.0f);
  EXPECT_EQ(t->coverAnim->zorder, 10000.0f);
  EXPECT_EQ(t->bottomAnim->zorder, -10000.0f);
}

TEST(BNTemplate, ImpossibleSizesRatesAndSceneSizesReject) {
  const char* rejected[] = {
      R"({"type":"template4","anim_width":8,"anim_height":360})",
      R"({"type":"template4","anim_width":640,"anim_height":5000})",
      R"({"type":"template4","anim_width":640,"anim_height":360,"framerate":121})",
      R"({"type":"template4","anim_width":640,"anim_height":360,"primary_anims":[{"type":"scene","images":101}]})",
      R"({"type":"template2","anim_width":640,"anim_height":360})",
  };
  for (const char* text : rejected) {
    bool wasRejected = false;
    make<BNTemplate>(text, &wasRejected);
    EXPECT_TRUE(wasRejected) << text;
  }
  bool wasRejected = true;
  make<BNTemplate>(R"({"type":"template4","anim_width":16,"anim_height":4096,"framerate":120})", &wasRejected);
  EXPECT_FALSE(wasRejected);
}

TEST(BNSelectors, SizeConditionsCompareTheWordsInTheirOrder) {
  const struct {
    const char* condition;
    bool chooseTrue;
  } cases[] = {
      {"height<=width", true}, {"width<height", false}, {"width>height", true}, {"width==height", false},
      {"width>=height", true}, {"width!=height", true}, {"width", false},       {"heightwidth", true},
      {"", false},             {"widthheight", true},
  };
  for (const auto& c : cases) {
    auto selector = std::make_shared<BNSizeSelector>();
    selector->condition = c.condition;
    selector->selectTrue = std::make_shared<BNCaption>();
    selector->selectFalse = std::make_shared<BNRepeat>();
    auto chosen = selector->select({{"width", "640"}, {"height", "480"}});
    EXPECT_EQ(chosen == selector->selectTrue, c.chooseTrue) << c.condition;
  }
  BNUserSelector user;
  user.selectTrue = std::make_shared<BNCaption>();
  EXPECT_EQ(user.select({{"user", ""}}), user.selectTrue);
  EXPECT_EQ(user.select({}), nullptr);
}

TEST(BNWidget, DefaultsCentreATenPixelPanel) {
  auto widget = make<BNWidget>(R"({"type":"widget1"})");
  ASSERT_TRUE(widget);
  EXPECT_EQ(widget->width, 10);
  EXPECT_EQ(widget->posMode, 34);
  EXPECT_EQ(widget->posMarginH, 0);
}

}  // namespace
}  // namespace bean
