#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/Animation2Input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/bean/BNObjects.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxCompositeViews.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilter.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxFilters.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxPlatform.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxProcessors.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxCanvas.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxDrawer.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"

namespace anim {

namespace {

void setTextureParameters(std::uint32_t texture) {
  if (texture == 0) return;
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Binds `canvas` and readies a clean, opaque-blend pass of its size (the caller restores the GL state).
void beginPass(ky2d::VxCanvas1& canvas, ky2d::VxOpenGL& state, bool premultipliedBlend) {
  canvas.bind();
  state.saveState();
  glViewport(0, 0, canvas.width(), canvas.height());
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  if (premultipliedBlend) {
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  }
}

void endPass(ky2d::VxCanvas1& canvas, ky2d::VxOpenGL& state) {
  state.restoreState();
  canvas.unbind();
}

}  // namespace

// ---- common ------------------------------------------------------------------------------------------------------

void Animation2Input::addTarget(const InputTarget& target) {
  if (!target.target) return;
  targets_[target.target] = target;
}

void Animation2Input::publishTo(const ky2d::VxTextureInfo& texture, bool withStages) {
  for (auto& [view, record] : targets_) {
    ky2d::VxTextureInfo stage = texture;
    if (withStages && record.filter) {
      if (!record.filter->isSetUp()) record.filter->setup();
      record.filter->setTexture(0, stage);
      stage = record.filter->textureInfo();
    }
    if (withStages && record.fuller) {
      if (!record.fuller->isSetUp()) record.fuller->setup(view->size());
      record.fuller->setTexture(0, stage);
      stage = record.fuller->textureInfo();
    }
    if (withStages && record.cliper) {
      if (!record.cliper->isSetUp()) record.cliper->setup(view->size(), view->scaleMode());
      record.cliper->setTexture(0, stage);
      stage = record.cliper->textureInfo();
    }
    view->setTexture(record.slot, stage);
  }
}

void Animation2Input::clearTargetTextures() {
  for (auto& [view, record] : targets_) {
    view->clearTexture(record.slot);
    if (record.filter) record.filter->release();
    if (record.fuller) record.fuller->release();
    if (record.cliper) record.cliper->release();
  }
}

// ---- media -------------------------------------------------------------------------------------------------------

Animation2InputMedia::Animation2InputMedia(const std::shared_ptr<bean::BNTemplate>& templ, AlbumItem& item,
                                           const AudioFormat& output, const Options& options) {
  const char* key = item.key.c_str();
  // 1. Probe once per album item.
  if (item.media.streams < 1) {
    if (item.kind == 2) {
      std::unique_ptr<ky2d::VxVideoDecoder> probe(ky2d::vxcreate_video_decoder(key, 0));
      if (!probe || !probe->open(true, 3)) {
        if (probe) probe->close();
        ky2d::vxlog_error(this, "media source open(%s) failure !!!", key);
      } else {
        source_ = *probe->format();
        probe->close();
        item.media = source_;
      }
    } else {
      ky2d::VxTextureInfo size;
      if (!ky2d::vxload_texture_from_file(size, item.key, ky2d::kVxLoadSizeOnly)) {
        ky2d::vxlog_error(this, "vxload_texture_from_file(%s) failure !!!", key);
      } else {
        source_.streams = 1;
        source_.width = size.width;
        source_.height = size.height;
        item.media = source_;
      }
    }
  } else {
    source_ = item.media;
  }
  sourceTexture_.rotation = source_.rotation;
  sourceTexture_.width = source_.width;
  sourceTexture_.height = source_.height;
  if (item.kind == 2 && source_.streams > 0) {
    sourceTexture_.dynamic = true;
    decoder_.reset(ky2d::vxcreate_video_decoder(key, 0));
  }

  // 2. The still frame of a video that is not played.
  if (!options.playVideo && templ && templ->videoshot && item.kind == 2 && !item.sourceCache &&
      source_.width > 0 && source_.height > 0) {
    std::unique_ptr<ky2d::VxVideoDecoder> still(ky2d::vxcreate_video_decoder(key, 0));
    const float t = std::max(0.0f, std::min(item.playStart + 0.5f, source_.videoDuration - 2.0f));
    if (!still->open(true, 1)) {
      still->close();
      ky2d::vxlog_error(this, "media source open(%s) failure !!!", key);
    } else if (!still->start(true, t)) {
      still->close();
      ky2d::vxlog_error(this, "media source starting(%s) failure !!!", key);
    } else if (!still->started()) {
      still->close();
      ky2d::vxlog_error(this, "media source started(%s) failure !!!", key);
    } else {
      still->forward(0.05f);
      const float scale = 240.0f / static_cast<float>(std::max(source_.width, source_.height));
      const int w = std::max(1, static_cast<int>(std::floor(source_.width * scale)));
      const int h = std::max(1, static_cast<int>(std::floor(source_.height * scale)));
      auto cache = std::make_shared<Animation2SourceCache>();
      cache->texture = std::make_shared<ky2d::GLTexture>(1);
      const std::uint32_t name = cache->texture->textureId(0);
      glBindTexture(GL_TEXTURE_2D, name);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      setTextureParameters(name);
      ky2d::VxCanvas1 canvas(w, h, name);
      ky2d::VxDrawerNormal drawer;
      const ky2d::VxVec2 size(static_cast<float>(w), static_cast<float>(h));
      drawer.setup(&size, &size, 0, true, ky2d::kVxScaleStretch);
      beginPass(canvas, glState_, false);
      drawer.draw(still->texture());
      endPass(canvas, glState_);
      drawer.release();
      cache->info = {source_.rotation, w, h, name, false};
      item.sourceCache = cache;
      still->stop();
      still->close();
    }
  }

  // 3. Own copy of the item.
  item_ = item;
  output_ = output;
  options_ = options;

  // 4. Output size, no larger than the render core's texture limit, turned by the item's rotation.
  int w = source_.width, h = source_.height;
  if (std::max(w, h) > ky2d::vxmax_texture_size()) {
    ky2d::vxfit_texture_size(source_.width, source_.height, &w, &h);
    needsCanvas_ = true;
  }
  if (item_.kind == 2) needsCanvas_ = true;
  rotation_ = ((source_.rotation - item_.rotation) % 360 + 360) % 360;
  if (rotation_ == 90 || rotation_ == 270) std::swap(w, h);
  if (rotation_ != 0) needsCanvas_ = true;
  if (item_.kind == 2 && options_.split) w /= 2;
  published_ = {0, w, h, 0, item_.kind == 2};
}

Animation2InputMedia::~Animation2InputMedia() {
  if (decoder_) decoder_->close();
}

void Animation2InputMedia::setFilter(const std::shared_ptr<ky2d::VxFilter>& filter) {
  if (filter_ && filter_->isSetUp()) filter_->release();
  filter_ = filter;
  if (mediaState_ == 3) publish();
}

void Animation2InputMedia::setFilterIntensity(float intensity) {
  auto* colour = dynamic_cast<ky2d::VxColourFilter*>(filter_.get());
  if (!colour) return;
  colour->setIntensity(intensity);
  for (auto& [view, record] : targets_) {
    if (record.filter) record.filter->markDirty();
    if (record.fuller) record.fuller->markDirty();
    if (record.cliper) record.cliper->markDirty();
  }
  dirty_ = true;
}

void Animation2InputMedia::prepare(bool, float) {
  effectiveKind_ = item_.kind;
  if (item_.kind == 2 && !options_.playVideo) effectiveKind_ = 3;
  if (needsCanvas_ && published_.width > 0 && published_.height > 0) {
    canvas_ = std::make_shared<ky2d::VxCanvas1>(published_.width, published_.height);
    if (options_.hollow) {
      drawer_ = std::make_shared<ky2d::VxDrawerHollow>();
    } else if (options_.split) {
      drawer_ = std::make_shared<ky2d::VxDrawerSplit>();
    } else if (options_.rgb2a) {
      drawer_ = std::make_shared<ky2d::VxDrawerRGB2A>();
    } else {
      drawer_ = std::make_shared<ky2d::VxDrawerNormal>();
    }
    const ky2d::VxVec2 out(static_cast<float>(published_.width), static_cast<float>(published_.height));
    const ky2d::VxVec2 in(static_cast<float>(source_.width), static_cast<float>(source_.height));
    drawer_->setup(&out, &in, rotation_, true, ky2d::kVxScaleAspectFill);
  }
  mediaState_ = 1;
  openSource();
  startSource();
}

void Animation2InputMedia::openSource() {
  const char* key = item_.key.c_str();
  if (effectiveKind_ == 3) {
    if (item_.sourceCache) sourceTexture_.textureId = item_.sourceCache->info.textureId;
  } else if (effectiveKind_ == 2) {
    if (!decoder_) return;
    if (!decoder_->open(true, 3)) {
      decoder_->close();
      ky2d::vxlog_error(this, "media source open(%s) failure !!!", key);
    } else if (!decoder_->start(true, item_.playStart)) {
      decoder_->stop();
      decoder_->close();
      ky2d::vxlog_error(this, "media source starting(%s) failure !!!", key);
    }
  } else {
    if (!ky2d::vxload_texture_from_file(sourceTexture_, item_.key, ky2d::kVxLoadTexture)) {
      sourceTexture_ = {};
      ky2d::vxlog_error(this, "vxload_texture_from_file(%s) failure !!!", key);
    } else {
      ownsSourceTexture_ = true;
    }
    setTextureParameters(sourceTexture_.textureId);
  }
}

void Animation2InputMedia::startSource() {
  published_.dynamic = effectiveKind_ == 2;
  if (effectiveKind_ == 2 && decoder_ && decoder_->started()) {
    sourceTexture_.textureId = decoder_->texture();
    open(output_);
  }
  publish();
  mediaState_ = 3;
}

void Animation2InputMedia::publish() {
  published_.textureId = needsCanvas_ ? (canvas_ ? canvas_->textureId() : 0) : sourceTexture_.textureId;
  ky2d::VxTextureInfo out = published_;
  if (filter_) {
    if (!filter_->isSetUp()) filter_->setup();
    filter_->setTexture(0, out);
    out = filter_->textureInfo();
  }
  publishTo(out, true);
  dirty_ = true;
}

void Animation2InputMedia::drawIntoCanvas(std::uint32_t texture) {
  if (!canvas_ || !drawer_) return;
  beginPass(*canvas_, glState_, false);
  if (texture) drawer_->draw(texture);
  endPass(*canvas_, glState_);
}

void Animation2InputMedia::update(float dt) {
  if (mediaState_ != 3) return;
  if (effectiveKind_ == 1 || effectiveKind_ == 3) {
    if (dirty_) {
      if (canvas_) drawIntoCanvas(sourceTexture_.textureId);
      if (filter_) filter_->process(dt);
      dirty_ = false;
    }
  } else if (decoder_) {
    if (!decoder_->forward(dt) && options_.loop) {
      decoder_->seek(item_.playStart);
      decoder_->forward(dt);
    }
    sourceTexture_.textureId = decoder_->texture();
    drawIntoCanvas(sourceTexture_.textureId);
    if (filter_) filter_->process(dt);
  }
  for (auto& [view, record] : targets_) {
    if (record.filter) record.filter->process(dt);
    if (record.fuller) record.fuller->render(dt);
    if (record.cliper) record.cliper->render(dt);
  }
}

void Animation2InputMedia::seek(float now) {
  if (effectiveKind_ != 2 || !decoder_) return;
  float t = now + item_.playStart - start_;
  if (!(t > 0.0f)) t = 0.0f;
  t = std::min(t, source_.videoDuration);
  decoder_->seek(t);
  if (pipe_) pipe_->clear();
}

void Animation2InputMedia::release() {
  if (mediaState_ == 1 && controller()) {
    auto self = std::static_pointer_cast<Animation2InputMedia>(shared_from_this());
    controller()->cancelAnimationTask(std::shared_ptr<AnimationTask>(self, static_cast<AnimationTask*>(self.get())));
    controller()->cancelTimelineTask(
        std::shared_ptr<timeline::TimelineTask>(self, static_cast<timeline::TimelineTask*>(self.get())));
  }
  clearTargetTextures();
  if (effectiveKind_ == 1 && ownsSourceTexture_ && sourceTexture_.textureId > 0) {
    const GLuint name = sourceTexture_.textureId;
    glDeleteTextures(1, &name);
  } else if (effectiveKind_ == 2 && decoder_) {
    close();
    decoder_->stop();
    decoder_->close();
  }
  ownsSourceTexture_ = false;
  if (filter_) filter_->release();
  canvas_.reset();
  if (drawer_) drawer_->release();
  drawer_.reset();
  sourceTexture_.textureId = 0;
  published_.textureId = 0;
  mediaState_ = 0;
}

const char* Animation2InputMedia::name() { return (source_.streams & 2) ? item_.key.c_str() : nullptr; }

void Animation2InputMedia::open(const AudioFormat& output) {
  if (!(source_.streams & 2)) return;
  pipe_ = std::make_shared<AudioPipe>(output, output.sampleRate / 2);
  const AudioFormat source{source_.channels, source_.sampleRate, source_.bitsPerSample};
  if (!(source == output)) {
    resampler_ = std::make_shared<AudioResampler>();
    resampler_->open(output, source);
    conversion_ = std::make_shared<AudioBuffer>(output, output.sampleRate / 4);
  }
}

int Animation2InputMedia::read(void* buffer, int frames) {
  if (mediaState_ != 3 || effectiveKind_ != 2 || !decoder_ || !(source_.streams & 2) || !pipe_) return 0;
  int count = 0;
  const void* samples = decoder_->samples(&count);
  if (samples && count > 0) {
    if (resampler_) {
      const int n = resampler_->convert(samples, count, conversion_->data(), conversion_->frames());
      pipe_->write(conversion_->data(), n);
    } else {
      pipe_->write(samples, count);
    }
  }
  if (pipe_->size() > frames) return pipe_->read(buffer, frames);
  return 0;
}

void Animation2InputMedia::close() {
  pipe_.reset();
  conversion_.reset();
  resampler_.reset();
}

// ---- ripple ------------------------------------------------------------------------------------------------------

Animation2InputRipple::Animation2InputRipple(const std::shared_ptr<bean::BNTemplate>& templ,
                                             std::vector<ky2d::VxRippleSource> sources)
    : sources_(std::move(sources)) {
  published_ = {0, templ ? templ->animWidth / 2 : 0, templ ? templ->animHeight / 2 : 0, 0, true};
}

Animation2InputRipple::~Animation2InputRipple() {
  if (rippler_) rippler_->release();
}

void Animation2InputRipple::prepare(bool, float) {
  if (published_.width <= 0 || published_.height <= 0) return;
  canvas_ = std::make_shared<ky2d::VxCanvas1>(published_.width, published_.height);
  rippler_ = std::make_shared<ky2d::VxRippler>(published_.width, published_.height);
  rippler_->setSources(sources_);
  rippler_->setup();
  published_.textureId = canvas_->textureId();
  publishTo(published_, false);
}

void Animation2InputRipple::update(float dt) {
  time_ += dt;
  if (!canvas_ || !rippler_) return;
  beginPass(*canvas_, glState_, false);
  rippler_->compute(time_);
  endPass(*canvas_, glState_);
}

void Animation2InputRipple::seek(float now) {
  time_ = now - start_;
  if (!(time_ > 0.0f)) time_ = 0.0f;
}

void Animation2InputRipple::release() {
  clearTargetTextures();
  if (rippler_) rippler_->release();
  rippler_.reset();
  canvas_.reset();
  published_.textureId = 0;
}

// ---- rich text ---------------------------------------------------------------------------------------------------

Animation2InputRichText::Animation2InputRichText(std::string folder, const RichViewRequest& request)
    : folder_(std::move(folder)), request_(request) {}

Animation2InputRichText::~Animation2InputRichText() = default;

void Animation2InputRichText::prepare(bool sync, float now) {
  bool enabled = false;
  for (auto& [view, record] : targets_) enabled = enabled || view->isEnabled();
  if (!enabled) {
    state_ = 2;
    return;
  }
  state_ = 1;
  if (sync || start_ - now < 0.5f || !controller()) {
    layout();
    compose();
    return;
  }
  auto self = std::static_pointer_cast<Animation2InputRichText>(shared_from_this());
  controller()->postAnimationTask(std::shared_ptr<AnimationTask>(self, static_cast<AnimationTask*>(self.get())));
}

void Animation2InputRichText::run() {
  layout();
  // The render thread draws the texture made here: it must be complete before the compose task can run.
  glFinish();
  if (!composeTask_) composeTask_ = std::make_shared<ComposeTask>(this);
  if (controller()) controller()->postTimelineTask(composeTask_);
}

void Animation2InputRichText::layout() {
  textTexture_ = std::make_shared<ky2d::GLTexture>(1);
  textWidth_ = textHeight_ = 64;
  auto lay = [&](int limit) {
    std::unique_ptr<ky2d::VxTextSource> source = ky2d::vxcreate_text_source();
    if (!source || !source->init()) return;
    const ky2d::VxVec2 size = request_.orientation == 2
                                  ? source->renderVertical(folder_, textTexture_->textureId(0), limit, request_.text)
                                  : source->renderHorizontal(folder_, textTexture_->textureId(0), limit, request_.text);
    textWidth_ = static_cast<int>(size.x);
    textHeight_ = static_cast<int>(size.y);
    source->release();
  };
  if (request_.sizeMode == 2) {
    lay(-1);
    boxWidth_ = static_cast<int>(textWidth_ + request_.paddingLeft + request_.paddingRight);
    boxHeight_ = static_cast<int>(textHeight_ + request_.paddingTop + request_.paddingBottom);
  } else if (request_.sizeMode == 1) {
    boxWidth_ = static_cast<int>(request_.width);
    boxHeight_ = static_cast<int>(request_.height);
    lay(request_.orientation == 2 ? static_cast<int>(boxHeight_ - request_.paddingTop - request_.paddingBottom)
                                  : static_cast<int>(boxWidth_ - request_.paddingLeft - request_.paddingRight));
  }
}

void Animation2InputRichText::compose() {
  if (state_ != 1) return;
  // Boxes beyond the texture limit would not be drawable anyway.
  const int limit = 4096;
  if (boxWidth_ <= 0 || boxHeight_ <= 0 || boxWidth_ > limit || boxHeight_ > limit) {
    state_ = 2;
    return;
  }
  canvas_ = std::make_shared<ky2d::VxCanvas1>(boxWidth_, boxHeight_);
  beginPass(*canvas_, glState_, true);
  if (request_.background.textureId != 0) {
    ky2d::VxExpander expander;
    expander.setup({request_.insetsH[0], request_.insetsH[1]}, {request_.insetsV[0], request_.insetsV[1]},
                   {static_cast<float>(boxWidth_), static_cast<float>(boxHeight_)});
    expander.draw(request_.background.textureId, static_cast<float>(request_.background.width),
                  static_cast<float>(request_.background.height));
    expander.release();
  }
  if (textTexture_ && textWidth_ > 0 && textHeight_ > 0) {
    const int halfW = boxWidth_ / 2, halfH = boxHeight_ / 2;
    const int align = request_.text.align;
    int x = 0, y = 0;
    if (align & 0x1) {
      x = -static_cast<int>(halfW - request_.paddingLeft - textWidth_ / 2);
    } else if (align & 0x4) {
      x = static_cast<int>(halfW - request_.paddingRight - textWidth_ / 2);
    }
    if (align & 0x10) {
      y = static_cast<int>(halfH - request_.paddingTop - textHeight_ / 2);
    } else if (align & 0x40) {
      y = -static_cast<int>(halfH - request_.paddingBottom - textHeight_ / 2);
    }
    // The text's own rectangle, centred at (x, y) from the box's centre (y up).
    glViewport(halfW + x - textWidth_ / 2, halfH + y - textHeight_ / 2, textWidth_, textHeight_);
    ky2d::VxDrawerNormal drawer;
    const ky2d::VxVec2 size(static_cast<float>(textWidth_), static_cast<float>(textHeight_));
    drawer.setup(&size, &size, 0, true, ky2d::kVxScaleStretch);
    drawer.draw(textTexture_->textureId(0));
    drawer.release();
  }
  endPass(*canvas_, glState_);
  published_ = {0, boxWidth_, boxHeight_, canvas_->textureId(), false};
  for (auto& [view, record] : targets_) {
    view->setTexture(record.slot, published_);
    if (request_.sizeMode == 2) view->resize({static_cast<float>(boxWidth_), static_cast<float>(boxHeight_)});
  }
  state_ = 3;
}

void Animation2InputRichText::seek(float now) {
  time_ = now - start_;
  if (!(time_ > 0.0f)) time_ = 0.0f;
}

void Animation2InputRichText::release() {
  if (state_ == 1 && controller()) {
    auto self = std::static_pointer_cast<Animation2InputRichText>(shared_from_this());
    controller()->cancelAnimationTask(std::shared_ptr<AnimationTask>(self, static_cast<AnimationTask*>(self.get())));
    if (composeTask_) controller()->cancelTimelineTask(composeTask_);
  }
  clearTargetTextures();
  canvas_.reset();
  textTexture_.reset();
  boxWidth_ = boxHeight_ = 0;
  published_.textureId = 0;
  state_ = 0;
}

}  // namespace anim
