#include "Lumarch/Components/Story/OvraStoryRender.h"

#include <mutex>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationBridge.h"
#include "Lumarch/Components/Story/OvraStoryExport.h"

namespace {

std::mutex recordsMu;
OvraStoryRenderBridge::ItemRecords& itemRecords() {
  static auto* records = new OvraStoryRenderBridge::ItemRecords();
  return *records;
}

constexpr int kPcmBytesPerFrame = 4;  // 16-bit stereo

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// --- Bridge ---

void OvraStoryRenderBridge::setItemRecords(ItemRecords records) {
  std::lock_guard lock(recordsMu);
  itemRecords() = std::move(records);
}

anim::AnimationAlbum* OvraStoryRenderBridge::createAlbumWithStoryItems(
    const std::vector<std::shared_ptr<OvraStoryItem>>& items) {
  std::vector<anim::StoryMediaRecord> records;
  {
    std::lock_guard lock(recordsMu);
    if (!itemRecords()) {
      KyLogWarn("Story render: no album records for story items are installed");
      return nullptr;
    }
    records = itemRecords()(items);
  }
  std::shared_ptr<const anim::CaptionTexts> captions;
  {
    std::lock_guard lock(captionsMu_);
    captions = captions_;
  }
  return anim::createAlbumWithStoryItems(records,
                                         captions ? *captions : OvraTempleteManager::sharedInstance().captionTexts());
}

void OvraStoryRenderBridge::setCaptionTexts(std::optional<anim::CaptionTexts> texts) {
  auto captions = texts ? std::make_shared<const anim::CaptionTexts>(std::move(*texts)) : nullptr;
  std::lock_guard lock(captionsMu_);
  captions_ = std::move(captions);
}

// --- Manager ---

OvraStoryRenderManager& OvraStoryRenderManager::sharedInstance() {
  static auto* manager = new OvraStoryRenderManager();
  return *manager;
}

// --- Renderer ---

std::shared_ptr<OvraStoryRender> OvraStoryRender::create(std::unique_ptr<OvraStoryRenderOutput> output,
                                                         std::shared_ptr<OvraStoryRenderBridge> bridge,
                                                         NXThreadTimer* thread) {
  std::shared_ptr<OvraStoryRender> render(new OvraStoryRender(
      std::move(output), bridge ? std::move(bridge) : std::make_shared<OvraStoryRenderBridge>(),
      thread != nullptr ? thread : &NXThreadTimer::shareInstance()));
  std::weak_ptr<OvraStoryRender> weak = render;
  for (const char* name : {kWillResignActiveNotification, kDidHideNotification}) {
    render->observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [weak](const platform::Notification&) {
          if (auto self = weak.lock()) self->setPaused(true);
        }));
  }
  return render;
}

OvraStoryRender::OvraStoryRender(std::unique_ptr<OvraStoryRenderOutput> output,
                                 std::shared_ptr<OvraStoryRenderBridge> bridge, NXThreadTimer* thread)
    : output_(std::move(output)), bridge_(std::move(bridge)), thread_(thread) {
  viewWidth_ = output_->viewPixelWidth();
  viewHeight_ = output_->viewPixelHeight();
}

