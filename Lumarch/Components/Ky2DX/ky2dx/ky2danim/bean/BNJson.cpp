#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNJson.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationJson.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNObjects.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform.h"

namespace bean {

namespace {

thread_local LoadScope* tCurrentScope = nullptr;

// Counts the nesting of template objects while the factory works (includes continue their includer's depth).
class DepthGuard {
 public:
  DepthGuard() : scope_(LoadScope::current()) {
    if (scope_ && ++scope_->depth_ > kMaxNesting) {
      LoadScope::reject("template objects nest deeper than " + std::to_string(kMaxNesting));
    }
    if (scope_) {
      LoadScope* outermost = scope_;
      while (outermost->previous_) outermost = outermost->previous_;
      if (++outermost->objects_ > kMaxTemplateObjects) {
        const std::string reason = "more than " + std::to_string(kMaxTemplateObjects) + " template objects";
        LoadScope::reject(reason);
        if (outermost->error_.empty()) outermost->error_ = reason;
      }
    }
  }
  ~DepthGuard() {
    if (scope_) --scope_->depth_;
  }
  bool tooDeep() const { return scope_ && (scope_->depth_ > kMaxNesting || scope_->rejected()); }

 private:
  LoadScope* scope_;
};

}  // namespace

void BNJson::parse(const std::string&, const JsonValue&) {}

LoadScope::LoadScope(std::string folder) : folder_(std::move(folder)), previous_(tCurrentScope) {
  tCurrentScope = this;
}

LoadScope::~LoadScope() { tCurrentScope = previous_; }

LoadScope* LoadScope::current() { return tCurrentScope; }

void LoadScope::reject(const std::string& reason) {
  ky2d::vxlog_error(nullptr, "template rejected: %s", reason.c_str());
  if (tCurrentScope && tCurrentScope->error_.empty()) tCurrentScope->error_ = reason;
}

void logWrongType(const char* key, const char* expected) {
  ky2d::vxlog_error(nullptr, "template key \"%s\" is not %s; ignored", key, expected);
}

bool readInt(const JsonValue& object, const char* key, std::int32_t& out) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd()) return false;
  if (!it->value.IsInt()) {
    logWrongType(key, "an integer");
    return false;
  }
  out = it->value.GetInt();
  return true;
}

bool readFloat(const JsonValue& object, const char* key, float& out) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd()) return false;
  if (!it->value.IsNumber()) {
    logWrongType(key, "a number");
    return false;
  }
  out = static_cast<float>(it->value.GetDouble());
  return true;
}

bool readBool(const JsonValue& object, const char* key, bool& out) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd()) return false;
  if (!it->value.IsBool()) {
    logWrongType(key, "true or false");
    return false;
  }
  out = it->value.GetBool();
  return true;
}

bool readString(const JsonValue& object, const char* key, std::string& out) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd()) return false;
  if (!it->value.IsString()) {
    logWrongType(key, "a string");
    return false;
  }
  out.assign(it->value.GetString(), it->value.GetStringLength());
  return true;
}

bool readColour(const JsonValue& object, const char* key, std::uint32_t& out) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd()) return false;
  out = parseColor(it->value);
  return true;
}

bool readBlend(const JsonValue& object, const char* key, std::uint32_t& out) {
  std::string name;
  if (!readString(object, key, name)) return false;
  out = blendValue(name.c_str());
  return true;
}

const JsonValue* readArray(const JsonValue& object, const char* key) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd()) return nullptr;
  if (!it->value.IsArray()) {
    logWrongType(key, "an array");
    return nullptr;
  }
  return &it->value;
}

std::vector<std::string> readStrings(const JsonValue& object, const char* key) {
  std::vector<std::string> out;
  if (const JsonValue* array = readArray(object, key)) {
    for (const auto& entry : array->GetArray()) {
      if (entry.IsString()) {
        out.emplace_back(entry.GetString(), entry.GetStringLength());
      } else {
        logWrongType(key, "an array of strings");
      }
    }
  }
  return out;
}

