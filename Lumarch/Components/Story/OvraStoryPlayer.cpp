#include "Lumarch/Components/Story/OvraStoryPlayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationAlbum.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationBridge.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/VxGL.h"
#include "Lumarch/Components/Story/PCMPlayer.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/gl/GlContext.h"

// --- Media entries and pending settings ---

void OvraStoryMedia::fillItemData(std::shared_ptr<const OvraStoryMediaSource> asset) {
  mediaAsset = std::move(asset);
  if (!mediaAsset) return;
  mediaType = mediaAsset->type;
  if (mediaType == 1 || mediaType == 2) ID = mediaAsset->filePath;
  mediaDuration = mediaAsset->duration;
  mediaSize = mediaAsset->size;
  selectRange = StoryRange{0.0, -1.0};
  if (mediaType == 2 && mediaAsset->newStart >= 0.0 && mediaAsset->newDuration > 0.0) {
    selectRange = StoryRange{mediaAsset->newStart, mediaAsset->newDuration};
  }
}

bool StoryPlayerData::setString(std::optional<std::string>& stored, const std::string& value) {
  if (stored && *stored == value) return false;
  stored = value;
  return true;
}

bool StoryPlayerData::differs(float stored, float value) {
  return std::isnan(stored) || std::isnan(value) || stored != value;
}

void StoryPlayerData::setMusicFile(const std::string& value) {
  if (setString(musicFile_, value)) setModifyFlag(kMusicFile);
}

void StoryPlayerData::setThemeFile(const std::string& value) {
  if (setString(themeFile_, value)) setModifyFlag(kThemeFile);
}

void StoryPlayerData::setFilterFile(const std::string& value) {
  if (setString(filterFile_, value)) setModifyFlag(kFilterFile);
}

void StoryPlayerData::setOriginVolume(float value) {
  volumesGiven_ = true;
  if (!differs(originVolume_, value)) return;
  originVolume_ = value;
  setModifyFlag(kOriginVolume);
}

void StoryPlayerData::setMusicVolume(float value) {
  volumesGiven_ = true;
  if (!differs(musicVolume_, value)) return;
  musicVolume_ = value;
  setModifyFlag(kMusicVolume);
}

void StoryPlayerData::setMusicStartTime(float value) {
  if (!differs(musicStartTime_, value)) return;
  musicStartTime_ = value;
  setModifyFlag(kMusicStartTime);
}

void StoryPlayerData::setMediaItems(std::vector<OvraStoryMedia> items) {
  setModifyFlag(kMediaItems);
  if (mediaItems_ && mediaItems_->size() == items.size()) {
    bool same = true;
    for (size_t i = 0; i < items.size() && same; ++i) same = (*mediaItems_)[i].ID == items[i].ID;
    if (same) return;
  }
  mediaItems_ = std::make_shared<const std::vector<OvraStoryMedia>>(std::move(items));
}

// --- The engine's bridge ---

