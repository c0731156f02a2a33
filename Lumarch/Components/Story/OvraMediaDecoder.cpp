#include "Lumarch/Components/Story/OvraMediaDecoder.h"

#include <mutex>

#include "Lumarch/Common/KyLog.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/VideoFrameDecoder.h"

namespace {

std::mutex gResolverMutex;
OvraMediaDecoder::ItemVideoResolver gResolver;

std::string mediaFileOf(const std::string& path) {
  const std::string prefix = OvraMediaDecoder::kItemVideoPrefix;
  if (path.compare(0, prefix.size(), prefix) != 0) return path;
  OvraMediaDecoder::ItemVideoResolver resolver;
  {
    std::lock_guard<std::mutex> lock(gResolverMutex);
    resolver = gResolver;
  }
  return resolver ? resolver(path) : std::string();
}

}  // namespace

void OvraMediaDecoder::setItemVideoResolver(ItemVideoResolver resolver) {
  std::lock_guard<std::mutex> lock(gResolverMutex);
  gResolver = std::move(resolver);
}

void OvraMediaDecoder::install() {
  ky2d::VxPlatformHooks hooks = *ky2d::vxplatform_hooks();
  hooks.createMediaBackend = [](bool alpha) -> std::unique_ptr<ky2d::VxMediaBackend> {
    return std::make_unique<OvraMediaDecoder>(alpha);
  };
  ky2d::vxset_platform_hooks(std::move(hooks));
}

OvraMediaDecoder::OvraMediaDecoder(bool alphaEnable) : alphaEnable_(alphaEnable) {}

OvraMediaDecoder::~OvraMediaDecoder() = default;

bool OvraMediaDecoder::open(const std::string& path, bool /*sync*/, int streams) {
  const std::string file = mediaFileOf(path);
  if (file.empty()) {
    KyLogWarn("No video for the template item %s", path.c_str());
    return false;
  }
  if (streams & kVideo) {
    auto video = std::make_unique<platform::media::VideoFrameDecoder>(alphaEnable_);
    if (video->open(file)) {
      const platform::media::VideoFormat& f = video->format();
      mediaFormat_.flags |= kVideo;
      mediaFormat_.width = f.width;
      mediaFormat_.height = f.height;
      mediaFormat_.degree = f.degree;
      mediaFormat_.frameRate = f.frameRate;
      mediaFormat_.duration = f.duration;
      videoDecoder_ = std::move(video);
    } else {
      video->close();
      KyLogWarn("Cannot decode the video of %s", file.c_str());
    }
  }
  if (streams & kAudio) {
    auto audio = std::make_unique<platform::media::AudioDecoder>();
    if (audio->open(file)) {
      const platform::media::AudioFormat& f = audio->format();
      mediaFormat_.flags |= kAudio;
      mediaFormat_.sampleRate = f.sampleRate;
      mediaFormat_.sampleBits = f.sampleBits;
      mediaFormat_.channels = f.channels;
      mediaFormat_.audioDuration = f.duration;
      audioDecoder_ = std::move(audio);
    } else {
      KyLogWarn("Cannot decode the sound: %s", audio->error().c_str());
    }
  }
  return mediaFormat_.flags != 0;
}

bool OvraMediaDecoder::starting(bool /*sync*/, float seconds) {
  const bool video = !videoDecoder_ || videoDecoder_->start(seconds);
  const bool audio = !audioDecoder_ || audioDecoder_->start(seconds);
  return video && audio;
}

bool OvraMediaDecoder::started() { return true; }

bool OvraMediaDecoder::seek(float seconds) {
  const bool video = !videoDecoder_ || videoDecoder_->seek(seconds);
  const bool audio = !audioDecoder_ || audioDecoder_->seek(seconds);
  return video && audio;
}

float OvraMediaDecoder::progress() {
  if (videoDecoder_) return videoDecoder_->progress();
  if (audioDecoder_) return audioDecoder_->progress();
  return 0.0f;
}

bool OvraMediaDecoder::forward(float seconds) {
  const bool video = !videoDecoder_ || videoDecoder_->forward(seconds);
  const bool audio = !audioDecoder_ || audioDecoder_->forward(seconds);
  return video && audio;
}

bool OvraMediaDecoder::reachend() {
  const bool video = !videoDecoder_ || videoDecoder_->reachedEnd();
  const bool audio = !audioDecoder_ || audioDecoder_->reachedEnd();
  return video && audio;
}

std::uint32_t OvraMediaDecoder::texture() { return videoDecoder_ ? videoDecoder_->texture() : 0; }

const void* OvraMediaDecoder::samples(int* count) {
  if (audioDecoder_) return audioDecoder_->samples(count);
  if (count) *count = 0;
  return nullptr;
}

void OvraMediaDecoder::stop() {
  if (videoDecoder_) videoDecoder_->stop();
  if (audioDecoder_) audioDecoder_->stop();
}

void OvraMediaDecoder::close() {
  if (videoDecoder_) videoDecoder_->close();
  if (audioDecoder_) audioDecoder_->close();
  videoDecoder_.reset();
  audioDecoder_.reset();
}
