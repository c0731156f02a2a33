#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Template.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/Animation2Input.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationLoader.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/CaptionText.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/ShaderTrust.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/Timeline.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNObjects.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxAnimation.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxCompositeViews.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEffectViews.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEngine.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFile.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilter.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilterAnimation.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxNode.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxProcessors.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureManager.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureViews.h"

namespace anim {

namespace {

// Shader files larger than this are not read.
constexpr int kMaxShaderBytes = 1 << 20;

float endOf(const ky2d::VxAnimation* animation) {
  return animation ? animation->delay() + animation->duration() : 0.0f;
}

ky2d::VxBaseAnimation* firstAnimation(ky2d::VxEngine& engine, const ky2d::VxNode& node) {
  return dynamic_cast<ky2d::VxBaseAnimation*>(
      engine.animationManager()->findForTarget(static_cast<const ky2d::VxAnimableTarget*>(&node)));
}

void colourOf(std::uint32_t word, float out[4]) {
  out[0] = static_cast<float>((word >> 16) & 0xff) / 255.0f;
  out[1] = static_cast<float>((word >> 8) & 0xff) / 255.0f;
  out[2] = static_cast<float>(word & 0xff) / 255.0f;
  out[3] = static_cast<float>((word >> 24) & 0xff) / 255.0f;
}

ky2d::VxTextStyle textStyle(const bean::BNTextStyle& style) {
  ky2d::VxTextStyle out;
  out.fontSize = style.textSize;
  out.bold = style.textBold;
  out.backColor = static_cast<std::int32_t>(style.backColor);
  out.textColor = static_cast<std::int32_t>(style.textColor);
  out.align = style.textAlign;
  return out;
}

void sizeView(ky2d::VxView& view, const bean::BNView& object, const AnimationInfo& info) {
  if (object.width == -1) {
    view.resize(static_cast<float>(info.width), static_cast<float>(info.height));
  } else {
    view.resize(static_cast<float>(object.width), static_cast<float>(object.height));
  }
}

std::shared_ptr<ky2d::VxKeyFrame> plainFrame(float time, bool visible) {
  auto frame = std::make_shared<ky2d::VxKeyFrame>();
  frame->time = time;
  frame->visible = visible;
  return frame;
}

}  // namespace

Animation2Template::Animation2Template(const std::shared_ptr<bean::BNTemplate>& templ, const std::string& folder)
    : Animation2Base(templ, folder) {}

// ---- scenes ------------------------------------------------------------------------------------------------------

void Animation2Template::buildScene(const std::shared_ptr<bean::BNScene>& scene, const AlbumItems& items) {
  if (!scene || scene->imagesViews.empty()) return;
  auto node = std::make_shared<ky2d::VxEmptyNode>();
  node->setVisible(false);
  node->setZOrder(scene->zorder);
  world_->addChild(node);
  float start = engine_->animationManager()->endTime(true) + scene->offset;
  if (!(start > 0.0f)) start = 0.0f;
  auto animation = scene->animation ? makeSceneAnimation(start, *scene->animation, *node)
                                    : makeDefaultAnimation(node, start);
  engine_->animationManager()->add(animation);
  std::map<std::string, std::shared_ptr<Animation2InputMedia>> itemInputs;
  std::vector<std::shared_ptr<Animation2Input>> fileInputs;
  BuildContext context{start, start, folder_, properties_, scene, itemInputs, fileInputs};
  buildSceneViews(context, node, scene->imagesViews, items);
  stretchToChildren(*node, *animation);
  node->sortChildren();
}

void Animation2Template::buildCoverScene(const std::shared_ptr<bean::BNScene>& cover, float start, float end) {
  if (!cover || cover->imagesViews.empty()) return;
  auto node = std::make_shared<ky2d::VxEmptyNode>();
  node->setVisible(false);
  node->setZOrder(cover->zorder);
  world_->addChild(node);
  float own = start + cover->offset;
  if (!(own > 0.0f)) own = 0.0f;
  const float length = end - own;
  auto animation = std::make_shared<ky2d::VxKeyFrameAnimation>(static_cast<ky2d::VxAnimableTarget*>(node.get()),
                                                               own, length);
  animation->setPrepareTime(0.0f);
  animation->setRepeat(false);
  animation->addKeyFrame(plainFrame(0.0f, true));
  animation->addKeyFrame(plainFrame(length, false));
  engine_->animationManager()->add(animation);
  std::map<std::string, std::shared_ptr<Animation2InputMedia>> itemInputs;
  std::vector<std::shared_ptr<Animation2Input>> fileInputs;
  BuildContext context{own, own, folder_, properties_, cover, itemInputs, fileInputs};
  buildSceneViews(context, node, cover->imagesViews, {});
  node->sortChildren();
}

float Animation2Template::buildSceneViews(BuildContext& context, const std::shared_ptr<ky2d::VxNode>& node,
                                          const std::vector<std::shared_ptr<bean::BNJson>>& views,
                                          const AlbumItems& items) {
  for (const auto& object : views) {
    const float end = buildElement(context, node, object, items);
    if (std::isnan(context.cursor) || end > context.cursor) context.cursor = end;
  }
  return context.cursor;
}

float Animation2Template::buildChildElements(float parentStart, BuildContext& context,
                                             const std::shared_ptr<ky2d::VxNode>& parent,
                                             const std::vector<std::shared_ptr<bean::BNJson>>& children,
                                             const AlbumItems& items) {
  BuildContext child{parentStart, parentStart, context.folder, context.properties, context.scene,
                     context.itemInputs, context.fileInputs};
  float latest = parentStart;
  for (const auto& object : children) {
    const float end = buildElement(child, parent, object, items);
    if (std::isnan(child.cursor) || end > child.cursor) child.cursor = end;
    latest = std::max(latest, end);
  }
  return latest;
}

float Animation2Template::sectionStart(const BuildContext& context, const ky2d::VxNode& parent,
                                       const bean::BNSection& section) {
  if (section.refer == 1) return context.sceneStart + section.offset;
  if (section.refer == 2) {
    if (!section.after.empty()) {
      const float t = namedEndTime(parent, section.after);
      return (t >= 0.0f ? t : context.cursor) + section.offset;
    }
    return context.cursor + section.offset;
  }
  return context.sceneStart;
}

float Animation2Template::namedEndTime(const ky2d::VxNode& parent, const std::string& name) {
  auto& node = const_cast<ky2d::VxNode&>(parent);
  for (int i = 0; i < node.childCount(); ++i) {
    const auto& child = node.childAt(i);
    if (name != child->name()) continue;
    auto* animation = firstAnimation(*engine_, *child);
    return animation ? endOf(animation) : -1.0f;
  }
  return -1.0f;
}

float Animation2Template::boundStretch(const ky2d::VxNode& parent, const std::string& name) {
  auto& node = const_cast<ky2d::VxNode&>(parent);
  for (int i = 0; i < node.childCount(); ++i) {
    const auto& child = node.childAt(i);
    if (name != child->name()) continue;
    auto* animation = firstAnimation(*engine_, *child);
    return animation ? animation->userValue() : 0.0f;
  }
  return 0.0f;
}

float Animation2Template::stretchToChildren(ky2d::VxNode& node, ky2d::VxBaseAnimation& animation) {
  float latest = 0.0f;
  for (int i = 0; i < node.childCount(); ++i) {
    if (auto* child = firstAnimation(*engine_, *node.childAt(i))) latest = std::max(latest, endOf(child));
  }
  const float diff = latest - endOf(&animation);
  if (diff > 0.2f) {
    const int n = animation.frameCount();
    for (int i = n / 2; i < n; ++i) {
      if (auto* frame = animation.frameAt(i)) frame->time += diff;
    }
    animation.setDuration(animation.duration() + diff);
  }
  return endOf(&animation);
}

void Animation2Template::registerCaption(const AlbumItem& item, float start) {
  auto it = captions_.find(item.number);
  if (it != captions_.end() && it->second.holder) {
    if (std::isnan(it->second.start) || start < it->second.start) it->second.start = start;
    return;
  }
  PanelEntry& entry = captions_[item.number];
  entry.id = item.number;
  entry.text = item.captionText;
  entry.properties = item.properties;
  entry.widgetPath = item.captionWidget;
  entry.holder = std::make_shared<ky2d::VxEmptyNode>();
  entry.holder->setVisible(false);
  captionLayer_->addChild(entry.holder);
  entry.start = start;
}

// ---- animations ----------------------------------------------------------------------------------------------------

void Animation2Template::addKeyFrames(ky2d::VxKeyFrameAnimation& animation,
                                      const std::vector<std::shared_ptr<bean::BNKeyFrame>>& frames) {
  for (const auto& object : frames) {
    if (!object) continue;
    if (auto* cross = dynamic_cast<const bean::BNCrossFrame*>(object.get())) {
      auto frame = std::make_shared<ky2d::VxCrossFrame>();
      copyKeyFrame(*frame, *cross);
      frame->controlPoint = {cross->cross[0], cross->cross[1], cross->cross[2]};
      frame->clockwise = cross->clock;
      animation.addKeyFrame(frame);
    } else {
      auto frame = std::make_shared<ky2d::VxKeyFrame>();
      copyKeyFrame(*frame, *object);
      animation.addKeyFrame(frame);
    }
  }
}

std::shared_ptr<ky2d::VxKeyFrameAnimation> Animation2Template::makeSceneAnimation(
    float start, const bean::BNKeyFrameAnimation& object, ky2d::VxElement& target) {
  auto animation = std::make_shared<ky2d::VxKeyFrameAnimation>(static_cast<ky2d::VxAnimableTarget*>(&target),
                                                               start + object.delay, object.duration);
  animation->setPrepareTime(object.prepare);
  animation->setRepeat(object.repeat);
  if (!object.keyFrames.empty()) {
    addKeyFrames(*animation, object.keyFrames);
  } else {
    animation->addKeyFrame(plainFrame(0.0f, true));
    animation->addKeyFrame(plainFrame(object.duration, object.repeat));
  }
  return animation;
}

std::shared_ptr<ky2d::VxKeyFrameAnimation> Animation2Template::makeElementAnimation(
    const BuildContext& context, float start, const bean::BNKeyFrameAnimation& object, ky2d::VxElement& target) {
  if (object.relevance.empty() || !context.scene) return makeSceneAnimation(start, object, target);
  std::vector<std::shared_ptr<bean::BNKeyFrame>> frames;
  for (const auto& declare : context.scene->animationDeclares) {
    if (!declare || declare->relevance != object.relevance) continue;
    if (auto* declared = dynamic_cast<const bean::BNKeyFrameAnimation*>(declare->animation.get())) {
      frames.insert(frames.end(), declared->keyFrames.begin(), declared->keyFrames.end());
    }
  }
  auto animation = std::make_shared<ky2d::VxKeyFrameAnimation>(static_cast<ky2d::VxAnimableTarget*>(&target),
                                                               start + object.delay, object.duration);
  animation->setPrepareTime(object.prepare);
  animation->setRepeat(object.repeat);
  if (frames.empty()) {
    animation->addKeyFrame(plainFrame(0.0f, true));
    animation->addKeyFrame(plainFrame(object.duration, object.repeat));
    return animation;
  }
  std::stable_sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a->time < b->time; });
  frames.back()->visible = false;
  addKeyFrames(*animation, frames);
  animation->setDuration(frames.back()->time);
  return animation;
}

