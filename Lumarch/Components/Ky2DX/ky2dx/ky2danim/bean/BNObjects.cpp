#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNObjects.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace bean {

namespace {

// Template roots refuse sizes and rates the render core cannot or should not serve.
constexpr int kMinSide = 16;
constexpr int kMaxSide = 4096;
constexpr int kMaxFrameRate = 120;
constexpr int kMaxSceneImages = 100;

void clampOffset(const std::shared_ptr<BNScene>& scene, float most) {
  // NaN counts as above any bound.
  if (scene && !(scene->offset <= most)) scene->offset = most;
}

void raiseZ(const std::shared_ptr<BNScene>& scene, float least) {
  if (scene && !(scene->zorder >= least)) scene->zorder = least;
}

std::shared_ptr<BNScene> sceneOrDefault(const std::string& baseDir, const JsonValue& value, const char* key) {
  std::shared_ptr<BNScene> scene;
  readObject(baseDir, value, key, scene);
  return scene ? scene : std::make_shared<BNScene>();
}

std::shared_ptr<BNSceneGroup> groupOrDefault(const std::string& baseDir, const JsonValue& value, const char* key) {
  std::shared_ptr<BNSceneGroup> group;
  readObject(baseDir, value, key, group);
  return group ? group : std::make_shared<BNSceneGroup>();
}

}  // namespace

// ---- animations, key frames and interpolators --------------------------------------------------------------------

void BNBezierInterpolator::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readFloat(value, "ctrl00", ctrl00);
  readFloat(value, "ctrl01", ctrl01);
  readFloat(value, "ctrl10", ctrl10);
  readFloat(value, "ctrl11", ctrl11);
}

void BNFrame::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readFloat(value, "time", time);
  auto it = value.FindMember("interpolator");
  if (it == value.MemberEnd()) return;
  if (it->value.IsObject()) {
    bezier = createObjectOf<BNBezierInterpolator>(baseDir, it->value);
  } else if (it->value.IsInt()) {
    interpolator = it->value.GetInt();
  } else {
    logWrongType("interpolator", "an integer or an object");
  }
}

BNKeyFrame::BNKeyFrame(const BNKeyFrame* previous) {
  if (!previous) return;
  time = previous->time;
  alpha = previous->alpha;
  std::copy(std::begin(previous->rotate), std::end(previous->rotate), rotate);
  std::copy(std::begin(previous->move), std::end(previous->move), move);
  std::copy(std::begin(previous->scale), std::end(previous->scale), scale);
}

void BNKeyFrame::parse(const std::string& baseDir, const JsonValue& value) {
  BNFrame::parse(baseDir, value);
  readFloat(value, "alpha", alpha);
  readFloat(value, "rotate0", rotate[0]);
  readFloat(value, "rotate1", rotate[1]);
  readFloat(value, "rotate2", rotate[2]);
  readFloat(value, "move0", move[0]);
  readFloat(value, "move1", move[1]);
  readFloat(value, "move2", move[2]);
  readFloat(value, "scale0", scale[0]);
  readFloat(value, "scale1", scale[1]);
  readFloat(value, "scale2", scale[2]);
  readBool(value, "visible", visible);
}

void BNCrossFrame::parse(const std::string& baseDir, const JsonValue& value) {
  BNKeyFrame::parse(baseDir, value);
  readFloat(value, "cross0", cross[0]);
  readFloat(value, "cross1", cross[1]);
  readFloat(value, "cross2", cross[2]);
  readBool(value, "clock", clock);
}

void BNAnimation::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readFloat(value, "delay", delay);
  readFloat(value, "duration", duration);
  readBool(value, "repeat", repeat);
  readString(value, "relevance", relevance);
}

void BNKeyFrameAnimation::parse(const std::string& baseDir, const JsonValue& value) {
  BNAnimation::parse(baseDir, value);
  if (const JsonValue* frames = readArray(value, "key_frames")) {
    const BNKeyFrame* previous = nullptr;
    for (const auto& entry : frames->GetArray()) {
      std::shared_ptr<BNKeyFrame> frame(createKeyFrame(baseDir, entry, previous));
      if (!frame) break;  // an entry of another kind ends the list
      keyFrames.push_back(frame);
      previous = frame.get();
    }
  }
  if (!keyFrames.empty()) {
    duration = keyFrames.back()->time;
    if (!repeat) keyFrames.back()->visible = false;
  }
}