OvraStoryRender::~OvraStoryRender() {
  for (const auto& token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
  if (renderTimer_) renderTimer_->invalidate();
  if (animation_ != nullptr || albumlist_ != nullptr || previewOpen_ || codecOpen_) {
    // Still loaded: the player and the GL objects go on the thread that made them.
    auto teardown = [bridge = bridge_, output = std::shared_ptr<OvraStoryRenderOutput>(std::move(output_)),
                     animation = animation_, album = albumlist_, preview = previewOpen_, codec = codecOpen_] {
      if (animation != nullptr) bridge->destroyTemplateAnimation(animation);
      if (album != nullptr) bridge->deleteAlbum(album);
      if (codec) output->closeCodec();
      if (preview) output->closePreview();
      output->stopPcm();
    };
    if (thread_->isOnThread() || !thread_->performBlock(teardown)) teardown();
  }
  KyLogVerbose("OvraStoryRender dealloc");
}

void OvraStoryRender::loadTemplete(OvraTemplateDataPtr templete) { currentTemplete_ = std::move(templete); }
void OvraStoryRender::loadMusicValues(std::optional<Music> music) { currentMusic_ = std::move(music); }
void OvraStoryRender::setFilterPath(std::optional<std::string> path) { filterPath_ = std::move(path); }
void OvraStoryRender::setItems(std::vector<std::shared_ptr<OvraStoryItem>> items) { items_ = std::move(items); }

void OvraStoryRender::setCaptionTexts(std::optional<anim::CaptionTexts> texts) {
  if (bridge_) bridge_->setCaptionTexts(std::move(texts));
}

void OvraStoryRender::setOriginVolume(float originVolume, float musicVolume) {
  originVolume_ = originVolume;
  musicVolume_ = musicVolume;
  if (animation_ != nullptr) bridge_->animationSetVolumes(animation_, originVolume_, musicVolume_);
}

void OvraStoryRender::performBlock(std::function<void()> block) {
  if (!thread_->performBlock(std::move(block))) KyLogVerbose("Story render: the render thread has not started");
}

void OvraStoryRender::createRenderContext() {
  thread_->start();
  std::weak_ptr<OvraStoryRender> weak = weak_from_this();
  performBlock([weak] {
    if (auto self = weak.lock()) self->createRender();
  });
}

void OvraStoryRender::createRender() { hasContext_ = output_->createRenderContext(); }

void OvraStoryRender::startAnimationWithItems(std::vector<std::shared_ptr<OvraStoryItem>> items) {
  std::weak_ptr<OvraStoryRender> weak = weak_from_this();
  performBlock([weak, items = std::move(items)]() mutable {
    if (auto self = weak.lock()) self->load(std::move(items));
  });
}

void OvraStoryRender::load(std::vector<std::shared_ptr<OvraStoryItem>> items) {
  if (!currentTemplete_ || currentTemplete_->path.empty()) return;
  items_ = std::move(items);
  paused_.store(false);
  if (!hasContext_) createRender();
  albumlist_ = bridge_->createAlbumWithStoryItems(items_);
  const bool emptyFilter = filterPath_ && endsWith(*filterPath_, "Empty");
  animation_ = bridge_->createTemplateAnimation(currentTemplete_->path.c_str(), albumlist_,
                                                filterPath_ ? filterPath_->c_str() : nullptr, emptyFilter ? 1 : 0);
  if (animation_ == nullptr) return;
  if (currentMusic_) {
    bridge_->animationSetMusic(animation_, currentMusic_->downloadFilePath);
    bridge_->animationSetMusicRange(animation_, static_cast<float>(currentMusic_->musicStartTime),
                                    static_cast<float>(currentMusic_->duration));
  }
  bridge_->animationSetVolumes(animation_, originVolume_, musicVolume_);
  imgWidth_ = bridge_->animationWidth(animation_);
  imgHeight_ = bridge_->animationHeight(animation_);
  output_->openPreview(viewWidth_, viewHeight_, imgWidth_, imgHeight_);
  previewOpen_ = true;
  duration_.store(bridge_->animationDuration(animation_));
  const OvraExportSize output = OvraStoryExport::outputSize(imgWidth_, imgHeight_);
  outputWidth_ = output.width;
  outputHeight_ = output.height;
  platform::NotificationCenter::defaultCenter().post(kDidFinishedLoadingNotification);
  const double seek = needSeekTime_.load();
  if (seek >= 0) {
    bridge_->animationSeek(animation_, static_cast<float>(seek));
    needSeekTime_.store(-1);
  }
  const int rate = bridge_->animationFrameRate(animation_);
  frameRate_.store(rate);
  if (renderTimer_) renderTimer_->invalidate();
  std::weak_ptr<OvraStoryRender> weak = weak_from_this();
  renderTimer_ = NXThreadTimer::registeTimerInterval(rate > 0 ? 1.0 / rate : 1.0 / 30, [weak] {
    if (auto self = weak.lock()) self->onTimerLooping();
  });
  output_->setViewTransformIdentity(imgWidth_ > imgHeight_);
}

void OvraStoryRender::onTimerLooping() {
  if (!hasContext_) createRender();
  if (!paused_.load()) output_->display();
}

void OvraStoryRender::drawInRect() {
  if (paused_.load() || animation_ == nullptr || !previewOpen_) return;
  output_->beginPreviewFrame(imgWidth_, imgHeight_);
  int frames = 0;
  const bool goesOn = bridge_->animationRenderFrame(animation_, true, false, &frames);
  const std::int16_t* audio = bridge_->animationAudioData(animation_);
  if (frames > 0 && audio != nullptr) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(audio);
    output_->playPcm(std::vector<std::uint8_t>(bytes, bytes + static_cast<std::size_t>(frames) * kPcmBytesPerFrame));
  }
  currentTime_.store(goesOn ? bridge_->animationCurrentTime(animation_) : duration_.load());
  output_->endPreviewFrame(viewWidth_, viewHeight_);
}