// ---- elements ------------------------------------------------------------------------------------------------------

std::string Animation2Template::expand(const BuildContext& context, const std::string& text,
                                       const PropertyMap* properties) const {
  static const RandomTexts kNone;
  return expandCaptionText(properties ? *properties : context.properties, template_->randomTexts,
                           context.scene ? context.scene->randomTexts : kNone, text.c_str());
}

std::string Animation2Template::expandedPath(const BuildContext& context, const std::string& name) const {
  // Placeholders are expanded in the name before it is joined, so a caption text cannot lead outside the folder.
  return bean::templateFile(context.folder, expand(context, name, nullptr));
}

float Animation2Template::finishView(BuildContext& context, const std::shared_ptr<ky2d::VxNode>& parent,
                                     const std::shared_ptr<ky2d::VxNode>& view, const bean::BNJson& object,
                                     float start, Animation2Input* albumInput, AlbumItem* item,
                                     Animation2Input* fileInput, bool spanWithoutAnimation) {
  const auto* element = dynamic_cast<const bean::BNElement*>(&object);
  float end = start;
  float delay = start;
  if (element && element->animation) {
    auto animation = makeElementAnimation(context, start, *element->animation, *view);
    engine_->animationManager()->add(animation);
    if (albumInput && item) {
      if (item->kind == 2) stretchForVideo(*animation, *item, albumInput);
    } else if (!element->bind.empty()) {
      applyBind(*animation, boundStretch(*parent, element->bind));
    }
    delay = animation->delay();
    end = endOf(animation.get());
    if (albumInput) albumInput->extendRange(delay, animation->duration());
    if (fileInput) fileInput->extendRange(delay, animation->duration());
  } else if (spanWithoutAnimation) {
    auto animation = makeVisibleSpan(view, start, start + 3.0f);
    engine_->animationManager()->add(animation);
    end = start + 3.0f;
    if (albumInput) albumInput->extendRange(start, 3.0f);
    if (fileInput) fileInput->extendRange(start, 3.0f);
  } else {
    view->setVisible(true);
  }
  const auto* dynamic = dynamic_cast<const bean::BNDynamic*>(&object);
  if (albumInput && item && dynamic && dynamic->isMutable()) registerCaption(*item, delay);
  return end;
}