std::uint32_t blendValue(const char* name) {
  static const struct {
    const char* name;
    std::uint32_t value;
  } kBlends[] = {
      {"FUNC_ADD", 0x8006},
      {"FUNC_SUBTRACT", 0x800A},
      {"FUNC_REVERSE_SUBTRACT", 0x800B},
      {"MIN", 0x8007},
      {"MAX", 0x8008},
      {"ONE", 1},
      {"ZERO", 0},
      {"SRC_ALPHA", 0x0302},
      {"DST_ALPHA", 0x0304},
      {"SRC_COLOR", 0x0300},
      {"DST_COLOR", 0x0306},
      {"ONE_MINUS_SRC_ALPHA", 0x0303},
      {"ONE_MINUS_DST_ALPHA", 0x0305},
      {"ONE_MINUS_SRC_COLOR", 0x0301},
      {"ONE_MINUS_DST_COLOR", 0x0307},
      {"CONSTANT_COLOR", 0x8001},
      {"CONSTANT_ALPHA", 0x8003},
      {"ONE_MINUS_CONSTANT_ALPHA", 0x8004},
      {"ONE_MINUS_CONSTANT_COLOR", 0x8002},
  };
  if (!name) return 0;
  for (const auto& blend : kBlends) {
    if (std::strcmp(blend.name, name) == 0) return blend.value;
  }
  return 0;
}

std::uint32_t parseColor(const JsonValue& value) {
  if (value.IsInt()) return static_cast<std::uint32_t>(value.GetInt());
  if (value.IsString()) {
    const char* text = value.GetString();
    if (std::strncmp(text, "0x", 2) == 0 || std::strncmp(text, "0X", 2) == 0) {
      text += 2;
    } else if (text[0] == '#') {
      text += 1;
    }
    // A hexadecimal digit must follow (strtoul would also take a sign or a second "0x").
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
    if (!std::isxdigit(static_cast<unsigned char>(*text))) return 0;
    return static_cast<std::uint32_t>(std::strtoull(text, nullptr, 16) & 0xffffffffull);
  }
  if (value.IsObject()) {
    std::int32_t b = 0, g = 0, r = 0, a = 0;
    auto member = [&](const char* key, std::int32_t& out) {
      auto it = value.FindMember(key);
      if (it != value.MemberEnd() && it->value.IsInt()) out = it->value.GetInt();
    };
    member("b", b);
    member("g", g);
    member("r", r);
    member("a", a);
    return (static_cast<std::uint32_t>(a) << 24) | ((static_cast<std::uint32_t>(r) & 0xff) << 16) |
           ((static_cast<std::uint32_t>(g) & 0xff) << 8) | (static_cast<std::uint32_t>(b) & 0xff);
  }
  return 0;
}

std::string templateFile(const std::string& baseDir, const std::string& name) {
  if (name.empty()) return std::string();
  std::string path = baseDir + name;
  if (name.find('\0') != std::string::npos || baseDir.empty() || !anim::pathInside(path, baseDir)) {
    ky2d::vxlog_error(nullptr, "template file \"%s\" leaves the template folder; treated as missing", name.c_str());
    return std::string();
  }
  return path;
}