void OvraStoryRender::seekToTime(double seconds) { needSeekTime_.store(seconds); }

void OvraStoryRender::setPaused(bool paused) {
  paused_.store(paused);
  if (paused) output_->stopPcm();
}

void OvraStoryRender::stopAnimation() {
  std::weak_ptr<OvraStoryRender> weak = weak_from_this();
  performBlock([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->setPaused(true);
    if (self->animation_ != nullptr) {
      self->bridge_->destroyTemplateAnimation(self->animation_);
      self->animation_ = nullptr;
    }
    if (self->albumlist_ != nullptr) {
      self->bridge_->deleteAlbum(self->albumlist_);
      self->albumlist_ = nullptr;
    }
    if (self->codecOpen_) {
      self->output_->closeCodec();
      self->codecOpen_ = false;
    }
    if (self->previewOpen_) {
      self->output_->closePreview();
      self->previewOpen_ = false;
    }
    if (self->renderTimer_) {
      self->renderTimer_->invalidate();
      self->renderTimer_.reset();
    }
    self->output_->stopPcm();
    if (self->destory_) self->destoryRender();
    const double seek = self->needSeekTime_.load();
    self->currentTime_.store(seek > 0 ? static_cast<float>(seek) : 0.0f);
    self->output_->clearMovieCache();
  });
}

void OvraStoryRender::destoryRenderContext() {
  std::weak_ptr<OvraStoryRender> weak = weak_from_this();
  performBlock([weak] {
    if (auto self = weak.lock()) self->destory_ = true;
  });
  stopAnimation();
}

void OvraStoryRender::destoryRender() {
  output_->destroyRenderContext();
  hasContext_ = false;
}

void OvraStoryRender::startOutput() {
  if (animation_ == nullptr) return;
  codecOpen_ = output_->openCodec(imgWidth_, imgHeight_);
  bridge_->animationSetOfflineMode(animation_, true);
  bridge_->animationSeek(animation_, 0);
}

std::unique_ptr<OvraPixelBuffer> OvraStoryRender::outputNextFrame() {
  if (animation_ == nullptr) return nullptr;
  output_->beginOutputFrame(imgWidth_, imgHeight_);
  int frames = 0;
  const bool goesOn = bridge_->animationRenderFrame(animation_, true, true, &frames);
  const std::int16_t* audio = bridge_->animationAudioData(animation_);
  if (audio != nullptr && frames > 0) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(audio);
    curOutputSampleData_.emplace(bytes, bytes + static_cast<std::size_t>(frames) * kPcmBytesPerFrame);
  } else {
    curOutputSampleData_.emplace();
  }
  curOutputSampleCount_ = frames;
  auto pixels = codecOpen_ ? output_->finishOutputFrame() : nullptr;
  return goesOn ? std::move(pixels) : nullptr;
}

std::unique_ptr<OvraSampleBuffer> OvraStoryRender::outputNextSample() {
  if (!curOutputSampleData_) return nullptr;
  return createAudioSample(curOutputSampleData_->data(), curOutputSampleData_->size());
}

std::unique_ptr<OvraSampleBuffer> OvraStoryRender::createAudioSample(const std::uint8_t* bytes, std::size_t length) {
  static const tag_OvraAudioFormat format{2, 44100, 16};
  static const OvraAudioFormatDescription description{44100.0, 2, 16, kPcmBytesPerFrame};
  return OvraSampleBuffer::create(&format, &description, static_cast<int>(length / kPcmBytesPerFrame), bytes);
}

void OvraStoryRender::stopOutput() {
  if (animation_ == nullptr) return;
  bridge_->animationSetOfflineMode(animation_, false);
  bridge_->animationSeek(animation_, 0);
  if (codecOpen_) {
    output_->closeCodec();
    codecOpen_ = false;
  }
}