float Animation2Template::buildElement(BuildContext& context, const std::shared_ptr<ky2d::VxNode>& parent,
                                       const std::shared_ptr<bean::BNJson>& object, const AlbumItems& items) {
  if (!object) return context.cursor;
  const std::string type = object->type();
  // Selectors choose an element and build it in their place.
  if (type == "size_selector") {
    const auto& selector = static_cast<const bean::BNSizeSelector&>(*object);
    if (selector.image < 0 || static_cast<size_t>(selector.image) >= items.size()) return context.cursor;
    auto input = albumMediaInput(context, *items[static_cast<size_t>(selector.image)], nullptr, nullptr,
                                 context.cursor, 0);
    const std::map<std::string, std::string> variables{{"width", std::to_string(input->textureInfo().width)},
                                                       {"height", std::to_string(input->textureInfo().height)}};
    auto chosen = selector.select(variables);
    return chosen ? buildElement(context, parent, chosen, items) : context.cursor;
  }
  if (type == "user_selector") {
    const auto& selector = static_cast<const bean::BNUserSelector&>(*object);
    std::map<std::string, std::string> variables;
    auto user = properties_.find("user");
    if (user != properties_.end()) variables["user"] = user->second;
    auto chosen = selector.select(variables);
    return chosen ? buildElement(context, parent, chosen, {}) : context.cursor;
  }
  const auto* section = dynamic_cast<const bean::BNSection*>(object.get());
  if (!section) return context.cursor;
  const float start = sectionStart(context, *parent, *section);
  auto itemAt = [&](int index) -> AlbumItem* {
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return nullptr;
    return items[static_cast<size_t>(index)];
  };
  auto attach = [&](const std::shared_ptr<ky2d::VxNode>& view) {
    view->setVisible(false);
    parent->addChild(view);
  };

  if (type == "audio_effect") {
    const auto& effect = static_cast<const bean::BNAudioEffect&>(*object);
    const std::string path = bean::templateFile(context.folder, effect.audio);
    if (!path.empty()) {
      mixer_->addSoundEffect(std::make_shared<AudioSoundInput>(path, effect.weight, start, effect.duration));
    }
    return start + effect.duration;
  }
  if (type == "static_view" || type == "expand_view" || type == "frames_view" || type == "static_grid") {
    const auto& view = static_cast<const bean::BNView&>(*object);
    std::shared_ptr<ky2d::VxNode> node;
    if (type == "static_view") {
      auto made = std::make_shared<ky2d::VxTextureView>(1.0f, 1.0f);
      attach(made);
      applyElement(*made, *object);
      made->setScaleMode(view.drawMode);
      const std::string path = expandedPath(context, static_cast<const bean::BNStaticView&>(view).image);
      if (!path.empty()) made->setTexture(0, engine_->textureManager()->cacheFor(path)->textureInfo());
      sizeView(*made, view, info_);
      node = made;
    } else if (type == "expand_view") {
      const auto& expand = static_cast<const bean::BNExpandView&>(view);
      auto made = std::make_shared<ky2d::VxExpandView>(1.0f, 1.0f);
      attach(made);
      applyElement(*made, *object);
      const std::string path = expandedPath(context, expand.image);
      if (!path.empty()) made->setTexture(0, engine_->textureManager()->cacheFor(path)->textureInfo());
      made->setFromSize({expand.expandH[0], expand.expandH[1]});
      made->setToSize({expand.expandV[0], expand.expandV[1]});
      sizeView(*made, view, info_);
      node = made;
    } else if (type == "frames_view") {
      const auto& frames = static_cast<const bean::BNFramesView&>(view);
      auto made = std::make_shared<ky2d::VxFramesView>(1.0f, 1.0f);
      made->setScaleMode(view.drawMode);
      attach(made);
      for (const auto& [image, duration] : frames.frames) {
        const std::string path = bean::templateFile(context.folder, image);
        made->addFrame(path.empty() ? ky2d::VxTextureInfo() : engine_->textureManager()->cacheFor(path)->textureInfo(),
                       duration);
      }
      applyElement(*made, *object);
      sizeView(*made, view, info_);
      node = made;
    } else {
      const auto& grid = static_cast<const bean::BNStaticGrid&>(view);
      auto made = std::make_shared<ky2d::VxGridView>(grid.grid.row, grid.grid.column, grid.grid.cellWidth,
                                                     grid.grid.cellHeight, grid.grid.border);
      attach(made);
      applyElement(*made, *object);
      made->setScaleMode(view.drawMode);
      const std::string path = expandedPath(context, grid.image);
      if (!path.empty()) made->setTexture(0, engine_->textureManager()->cacheFor(path)->textureInfo());
      node = made;
    }
    return finishView(context, parent, node, *object, start, nullptr, nullptr, nullptr, false);
  }
  if (type == "color_view") {
    const auto& view = static_cast<const bean::BNColorView&>(*object);
    auto made = std::make_shared<ky2d::VxColorView>(1.0f, 1.0f);
    float rgba[4];
    colourOf(view.color, rgba);
    made->setColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    attach(made);
    applyElement(*made, *object);
    sizeView(*made, view, info_);
    return finishView(context, parent, made, *object, start, nullptr, nullptr, nullptr, false);
  }
  if (type == "text_view" || type == "image_info_view") {
    const auto& view = static_cast<const bean::BNView&>(*object);
    const bean::BNTextStyle* style = nullptr;
    std::string text;
    if (type == "text_view") {
      const auto& tv = static_cast<const bean::BNTextView&>(view);
      style = &tv.style;
      text = expand(context, tv.text, nullptr);
    } else {
      const auto& info = static_cast<const bean::BNImageInfoView&>(view);
      AlbumItem* item = itemAt(info.image);
      if (!item || item->properties.empty()) return start;
      style = &info.style;
      text = expand(context, info.text, &item->properties);
    }
    auto made = std::make_shared<ky2d::VxTextView>(1.0f, 1.0f);
    attach(made);
    applyElement(*made, *object);
    made->setScaleMode(view.drawMode);
    made->setTextStyle(textStyle(*style));
    made->setText(text.c_str());
    sizeView(*made, view, info_);
    return finishView(context, parent, made, *object, start, nullptr, nullptr, nullptr, false);
  }
  if (type == "rich_view") {
    const auto& view = static_cast<const bean::BNRichView&>(*object);
    auto made = std::make_shared<ky2d::VxTextureView>(1.0f, 1.0f);
    attach(made);
    applyElement(*made, *object);
    RichViewRequest request;
    if (view.width == -3) {
      request.sizeMode = 2;
      request.width = request.height = -3.0f;
    } else {
      request.sizeMode = 1;
      request.width = static_cast<float>(view.width == -1 ? info_.width : view.width);
      request.height = static_cast<float>(view.width == -1 ? info_.height : view.height);
      made->resize(request.width, request.height);
    }
    made->setScaleMode(view.drawMode);
    const std::string back = bean::templateFile(context.folder, view.backImage);
    if (!back.empty()) {
      request.background = engine_->textureManager()->cacheFor(back)->textureInfo();
      request.insetsH[0] = view.backExpandH[0];
      request.insetsH[1] = view.backExpandH[1];
      request.insetsV[0] = view.backExpandV[0];
      request.insetsV[1] = view.backExpandV[1];
    }
    request.orientation = view.textOrient;
    request.paddingTop = view.paddingTop;
    request.paddingLeft = view.paddingLeft;
    request.paddingBottom = view.paddingBottom;
    request.paddingRight = view.paddingRight;
    colourOf(view.textColor, request.text.colour);
    request.text.align = view.textAlign;
    request.text.lineSpacing = view.lineSpace;
    request.text.wrapLength = view.wrapLength;
    for (const auto& range : view.ranges) {
      ky2d::VxTextRun run;
      run.text = expand(context, range.text, nullptr);
      run.size = range.size;
      run.bold = range.bold;
      run.charSpacing = range.charSpace;
      if (range.font.empty()) {
        ky2d::vxdefault_font_path(run.zhFontPath);
        ky2d::vxdefault_fallback_font_path(run.enFontPath);
      } else if (range.font.rfind("font://", 0) == 0) {
        ky2d::vxsystem_font_path(range.font.c_str() + 7, run.zhFontPath);
        run.enFontPath = run.zhFontPath;
      } else {
        run.zhFontPath = bean::templateFile(context.folder, range.font);
        if (run.zhFontPath.empty()) ky2d::vxdefault_font_path(run.zhFontPath);
        run.enFontPath = run.zhFontPath;
      }
      request.text.runs.push_back(std::move(run));
    }
    auto input = richTextInput(context, request, made.get(), 0);
    return finishView(context, parent, made, *object, start, nullptr, nullptr, input.get(), true);
  }
  if (type == "video_view") {
    const auto& view = static_cast<const bean::BNVideoView&>(*object);
    auto made = std::make_shared<ky2d::VxTextureView>(1.0f, 1.0f);
    attach(made);
    std::shared_ptr<Animation2InputMedia> input;
    const std::string path = bean::templateFile(context.folder, view.video);
    if (!path.empty()) input = templateMediaInput(context, path, view.hollow, view.split, view.rgb2a, made.get(), 0);
    applyElement(*made, *object);
    made->setScaleMode(view.drawMode);
    sizeView(*made, view, info_);
    if (input && view.animation) input->setHoldAfterEnd(view.animation->repeat);
    return finishView(context, parent, made, *object, start, nullptr, nullptr, input.get(), false);
  }
  if (type == "dynamic_view" || type == "dynamic_grid") {
    const auto& view = static_cast<const bean::BNDynamicBase&>(*object);
    AlbumItem* item = itemAt(view.imageIndex);
    if (!item) return start;  // an index past the scene's items shows nothing
    std::shared_ptr<ky2d::VxNode> node;
    ky2d::VxTexturable* target = nullptr;
    if (type == "dynamic_view") {
      auto made = std::make_shared<ky2d::VxTextureView>(1.0f, 1.0f);
      attach(made);
      applyElement(*made, *object);
      made->setScaleMode(view.drawMode);
      sizeView(*made, view, info_);
      node = made;
      target = made.get();
    } else {
      const auto& grid = static_cast<const bean::BNDynamicGrid&>(view);
      auto made = std::make_shared<ky2d::VxGridView>(grid.grid.row, grid.grid.column, grid.grid.cellWidth,
                                                     grid.grid.cellHeight, grid.grid.border);
      attach(made);
      applyElement(*made, *object);
      made->setScaleMode(view.drawMode);
      node = made;
      target = made.get();
    }
    auto input = albumMediaInput(context, *item, object.get(), target, start, 0);
    if (type == "dynamic_grid") {
      // A grid never gets a caption and shows for its animation, or at once.
      return finishView(context, parent, node, *object, start, input.get(), nullptr, nullptr, false);
    }
    return finishView(context, parent, node, *object, start, input.get(), item, nullptr, true);
  }
  if (type == "incise_view" || type == "haze_view" || type == "twist_view" || type == "various_view" ||
      type == "roller_view") {
    return buildEffectView(context, parent, object, items, start);
  }
  if (type == "parent_view") {
    const auto& view = static_cast<const bean::BNParentView&>(*object);
    auto node = std::make_shared<ky2d::VxEmptyNode>();
    attach(node);
    node->setName(view.name.c_str());
    node->setZOrder(view.zorder);
    buildChildElements(start, context, node, view.childViews, items);
    auto animation = view.animation ? makeElementAnimation(context, start, *view.animation, *node)
                                    : makeDefaultAnimation(node, start);
    engine_->animationManager()->add(animation);
    if (!view.bind.empty()) applyBind(*animation, boundStretch(*parent, view.bind));
    node->sortChildren();
    return stretchToChildren(*node, *animation);
  }
  if (type == "complex_view" || type == "regions_view") {
    return buildComplex(context, parent, object, items, start);
  }
  // Captions, repeats and anything unknown build nothing.
  return context.cursor;
}

