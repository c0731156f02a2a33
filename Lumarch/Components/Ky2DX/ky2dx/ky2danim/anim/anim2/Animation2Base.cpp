#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Base.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/Animation2Input.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/Timeline.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/anim2/Animation2Template.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNObjects.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxAnimation.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxEngine.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilterAnimation.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilters.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxNode.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxProcessors.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxTextureManager.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxThread.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxProgram.h"

namespace anim {

namespace {

std::shared_ptr<ky2d::VxKeyFrame> frameAt(float time, bool visible = true, float alpha = 1.0f) {
  auto frame = std::make_shared<ky2d::VxKeyFrame>();
  frame->time = time;
  frame->visible = visible;
  frame->alpha = alpha;
  return frame;
}

std::shared_ptr<ky2d::VxKeyFrameAnimation> spanAnimation(ky2d::VxNode& node, float delay, float duration) {
  auto animation = std::make_shared<ky2d::VxKeyFrameAnimation>(static_cast<ky2d::VxAnimableTarget*>(&node), delay,
                                                               duration);
  animation->setPrepareTime(0.0f);
  animation->setRepeat(false);
  return animation;
}

// Lengthens the second half of the animation's frames (the exit) by `s` and records the stretch.
void stretchSecondHalf(ky2d::VxBaseAnimation& animation, float s) {
  const int n = animation.frameCount();
  for (int i = n / 2; i < n; ++i) {
    if (auto* frame = animation.frameAt(i)) frame->time += s;
  }
  animation.setDuration(animation.duration() + s);
  animation.setUserValue(s);
}

}  // namespace

Animation2Base::Animation2Base(const std::shared_ptr<bean::BNTemplate>& templ, const std::string& folder)
    : template_(templ), folder_(folder) {
  document_.SetObject();
  info_.width = templ->animWidth;
  info_.height = templ->animHeight;
  info_.frameRate = std::max(30, templ->framerate);
  interpolators_[0] = std::make_shared<ky2d::VxInterpolatorLinear>();
  interpolators_[1] = std::make_shared<ky2d::VxInterpolatorAccelerate>();
  interpolators_[2] = std::make_shared<ky2d::VxInterpolatorDecelerate>();
  interpolators_[3] = std::make_shared<ky2d::VxInterpolatorAccelerateDecelerate>();
  interpolators_[4] = std::make_shared<ky2d::VxInterpolatorBezier2>(0.05f, 0.42f, 0.13f, 0.95f);
  interpolators_[5] = std::make_shared<ky2d::VxInterpolatorBezier2>(0.05f, 0.44f, 0.49f, 0.95f);
  interpolators_[6] = std::make_shared<ky2d::VxInterpolatorBezier2>(0.52f, 0.06f, 0.52f, 0.95f);
  interpolators_[7] = std::make_shared<ky2d::VxInterpolatorBezier2>(0.69f, 0.06f, 0.31f, 0.95f);
  interpolators_[8] = std::make_shared<ky2d::VxInterpolatorBezier2>(0.83f, 0.21f, 0.62f, 0.95f);
  interpolators_[9] = std::make_shared<ky2d::VxInterpolatorBezier2>(0.40f, 0.06f, 0.76f, 0.33f);
}

Animation2Base::~Animation2Base() = default;

bool Animation2Base::prepare(AnimationAlbum* album, const AnimationOptions& options) {
  ky2d::VxProgramManager::instance();
  filterPath_ = options.filterPath;
  emptyFilter_ = options.emptyFilter;
  volumes_ = options.volumes;
  if (album && &album->properties != &properties_) properties_ = album->properties;

  const AudioFormat format{2, 44100, 16};
  pcm_ = std::make_shared<AudioBuffer>(format, format.sampleRate / 4);
  mixer_ = std::make_shared<AudioMixerInput>();
  mixer_->open(format);

  timeline_ = std::make_shared<timeline::TimelineController>();

  engine_.reset(ky2d::VxEngine::create());
  const float w = static_cast<float>(info_.width), h = static_cast<float>(info_.height);
  engine_->setPerspective(60.0f, w / h, 0.01f, 10000.0f);
  engine_->setLookAt(0.0f, 0.0f, h * 0.5f / 0.57735026f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
  engine_->setViewport(info_.width, info_.height);
  engine_->setFlipY(false);
  world_ = engine_->world();

  captionLayer_ = std::make_shared<ky2d::VxEmptyNode>();
  captionLayer_->setZOrder(static_cast<float>(template_->captionZorder));
  world_->addChild(captionLayer_);
  widgetLayer_ = std::make_shared<ky2d::VxEmptyNode>();
  widgetLayer_->setZOrder(static_cast<float>(template_->widgetZorder));
  world_->addChild(widgetLayer_);

  if (album) buildTimeline(album);

  auto& a = document_.GetAllocator();
  document_.RemoveAllMembers();
  document_.AddMember("id", template_->number, a);
  document_.AddMember("name", rapidjson::Value(template_->name.c_str(), a), a);
  document_.AddMember("type", rapidjson::Value(template_->typeString.c_str(), a), a);
  document_.AddMember("width", template_->animWidth, a);
  document_.AddMember("height", template_->animHeight, a);
  document_.AddMember("frame_rate", template_->framerate, a);
  rapidjson::Value engine(rapidjson::kObjectType);
  engine.AddMember("build_time", rapidjson::Value(ky2d::vxbuild_time_string().c_str(), a), a);
  document_.AddMember("engine", engine, a);

  timeline_->seek(0.0f);
  world_->sortChildren();
  info_.duration = engine_->animationManager()->endTime(false);
  currentTime_ = 0.0f;
  mixer_->setVolumes(volumes_);
  mixer_->setDuration(info_.duration);
  buildCaptionWidgets();
  const bool offline = offline_;
  offline_ = true;
  engine_->applyAnimations();
  offline_ = offline;
  return !rejected_;
}

bool Animation2Base::sceneTimes(std::vector<SceneTime>& out) const {
  for (auto it = captions_.begin(); it != captions_.end(); ++it) {
    auto next = std::next(it);
    const float start = it->second.start;
    const float length = (next != captions_.end() && next->first == it->first + 1) ? next->second.start - start
                                                                                   : info_.duration - start;
    out.push_back({it->first, start, length});
  }
  return true;
}

const char* Animation2Base::toJson() {
  if (json_.empty()) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document_.Accept(writer);
    json_ = buffer.GetString();
  }
  return json_.c_str();
}

const std::int16_t* Animation2Base::audioData() const {
  return pcm_ ? static_cast<const std::int16_t*>(pcm_->data()) : nullptr;
}

float Animation2Base::timeStep(bool advance) {
  if (!advance) return 0.0f;
  const float fixed = 1.0f / static_cast<float>(info_.frameRate);
  if (offline_) return fixed;
  const std::int64_t now = ky2d::vxcurrent_time_ms();
  if (lastStepMs_ == 0) {
    lastStepMs_ = now;
    return fixed;
  }
  float step = static_cast<float>(now - lastStepMs_) / 1000.0f;
  if (!(step <= 0.2f)) step = 0.2f;
  if (step < 0.0f) step = 0.0f;
  lastStepMs_ = now;
  return step;
}

bool Animation2Base::renderFrame(bool flipY, bool advance, int* audioFrames) {
  if (!engine_) return false;
  const float dt = timeStep(advance);
  if (currentTime_ + dt >= info_.duration) return false;
  glState_.saveState();
  timeline_->advance(offline_, currentTime_, dt);
  engine_->setFlipY(flipY);
  engine_->renderFrame(dt);
  glState_.restoreState();
  const int frames = advance ? mixAudio(dt) : 0;
  if (audioFrames) *audioFrames = frames;
  currentTime_ += dt;
  return info_.duration > currentTime_ + dt;
}

int Animation2Base::mixAudio(float dt) {
  const int requested = std::min(static_cast<int>(44100.0f * dt), pcm_->frames());
  const int n = mixer_->read(pcm_->data(), requested);
  const float fadeStart = info_.duration - 3.0f;
  const float t = currentTime_;
  if (t > fadeStart) {
    const float gain = 1.0f - std::min(3.0f, t - fadeStart) / 3.0f;
    auto* samples = static_cast<std::int16_t*>(pcm_->data());
    for (int i = 0; i < n * 2; ++i) samples[i] = static_cast<std::int16_t>(samples[i] * gain);
  }
  return n;
}

void Animation2Base::hideAll(ky2d::VxNode& node) {
  node.setChildrenVisible(false, true);
}

void Animation2Base::seek(float t) {
  lastStepMs_ = 0;
  currentTime_ = t;
  if (timeline_) {
    timeline_->cancelAnimationTasks();
    timeline_->cancelTimelineTasks();
    timeline_->seek(t);
  }
  if (world_) {
    hideAll(*world_);
    captionLayer_->setVisible(true);
    widgetLayer_->setVisible(true);
  }
  if (engine_) {
    engine_->animationManager()->seekAll(t);
    engine_->applyAnimations();
  }
  if (mixer_) mixer_->seek(t);
  spareHook(t);
}

void Animation2Base::release() {
  onRelease();
  if (timeline_) {
    timeline_->cancelAnimationTasks();
    timeline_->cancelTimelineTasks();
    timeline_->removeAllMissions();
    timeline_.reset();
  }
  if (mixer_) mixer_->close();
  mixer_.reset();
  pcm_.reset();
  if (engine_) engine_->releaseResources();
  engine_.reset();
  world_.reset();
  while (!inputs_.empty()) inputs_.pop_back();
  captions_.clear();
  widgets_.clear();
  captionLayer_.reset();
  widgetLayer_.reset();
  ky2d::VxProgramManager::reset();
}

void Animation2Base::setMusic(const std::string& path) {
  if (mixer_) mixer_->setMusic(path);
}

void Animation2Base::setMusicRange(const MusicRange& range) {
  if (mixer_) mixer_->setMusicRange({range.start, range.length});
}

void Animation2Base::setVolumes(const AudioVolumes& volumes) {
  if (mixer_) mixer_->setVolumes(volumes);
}

std::string Animation2Base::lookupPath(const std::string& optionsPath) const {
  if (!optionsPath.empty()) return optionsPath;
  if (auto* colour = dynamic_cast<const bean::BNColourFilter*>(template_->animFilter.get())) {
    return bean::templateFile(folder_, colour->file);
  }
  return std::string();
}

std::shared_ptr<ky2d::VxFilter> Animation2Base::colourFilterFor(Animation2Input& input, const std::string& path) {
  if (!engine_ || path.empty()) return nullptr;
  auto& cache = engine_->textureManager()->cacheFor(path);
  const auto& size = input.sourceFormat();
  const int w = input.textureInfo().width > 0 ? input.textureInfo().width : size->width;
  const int h = input.textureInfo().height > 0 ? input.textureInfo().height : size->height;
  auto filter = std::make_shared<ky2d::VxColourFilter>(std::max(1, w), std::max(1, h), info_.width, info_.height);
  filter->setColourTexture(static_cast<int>(cache->textureId()));
  return filter;
}

void Animation2Base::setFilter(const AnimationOptions& options) {
  if (options.emptyFilter) {
    for (auto& input : inputs_) {
      if (auto media = std::dynamic_pointer_cast<Animation2InputMedia>(input)) media->setFilter(nullptr);
    }
    return;
  }
  const std::string path = lookupPath(options.filterPath);
  if (path.empty()) return;
  for (auto& input : inputs_) {
    if (auto media = std::dynamic_pointer_cast<Animation2InputMedia>(input)) {
      media->setFilter(colourFilterFor(*media, path));
    }
  }
}

void Animation2Base::setFilterIntensity(float intensity) {
  for (auto& input : inputs_) {
    if (auto media = std::dynamic_pointer_cast<Animation2InputMedia>(input)) media->setFilterIntensity(intensity);
  }
}

// ---- building operations -----------------------------------------------------------------------------------------

std::shared_ptr<ky2d::VxInterpolator> Animation2Base::interpolatorFor(const bean::BNFrame* frame) {
  if (!frame) return nullptr;
  if (frame->bezier) {
    return std::make_shared<ky2d::VxInterpolatorBezier2>(frame->bezier->ctrl00, frame->bezier->ctrl01,
                                                         frame->bezier->ctrl10, frame->bezier->ctrl11);
  }
  if (frame->interpolator >= 0 && frame->interpolator <= 9) return interpolators_[frame->interpolator];
  return nullptr;
}

void Animation2Base::copyKeyFrame(ky2d::VxKeyFrame& out, const bean::BNKeyFrame& in) {
  out.time = in.time;
  out.alpha = in.alpha;
  out.visible = in.visible;
  out.rotation = {in.rotate[0], in.rotate[1], in.rotate[2]};
  out.position = {in.move[0], in.move[1], in.move[2]};
  out.scale = {in.scale[0], in.scale[1], in.scale[2]};
  out.interpolator = interpolatorFor(&in);
}

void Animation2Base::applyElementStyle(ky2d::VxElement& node, const bean::BNJson& object) {
  if (auto* element = dynamic_cast<const bean::BNElement*>(&object)) node.setName(element->name.c_str());
  if (auto* layer = dynamic_cast<const bean::BNLayer*>(&object)) {
    node.setBlendEquationRGB(layer->blendRGB);
    node.setBlendEquationAlpha(layer->blendAlpha);
    node.setBlendSrcRGB(layer->srcRGBFactor);
    node.setBlendDstRGB(layer->dstRGBFactor);
    node.setBlendSrcAlpha(layer->srcAlphaFactor);
    node.setBlendDstAlpha(layer->dstAlphaFactor);
  }
}

float Animation2Base::applyElement(ky2d::VxNode& view, const bean::BNJson& object) {
  float z = 0.0f;
  if (auto* element = dynamic_cast<const bean::BNElement*>(&object)) z = element->zorder;
  view.setZOrder(z);
  applyElementStyle(view, object);
  return z;
}

std::shared_ptr<ky2d::VxKeyFrameAnimation> Animation2Base::makeDefaultAnimation(
    const std::shared_ptr<ky2d::VxNode>& node, float delay) {
  auto animation = spanAnimation(*node, delay, 0.1f);
  animation->addKeyFrame(frameAt(0.0f));
  animation->addKeyFrame(frameAt(0.1f, false));
  return animation;
}

std::shared_ptr<ky2d::VxKeyFrameAnimation> Animation2Base::makeVisibleSpan(const std::shared_ptr<ky2d::VxNode>& node,
                                                                           float a, float b) {
  auto animation = spanAnimation(*node, a, b - a);
  animation->addKeyFrame(frameAt(0.0f));
  animation->addKeyFrame(frameAt(b - a, false));
  return animation;
}

std::shared_ptr<ky2d::VxKeyFrameAnimation> Animation2Base::makeFadeSpan(const std::shared_ptr<ky2d::VxNode>& node,
                                                                        float a, float b) {
  const float d = b - a;
  float r = std::min(0.6f, 0.25f * d);
  if (std::isnan(r)) r = 0.6f;
  auto animation = spanAnimation(*node, a, d);
  animation->addKeyFrame(frameAt(0.0f, true, 0.0f));
  animation->addKeyFrame(frameAt(r, true, 1.0f));
  animation->addKeyFrame(frameAt(d - r, true, 1.0f));
  animation->addKeyFrame(frameAt(d, false, 0.0f));
  return animation;
}

float Animation2Base::stretchForVideo(ky2d::VxBaseAnimation& animation, const AlbumItem& item,
                                      Animation2Input* input) {
  const float length = item.playLength;
  if (length > 0.0f && template_->expanding && animation.duration() < length && input) {
    const float available = input->sourceFormat()->videoDuration - item.playStart;
    const float want = std::min(length, available);
    float s = std::max(0.0f, want - animation.duration());
    if (std::isnan(s)) s = 0.0f;
    stretchSecondHalf(animation, s);
  }
  return animation.delay() + animation.duration();
}

float Animation2Base::applyBind(ky2d::VxBaseAnimation& animation, float stretch) {
  stretchSecondHalf(animation, stretch);
  return animation.delay() + animation.duration();
}

std::shared_ptr<Animation2InputMedia> Animation2Base::albumMediaInput(BuildContext& context, AlbumItem& item,
                                                                      const bean::BNJson* object,
                                                                      ky2d::VxTexturable* target, float start,
                                                                      int slot) {
  std::shared_ptr<Animation2InputMedia> input;
  auto known = context.itemInputs.find(item.key);
  if (known != context.itemInputs.end()) {
    input = known->second;
  } else {
    input = std::make_shared<Animation2InputMedia>(template_, item, AudioFormat{2, 44100, 16},
                                                   Animation2InputMedia::Options{});
    if (!emptyFilter_) {
      const std::string path = lookupPath(filterPath_);
      if (!path.empty()) input->setFilter(colourFilterFor(*input, path));
    }
    inputs_.push_back(input);
    timeline_->addMission(input);
    if (item.kind == 2) mixer_->addOriginalSound(std::shared_ptr<AudioInput>(input, static_cast<AudioInput*>(input.get())));
    context.itemInputs[item.key] = input;
  }
  const auto* dynamic = dynamic_cast<const bean::BNDynamic*>(object);
  if (dynamic && dynamic->isMutable()) input->setPlayVideo(true);
  if (!target) return input;
  InputTarget record;
  record.target = target;
  record.slot = slot;
  if (dynamic) {
    const int w = input->textureInfo().width, h = input->textureInfo().height;
    if (dynamic->filter()) record.filter = makeMediaFilter(item, input.get(), dynamic->filter().get(), w, h, start);
    if (dynamic->fullEnabled()) {
      const ky2d::VxVec2 size = target->size();
      const float media = h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 1.0f;
      const float view = size.y > 0 ? size.x / size.y : 1.0f;
      if ((media < 1.0f && view > 1.0f) || (media > 1.0f && view < 1.0f)) {
        record.fuller = std::make_shared<ky2d::VxFuller>();
      }
    } else if (dynamic->clipEnabled()) {
      record.cliper = std::make_shared<ky2d::VxCliper>();
    }
  }
  input->addTarget(record);
  return input;
}

std::shared_ptr<Animation2InputMedia> Animation2Base::templateMediaInput(BuildContext& context,
                                                                         const std::string& path, bool hollow,
                                                                         bool split, bool rgb2a,
                                                                         ky2d::VxTexturable* target, int slot) {
  AlbumItem item;
  item.key = path;
  item.kind = 2;
  Animation2InputMedia::Options options;
  options.playVideo = true;
  options.loop = true;
  options.hollow = hollow;
  options.split = split;
  options.rgb2a = rgb2a;
  auto input = std::make_shared<Animation2InputMedia>(template_, item, AudioFormat{2, 44100, 16}, options);
  timeline_->addMission(input);
  context.fileInputs.push_back(input);
  if (target) input->addTarget({nullptr, nullptr, nullptr, target, slot});
  return input;
}

std::shared_ptr<Animation2InputRipple> Animation2Base::rippleInput(BuildContext& context,
                                                                   const std::vector<ky2d::VxRippleSource>& waves,
                                                                   ky2d::VxTexturable* target, int slot) {
  auto input = std::make_shared<Animation2InputRipple>(template_, waves);
  timeline_->addMission(input);
  context.fileInputs.push_back(input);
  if (target) input->addTarget({nullptr, nullptr, nullptr, target, slot});
  return input;
}

std::shared_ptr<Animation2InputRichText> Animation2Base::richTextInput(BuildContext& context,
                                                                       const RichViewRequest& request,
                                                                       ky2d::VxTexturable* target, int slot) {
  auto input = std::make_shared<Animation2InputRichText>(folder_, request);
  timeline_->addMission(input);
  context.fileInputs.push_back(input);
  if (target) input->addTarget({nullptr, nullptr, nullptr, target, slot});
  return input;
}

std::shared_ptr<ky2d::VxFilter> Animation2Base::makeMediaFilter(const AlbumItem& item, Animation2Input* input,
                                                                const bean::BNFilter* filter, int width, int height,
                                                                float start) {
  auto made = makeRenderFilter(folder_, filter, width, height, start);
  if (made && item.kind == 2) {
    if (auto* animation =
            dynamic_cast<ky2d::VxBaseAnimation*>(engine_->animationManager()->findForTarget(made.get()))) {
      stretchForVideo(*animation, item, input);
    }
  }
  return made;
}

std::shared_ptr<ky2d::VxFilter> Animation2Base::makeRenderFilter(const std::string& folder,
                                                                 const bean::BNFilter* filter, int width, int height,
                                                                 float start) {
  if (!filter) return nullptr;
  width = std::max(1, width);
  height = std::max(1, height);
  auto timed = [&](ky2d::VxBaseAnimation& animation, const bean::BNAnimation& object) {
    animation.setDelay(start + object.delay);
    animation.setDuration(object.duration);
    animation.setRepeat(object.repeat);
    animation.setPrepareTime(object.prepare);
  };
  if (auto* blur = dynamic_cast<const bean::BNBlurFilter*>(filter)) {
    auto made = std::make_shared<ky2d::VxBlurFilter>(width, height, info_.width, info_.height);
    made->setRadius(blur->radius);
    if (blur->animation && !blur->animation->keyFrames.empty()) {
      auto animation = std::make_shared<ky2d::VxBlurFilterAnimation>(made.get(), 0.0f, 0.0f);
      timed(*animation, *blur->animation);
      for (const auto& f : blur->animation->keyFrames) {
        auto frame = std::make_shared<ky2d::VxBlurFilterFrame>();
        frame->time = f->time;
        frame->enabled = f->enable;
        frame->radius = f->radius;
        frame->interpolator = interpolatorFor(f.get());
        animation->addFrame(frame);
      }
      engine_->animationManager()->add(animation);
    }
    return made;
  }
  if (auto* track = dynamic_cast<const bean::BNTrackFilter*>(filter)) {
    auto made = std::make_shared<ky2d::VxTrackFilter>(width, height, info_.width, info_.height);
    made->setLength(track->length);
    made->setSections(track->sections);
    made->setDirection(track->orientation);
    if (track->animation && !track->animation->keyFrames.empty()) {
      auto animation = std::make_shared<ky2d::VxTrackFilterAnimation>(made.get(), 0.0f, 0.0f);
      timed(*animation, *track->animation);
      for (const auto& f : track->animation->keyFrames) {
        auto frame = std::make_shared<ky2d::VxTrackFilterFrame>();
        frame->time = f->time;
        frame->enabled = f->enable;
        frame->length = f->length;
        frame->sections = f->sections;
        frame->orientation = f->orientation;
        frame->interpolator = interpolatorFor(f.get());
        animation->addFrame(frame);
      }
      engine_->animationManager()->add(animation);
    }
    return made;
  }
  if (auto* gray = dynamic_cast<const bean::BNGrayFilter*>(filter)) {
    auto made = std::make_shared<ky2d::VxGrayFilter>(width, height, info_.width, info_.height);
    made->setStrength(gray->strength);
    if (gray->animation && !gray->animation->keyFrames.empty()) {
      auto animation = std::make_shared<ky2d::VxGrayFilterAnimation>(made.get(), 0.0f, 0.0f);
      timed(*animation, *gray->animation);
      for (const auto& f : gray->animation->keyFrames) {
        auto frame = std::make_shared<ky2d::VxGrayFilterFrame>();
        frame->time = f->time;
        frame->enabled = f->enable;
        frame->strength = f->strength;
        frame->interpolator = interpolatorFor(f.get());
        animation->addFrame(frame);
      }
      engine_->animationManager()->add(animation);
    }
    return made;
  }
  if (auto* colour = dynamic_cast<const bean::BNColourFilter*>(filter)) {
    const std::string path = bean::templateFile(folder, colour->file);
    if (path.empty()) return nullptr;
    auto made = std::make_shared<ky2d::VxColourFilter>(width, height, info_.width, info_.height);
    made->setColourTexture(static_cast<int>(engine_->textureManager()->cacheFor(path)->textureId()));
    return made;
  }
  return nullptr;
}

}  // namespace anim
