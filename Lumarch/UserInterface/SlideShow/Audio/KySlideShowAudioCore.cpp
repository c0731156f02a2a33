#include "Lumarch/UserInterface/SlideShow/Audio/KySlideShowAudioCore.h"

#include "platform/audio/SystemVolume.h"
#include "platform/system/Log.h"
#include "platform/system/Bundle.h"

namespace {
constexpr float kVolumeStep = 0.1f;
}

KySlideShowAudioCore::KySlideShowAudioCore() = default;

KySlideShowAudioCore::KySlideShowAudioCore(const std::string& audioFileURL) : KySlideShowAudioCore() {
  setAudioFileURL(audioFileURL);
}

KySlideShowAudioCore::~KySlideShowAudioCore() {
  if (player_) player_->stop();
}

std::string KySlideShowAudioCore::backgroundMusicPath() {
  const platform::Bundle& bundle = platform::Bundle::main();
  for (const char* name : {"background", "story/background"}) {
    if (auto path = bundle.pathForResource(name, "mp3")) return path->string();
  }
  return {};
}

void KySlideShowAudioCore::setAudioFileURL(const std::string& path) {
  if (hasURL_ && path == audioFileURL_) return;
  audioFileURL_ = path;
  hasURL_ = true;
  if (player_) player_->stop();
  isPlaying_ = false;
  player_.reset();
}

std::unique_ptr<platform::audio::AudioPlayer> KySlideShowAudioCore::createPlayerWithAudioFile(const std::string& path) {
  auto player = std::make_unique<platform::audio::AudioPlayer>();
  if (sinkFactory_) player->setSinkFactory(sinkFactory_);
  if (!player->open(path)) {
    platform::Log::shared().log(platform::kLogFlagWarning, "slide-show music cannot be played: " + player->error(),
                                __FILE__, __func__, __LINE__);
    return nullptr;
  }
  player->setNumberOfLoops(-1);
  player->setVolume(slientMode_ ? 0.0f : 1.0f);
  return player;
}

bool KySlideShowAudioCore::play() {
  if (!player_) {
    if (audioFileURL_.empty()) return false;
    player_ = createPlayerWithAudioFile(audioFileURL_);
    if (!player_) return false;
  }
  if (!player_->play()) return false;
  isPlaying_ = true;
  return true;
}

void KySlideShowAudioCore::pause() {
  isPlaying_ = false;
  if (player_) player_->pause();
}

void KySlideShowAudioCore::resume() {
  isPlaying_ = true;
  if (player_) player_->play();
}

void KySlideShowAudioCore::seekTo(double seconds) {
  if (player_) player_->setCurrentTime(seconds);
}

void KySlideShowAudioCore::enableSilentMode(bool silent) {
  slientMode_ = silent;
  volumeSetup();
}

void KySlideShowAudioCore::volumeSetup() {
  if (player_) player_->setVolume(slientMode_ ? 0.0f : 1.0f);
}

void KySlideShowAudioCore::setSpeed(float rate) {
  if (!player_) return;
  player_->pause();
  player_->setEnableRate(true);
  player_->setRate(rate);
}

void KySlideShowAudioCore::setMediumSpeed() { setSpeed(1.0f); }
void KySlideShowAudioCore::setSlowSpeed() { setSpeed(0.8f); }
void KySlideShowAudioCore::setFastSpeed() { setSpeed(1.2f); }

float KySlideShowAudioCore::volume() const { return platform::audio::SystemVolume::outputVolume().value_or(0.0f); }
void KySlideShowAudioCore::volumeUp() { platform::audio::SystemVolume::changeOutputVolume(kVolumeStep); }
void KySlideShowAudioCore::volumeDown() { platform::audio::SystemVolume::changeOutputVolume(-kVolumeStep); }

float KySlideShowAudioCore::musicLevel() const { return player_ ? player_->level() : 0.0f; }