float Animation2Template::buildComplex(BuildContext& context, const std::shared_ptr<ky2d::VxNode>& parent,
                                       const std::shared_ptr<bean::BNJson>& object, const AlbumItems& items,
                                       float start) {
  const auto& view = static_cast<const bean::BNComplexView&>(*object);
  const auto* regions = dynamic_cast<const bean::BNRegionsView*>(&view);
  std::shared_ptr<ky2d::VxComplexView> made = regions ? std::make_shared<ky2d::VxRegionsView>(1.0f, 1.0f)
                                                      : std::make_shared<ky2d::VxComplexView>(1.0f, 1.0f);
  made->setVisible(false);
  parent->addChild(made);
  applyElement(*made, *object);
  made->setAlwaysRender(view.autoRedraw);
  sizeView(*made, view, info_);
  made->setScaleMode(view.drawMode);
  if (view.filter) {
    made->setFilter(makeRenderFilter(context.folder, view.filter.get(), static_cast<int>(made->width()),
                                     static_cast<int>(made->height()), start));
  }
  buildChildElements(start, context, made, view.childViews, items);
  auto animation = view.animation ? makeElementAnimation(context, start, *view.animation, *made)
                                  : makeDefaultAnimation(made, start);
  engine_->animationManager()->add(animation);
  if (!view.bind.empty()) applyBind(*animation, boundStretch(*parent, view.bind));
  made->sortChildren();
  float end = stretchToChildren(*made, *animation);
  if (regions) {
    auto* owner = static_cast<ky2d::VxRegionsView*>(made.get());
    for (const auto& region : regions->regions) {
      if (!region || region->points.empty()) continue;
      std::vector<float> points;
      for (const auto& [x, y] : region->points) {
        points.push_back(x);
        points.push_back(y);
      }
      auto cell = std::make_shared<ky2d::VxRegionCell>(owner, static_cast<int>(region->points.size()),
                                                       points.data());
      applyElementStyle(*cell, *region);  // the cell, so the regions view keeps its own name
      owner->addCell(cell);
      if (region->animation) {
        auto cellAnimation = makeElementAnimation(context, start, *region->animation, *cell);
        engine_->animationManager()->add(cellAnimation);
        if (!view.bind.empty()) applyBind(*cellAnimation, boundStretch(*parent, view.bind));
        end = std::max(end, endOf(cellAnimation.get()));
      } else {
        cell->setVisible(true);
      }
    }
  }
  return end;
}

