#pragma once
// The concrete template object kinds: views, effect views and effects, filters, animations and key frames, and the
// document objects (templates, scenes, groups, selectors, widgets). Plain data read once from JSON; every key is
// optional with the constructor's default, a base reads its keys before its subclass.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNJson.h"

namespace bean {

#define BN_KIND(Class, kind)                                                  \
 public:                                                                      \
  static const char* typeName() { return kind; }                              \
  const char* type() const override { return kind; }                          \
  void parse(const std::string& baseDir, const JsonValue& value) override;

// ---- animations, key frames and interpolators --------------------------------------------------------------------

class BNBezierInterpolator : public BNJson {
  BN_KIND(BNBezierInterpolator, "bezier")
  float ctrl00 = 0, ctrl01 = 0, ctrl10 = 0, ctrl11 = 0;
};

class BNFrame : public BNJson {
 public:
  void parse(const std::string& baseDir, const JsonValue& value) override;
  float time = 0.0f;
  std::int32_t interpolator = 0;
  std::shared_ptr<BNBezierInterpolator> bezier;
};

class BNKeyFrame : public BNFrame {
  BN_KIND(BNKeyFrame, "key_frame")
  BNKeyFrame() = default;
  // Starts from the frame before it in the same list: time and transform carried, easing and visibility reset.
  explicit BNKeyFrame(const BNKeyFrame* previous);
  float alpha = 1.0f;
  float rotate[3] = {0, 0, 0};
  float move[3] = {0, 0, 0};
  float scale[3] = {1, 1, 1};
  bool visible = true;
};

class BNCrossFrame : public BNKeyFrame {
  BN_KIND(BNCrossFrame, "cross_frame")
  BNCrossFrame() = default;
  explicit BNCrossFrame(const BNKeyFrame* previous) : BNKeyFrame(previous) {}
  float cross[3] = {0, 0, 0};
  bool clock = true;
};

class BNAnimation : public BNJson {
 public:
  void parse(const std::string& baseDir, const JsonValue& value) override;
  float delay = 0.0f;
  float prepare = 1.0f;
  float duration = 0.0f;
  bool repeat = false;
  std::string relevance;
};

class BNKeyFrameAnimation : public BNAnimation {
  BN_KIND(BNKeyFrameAnimation, "element_animation")
  std::vector<std::shared_ptr<BNKeyFrame>> keyFrames;
};

// Makes a key frame ("key_frame" or "cross_frame") continuing from `previous`; null for any other kind.
BNKeyFrame* createKeyFrame(const std::string& baseDir, const JsonValue& value, const BNKeyFrame* previous);

// Effect and filter frames: an enable flag and the values of their kind.
class BNEffectFrame : public BNFrame {
 public:
  void parse(const std::string& baseDir, const JsonValue& value) override;
  bool enable = true;
};

// The eight effect and filter animations: frames of one kind, each from its defaults; a non-repeating animation
// ends at its last frame, which switches its effect off.
template <typename Frame>
class BNFramedAnimation : public BNAnimation {
 public:
  void parse(const std::string& baseDir, const JsonValue& value) override {
    BNAnimation::parse(baseDir, value);
    readObjects<Frame>(baseDir, value, "key_frames", keyFrames);
    if (!repeat && !keyFrames.empty()) {
      duration = keyFrames.back()->time;
      keyFrames.back()->enable = false;
    }
  }
  std::vector<std::shared_ptr<Frame>> keyFrames;
};

// ---- filters -----------------------------------------------------------------------------------------------------

class BNFilter : public BNJson {};

class BNBlurFilterFrame : public BNEffectFrame {
  BN_KIND(BNBlurFilterFrame, "blur_filter_frame")
  float radius = 0.0f;
};
class BNBlurFilterAnimation : public BNFramedAnimation<BNBlurFilterFrame> {
 public:
  static const char* typeName() { return "blur_filter_animation"; }
  const char* type() const override { return typeName(); }
};
class BNBlurFilter : public BNFilter {
  BN_KIND(BNBlurFilter, "blur_filter")
  float radius = 0.0f;
  std::shared_ptr<BNBlurFilterAnimation> animation;
};

class BNGrayFilterFrame : public BNEffectFrame {
  BN_KIND(BNGrayFilterFrame, "gray_filter_frame")
  float strength = 0.0f;
};
class BNGrayFilterAnimation : public BNFramedAnimation<BNGrayFilterFrame> {
 public:
  static const char* typeName() { return "gray_filter_animation"; }
  const char* type() const override { return typeName(); }
};
class BNGrayFilter : public BNFilter {
  BN_KIND(BNGrayFilter, "gray_filter")
  float strength = 0.0f;
  std::shared_ptr<BNGrayFilterAnimation> animation;
};

class BNTrackFilterFrame : public BNEffectFrame {
  BN_KIND(BNTrackFilterFrame, "track_filter_frame")
  float length = 5.0f;
  std::int32_t sections = 5;
  float orientation = 0.0f;
};
class BNTrackFilterAnimation : public BNFramedAnimation<BNTrackFilterFrame> {
 public:
  static const char* typeName() { return "track_filter_animation"; }
  const char* type() const override { return typeName(); }
};
class BNTrackFilter : public BNFilter {
  BN_KIND(BNTrackFilter, "track_filter")
  float length = 5.0f;
  std::int32_t sections = 5;
  float orientation = 0.0f;
  std::shared_ptr<BNTrackFilterAnimation> animation;
};

class BNColourFilter : public BNFilter {
  BN_KIND(BNColourFilter, "colour_filter")
  std::string file;
};

// ---- views --------------------------------------------------------------------------------------------------------

// Views over album items.
class BNDynamic {
 public:
  virtual ~BNDynamic() = default;
  virtual std::int32_t image() const = 0;
  virtual bool isMutable() const = 0;
  virtual bool clipEnabled() const = 0;
  virtual bool fullEnabled() const = 0;
  virtual std::shared_ptr<BNFilter> filter() const = 0;
};

class BNDynamicBase : public BNView, public BNDynamic {
 public:
  void parse(const std::string& baseDir, const JsonValue& value) override;
  std::int32_t image() const override { return imageIndex; }
  bool isMutable() const override { return mutableFlag; }
  bool clipEnabled() const override { return clip; }
  bool fullEnabled() const override { return full; }
  std::shared_ptr<BNFilter> filter() const override { return filterObject; }