void BNEffectFrame::parse(const std::string& baseDir, const JsonValue& value) {
  BNFrame::parse(baseDir, value);
  readBool(value, "enable", enable);
}

// ---- filters -----------------------------------------------------------------------------------------------------

void BNBlurFilterFrame::parse(const std::string& baseDir, const JsonValue& value) {
  BNEffectFrame::parse(baseDir, value);
  readFloat(value, "radius", radius);
}

void BNBlurFilter::parse(const std::string& baseDir, const JsonValue& value) {
  BNFilter::parse(baseDir, value);
  readFloat(value, "radius", radius);
  readObject(baseDir, value, "animation", animation);
}

void BNGrayFilterFrame::parse(const std::string& baseDir, const JsonValue& value) {
  BNEffectFrame::parse(baseDir, value);
  readFloat(value, "strength", strength);
}

void BNGrayFilter::parse(const std::string& baseDir, const JsonValue& value) {
  BNFilter::parse(baseDir, value);
  readFloat(value, "strength", strength);
  readObject(baseDir, value, "animation", animation);
}

void BNTrackFilterFrame::parse(const std::string& baseDir, const JsonValue& value) {
  BNEffectFrame::parse(baseDir, value);
  readFloat(value, "length", length);
  readInt(value, "sections", sections);
  readFloat(value, "orientation", orientation);
}

void BNTrackFilter::parse(const std::string& baseDir, const JsonValue& value) {
  BNFilter::parse(baseDir, value);
  readFloat(value, "length", length);
  readInt(value, "sections", sections);
  readFloat(value, "orientation", orientation);
  readObject(baseDir, value, "animation", animation);
}

void BNColourFilter::parse(const std::string& baseDir, const JsonValue& value) {
  BNFilter::parse(baseDir, value);
  if (!readString(value, "look_up_file", file)) readString(value, "colour_file", file);
}

// ---- views --------------------------------------------------------------------------------------------------------

void BNDynamicBase::parse(const std::string& baseDir, const JsonValue& value) {
  BNView::parse(baseDir, value);
  readInt(value, "image", imageIndex);
  readBool(value, "mutable", mutableFlag);
  readBool(value, "clip_enable", clip);
  readBool(value, "full_enable", full);
  readObject(baseDir, value, "filter", filterObject);
}

void BNDynamicView::parse(const std::string& baseDir, const JsonValue& value) {
  BNDynamicBase::parse(baseDir, value);
}

void BNGrid::read(const JsonValue& value) {
  readInt(value, "row", row);
  readInt(value, "column", column);
  readFloat(value, "cell_width", cellWidth);
  readFloat(value, "cell_height", cellHeight);
  readFloat(value, "border", border);
}

void BNDynamicGrid::parse(const std::string& baseDir, const JsonValue& value) {
  BNDynamicBase::parse(baseDir, value);
  grid.read(value);
}

void BNStaticGrid::parse(const std::string& baseDir, const JsonValue& value) {
  BNView::parse(baseDir, value);
  readString(value, "image", image);
  grid.read(value);
}

void BNStaticView::parse(const std::string& baseDir, const JsonValue& value) {
  BNView::parse(baseDir, value);
  readString(value, "image", image);
}

void BNVideoView::parse(const std::string& baseDir, const JsonValue& value) {
  BNView::parse(baseDir, value);
  readString(value, "video", video);
  readBool(value, "hollow", hollow);
  readBool(value, "split", split);
  readBool(value, "rgb2a", rgb2a);
}

void BNExpandView::parse(const std::string& baseDir, const JsonValue& value) {
  BNView::parse(baseDir, value);
  readString(value, "image", image);
  readFloat(value, "expand_h0", expandH[0]);
  readFloat(value, "expand_h1", expandH[1]);
  readFloat(value, "expand_v0", expandV[0]);
  readFloat(value, "expand_v1", expandV[1]);
}

void BNFramesView::parse(const std::string& baseDir, const JsonValue& value) {
  BNView::parse(baseDir, value);
  const JsonValue* array = readArray(value, "frames");
  if (!array) return;
  for (const auto& entry : array->GetArray()) {
    std::string image;
    float duration = 0.0f;
    // Both keys are needed; a malformed entry is left out rather than read with a made-up value.
    if (!entry.IsObject() || !readString(entry, "image", image) || !readFloat(entry, "duration", duration)) {
      logWrongType("frames", "a list of {\"image\", \"duration\"} entries");
      continue;
    }
    frames.emplace_back(image, duration);
  }
}