float Animation2Template::buildEffectView(BuildContext& context, const std::shared_ptr<ky2d::VxNode>& parent,
                                          const std::shared_ptr<bean::BNJson>& object, const AlbumItems& items,
                                          float start) {
  const auto& view = static_cast<const bean::BNDynamicBase&>(*object);
  if (view.imageIndex < 0 || static_cast<size_t>(view.imageIndex) >= items.size()) return start;
  AlbumItem* item = items[static_cast<size_t>(view.imageIndex)];
  const std::string type = object->type();
  std::shared_ptr<ky2d::VxNode> node;
  ky2d::VxTexturable* target = nullptr;
  ky2d::VxEffectView* effectView = nullptr;
  if (type == "roller_view") {
    auto made = std::make_shared<ky2d::VxRollerView>(std::max(1, view.hslice), std::max(1, view.vslice), 1.0f, 1.0f);
    made->setScaleMode(view.drawMode);
    node = made;
    target = made.get();
  } else {
    std::shared_ptr<ky2d::VxFilterEffectView> made;
    if (type == "incise_view") made = std::make_shared<ky2d::VxInciseView>(1.0f, 1.0f);
    if (type == "haze_view") made = std::make_shared<ky2d::VxHazeView>(1.0f, 1.0f);
    if (type == "twist_view") made = std::make_shared<ky2d::VxTwistView>(1.0f, 1.0f);
    if (type == "various_view") made = std::make_shared<ky2d::VxVariousView>(1.0f, 1.0f);
    made->setScaleMode(view.drawMode);
    node = made;
    target = made.get();
    effectView = made.get();
  }
  node->setVisible(false);
  parent->addChild(node);
  applyElement(*node, *object);
  sizeView(static_cast<ky2d::VxView&>(*node), view, info_);
  auto input = albumMediaInput(context, *item, object.get(), target, start, 1);
  std::shared_ptr<Animation2Input> effectInput;
  std::shared_ptr<ky2d::VxBaseAnimation> effectAnimation;
  auto effectFrames = [&](auto& animation, const auto& object, auto fill) {
    animation->setDelay(start + object.delay);
    animation->setDuration(object.duration);
    animation->setRepeat(object.repeat);
    animation->setPrepareTime(object.prepare);
    for (const auto& f : object.keyFrames) {
      auto frame = fill(*f);
      frame->time = f->time;
      frame->enabled = f->enable;
      frame->interpolator = interpolatorFor(f.get());
      animation->addFrame(frame);
    }
    effectAnimation = animation;
  };
  if (type == "roller_view") {
    auto* roller = static_cast<ky2d::VxRollerView*>(node.get());
    if (const auto& effect = static_cast<const bean::BNRollerView&>(view).roller) {
      const std::string back = bean::templateFile(context.folder, effect->backImage);
      if (!back.empty()) roller->setTexture(2, engine_->textureManager()->cacheFor(back)->textureInfo());
      roller->setRollHeight(effect->rollerHeight);
      roller->setStartPosition(effect->rollerStart[0], effect->rollerStart[1]);
      roller->setEndPosition(effect->rollerStop[0], effect->rollerStop[1]);
      roller->setEffectEnabled(true);
      if (effect->animation) {
        auto animation = std::make_shared<ky2d::VxRollerAnimation>(roller, 0.0f, 0.0f);
        effectFrames(animation, *effect->animation, [](const bean::BNRollerFrame& f) {
          auto frame = std::make_shared<ky2d::VxRollerFrame>();
          frame->startPosition = {f.start[0], f.start[1]};
          frame->endPosition = {f.stop[0], f.stop[1]};
          return frame;
        });
      }
    }
  } else if (type == "incise_view") {
    auto* incise = static_cast<ky2d::VxInciseView*>(effectView);
    const auto& effect = static_cast<const bean::BNInciseView&>(view).incise;
    if (effect && !effect->inciseFile.empty()) {
      const std::string file = bean::templateFile(context.folder, effect->inciseFile);
      if (!file.empty()) incise->setTexture(2, engine_->textureManager()->cacheFor(file)->textureInfo());
      incise->setSepaRate(effect->separateRate);
      incise->setHoriRate(effect->horizontalRate);
      incise->setVertRate(effect->verticalRate);
      incise->setEffectEnabled(true);
    }
    if (effect && effect->animation) {
      auto animation = std::make_shared<ky2d::VxInciseAnimation>(incise, 0.0f, 0.0f);
      effectFrames(animation, *effect->animation, [](const bean::BNInciseFrame& f) {
        auto frame = std::make_shared<ky2d::VxInciseFrame>();
        frame->horiRate = f.horizontalRate;
        frame->vertRate = f.verticalRate;
        return frame;
      });
    }
  } else if (type == "haze_view") {
    auto* haze = static_cast<ky2d::VxHazeView*>(effectView);
    const auto& effect = static_cast<const bean::BNHazeView&>(view).haze;
    if (effect && !effect->hazeFile.empty()) {
      const std::string file = bean::templateFile(context.folder, effect->hazeFile);
      if (!file.empty()) effectInput = templateMediaInput(context, file, false, false, false, haze, 2);
      haze->setMaxRadius(effect->hazeRadius);
      haze->setEffectEnabled(true);
    }
    if (effect && effect->animation) {
      auto animation = std::make_shared<ky2d::VxHazeAnimation>(haze, 0.0f, 0.0f);
      effectFrames(animation, *effect->animation, [](const bean::BNHazeFrame& f) {
        auto frame = std::make_shared<ky2d::VxHazeFrame>();
        frame->value = f.radius;
        return frame;
      });
    }
  } else if (type == "twist_view") {
    auto* twist = static_cast<ky2d::VxTwistView*>(effectView);
    const auto& effect = static_cast<const bean::BNTwistView&>(view).twist;
    if (effect) {
      if (!effect->twistFile.empty()) {
        const std::string file = bean::templateFile(context.folder, effect->twistFile);
        if (!file.empty()) effectInput = templateMediaInput(context, file, false, false, false, twist, 2);
      } else if (effect->twistRipple) {
        std::vector<ky2d::VxRippleSource> sources;
        for (const auto& wave : effect->twistRipple->waves) {
          sources.push_back({wave.x, wave.y, wave.length, wave.depth, wave.speed});
        }
        effectInput = rippleInput(context, sources, twist, 2);
      }
      twist->setIntensity(effect->twistIntensity);
      // The twist distortion is template-driven GPU work: only templates whose folder the program trusts get it.
      const bool trusted = isShaderTrusted(context.folder);
      twist->setEffectEnabled(effectInput != nullptr && trusted);
      if (!trusted) ky2d::vxlog_info("twist effect of an untrusted template shown unfiltered");
      if (effect->animation && trusted) {
        auto animation = std::make_shared<ky2d::VxTwistAnimation>(twist, 0.0f, 0.0f);
        effectFrames(animation, *effect->animation, [](const bean::BNTwistFrame& f) {
          auto frame = std::make_shared<ky2d::VxTwistFrame>();
          frame->value = f.intensity;
          return frame;
        });
      }
    }
  } else if (type == "various_view") {
    auto* various = static_cast<ky2d::VxVariousView*>(effectView);
    const auto& effect = static_cast<const bean::BNVariousView&>(view).various;
    bool trusted = false;
    if (effect && !effect->variousFile.empty() && !effect->variousShader.empty()) {
      const std::string file = bean::templateFile(context.folder, effect->variousFile);
      if (!file.empty()) effectInput = templateMediaInput(context, file, false, false, false, various, 2);
      const std::string shaderPath = bean::templateFile(context.folder, effect->variousShader);
      std::string shader;
      const int size = shaderPath.empty() ? -1 : ky2d::VxFile::fileSize(shaderPath.c_str());
      trusted = size >= 0 && size <= kMaxShaderBytes && isShaderTrusted(shaderPath) &&
                ky2d::vxread_file(shader, shaderPath);
      if (!trusted) {
        ky2d::vxlog_info("shader %s is not trusted; its view is shown unfiltered", effect->variousShader.c_str());
      }
      various->setShaderTrusted(trusted);
      various->setShader(trusted ? shader.c_str() : "");
      various->setIntensity(effect->variousIntensity);
      various->setEffectEnabled(effectInput != nullptr && trusted);
    }
    if (effect && effect->animation && trusted) {
      auto animation = std::make_shared<ky2d::VxVariousAnimation>(various, 0.0f, 0.0f);
      effectFrames(animation, *effect->animation, [](const bean::BNVariousFrame& f) {
        auto frame = std::make_shared<ky2d::VxVariousFrame>();
        frame->value = f.intensity;
        return frame;
      });
    }
  }
  if (effectAnimation) {
    engine_->animationManager()->add(effectAnimation);
    if (item->kind == 2) stretchForVideo(*effectAnimation, *item, input.get());
  }
  const float end = finishView(context, parent, node, *object, start, input.get(), item, nullptr, true);
  if (effectInput) {
    if (auto* animation = firstAnimation(*engine_, *node)) {
      effectInput->extendRange(animation->delay(), animation->duration());
    }
  }
  return end;
}