  std::int32_t imageIndex = 0;
  bool mutableFlag = true;
  bool clip = false;
  bool full = false;
  std::shared_ptr<BNFilter> filterObject;
};

class BNDynamicView : public BNDynamicBase {
  BN_KIND(BNDynamicView, "dynamic_view")
};

struct BNGrid {
  std::int32_t row = 1;
  std::int32_t column = 1;
  float cellWidth = 100.0f;
  float cellHeight = 100.0f;
  float border = 0.0f;
  void read(const JsonValue& value);
};

class BNDynamicGrid : public BNDynamicBase {
  BN_KIND(BNDynamicGrid, "dynamic_grid")
  BNGrid grid;
};

class BNStaticGrid : public BNView {
  BN_KIND(BNStaticGrid, "static_grid")
  std::string image;
  BNGrid grid;
};

class BNStaticView : public BNView {
  BN_KIND(BNStaticView, "static_view")
  std::string image;
};

class BNVideoView : public BNView {
  BN_KIND(BNVideoView, "video_view")
  std::string video;
  bool hollow = false;
  bool split = false;
  bool rgb2a = false;
};

class BNExpandView : public BNView {
  BN_KIND(BNExpandView, "expand_view")
  std::string image;
  float expandH[2] = {1.0f / 3, 1.0f / 3};
  float expandV[2] = {1.0f / 3, 1.0f / 3};
};

class BNFramesView : public BNView {
  BN_KIND(BNFramesView, "frames_view")
  std::vector<std::pair<std::string, float>> frames;
};

class BNColorView : public BNView {
  BN_KIND(BNColorView, "color_view")
  std::uint32_t color = 0;
};

struct BNTextStyle {
  std::uint32_t backColor = 0;
  std::uint32_t textColor = 0xffffffffu;
  float textSize = 36.0f;
  std::int32_t textAlign = 34;
  bool textBold = false;
  void read(const JsonValue& value);
};

class BNTextView : public BNView {
  BN_KIND(BNTextView, "text_view")
  std::string text;
  BNTextStyle style;
};

class BNImageInfoView : public BNView {
  BN_KIND(BNImageInfoView, "image_info_view")
  std::int32_t image = 0;
  std::string text;
  BNTextStyle style;
};

struct BNTextRange {
  std::string text;
  std::string font;
  std::int32_t size = 36;
  bool bold = false;
  std::int32_t charSpace = 0;
};

class BNRichView : public BNView {
  BN_KIND(BNRichView, "rich_view")
  std::uint32_t textColor = 0xffffffffu;
  std::int32_t textAlign = 34;
  std::int32_t textOrient = 1;
  std::int32_t lineSpace = 0;
  std::int32_t wrapLength = 0;
  float paddingTop = 0, paddingLeft = 0, paddingBottom = 0, paddingRight = 0;
  std::string backImage;
  float backExpandH[2] = {0, 0};
  float backExpandV[2] = {0, 0};
  std::vector<BNTextRange> ranges;
};

class BNParentView : public BNView {
  BN_KIND(BNParentView, "parent_view")
  std::vector<std::shared_ptr<BNJson>> childViews;
};

class BNComplexView : public BNView {
  BN_KIND(BNComplexView, "complex_view")
  bool autoRedraw = true;
  std::shared_ptr<BNFilter> filter;
  std::vector<std::shared_ptr<BNJson>> childViews;
};

class BNRegion : public BNLayer {
  BN_KIND(BNRegion, "region")
  std::vector<std::pair<float, float>> points;
};

class BNRegionsView : public BNComplexView {
 public:
  static const char* typeName() { return "regions_view"; }
  const char* type() const override { return typeName(); }
  void parse(const std::string& baseDir, const JsonValue& value) override;
  std::vector<std::shared_ptr<BNRegion>> regions;
};

// ---- effect views and effects -------------------------------------------------------------------------------------

class BNInciseFrame : public BNEffectFrame {
  BN_KIND(BNInciseFrame, "incise_frame")
  float horizontalRate = 0, verticalRate = 0;
};
class BNHazeFrame : public BNEffectFrame {
  BN_KIND(BNHazeFrame, "haze_frame")
  float radius = 30.0f;
};
class BNTwistFrame : public BNEffectFrame {
  BN_KIND(BNTwistFrame, "twist_frame")
  float intensity = 100.0f;
};
class BNVariousFrame : public BNEffectFrame {
  BN_KIND(BNVariousFrame, "various_frame")
  float intensity = 1.0f;
};
class BNRollerFrame : public BNEffectFrame {
  BN_KIND(BNRollerFrame, "roller_frame")
  float start[2] = {-10001.0f, -10001.0f};
  float stop[2] = {-10000.0f, -10000.0f};
};

#define BN_FRAMED_ANIMATION(Class, Frame, kind)                      \
  class Class : public BNFramedAnimation<Frame> {                   \
   public:                                                          \
    static const char* typeName() { return kind; }                  \
    const char* type() const override { return kind; }             \
  };
BN_FRAMED_ANIMATION(BNInciseAnimation, BNInciseFrame, "incise_animation")
BN_FRAMED_ANIMATION(BNHazeAnimation, BNHazeFrame, "haze_animation")
BN_FRAMED_ANIMATION(BNTwistAnimation, BNTwistFrame, "twist_animation")
BN_FRAMED_ANIMATION(BNVariousAnimation, BNVariousFrame, "various_animation")
BN_FRAMED_ANIMATION(BNRollerAnimation, BNRollerFrame, "roller_animation")
#undef BN_FRAMED_ANIMATION

// One wave of a twist ripple.
struct BNRippleWave {
  float x = 0, y = 0, length = 0, depth = 0, speed = 0;
};

class BNTwistRipple : public BNJson {
  BN_KIND(BNTwistRipple, "twist_ripple")
  std::vector<BNRippleWave> waves;
};

class BNInciseEffect : public BNJson {
  BN_KIND(BNInciseEffect, "incise_effect")
  std::string inciseFile;
  float separateRate = 0.5f, horizontalRate = 0.0f, verticalRate = 0.0f;
  std::shared_ptr<BNInciseAnimation> animation;
};
class BNHazeEffect : public BNJson {
  BN_KIND(BNHazeEffect, "haze_effect")
  std::string hazeFile;
  float hazeRadius = 30.0f;
  std::shared_ptr<BNHazeAnimation> animation;
};
class BNTwistEffect : public BNJson {
  BN_KIND(BNTwistEffect, "twist_effect")
  std::string twistFile;
  std::shared_ptr<BNTwistRipple> twistRipple;
  float twistIntensity = 100.0f;
  std::shared_ptr<BNTwistAnimation> animation;
};
class BNVariousEffect : public BNJson {
  BN_KIND(BNVariousEffect, "various_effect")
  std::string variousFile;
  std::string variousShader;
  float variousIntensity = 1.0f;
  std::shared_ptr<BNVariousAnimation> animation;
};
class BNRollerEffect : public BNJson {
  BN_KIND(BNRollerEffect, "roller_effect")
  std::string backImage;
  float rollerHeight = 100.0f;
  float rollerStart[2] = {-10001.0f, -10001.0f};
  float rollerStop[2] = {-10000.0f, -10000.0f};
  std::shared_ptr<BNRollerAnimation> animation;
};

class BNEffectView : public BNDynamicBase {};

class BNInciseView : public BNEffectView {
  BN_KIND(BNInciseView, "incise_view")
  std::shared_ptr<BNInciseEffect> incise;
};
class BNHazeView : public BNEffectView {
  BN_KIND(BNHazeView, "haze_view")
  std::shared_ptr<BNHazeEffect> haze;
};
class BNTwistView : public BNEffectView {
  BN_KIND(BNTwistView, "twist_view")
  std::shared_ptr<BNTwistEffect> twist;
};
class BNVariousView : public BNEffectView {
  BN_KIND(BNVariousView, "various_view")
  std::shared_ptr<BNVariousEffect> various;
};
class BNRollerView : public BNEffectView {
  BN_KIND(BNRollerView, "roller_view")
  std::shared_ptr<BNRollerEffect> roller;
};

// ---- document objects ---------------------------------------------------------------------------------------------

class BNRandomText : public BNJson {
  BN_KIND(BNRandomText, "random_text")
  std::string name;
  std::vector<std::string> texts;
};

class BNAnimationDeclare : public BNJson {
  BN_KIND(BNAnimationDeclare, "animation_declare")
  std::string name;
  std::string relevance;
  std::shared_ptr<BNAnimation> animation;
};

class BNScene : public BNJson {
  BN_KIND(BNScene, "scene")
  float offset = 0.0f;
  std::int32_t images = 0;
  float zorder = 0.0f;
  bool lesser = false;
  std::vector<std::shared_ptr<BNRandomText>> randomTexts;
  std::shared_ptr<BNKeyFrameAnimation> animation;
  std::vector<std::shared_ptr<BNJson>> imagesViews;
  std::vector<std::shared_ptr<BNAnimationDeclare>> animationDeclares;
};

class BNSceneGroup : public BNJson {
  BN_KIND(BNSceneGroup, "scene_group")
  std::int32_t images = 0;
  bool lesser = false;
  std::vector<std::shared_ptr<BNScene>> scenes;
};

class BNRepeat : public BNJson {
  BN_KIND(BNRepeat, "repeat_elements")
  std::int32_t repeat = 1;
  std::vector<std::shared_ptr<BNJson>> elements;
};

class BNCaption : public BNJson {
  BN_KIND(BNCaption, "caption")
};

class BNAudioEffect : public BNSection {
  BN_KIND(BNAudioEffect, "audio_effect")
  std::string audio;
  float weight = 1.0f;
  float duration = 0.0f;
};

class BNSelector : public BNJson {
 public:
  void parse(const std::string& baseDir, const JsonValue& value) override;
  // The chosen branch for the bound variables (may be empty).
  virtual std::shared_ptr<BNJson> select(const std::map<std::string, std::string>& variables) const = 0;
  std::string condition;
  std::shared_ptr<BNJson> selectTrue;
  std::shared_ptr<BNJson> selectFalse;
};

class BNSizeSelector : public BNSelector {
 public:
  static const char* typeName() { return "size_selector"; }
  const char* type() const override { return typeName(); }
  void parse(const std::string& baseDir, const JsonValue& value) override;
  std::shared_ptr<BNJson> select(const std::map<std::string, std::string>& variables) const override;
  std::int32_t image = 0;
};

class BNUserSelector : public BNSelector {
 public:
  static const char* typeName() { return "user_selector"; }
  const char* type() const override { return typeName(); }
  std::shared_ptr<BNJson> select(const std::map<std::string, std::string>& variables) const override;
};

class BNWidget : public BNJson {
 public:
  void parse(const std::string& baseDir, const JsonValue& value) override;
  std::int32_t number = 0;
  std::string typeString;
  std::string name;
  std::int32_t width = 10;
  std::int32_t height = 10;
  std::int32_t posMode = 34;
  std::int32_t posMarginH = 0;
  std::int32_t posMarginV = 0;
  std::vector<std::shared_ptr<BNJson>> childViews;
};

class BNWidget1 : public BNWidget {
 public:
  static const char* typeName() { return "widget1"; }
  const char* type() const override { return typeName(); }
};

class BNTemplate : public BNJson {
 public:
  BNTemplate();
  void parse(const std::string& baseDir, const JsonValue& value) override;