void BNColorView::parse(const std::string& baseDir, const JsonValue& value) {
  BNView::parse(baseDir, value);
  readColour(value, "color", color);
}

void BNTextStyle::read(const JsonValue& value) {
  readColour(value, "back_color", backColor);
  readColour(value, "text_color", textColor);
  readFloat(value, "text_size", textSize);
  readInt(value, "text_align", textAlign);
  readBool(value, "text_bold", textBold);
}

void BNTextView::parse(const std::string& baseDir, const JsonValue& value) {
  BNView::parse(baseDir, value);
  readString(value, "text", text);
  style.read(value);
}

void BNImageInfoView::parse(const std::string& baseDir, const JsonValue& value) {
  BNView::parse(baseDir, value);
  readInt(value, "image", image);
  readString(value, "text", text);
  style.read(value);
}

void BNRichView::parse(const std::string& baseDir, const JsonValue& value) {
  BNView::parse(baseDir, value);
  readColour(value, "text_color", textColor);
  readInt(value, "text_align", textAlign);
  readInt(value, "line_space", lineSpace);
  readInt(value, "wrap_mxlen", wrapLength);
  readInt(value, "text_orient", textOrient);
  readFloat(value, "padding_left", paddingLeft);
  readFloat(value, "padding_top", paddingTop);
  readFloat(value, "padding_right", paddingRight);
  readFloat(value, "padding_bottom", paddingBottom);
  readString(value, "back_image", backImage);
  readFloat(value, "back_expand_h0", backExpandH[0]);
  readFloat(value, "back_expand_h1", backExpandH[1]);
  readFloat(value, "back_expand_v0", backExpandV[0]);
  readFloat(value, "back_expand_v1", backExpandV[1]);
  if (const JsonValue* array = readArray(value, "text_ranges")) {
    for (const auto& entry : array->GetArray()) {
      if (!entry.IsObject()) continue;
      BNTextRange range;
      readString(entry, "text", range.text);
      readString(entry, "text_font", range.font);
      readInt(entry, "text_size", range.size);
      readBool(entry, "text_bold", range.bold);
      readInt(entry, "char_space", range.charSpace);
      ranges.push_back(std::move(range));
    }
  }
}

void BNParentView::parse(const std::string& baseDir, const JsonValue& value) {
  BNView::parse(baseDir, value);
  readObjects<BNJson>(baseDir, value, "child_views", childViews);
}

void BNComplexView::parse(const std::string& baseDir, const JsonValue& value) {
  BNView::parse(baseDir, value);
  if (!readBool(value, "auto_redraw", autoRedraw)) readBool(value, "mutable", autoRedraw);
  readObject(baseDir, value, "filter", filter);
  readObjects<BNJson>(baseDir, value, "child_views", childViews);
}

void BNRegion::parse(const std::string& baseDir, const JsonValue& value) {
  BNLayer::parse(baseDir, value);
  if (const JsonValue* array = readArray(value, "points")) {
    for (const auto& entry : array->GetArray()) {
      if (!entry.IsObject()) continue;
      float x = 0.0f, y = 0.0f;
      readFloat(entry, "x", x);
      readFloat(entry, "y", y);
      points.emplace_back(x, y);
    }
  }
}

void BNRegionsView::parse(const std::string& baseDir, const JsonValue& value) {
  BNComplexView::parse(baseDir, value);
  readObjects<BNRegion>(baseDir, value, "regions", regions);
}

// ---- effects ------------------------------------------------------------------------------------------------------

void BNInciseFrame::parse(const std::string& baseDir, const JsonValue& value) {
  BNEffectFrame::parse(baseDir, value);
  readFloat(value, "horizontal_rate", horizontalRate);
  readFloat(value, "vertical_rate", verticalRate);
}

void BNHazeFrame::parse(const std::string& baseDir, const JsonValue& value) {
  BNEffectFrame::parse(baseDir, value);
  readFloat(value, "haze_radius", radius);
}