namespace {

using Maker = BNJson* (*)();

template <typename T>
BNJson* make() {
  return new T();
}

struct Kind {
  const char* name;
  Maker maker;
};

const Kind* findKind(const char* type) {
  static const auto table =
      std::array{Kind{"template1", &make<BNTemplate1>},
                 Kind{"template2", &make<BNTemplate2>},
                 Kind{"template3", &make<BNTemplate3>},
                 Kind{"template4", &make<BNTemplate4>},
                 Kind{"template5", &make<BNTemplate5>},
                 Kind{"template6", &make<BNTemplate6>},
                 Kind{"widget1", &make<BNWidget1>},
                 Kind{"scene", &make<BNScene>},
                 Kind{"scene_group", &make<BNSceneGroup>},
                 Kind{"repeat_elements", &make<BNRepeat>},
                 Kind{"random_text", &make<BNRandomText>},
                 Kind{"caption", &make<BNCaption>},
                 Kind{"animation_declare", &make<BNAnimationDeclare>},
                 Kind{"size_selector", &make<BNSizeSelector>},
                 Kind{"user_selector", &make<BNUserSelector>},
                 Kind{"audio_effect", &make<BNAudioEffect>},
                 Kind{"static_view", &make<BNStaticView>},
                 Kind{"video_view", &make<BNVideoView>},
                 Kind{"expand_view", &make<BNExpandView>},
                 Kind{"frames_view", &make<BNFramesView>},
                 Kind{"color_view", &make<BNColorView>},
                 Kind{"text_view", &make<BNTextView>},
                 Kind{"rich_view", &make<BNRichView>},
                 Kind{"parent_view", &make<BNParentView>},
                 Kind{"complex_view", &make<BNComplexView>},
                 Kind{"regions_view", &make<BNRegionsView>},
                 Kind{"region", &make<BNRegion>},
                 Kind{"image_info_view", &make<BNImageInfoView>},
                 Kind{"static_grid", &make<BNStaticGrid>},
                 Kind{"dynamic_view", &make<BNDynamicView>},
                 Kind{"dynamic_grid", &make<BNDynamicGrid>},
                 Kind{"incise_view", &make<BNInciseView>},
                 Kind{"haze_view", &make<BNHazeView>},
                 Kind{"twist_view", &make<BNTwistView>},
                 Kind{"various_view", &make<BNVariousView>},
                 Kind{"roller_view", &make<BNRollerView>},
                 Kind{"incise_effect", &make<BNInciseEffect>},
                 Kind{"incise_frame", &make<BNInciseFrame>},
                 Kind{"incise_animation", &make<BNInciseAnimation>},
                 Kind{"haze_effect", &make<BNHazeEffect>},
                 Kind{"haze_frame", &make<BNHazeFrame>},
                 Kind{"haze_animation", &make<BNHazeAnimation>},
                 Kind{"twist_effect", &make<BNTwistEffect>},
                 Kind{"twist_ripple", &make<BNTwistRipple>},
                 Kind{"twist_frame", &make<BNTwistFrame>},
                 Kind{"twist_animation", &make<BNTwistAnimation>},
                 Kind{"various_effect", &make<BNVariousEffect>},
                 Kind{"various_frame", &make<BNVariousFrame>},
                 Kind{"various_animation", &make<BNVariousAnimation>},
                 Kind{"roller_effect", &make<BNRollerEffect>},
                 Kind{"roller_frame", &make<BNRollerFrame>},
                 Kind{"roller_animation", &make<BNRollerAnimation>},
                 Kind{"blur_filter", &make<BNBlurFilter>},
                 Kind{"blur_filter_frame", &make<BNBlurFilterFrame>},
                 Kind{"blur_filter_animation", &make<BNBlurFilterAnimation>},
                 Kind{"gray_filter", &make<BNGrayFilter>},
                 Kind{"gray_filter_frame", &make<BNGrayFilterFrame>},
                 Kind{"gray_filter_animation", &make<BNGrayFilterAnimation>},
                 Kind{"track_filter", &make<BNTrackFilter>},
                 Kind{"track_filter_frame", &make<BNTrackFilterFrame>},
                 Kind{"track_filter_animation", &make<BNTrackFilterAnimation>},
                 Kind{"colour_filter", &make<BNColourFilter>},
                 Kind{"element_animation", &make<BNKeyFrameAnimation>},
                 Kind{"key_frame", &make<BNKeyFrame>},
                 Kind{"cross_frame", &make<BNCrossFrame>},
                 Kind{"bezier", &make<BNBezierInterpolator>}};
  for (const auto& kind : table) {
    if (std::strcmp(kind.name, type) == 0) return &kind;
  }
  return nullptr;
}

// Runs `build` on the value, or on the root of the file its "include" names (once per object; the include chain
// must not come back to a file already being read).
template <typename Build>
auto withInclude(const std::string& baseDir, const JsonValue& value, Build build) -> decltype(build(value)) {
  if (!value.IsObject()) return nullptr;
  auto include = value.FindMember("include");
  if (include == value.MemberEnd() || !include->value.IsString()) return build(value);
  const std::string name(include->value.GetString(), include->value.GetStringLength());
  const std::string path = templateFile(baseDir, name);
  if (path.empty()) return build(value);
  LoadScope* scope = LoadScope::current();
  std::error_code ec;
  const std::string key = std::filesystem::weakly_canonical(path, ec).string();
  if (scope) {
    for (const auto& open : scope->includes_) {
      if (open == key) {
        LoadScope::reject("include cycle through \"" + name + "\"");
        return nullptr;
      }
    }
  }
  rapidjson::Document document;
  std::string error;
  if (!anim::readJsonFile(path, document, &error)) {
    if (error == "unreadable") return build(value);
    // Text that is no JSON object makes nothing; a hostile one (too deep, too large) rejects the template.
    if (error.rfind("not JSON", 0) != 0 && error != "the root is not an object") {
      LoadScope::reject("included file \"" + name + "\": " + error);
    }
    return nullptr;
  }
  if (scope) scope->includes_.push_back(key);
  auto made = build(document);
  if (scope) scope->includes_.pop_back();
  return made;
}

}  // namespace