namespace {

std::mutex& captionMutex() {
  static std::mutex mu;
  return mu;
}

std::function<anim::CaptionTexts()>& captionProvider() {
  static std::function<anim::CaptionTexts()> provider;
  return provider;
}

std::mutex& viewFactoryMutex() {
  static std::mutex mu;
  return mu;
}

std::function<std::unique_ptr<OvraStoryViewSurface>()>& viewFactory() {
  static std::function<std::unique_ptr<OvraStoryViewSurface>()> factory;
  return factory;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void OvraStoryBridge::setCaptionTextsProvider(std::function<anim::CaptionTexts()> provider) {
  std::lock_guard<std::mutex> lock(captionMutex());
  captionProvider() = std::move(provider);
}

anim::AnimationAlbum* OvraStoryBridge::createAlbumWithStoryMedias(const std::vector<OvraStoryMedia>& medias,
                                                                  const anim::CaptionTexts* captions) {
  std::vector<anim::StoryMediaRecord> records;
  records.reserve(medias.size());
  for (const OvraStoryMedia& media : medias) {
    anim::StoryMediaRecord record;
    record.key = media.ID;
    record.video = media.mediaType == 2 || media.mediaType == 3;
    record.sectionStart = static_cast<float>(media.selectRange.start);
    record.sectionLength = static_cast<float>(media.selectRange.duration);
    record.totalDuration = static_cast<float>(media.mediaDuration);
    if (media.mediaAsset) {
      record.rotation = media.mediaAsset->rotationAngle;
      record.info = media.mediaAsset->infoDic;
    }
    records.push_back(std::move(record));
  }
  anim::CaptionTexts texts;
  if (captions) {
    texts = *captions;
  } else {
    std::lock_guard<std::mutex> lock(captionMutex());
    if (captionProvider()) texts = captionProvider()();
  }
  return anim::createAlbumWithStoryMedias(records, texts);
}

void OvraStoryBridge::deleteAlbum(anim::AnimationAlbum* album) { anim::deleteAlbum(album); }

anim::Animation2Base* OvraStoryBridge::createTemplateAnimation(const char* path, anim::AnimationAlbum* album,
                                                               const char* filterPath, int emptyFilter) {
  std::string error;
  anim::Animation2Base* player = anim::createTemplateAnimation(path, album, filterPath, emptyFilter, &error);
  if (!player) KyLogVerbose("StoryPlayer cannot load the template %s: %s", path ? path : "", error.c_str());
  return player;
}

void OvraStoryBridge::destroyTemplateAnimation(anim::Animation2Base* player) { anim::destroyTemplateAnimation(player); }
float OvraStoryBridge::animationDuration(anim::Animation2Base* p) { return anim::animationDuration(p); }
float OvraStoryBridge::animationCurrentTime(anim::Animation2Base* p) { return anim::animationCurrentTime(p); }
int OvraStoryBridge::animationWidth(anim::Animation2Base* p) { return anim::animationWidth(p); }
int OvraStoryBridge::animationHeight(anim::Animation2Base* p) { return anim::animationHeight(p); }
int OvraStoryBridge::animationFrameRate(anim::Animation2Base* p) { return anim::animationFrameRate(p); }
bool OvraStoryBridge::animationRenderFrame(anim::Animation2Base* p, bool advance, bool flipY, int* audioFrames) {
  return anim::animationRenderFrame(p, advance, flipY, audioFrames);
}
const std::int16_t* OvraStoryBridge::animationAudioData(anim::Animation2Base* p) { return anim::animationAudioData(p); }
void OvraStoryBridge::animationSeek(anim::Animation2Base* p, float seconds) { anim::animationSeek(p, seconds); }
void OvraStoryBridge::animationSetMusic(anim::Animation2Base* p, const std::string& path) {
  anim::animationSetMusic(p, path);
}
void OvraStoryBridge::animationSetMusicRange(anim::Animation2Base* p, float start, float length) {
  anim::animationSetMusicRange(p, start, length);
}
void OvraStoryBridge::animationSetVolumes(anim::Animation2Base* p, float originalVolume, float musicVolume) {
  anim::animationSetVolumes(p, originalVolume, musicVolume);
}
void OvraStoryBridge::animationSetFilter(anim::Animation2Base* p, const char* filterPath, int emptyFilter) {
  anim::animationSetFilter(p, filterPath, emptyFilter);
}

void OvraStoryBridge::animationSetOfflineMode(anim::Animation2Base* p, bool offline) {
  anim::animationSetOfflineMode(p, offline);
}
tag_OvraAudioFormat OvraStoryBridge::animationAudioFormat(anim::Animation2Base* p) {
  return {static_cast<std::uint16_t>(anim::animationAudioChannels(p)),
          static_cast<std::uint16_t>(anim::animationAudioSampleRate(p)),
          static_cast<std::uint16_t>(anim::animationAudioBits(p))};
}

// --- The player ---

void OvraStoryPlayer::setViewFactory(std::function<std::unique_ptr<OvraStoryViewSurface>()> factory) {
  std::lock_guard<std::mutex> lock(viewFactoryMutex());
  viewFactory() = std::move(factory);
}

std::shared_ptr<OvraStoryPlayer> OvraStoryPlayer::create() { return create(Options{}); }

std::shared_ptr<OvraStoryPlayer> OvraStoryPlayer::create(Options options) {
  std::shared_ptr<OvraStoryPlayer> player(new OvraStoryPlayer(std::move(options)));
  player->start();
  return player;
}

OvraStoryPlayer::OvraStoryPlayer(Options options)
    : bridge_(options.bridge ? std::move(options.bridge) : std::make_shared<OvraStoryBridge>()),
      makeAudioPlayer_(options.makeAudioPlayer ? std::move(options.makeAudioPlayer)
                                               : [] { return PCMPlayer::initWithDefulatDescription(); }),
      shareContext_(options.shareContext),
      playsSound_(options.playsSound),
      renderView_(std::move(options.view)) {
  if (!renderView_) {
    std::lock_guard<std::mutex> lock(viewFactoryMutex());
    if (viewFactory()) renderView_ = viewFactory()();
  }
  renderTimer_ = std::make_shared<OvraStoryTimer>();
  renderTimer_->setDelegate(this);
}

void OvraStoryPlayer::start() { renderTimer_->startRunning(); }

OvraStoryPlayer::~OvraStoryPlayer() { destroy(); }

std::shared_ptr<OvraStoryTimer> OvraStoryPlayer::timer() const {
  std::lock_guard<std::mutex> lock(lifecycleMu_);
  return renderTimer_;
}

OvraStoryViewSurface* OvraStoryPlayer::playerView() const {
  std::lock_guard<std::mutex> lock(lifecycleMu_);
  return renderView_.get();
}

void OvraStoryPlayer::runBlockInRenderThread(std::function<void(OvraStoryPlayer&)> block) {
  std::shared_ptr<OvraStoryTimer> t = timer();
  if (!t) {
    KyLogVerbose("StoryPlayer runBlockInRenderThread when renderTimer nil");
    return;
  }
  std::weak_ptr<OvraStoryPlayer> weak = weak_from_this();
  t->performBlock([weak, block = std::move(block)] {
    if (auto self = weak.lock()) block(*self);
  });
}

void OvraStoryPlayer::runBlockInCallbackThread(std::function<void(OvraStoryPlayer&, OvraStoryPlayerDelegate&)> block) {
  std::weak_ptr<OvraStoryPlayer> weak = weak_from_this();
  platform::DispatchQueue::main().async([weak, block = std::move(block)] {
    auto self = weak.lock();
    if (!self) return;
    if (OvraStoryPlayerDelegate* delegate = self->delegate_.load()) block(*self, *delegate);
  });
}

void OvraStoryPlayer::setThemeFile(const std::string& path) {
  runBlockInRenderThread([path](OvraStoryPlayer& self) { self.playData_.setThemeFile(path); });
}

void OvraStoryPlayer::setMediaItems(const std::vector<std::shared_ptr<const OvraStoryMediaSource>>& assets) {
  const size_t count = std::min<size_t>(assets.size(), kMaxMediaItems);
  std::vector<std::shared_ptr<const OvraStoryMediaSource>> kept(assets.begin(), assets.begin() + count);
  runBlockInRenderThread([kept = std::move(kept)](OvraStoryPlayer& self) {
    std::vector<OvraStoryMedia> medias;
    medias.reserve(kept.size());
    for (const auto& asset : kept) {
      OvraStoryMedia media;
      media.fillItemData(asset);
      medias.push_back(std::move(media));
    }
    self.playData_.setMediaItems(std::move(medias));
  });
}

void OvraStoryPlayer::setCaptionTexts(std::optional<anim::CaptionTexts> texts) {
  auto captions = texts ? std::make_shared<const anim::CaptionTexts>(std::move(*texts)) : nullptr;
  runBlockInRenderThread([captions = std::move(captions)](OvraStoryPlayer& self) { self.captions_ = captions; });
}

void OvraStoryPlayer::setFilter(const std::string& path) {
  runBlockInRenderThread([path](OvraStoryPlayer& self) { self.playData_.setFilterFile(path); });
}

void OvraStoryPlayer::setMusicFile(const std::string& path) {
  runBlockInRenderThread([path](OvraStoryPlayer& self) { self.playData_.setMusicFile(path); });
}

void OvraStoryPlayer::setAudioVolumes(float originVolume, float musicVolume) {
  runBlockInRenderThread([originVolume, musicVolume](OvraStoryPlayer& self) {
    self.playData_.setOriginVolume(originVolume);
    self.playData_.setMusicVolume(musicVolume);
  });
}

void OvraStoryPlayer::setMusicStartTime(std::uint64_t seconds) {
  runBlockInRenderThread(
      [seconds](OvraStoryPlayer& self) { self.playData_.setMusicStartTime(static_cast<float>(seconds)); });
}

void OvraStoryPlayer::reloadChange(std::function<void()> done) {
  runBlockInRenderThread([done = std::move(done)](OvraStoryPlayer& self) {
    self.reloadAnimationIfNeeed();
    if (done) done();
  });
}

void OvraStoryPlayer::play() {
  runBlockInRenderThread([](OvraStoryPlayer& self) { self.doPlay(); });
}

void OvraStoryPlayer::pause() {
  runBlockInRenderThread([](OvraStoryPlayer& self) { self.doPause(); });
}

void OvraStoryPlayer::seekTo(float seconds) {
  if (!timer() || !hasAnimation_.load()) return;
  runBlockInRenderThread([seconds](OvraStoryPlayer& self) {
    if (!self.animnObject_) return;
    self.bridge_->animationSeek(self.animnObject_, seconds);
    if (self.playState_.load() == kEnded) self.setPlayState(kPaused);
  });
}

void OvraStoryPlayer::refreshFrame() {
  if (!hasAnimation_.load() || !playerView()) return;
  renderMode_.store(1);
  // The view shows the newest finished frame at once; while the story does not play, the frame at the current
  // time is rendered anew (after a seek it differs from the one shown).
  runBlockInRenderThread([](OvraStoryPlayer& self) {
    auto t = self.timer();
    if (self.animnObject_ && t && !t->isLooping()) self.renderFrameToView(false);
  });
  if (OvraStoryViewSurface* view = playerView()) view->setNeedsDisplay();
}

bool OvraStoryPlayer::isPlaying() const {
  auto t = timer();
  return t && t->isRunning() && t->isLooping();
}

StorySize OvraStoryPlayer::renderSize() const {
  std::lock_guard<std::mutex> lock(sizeMu_);
  return animtonSize_;
}

void OvraStoryPlayer::setPlayState(int state) {
  const int previous = playState_.exchange(state);
  if (previous == state) return;
  switch (state) {
    case kPlaying:
      runBlockInCallbackThread([](OvraStoryPlayer& self, OvraStoryPlayerDelegate& d) { d.storyPlayerPlaying(self); });
      break;
    case kPaused:
      runBlockInCallbackThread([](OvraStoryPlayer& self, OvraStoryPlayerDelegate& d) { d.storyPlayerPaused(self); });
      break;
    case kEnded:
      runBlockInCallbackThread([](OvraStoryPlayer& self, OvraStoryPlayerDelegate& d) { d.storyPlayerEnded(self); });
      break;
    default:
      break;
  }
}

bool OvraStoryPlayer::emptyFilter() const {
  const std::string* filter = playData_.filterFile();
  return filter && endsWith(*filter, "Empty");
}

void OvraStoryPlayer::reloadAnimationIfNeeed() {
  if (playData_.hasModifyFlag(StoryPlayerData::kMediaItems | StoryPlayerData::kThemeFile)) doCreateAnimation();
  reloadMusicIfNeed();
  reloadFilterIfNeed();
  lastFrameBufferWidth_.store(0);
  lastFrameBufferHeight_.store(0);
}

void OvraStoryPlayer::reloadItemDatasIfNeed() {
  if (!playData_.hasModifyFlag(StoryPlayerData::kMediaItems)) return;
  if (albumObject_) bridge_->deleteAlbum(albumObject_);
  albumObject_ = nullptr;
  if (const auto& items = playData_.mediaItems(); items && !items->empty()) {
    albumObject_ = bridge_->createAlbumWithStoryMedias(*items, captions_.get());
  }
  playData_.clearModifyFlag(StoryPlayerData::kMediaItems);
}

void OvraStoryPlayer::doCreateAnimation() {
  constexpr std::int64_t kBits = StoryPlayerData::kMediaItems | StoryPlayerData::kFilterFile | StoryPlayerData::kThemeFile;
  if (!playData_.hasModifyFlag(kBits)) return;
  if (animnObject_) {
    bridge_->destroyTemplateAnimation(animnObject_);
    animnObject_ = nullptr;
    hasAnimation_.store(false);
  }
  const std::string* theme = playData_.themeFile();
  const std::string* filter = playData_.filterFile();
  // The album is rebuilt only after the player that was prepared with it is gone.
  reloadItemDatasIfNeed();
  animnObject_ = bridge_->createTemplateAnimation(theme ? theme->c_str() : nullptr, albumObject_,
                                                  filter ? filter->c_str() : nullptr, emptyFilter() ? 1 : 0);
  if (!animnObject_) return;
  hasAnimation_.store(true);
  duration_.store(bridge_->animationDuration(animnObject_));
  const StorySize size{static_cast<double>(bridge_->animationWidth(animnObject_)),
                       static_cast<double>(bridge_->animationHeight(animnObject_))};
  {
    std::lock_guard<std::mutex> lock(sizeMu_);
    animtonSize_ = size;
  }
  runBlockInCallbackThread(
      [size](OvraStoryPlayer& self, OvraStoryPlayerDelegate& d) { d.storyPlayerSizeChanged(self, size); });
  playData_.clearModifyFlag(kBits);
  std::lock_guard<std::mutex> lock(lifecycleMu_);
  if (renderView_) renderView_->setDelegate(this);
}

void OvraStoryPlayer::reloadMusicIfNeed() {
  constexpr std::int64_t kMusicBits =
      StoryPlayerData::kMusicFile | StoryPlayerData::kMusicVolume | StoryPlayerData::kMusicStartTime;
  const bool music = playData_.hasModifyFlag(kMusicBits);
  const bool origin = playData_.hasModifyFlag(StoryPlayerData::kOriginVolume);
  if ((!music && !origin) || !animnObject_) return;
  if (!audioPlayer_) audioPlayer_ = makeAudioPlayer_();
  const float length = bridge_->animationDuration(animnObject_);
  const std::string* file = playData_.musicFile();
  const bool hasMusic = file && !file->empty();
  if (music && hasMusic) {
    bridge_->animationSetMusic(animnObject_, *file);
    bridge_->animationSetMusicRange(animnObject_, playData_.musicStartTime(), length);
    bridge_->animationSetVolumes(animnObject_, playData_.originVolume(), playData_.musicVolume());
  } else if (origin && (hasMusic || playData_.volumesGiven())) {
    // A change of the videos' own volume alone reaches the template player now, not with the next music change.
    bridge_->animationSetVolumes(animnObject_, playData_.originVolume(), playData_.musicVolume());
  }
  playData_.clearModifyFlag(kMusicBits | StoryPlayerData::kOriginVolume);
}

void OvraStoryPlayer::reloadFilterIfNeed() {
  if (!playData_.hasModifyFlag(StoryPlayerData::kFilterFile) || !animnObject_) return;
  const std::string* filter = playData_.filterFile();
  bridge_->animationSetFilter(animnObject_, filter ? filter->c_str() : nullptr, emptyFilter() ? 1 : 0);
  playData_.clearModifyFlag(StoryPlayerData::kFilterFile);
}

void OvraStoryPlayer::doPlay() {
  const auto& items = playData_.mediaItems();
  const std::string* theme = playData_.themeFile();
  if (!items || items->empty() || !theme || theme->empty()) return;
  reloadAnimationIfNeeed();
  auto t = timer();
  if (!animnObject_ || !t || t->isLooping()) return;
  if (playState_.load() == kEnded) bridge_->animationSeek(animnObject_, 0.0f);
  if (audioPlayer_) audioPlayer_->startWidthDefaultDescription();
  const int frameRate = std::max(1, bridge_->animationFrameRate(animnObject_));
  t->startLooping(1.0f / static_cast<float>(frameRate));
  setPlayState(kPlaying);
}

void OvraStoryPlayer::doPause() {
  auto t = timer();
  if (!animnObject_ || !t || !t->isLooping()) return;
  if (audioPlayer_) audioPlayer_->stop();
  t->stopLooping(true);
  if (playState_.load() != kEnded) setPlayState(kPaused);
}

void OvraStoryPlayer::onTimerStart(OvraStoryTimer&) {
  renderContext_ = platform::gl::contextProvider()->createSharedContext(shareContext_);
  if (!renderContext_) KyLogVerbose("StoryPlayer cannot make its OpenGL context; the story is not drawn");
}

void OvraStoryPlayer::onTimerLooping(OvraStoryTimer&) {
  if (!animnObject_ || playState_.load() != kPlaying || !playerView()) return;
  renderMode_.store(0);
  renderFrameToView(true);
}

void OvraStoryPlayer::onTimerStop(OvraStoryTimer&) {
  if (audioPlayer_) audioPlayer_->stop();
  audioPlayer_.reset();
}

void OvraStoryPlayer::renderFrameToView(bool advance) {
  if (!animnObject_ || !renderContext_) return;
  FrameSlot* back = nullptr;
  GLsync drawFence = nullptr;
  GLsync staleFence = nullptr;
  {
    std::lock_guard<std::mutex> lock(frameMu_);
    back = &slots_[backIndex_];
    drawFence = static_cast<GLsync>(std::exchange(back->drawFence, nullptr));
    staleFence = static_cast<GLsync>(std::exchange(back->renderFence, nullptr));
    back->hasFrame = false;
  }
  // The GPU, not this thread, waits for the view's last draw from this canvas.
  if (drawFence) {
    glWaitSync(drawFence, 0, GL_TIMEOUT_IGNORED);
    glDeleteSync(drawFence);
  }
  if (staleFence) glDeleteSync(staleFence);
  const StorySize size = renderSize();
  if (!back->canvas) {
    back->canvas = std::make_unique<ScaleCanvas>();
    back->canvas->open(size);
  } else if (!(back->size == size)) {
    back->canvas->update(size);
  }
  back->canvas->begin();
  glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const bool more = bridge_->animationRenderFrame(animnObject_, advance, false, &audioSamples_);
  const std::int16_t* pcm = bridge_->animationAudioData(animnObject_);
  if (playsSound_ && advance && pcm && audioSamples_ > 0 && audioPlayer_) {
    // 16-bit stereo: four bytes a frame.
    audioPlayer_->play(reinterpret_cast<const std::uint8_t*>(pcm), audioSamples_ * 4);
  }
  const double now = bridge_->animationCurrentTime(animnObject_);
  back->canvas->end();
  // The step that finds the story's end may draw nothing at all (its time step would pass the end): the frame on
  // screen stays then, rather than the story ending on the cleared canvas.
  bool keepShown = false;
  if (advance && !more) {
    std::lock_guard<std::mutex> lock(frameMu_);
    keepShown = slots_[readyIndex_].hasFrame || slots_[frontIndex_].hasFrame;
  }
  if (keepShown) {
    runBlockInCallbackThread(
        [now](OvraStoryPlayer& self, OvraStoryPlayerDelegate& d) { d.storyPlayerProgressUpdate(self, now); });
    doPause();
    setPlayState(kEnded);
    return;
  }
  GLsync rendered = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  {
    std::lock_guard<std::mutex> lock(frameMu_);
    back->size = size;
    back->texture = back->canvas->texture();
    back->hasFrame = true;
    back->renderFence = rendered;
    std::swap(backIndex_, readyIndex_);
    fresh_ = true;
  }
  renderedFrames_.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(lifecycleMu_);
    if (renderView_) renderView_->setNeedsDisplay();
  }
  runBlockInCallbackThread(
      [now](OvraStoryPlayer& self, OvraStoryPlayerDelegate& d) { d.storyPlayerProgressUpdate(self, now); });
  if (advance && !more) {
    doPause();
    setPlayState(kEnded);
  }
}

void OvraStoryPlayer::NSOpenGLViewDrawInRect(int pixelWidth, int pixelHeight) {
  if (!platform::isMainThread()) return;
  FrameSlot* front = nullptr;
  GLsync rendered = nullptr;
  std::uint32_t texture = 0;
  StorySize size;
  bool hasFrame = false;
  {
    std::lock_guard<std::mutex> lock(frameMu_);
    if (fresh_) {
      std::swap(frontIndex_, readyIndex_);
      fresh_ = false;
    }
    front = &slots_[frontIndex_];
    rendered = static_cast<GLsync>(std::exchange(front->renderFence, nullptr));
    texture = front->texture;
    size = front->size;
    hasFrame = front->hasFrame;
  }
  if (rendered) {
    glWaitSync(rendered, 0, GL_TIMEOUT_IGNORED);
    glDeleteSync(rendered);
  }
  const int width = std::max(0, pixelWidth);
  const int height = std::max(0, pixelHeight);
  glViewport(0, 0, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (hasFrame && size.width > 0 && size.height > 0 && width > 0 && height > 0) {
    const StorySize output{static_cast<double>(width), static_cast<double>(height)};
    if (!renderDrawer_) {
      renderDrawer_ = std::make_unique<ScaleDrawer>();
      renderDrawer_->open(output, size, 0, true, 3);
      lastFrameBufferWidth_.store(width);
      lastFrameBufferHeight_.store(height);
      drawnImageSize_ = size;
    } else if (width != lastFrameBufferWidth_.load() || height != lastFrameBufferHeight_.load() ||
               !(drawnImageSize_ == size)) {
      lastFrameBufferWidth_.store(width);
      lastFrameBufferHeight_.store(height);
      drawnImageSize_ = size;
      renderDrawer_->update(output, size, 0, true, 3);
    }
    renderDrawer_->draw(texture);
  }
  GLsync drawn = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  GLsync replaced = nullptr;
  {
    std::lock_guard<std::mutex> lock(frameMu_);
    replaced = static_cast<GLsync>(std::exchange(front->drawFence, drawn));
  }
  if (replaced) glDeleteSync(replaced);
}

void OvraStoryPlayer::clearColor() {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void OvraStoryPlayer::releaseRenderObjects() {
  if (audioPlayer_) audioPlayer_->stop();
  if (animnObject_) {
    bridge_->destroyTemplateAnimation(animnObject_);
    animnObject_ = nullptr;
    hasAnimation_.store(false);
  }
  if (albumObject_) {
    bridge_->deleteAlbum(albumObject_);
    albumObject_ = nullptr;
  }
  if (!renderContext_) return;
  // The view no longer draws (its delegate is cleared), so its drawer and fences are this thread's now.
  if (renderDrawer_) renderDrawer_->close();
  renderDrawer_.reset();
  std::lock_guard<std::mutex> lock(frameMu_);
  for (FrameSlot& slot : slots_) {
    if (slot.renderFence) glDeleteSync(static_cast<GLsync>(slot.renderFence));
    if (slot.drawFence) glDeleteSync(static_cast<GLsync>(slot.drawFence));
    slot.renderFence = slot.drawFence = nullptr;
    if (slot.canvas) slot.canvas->close();
    slot.canvas.reset();
    slot.hasFrame = false;
  }
}

void OvraStoryPlayer::destroy() {
  if (destroyed_.exchange(true)) return;
  std::shared_ptr<OvraStoryTimer> t;
  std::unique_ptr<OvraStoryViewSurface> view;
  {
    std::lock_guard<std::mutex> lock(lifecycleMu_);
    t = renderTimer_;
    view = std::move(renderView_);
  }
  if (t) t->stopLooping(false);
  if (view) {
    view->setDelegate(nullptr);  // returns after a draw in progress
    view->removeFromSuperview();
  }
  if (t) {
    t->syncPerformBlock([this] {
      releaseRenderObjects();
      if (renderContext_) renderContext_->doneCurrent();
      renderContext_.reset();
    });
    t->stopRunning();
  }
  {
    std::lock_guard<std::mutex> lock(lifecycleMu_);
    renderTimer_.reset();
  }
  // Objects a thread-less player still holds (its thread never ran) go without GL.
  if (audioPlayer_) audioPlayer_->stop();
  if (animnObject_) bridge_->destroyTemplateAnimation(animnObject_);
  animnObject_ = nullptr;
  if (albumObject_) bridge_->deleteAlbum(albumObject_);
  albumObject_ = nullptr;
}

// --- Export ---

// The player's template player and canvases as the export drives them (render thread, the render context current):
// each frame is rendered into a story canvas at the render size and stretched onto a codec canvas at the output
// size, whose pixels go to the movie writer.
class OvraStoryPlayer::ExportSource final : public OvraExportSource {
 public:
  explicit ExportSource(OvraStoryPlayer& player) : player_(player) {}
  ~ExportSource() override { closeOutput(); }

  int renderWidth() override { return bridge().animationWidth(anim()); }
  int renderHeight() override { return bridge().animationHeight(anim()); }
  int frameRate() override { return bridge().animationFrameRate(anim()); }
  tag_OvraAudioFormat audioFormat() override { return bridge().animationAudioFormat(anim()); }
  float duration() override { return bridge().animationDuration(anim()); }
  float currentTime() override { return bridge().animationCurrentTime(anim()); }
  void pauseLivePlay() override {
    auto t = player_.timer();
    if (t && t->isLooping()) player_.doPause();
  }
  bool openOutput(int width, int height) override {
    closeOutput();
    render_ = StorySize{static_cast<double>(renderWidth()), static_cast<double>(renderHeight())};
    output_ = StorySize{static_cast<double>(width), static_cast<double>(height)};
    if (render_.width <= 0 || render_.height <= 0) return false;
    codec_ = std::make_unique<CodecCanvas>();
    if (!codec_->open(width, height)) {
      codec_.reset();
      return false;
    }
    canvas_ = std::make_unique<ScaleCanvas>();
    canvas_->open(render_);
    drawer_ = std::make_unique<ScaleDrawer>();
    drawer_->open(output_, render_, 0, false, 1);
    return true;
  }
  void closeOutput() override {
    if (drawer_) drawer_->close();
    drawer_.reset();
    if (canvas_) canvas_->close();
    canvas_.reset();
    if (codec_) codec_->close();
    codec_.reset();
  }
  void seek(float seconds) override { bridge().animationSeek(anim(), seconds); }
  void setOfflineMode(bool offline) override { bridge().animationSetOfflineMode(anim(), offline); }
  const std::int16_t* audioData() override { return bridge().animationAudioData(anim()); }
  bool renderNextFrame(int* audioFrames) override {
    if (!canvas_ || !codec_) return false;
    canvas_->begin();
    glViewport(0, 0, static_cast<GLsizei>(render_.width), static_cast<GLsizei>(render_.height));
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const bool more = bridge().animationRenderFrame(anim(), true, false, audioFrames);
    canvas_->end();
    codec_->begin();
    glViewport(0, 0, static_cast<GLsizei>(output_.width), static_cast<GLsizei>(output_.height));
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    drawer_->draw(canvas_->texture());
    codec_->end();
    return more;
  }
  std::unique_ptr<OvraPixelBuffer> outputPixels() override {
    if (!codec_) return nullptr;
    std::shared_ptr<OvraPixelBuffer> pixels = codec_->pixel_buffer(true);
    if (!pixels) return nullptr;
    return std::make_unique<OvraPixelBuffer>(std::move(*pixels));
  }
  void positionForLivePlay() override { seek(duration() != 0.0f ? 1.0f : 0.0f); }

 private:
  OvraStoryBridge& bridge() { return *player_.bridge_; }
  anim::Animation2Base* anim() { return player_.animnObject_; }

  OvraStoryPlayer& player_;
  StorySize render_;
  StorySize output_;
  std::unique_ptr<ScaleCanvas> canvas_;
  std::unique_ptr<CodecCanvas> codec_;
  std::unique_ptr<ScaleDrawer> drawer_;
};

void OvraStoryPlayer::buildFile(const std::string& target, OvraBuildHandler handler) {
  buildFile(target, std::move(handler), OvraStoryExport::Job{});
}

void OvraStoryPlayer::buildFile(const std::string& target, OvraBuildHandler handler, OvraStoryExport::Job options) {
  if (!timer() || !hasAnimation_.load() || !OvraStoryExport::begin(buildTarget_)) return;
  options.target = target;
  options.handler = std::move(handler);
  options.delegate = &buildDelegate_;
  options.buildTarget = &buildTarget_;
  std::weak_ptr<OvraStoryPlayer> weak = weak_from_this();
  auto t = timer();
  auto job = std::make_shared<OvraStoryExport::Job>(std::move(options));
  t->performBlock([weak, job, this] {
    auto self = weak.lock();
    if (!self || !animnObject_ || !renderContext_) {
      // The story went away before its export started: it ends as a failure, never silently.
      buildTarget_.store(false);
      if (job->handler) {
        std::function<void(std::function<void()>)> post = job->postToMain;
        if (!post) post = [](std::function<void()> block) { platform::DispatchQueue::main().async(std::move(block)); };
        post([handler = job->handler] { handler(4, std::nullopt, 0.0f, 0.0f); });
      }
      return;
    }
    ExportSource source(*this);
    OvraStoryExport::run(source, *job);
  });
}

void OvraStoryPlayer::cancelBuilding(std::function<void()> done) {
  if (!timer() || !hasAnimation_.load() || !OvraStoryExport::cancel(buildTarget_)) return;
  if (done) platform::DispatchQueue::main().async(std::move(done));
}