// ---- captions and widgets --------------------------------------------------------------------------------------

void Animation2Template::clampPosition(float& x, float& y) const {
  const float hw = static_cast<float>(info_.width / 2), hh = static_cast<float>(info_.height / 2);
  x = std::clamp(std::isnan(x) ? 0.0f : x, -hw, hw);
  y = std::clamp(std::isnan(y) ? 0.0f : y, -hh, hh);
}

void Animation2Template::placement(int flags, int marginH, int marginV, float out[2]) const {
  const float w = static_cast<float>(info_.width), h = static_cast<float>(info_.height);
  float x = 0.0f, y = 0.0f;
  if (flags & 1) {
    x = static_cast<float>(marginH) - w / 2;
  } else if (flags & 4) {
    x = w / 2 - static_cast<float>(marginH);
  }
  if (flags & 16) {
    y = h / 2 - static_cast<float>(marginV);
  } else if (flags & 64) {
    y = static_cast<float>(marginV) - h / 2;
  }
  clampPosition(x, y);
  out[0] = x;
  out[1] = y;
}

void Animation2Template::moveEntry(PanelEntry& entry, float x, float y) {
  clampPosition(x, y);
  if (!entry.holderAnimation) return;
  for (int i = 0; i < entry.holderAnimation->frameCount(); ++i) {
    if (auto* frame = static_cast<ky2d::VxKeyFrame*>(entry.holderAnimation->frameAt(i))) {
      frame->position = {x, y, frame->position.z};
    }
  }
  entry.holder->setPosition(x, y, entry.holder->position().z);
}