  std::int32_t number = 0;
  std::string typeString;
  std::string name;
  std::string logo;
  std::int32_t minImages = 0;
  std::int32_t maxImages = 0;
  std::int32_t animWidth = 1080;
  std::int32_t animHeight = 1920;
  std::int32_t framerate = 30;
  bool expanding = true;
  bool videoshot = false;
  std::shared_ptr<BNFilter> animFilter;
  std::int32_t captionZorder = 8000;
  std::int32_t widgetZorder = 8200;
  std::vector<std::shared_ptr<BNRandomText>> randomTexts;
};

class BNTemplate1 : public BNTemplate {
  BN_KIND(BNTemplate1, "template1")
  std::int32_t prefixSize = 0, groupSize = 0, suffixSize = 0;
  float groupOffset = 0, suffixOffset = 0;
  std::vector<std::shared_ptr<BNJson>> staticViews, prefixViews, imagesViews, suffixViews;
};

class BNTemplate2 : public BNTemplate {
  BN_KIND(BNTemplate2, "template2")
  std::shared_ptr<BNFilter> filter;
  float animDuration = 15.0f;
  std::shared_ptr<BNKeyFrame> fadeInStart, fadeInEnd, fadeOutStart, fadeOutEnd;
  std::int32_t scaleMode = 3;
};

class BNTemplate4 : public BNTemplate {
  BN_KIND(BNTemplate4, "template4")
  std::shared_ptr<BNScene> bottomAnim, prefixAnim, coverPrefix, coverPrimary, suffixAnim, coverSuffix, coverAnim;
  std::vector<std::shared_ptr<BNScene>> primaryAnims;
};

class BNTemplate3 : public BNTemplate4 {
 public:
  static const char* typeName() { return "template3"; }
  const char* type() const override { return typeName(); }
};

class BNTemplate5 : public BNTemplate4 {
 public:
  static const char* typeName() { return "template5"; }
  const char* type() const override { return typeName(); }
};

class BNTemplate6 : public BNTemplate {
  BN_KIND(BNTemplate6, "template6")
  std::shared_ptr<BNScene> bottomAnim, coverPrefix, coverPrimary, coverSuffix, coverAnim;
  std::shared_ptr<BNSceneGroup> prefixAnim, suffixAnim;
  std::vector<std::shared_ptr<BNSceneGroup>> primaryAnims;
};

#undef BN_KIND

}  // namespace bean