void BNTwistFrame::parse(const std::string& baseDir, const JsonValue& value) {
  BNEffectFrame::parse(baseDir, value);
  readFloat(value, "twist_intensity", intensity);
}

void BNVariousFrame::parse(const std::string& baseDir, const JsonValue& value) {
  BNEffectFrame::parse(baseDir, value);
  readFloat(value, "various_intensity", intensity);
}

void BNRollerFrame::parse(const std::string& baseDir, const JsonValue& value) {
  BNEffectFrame::parse(baseDir, value);
  readFloat(value, "roller_start0", start[0]);
  readFloat(value, "roller_start1", start[1]);
  readFloat(value, "roller_stop0", stop[0]);
  readFloat(value, "roller_stop1", stop[1]);
}

void BNTwistRipple::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  if (const JsonValue* array = readArray(value, "sources")) {
    for (const auto& entry : array->GetArray()) {
      if (!entry.IsObject()) continue;
      // A missing value reads as 0.
      BNRippleWave wave;
      readFloat(entry, "x", wave.x);
      readFloat(entry, "y", wave.y);
      readFloat(entry, "length", wave.length);
      readFloat(entry, "depth", wave.depth);
      readFloat(entry, "speed", wave.speed);
      waves.push_back(wave);
    }
  }
}

void BNInciseEffect::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readString(value, "incise_file", inciseFile);
  readFloat(value, "separate_rate", separateRate);
  readFloat(value, "horizontal_rate", horizontalRate);
  readFloat(value, "vertical_rate", verticalRate);
  readObject(baseDir, value, "animation", animation);
}

void BNHazeEffect::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readFloat(value, "haze_radius", hazeRadius);
  readString(value, "haze_file", hazeFile);
  readObject(baseDir, value, "animation", animation);
}

void BNTwistEffect::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readFloat(value, "twist_intensity", twistIntensity);
  if (!readString(value, "twist_file", twistFile)) {
    auto it = value.FindMember("twist_ripple");
    if (it != value.MemberEnd() && it->value.IsObject()) {
      // Read even without a "type".
      twistRipple = std::make_shared<BNTwistRipple>();
      twistRipple->parse(baseDir, it->value);
    }
  }
  readObject(baseDir, value, "animation", animation);
}

void BNVariousEffect::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readFloat(value, "various_intensity", variousIntensity);
  readString(value, "various_file", variousFile);
  readString(value, "various_shader", variousShader);
  readObject(baseDir, value, "animation", animation);
}

void BNRollerEffect::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readString(value, "back_image", backImage);
  readFloat(value, "roller_height", rollerHeight);
  readFloat(value, "roller_start0", rollerStart[0]);
  readFloat(value, "roller_start1", rollerStart[1]);
  readFloat(value, "roller_stop0", rollerStop[0]);
  readFloat(value, "roller_stop1", rollerStop[1]);
  readObject(baseDir, value, "animation", animation);
}

void BNInciseView::parse(const std::string& baseDir, const JsonValue& value) {
  BNDynamicBase::parse(baseDir, value);
  readObject(baseDir, value, "incise", incise);
}
void BNHazeView::parse(const std::string& baseDir, const JsonValue& value) {
  BNDynamicBase::parse(baseDir, value);
  readObject(baseDir, value, "haze", haze);
}
void BNTwistView::parse(const std::string& baseDir, const JsonValue& value) {
  BNDynamicBase::parse(baseDir, value);
  readObject(baseDir, value, "twist", twist);
}
void BNVariousView::parse(const std::string& baseDir, const JsonValue& value) {
  BNDynamicBase::parse(baseDir, value);
  readObject(baseDir, value, "various", various);
}
void BNRollerView::parse(const std::string& baseDir, const JsonValue& value) {
  BNDynamicBase::parse(baseDir, value);
  readObject(baseDir, value, "roller", roller);
}

// ---- document objects ---------------------------------------------------------------------------------------------

void BNRandomText::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readString(value, "name", name);
  texts = readStrings(value, "texts");
}

void BNAnimationDeclare::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readString(value, "name", name);
  readString(value, "relevance", relevance);
  readObject(baseDir, value, "animation", animation);
}