void Animation2Template::reapplyCurrentTime() {
  if (!engine_) return;
  engine_->animationManager()->seekAll(currentTime_);
  engine_->animationManager()->update(0.0f);
  if (timeline_) timeline_->refresh();
}

void Animation2Template::buildPanel(PanelEntry& entry, float start, float end, const PropertyMap& properties,
                                    bool caption) {
  if (!entry.widget || !entry.holder) return;
  const std::string base = entry.widgetPath.substr(0, entry.widgetPath.rfind('/') + 1);
  const bean::BNWidget& widget = *entry.widget;
  if (std::strcmp(widget.type(), "widget1") != 0) return;
  auto panel = std::make_shared<ky2d::VxComplexView>(static_cast<float>(widget.width),
                                                      static_cast<float>(widget.height));
  panel->setName(widget.name.c_str());
  panel->setAlwaysRender(true);
  entry.holder->addChild(panel);
  entry.panel = panel;
  entry.panelAnimation = caption ? makeVisibleSpan(panel, start, end) : makeDefaultAnimation(panel, start);
  engine_->animationManager()->add(entry.panelAnimation);
  std::map<std::string, std::shared_ptr<Animation2InputMedia>> itemInputs;
  std::vector<std::shared_ptr<Animation2Input>> fileInputs;
  static const std::shared_ptr<bean::BNScene> kNoScene;
  BuildContext context{start, start, base, properties, kNoScene, itemInputs, fileInputs};
  buildChildElements(start, context, panel, widget.childViews, {});
  entry.missions = fileInputs;
  if (!caption) {
    stretchToChildren(*panel, *entry.panelAnimation);
    if (entry.holderAnimation) stretchToChildren(*entry.holder, *entry.holderAnimation);
    entry.length = entry.panelAnimation->duration();
    end = start + entry.length;
  }
  auto frame = std::make_shared<ky2d::VxDottedView>(static_cast<float>(widget.width),
                                                    static_cast<float>(widget.height));
  frame->setZOrder(10000.0f);
  frame->setLineWidth(3);
  frame->setDashLength(6);
  frame->setDashGap(9);
  panel->addChild(frame);
  entry.frame = frame;
  engine_->animationManager()->add(makeVisibleSpan(frame, start, end));
  panel->sortChildren();
}

void Animation2Template::clearPanel(PanelEntry& entry) {
  if (!entry.panel) return;
  for (auto& mission : entry.missions) {
    timeline_->stopMission(mission);
    timeline_->removeMission(mission);
  }
  entry.missions.clear();
  std::deque<ky2d::VxNode::NodePtr> nodes;
  entry.panel->collectDescendants(nodes);
  nodes.push_back(entry.panel);
  for (auto& node : nodes) {
    engine_->animationManager()->removeForTarget(static_cast<const ky2d::VxAnimableTarget*>(node.get()));
  }
  entry.panel->setChildrenVisible(false, true);
  entry.panel->removeAllChildren(true);
  entry.panel->removeFromParent();
  entry.panel.reset();
  entry.frame.reset();
  entry.panelAnimation.reset();
  entry.widget.reset();
}

void Animation2Template::buildCaptionWidgets() {
  for (auto it = captions_.begin(); it != captions_.end(); ++it) {
    PanelEntry& entry = it->second;
    if (entry.widgetPath.empty() || entry.panel) continue;
    entry.widget = loadWidget(0, entry.widgetPath.c_str());
    if (!entry.widget) continue;
    auto next = captions_.find(it->first + 1);
    const float end = next != captions_.end() ? next->second.start : info_.duration;
    if (!entry.holderAnimation) {
      entry.holderAnimation = makeFadeSpan(entry.holder, entry.start, end);
      engine_->animationManager()->add(entry.holderAnimation);
      float at[2];
      placement(entry.widget->posMode, entry.widget->posMarginH, entry.widget->posMarginV, at);
      moveEntry(entry, at[0], at[1]);
    }
    PropertyMap properties = entry.properties;
    properties["caption"] = entry.text;
    buildPanel(entry, entry.start, end, properties, true);
  }
}