BNJson* createJsonObject(const std::string& baseDir, const JsonValue& value) {
  DepthGuard depth;
  if (depth.tooDeep()) return nullptr;
  return withInclude(baseDir, value, [&](const JsonValue& object) -> BNJson* {
    if (!object.IsObject()) return nullptr;
    auto type = object.FindMember("type");
    if (type == object.MemberEnd() || !type->value.IsString()) return nullptr;
    const Kind* kind = findKind(type->value.GetString());
    if (!kind) return nullptr;
    std::unique_ptr<BNJson> made(kind->maker());
    made->parse(baseDir, object);
    return made.release();
  });
}

BNKeyFrame* createKeyFrame(const std::string& baseDir, const JsonValue& value, const BNKeyFrame* previous) {
  DepthGuard depth;
  if (depth.tooDeep()) return nullptr;
  return withInclude(baseDir, value, [&](const JsonValue& object) -> BNKeyFrame* {
    if (!object.IsObject()) return nullptr;
    auto type = object.FindMember("type");
    if (type == object.MemberEnd() || !type->value.IsString()) return nullptr;
    std::unique_ptr<BNKeyFrame> made;
    if (std::strcmp(type->value.GetString(), "key_frame") == 0) {
      made = std::make_unique<BNKeyFrame>(previous);
    } else if (std::strcmp(type->value.GetString(), "cross_frame") == 0) {
      made = std::make_unique<BNCrossFrame>(previous);
    } else {
      return nullptr;
    }
    made->parse(baseDir, object);
    return made.release();
  });
}

// ---- abstract bases ----------------------------------------------------------------------------------------------

void BNSection::parse(const std::string& baseDir, const JsonValue& value) {
  BNJson::parse(baseDir, value);
  readInt(value, "refer", refer);
  readString(value, "after", after);
  readString(value, "bind", bind);
  readFloat(value, "offset", offset);
}

void BNElement::parse(const std::string& baseDir, const JsonValue& value) {
  BNSection::parse(baseDir, value);
  readString(value, "name", name);
  readFloat(value, "zorder", zorder);
  readObject(baseDir, value, "animation", animation);
}

void BNLayer::parse(const std::string& baseDir, const JsonValue& value) {
  BNElement::parse(baseDir, value);
  readInt(value, "draw_mode", drawMode);
  readBlend(value, "blend_rgb", blendRGB);
  readBlend(value, "blend_alpha", blendAlpha);
  readBlend(value, "src_rgb_factor", srcRGBFactor);
  readBlend(value, "dst_rgb_factor", dstRGBFactor);
  readBlend(value, "src_alpha_factor", srcAlphaFactor);
  readBlend(value, "dst_alpha_factor", dstAlphaFactor);
}

void BNView::parse(const std::string& baseDir, const JsonValue& value) {
  BNLayer::parse(baseDir, value);
  readInt(value, "width", width);
  readInt(value, "height", height);
  // Views that render off screen allocate their whole size: a view far beyond any story is refused.
  if (width > kMaxViewSide || height > kMaxViewSide) {
    LoadScope::reject("a view of " + std::to_string(width) + " x " + std::to_string(height) + " pixels (at most " +
                      std::to_string(kMaxViewSide) + ")");
  }
  readInt(value, "hslice", hslice);
  readInt(value, "vslice", vslice);
}

}  // namespace bean