void BNScene::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readFloat(value, "offset", offset);
  if (readInt(value, "images", images) && images > kMaxSceneImages) {
    LoadScope::reject("a scene consumes " + std::to_string(images) + " images (at most " +
                      std::to_string(kMaxSceneImages) + ")");
  }
  readFloat(value, "zorder", zorder);
  readBool(value, "lesser", lesser);
  readObjects<BNRandomText>(baseDir, value, "random_texts", randomTexts);
  readObject(baseDir, value, "animation", animation);
  readObjects<BNJson>(baseDir, value, "images_views", imagesViews);
  readObjects<BNAnimationDeclare>(baseDir, value, "animation_declares", animationDeclares);
}

void BNSceneGroup::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  if (readInt(value, "images", images) && images > kMaxSceneImages) {
    LoadScope::reject("a scene group consumes " + std::to_string(images) + " images (at most " +
                      std::to_string(kMaxSceneImages) + ")");
  }
  readBool(value, "lesser", lesser);
  readObjects<BNScene>(baseDir, value, "scenes", scenes, true);
  for (const auto& scene : scenes) clampOffset(scene, -0.05f);
}

void BNRepeat::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readInt(value, "repeat", repeat);
  readObjects<BNJson>(baseDir, value, "elements", elements);
}

void BNCaption::parse(const std::string&, const JsonValue&) {}

void BNAudioEffect::parse(const std::string& baseDir, const JsonValue& value) {
  BNSection::parse(baseDir, value);
  readString(value, "audio", audio);
  readFloat(value, "weight", weight);
  readFloat(value, "duration", duration);
}

void BNSelector::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readString(value, "condition", condition);
  readObject(baseDir, value, "select_true", selectTrue);
  readObject(baseDir, value, "select_false", selectFalse);
}

void BNSizeSelector::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readInt(value, "image", image);
  readString(value, "condition", condition);
  readObject(baseDir, value, "select_true", selectTrue);
  readObject(baseDir, value, "select_false", selectFalse);
}

std::shared_ptr<BNJson> BNSizeSelector::select(const std::map<std::string, std::string>& variables) const {
  const size_t pw = condition.find("width");
  const size_t ph = condition.find("height");
  // A condition without both words, or whose words overlap, has no operator: it does not hold.
  if (pw == std::string::npos || ph == std::string::npos || condition.size() < 11) return selectFalse;
  const size_t length = condition.size() - 11;
  const size_t end = std::max(pw, ph);
  if (end < length) return selectFalse;
  const std::string op = condition.substr(end - length, length);
  auto valueOf = [&](const char* name) {
    auto it = variables.find(name);
    return it == variables.end() ? 0L : std::strtol(it->second.c_str(), nullptr, 10);
  };
  const long w = valueOf("width");
  const long h = valueOf("height");
  const long left = pw < ph ? w : h;
  const long right = pw < ph ? h : w;
  bool holds = true;
  if (op == "<") {
    holds = left < right;
  } else if (op == "==") {
    holds = left == right;
  } else if (op == ">") {
    holds = left > right;
  } else if (op == "<=") {
    holds = left <= right;
  } else if (op == ">=") {
    holds = left >= right;
  }
  return holds ? selectTrue : selectFalse;
}

std::shared_ptr<BNJson> BNUserSelector::select(const std::map<std::string, std::string>& variables) const {
  return variables.count("user") ? selectTrue : selectFalse;
}

void BNWidget::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readString(value, "type", typeString);
  readString(value, "name", name);
  readInt(value, "width", width);
  readInt(value, "height", height);
  readInt(value, "pos_mode", posMode);
  readInt(value, "pos_margin_h", posMarginH);
  readInt(value, "pos_margin_v", posMarginV);
  readObjects<BNJson>(baseDir, value, "child_views", childViews);
}

BNTemplate::BNTemplate() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

void BNTemplate::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readString(value, "type", typeString);
  readString(value, "name", name);
  readString(value, "logo", logo);
  readInt(value, "min_images", minImages);
  readInt(value, "max_images", maxImages);
  readInt(value, "anim_width", animWidth);
  readInt(value, "anim_height", animHeight);
  readInt(value, "framerate", framerate);
  readBool(value, "expanding", expanding);
  readBool(value, "videoshot", videoshot);
  readObject(baseDir, value, "anim_filter", animFilter);
  readInt(value, "caption_zorder", captionZorder);
  readInt(value, "widget_zorder", widgetZorder);
  readObjects<BNRandomText>(baseDir, value, "random_texts", randomTexts);
  if (animWidth < kMinSide || animWidth > kMaxSide || animHeight < kMinSide || animHeight > kMaxSide) {
    LoadScope::reject("story size " + std::to_string(animWidth) + " x " + std::to_string(animHeight) +
                      " is outside 16-4096");
  }
  if (framerate > kMaxFrameRate) {
    LoadScope::reject("frame rate " + std::to_string(framerate) + " is over 120");
  }
}