void Animation2Template::setCaptionWidget(int id, const std::string& path) {
  auto it = captions_.find(id);
  if (it == captions_.end()) return;
  it->second.widgetPath = path;
  clearPanel(it->second);
  buildCaptionWidgets();
  reapplyCurrentTime();
}

void Animation2Template::setAllCaptionWidgets(const std::string& path) {
  for (auto& [id, entry] : captions_) {
    entry.widgetPath = path;
    clearPanel(entry);
  }
  buildCaptionWidgets();
  reapplyCurrentTime();
}

void Animation2Template::captionPosition(int id, float out[2]) {
  auto it = captions_.find(id);
  if (it == captions_.end() || !it->second.holderAnimation || it->second.holderAnimation->frameCount() == 0) return;
  const auto* frame = static_cast<const ky2d::VxKeyFrame*>(it->second.holderAnimation->frameAt(0));
  out[0] = frame->position.x;
  out[1] = frame->position.y;
}

void Animation2Template::captionSize(int id, float out[2]) {
  auto it = captions_.find(id);
  if (it == captions_.end() || !it->second.panel) return;
  auto* panel = static_cast<ky2d::VxComplexView*>(it->second.panel.get());
  out[0] = panel->width();
  out[1] = panel->height();
}

void Animation2Template::setCaptionFrameVisible(int id, bool visible) {
  auto it = captions_.find(id);
  if (it != captions_.end() && it->second.frame) it->second.frame->setEnabled(visible);
}

void Animation2Template::setAllCaptionFramesVisible(bool visible) {
  for (auto& [id, entry] : captions_) {
    if (entry.frame) entry.frame->setEnabled(visible);
  }
}

void Animation2Template::moveCaption(int id, float x, float y) {
  auto it = captions_.find(id);
  if (it == captions_.end()) return;
  moveEntry(it->second, x, y);
  reapplyCurrentTime();
}

void Animation2Template::moveAllCaptions(float x, float y) {
  for (auto& [id, entry] : captions_) moveEntry(entry, x, y);
  reapplyCurrentTime();
}

void Animation2Template::setCaptionText(int id, const std::string& text) {
  auto it = captions_.find(id);
  if (it == captions_.end()) return;
  it->second.text = text;
  clearPanel(it->second);
  buildCaptionWidgets();
  reapplyCurrentTime();
}

int Animation2Template::addWidget(int id, const std::string& path, float start) {
  if (path.empty() || !engine_) return -1;
  auto widget = loadWidget(0, path.c_str());
  if (!widget) return -1;
  if (id < 0) id = widgetCounter_++;
  if (widgets_.count(id)) removeWidget(id);
  PanelEntry& entry = widgets_[id];
  entry.id = id;
  entry.widgetPath = path;
  entry.widget = widget;
  entry.start = start;
  entry.holder = std::make_shared<ky2d::VxEmptyNode>();
  widgetLayer_->addChild(entry.holder);
  entry.holderAnimation = makeDefaultAnimation(entry.holder, start);
  engine_->animationManager()->add(entry.holderAnimation);
  float at[2];
  placement(widget->posMode, widget->posMarginH, widget->posMarginV, at);
  moveEntry(entry, at[0], at[1]);
  buildPanel(entry, start, start, properties_, false);
  reapplyCurrentTime();
  return id;
}

void Animation2Template::listWidgets(std::vector<WidgetTime>& out) {
  for (const auto& [id, entry] : widgets_) out.push_back({id, entry.start, entry.length});
}

void Animation2Template::replaceWidget(int id, const std::string& path) {
  auto it = widgets_.find(id);
  if (it == widgets_.end()) return;
  const float start = it->second.start;
  removeWidget(id);
  addWidget(id, path, start);
}

void Animation2Template::removeWidget(int id) {
  auto it = widgets_.find(id);
  if (it == widgets_.end()) return;
  PanelEntry& entry = it->second;
  for (auto& mission : entry.missions) {
    timeline_->stopMission(mission);
    timeline_->removeMission(mission);
  }
  std::deque<ky2d::VxNode::NodePtr> nodes;
  entry.holder->collectDescendants(nodes);
  nodes.push_back(entry.holder);
  for (auto& node : nodes) {
    engine_->animationManager()->removeForTarget(static_cast<const ky2d::VxAnimableTarget*>(node.get()));
  }
  entry.holder->setChildrenVisible(false, true);
  entry.holder->setVisible(false);
  entry.holder->removeAllChildren(true);
  entry.holder->removeFromParent();
  widgets_.erase(it);
}

void Animation2Template::widgetPosition(int id, float out[2]) {
  auto it = widgets_.find(id);
  if (it == widgets_.end() || !it->second.holderAnimation || it->second.holderAnimation->frameCount() == 0) return;
  const auto* frame = static_cast<const ky2d::VxKeyFrame*>(it->second.holderAnimation->frameAt(0));
  out[0] = frame->position.x;
  out[1] = frame->position.y;
}

void Animation2Template::widgetSize(int id, float out[2]) {
  auto it = widgets_.find(id);
  if (it == widgets_.end() || !it->second.panel) return;
  auto* panel = static_cast<ky2d::VxComplexView*>(it->second.panel.get());
  out[0] = panel->width();
  out[1] = panel->height();
}

void Animation2Template::moveWidget(int id, float x, float y) {
  auto it = widgets_.find(id);
  if (it == widgets_.end()) return;
  moveEntry(it->second, x, y);
  reapplyCurrentTime();
}

void Animation2Template::setWidgetFrameVisible(int id, bool visible) {
  auto it = widgets_.find(id);
  if (it != widgets_.end() && it->second.frame) it->second.frame->setEnabled(visible);
}

}  // namespace anim