void BNTemplate1::parse(const std::string& baseDir, const JsonValue& value) {
  BNTemplate::parse(baseDir, value);
  readInt(value, "prefix_size", prefixSize);
  readInt(value, "group_size", groupSize);
  readFloat(value, "group_offset", groupOffset);
  readInt(value, "suffix_size", suffixSize);
  readFloat(value, "suffix_offset", suffixOffset);
  readObjects<BNJson>(baseDir, value, "static_views", staticViews);
  readObjects<BNJson>(baseDir, value, "prefix_views", prefixViews);
  readObjects<BNJson>(baseDir, value, "images_views", imagesViews);
  readObjects<BNJson>(baseDir, value, "suffix_views", suffixViews);
}

void BNTemplate2::parse(const std::string& baseDir, const JsonValue& value) {
  BNTemplate::parse(baseDir, value);
  readObject(baseDir, value, "filter", filter);
  readFloat(value, "anim_duration", animDuration);
  readObject(baseDir, value, "fade_in_start", fadeInStart);
  readObject(baseDir, value, "fade_in_end", fadeInEnd);
  readObject(baseDir, value, "fade_out_start", fadeOutStart);
  readObject(baseDir, value, "fade_out_end", fadeOutEnd);
  if (!fadeInEnd || !fadeOutStart || !fadeOutEnd || !fadeInStart) {
    LoadScope::reject("a template2 needs its four fade key frames");
  }
}

void BNTemplate4::parse(const std::string& baseDir, const JsonValue& value) {
  BNTemplate::parse(baseDir, value);
  bottomAnim = sceneOrDefault(baseDir, value, "bottom_anim");
  bottomAnim->zorder = -10000.0f;
  prefixAnim = sceneOrDefault(baseDir, value, "prefix_anim");
  coverPrefix = sceneOrDefault(baseDir, value, "cover_prefix");
  readObjects<BNScene>(baseDir, value, "primary_anims", primaryAnims, true);
  for (const auto& scene : primaryAnims) clampOffset(scene, -0.05f);
  coverPrimary = sceneOrDefault(baseDir, value, "cover_primary");
  clampOffset(coverPrimary, -0.05f);
  suffixAnim = sceneOrDefault(baseDir, value, "suffix_anim");
  clampOffset(suffixAnim, -0.05f);
  raiseZ(suffixAnim, 9000.0f);
  coverSuffix = sceneOrDefault(baseDir, value, "cover_suffix");
  clampOffset(coverSuffix, -0.05f);
  raiseZ(coverSuffix, 9100.0f);
  coverAnim = sceneOrDefault(baseDir, value, "cover_anim");
  coverAnim->zorder = 10000.0f;
}

void BNTemplate6::parse(const std::string& baseDir, const JsonValue& value) {
  BNTemplate::parse(baseDir, value);
  bottomAnim = sceneOrDefault(baseDir, value, "bottom_anim");
  bottomAnim->zorder = -10000.0f;
  prefixAnim = groupOrDefault(baseDir, value, "prefix_anim");
  coverPrefix = sceneOrDefault(baseDir, value, "cover_prefix");
  readObjects<BNSceneGroup>(baseDir, value, "primary_anims", primaryAnims, true);
  coverPrimary = sceneOrDefault(baseDir, value, "cover_primary");
  clampOffset(coverPrimary, -0.05f);
  suffixAnim = groupOrDefault(baseDir, value, "suffix_anim");
  for (const auto& scene : suffixAnim->scenes) raiseZ(scene, 9000.0f);
  coverSuffix = sceneOrDefault(baseDir, value, "cover_suffix");
  clampOffset(coverSuffix, -0.05f);
  raiseZ(coverSuffix, 9100.0f);
  coverAnim = sceneOrDefault(baseDir, value, "cover_anim");
  coverAnim->zorder = 10000.0f;
}

}  // namespace bean
