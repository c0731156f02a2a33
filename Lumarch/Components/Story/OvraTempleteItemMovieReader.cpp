#include "Lumarch/Components/Story/OvraTempleteItemMovieReader.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/Story/OvraTempleteItemLoader.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/VideoFrameDecoder.h"

namespace {

constexpr const char* kVideoPrefix = "kTempleteItemVideoPrefix_";
// Sample frames of one audio buffer read from the decoder: several clock steps long, as a movie's own audio
// buffers are, so that a step's chunk is cut from at most two buffers.
constexpr int kAudioBufferFrames = 8192;
// Frame times and the clock are summed in single precision upstream: a frame within this much is due.
constexpr double kDueSlack = 1e-4;

}  // namespace

struct OvraTempleteItemMovieReader::VideoBuffer {
  platform::media::DecodedFrame frame;
  std::uint64_t serial = 0;
};

struct OvraTempleteItemMovieReader::AudioBuffer {
  std::vector<std::uint8_t> bytes;
  double seconds = 0;
};

OvraTempleteItemMovieReader::OvraTempleteItemMovieReader(void* context, std::string identifier, int type)
    : renderContext_(context), identifier_(std::move(identifier)), type_(type) {}

OvraTempleteItemMovieReader::~OvraTempleteItemMovieReader() {
  KyLogDebug("OvraTempleteItemMovieReader dealloc %s", identifier_.c_str());
}

bool OvraTempleteItemMovieReader::load() {
  captureStartTime_ = 0;
  std::shared_ptr<const OvraMovieAsset> movie;
  if (identifier_.rfind(kVideoPrefix, 0) == 0) {
    if (auto item = OvraTempleteItemLoader::sharedInstance().itemWithIdentifier(identifier_)) {
      captureStartTime_ = item->captureStartTime();
      movie = item->video();
    }
  } else {
    auto& manager = OvraTempleteItemMovieManager::sharedInstance();
    movie = manager.assetWithIdentifier(identifier_);
    if (!movie) {
      movie = OvraMovieAsset::load(identifier_);
      manager.addAVAssetCache(movie, identifier_);
    }
  }
  currentAsset_ = movie;
  if (!movie) return false;
  duration_ = movie->duration;
  std::lock_guard lock(mu_);
  if ((type_ == kVideoAndAudio || type_ == kVideo) && movie->hasVideoTrack) {
    auto video = std::make_unique<platform::media::VideoFrameDecoder>(true);
    video->setBGRA(true);
    if (video->open(movie->path)) {
      hasVideoTrack_ = true;
      width_ = movie->width;
      height_ = movie->height;
      degree_ = video->format().degree;
      video_ = std::move(video);
    } else {
      KyLogWarn("No video frames in %s", movie->path.c_str());
    }
  }
  if (type_ == kVideoAndAudio || type_ == kAudio) {
    auto audio = std::make_unique<platform::media::AudioDecoder>();
    if (audio->open(movie->path)) {
      KyLogDebug("load audio%s", identifier_.c_str());
      hasAudioTracks_ = true;
      sampleRate_ = audio->format().sampleRate;
      sampleBits_ = audio->format().sampleBits;
      channels_ = audio->format().channels;
      audio_ = std::move(audio);
    } else if (type_ == kVideoAndAudio) {
      type_ = kVideo;
    }
  }
  rangeStart_ = captureStartTime_;
  return true;
}

bool OvraTempleteItemMovieReader::reading() const {
  if (!started_) return false;
  const bool videoDone = !video_ || videoEnded_;
  const bool audioDone = !audio_ || audioEnded_;
  return !(videoDone && audioDone);
}

bool OvraTempleteItemMovieReader::isFinished() const {
  std::lock_guard lock(mu_);
  return started_ && !reading();
}

void OvraTempleteItemMovieReader::startReader() {
  {
    std::lock_guard lock(mu_);
    const float from = static_cast<float>(std::max(0.0, rangeStart_));
    if (video_) {
      video_->stop();
      videoEnded_ = !video_->startSpan(from, 0.0f);
    }
    if (audio_) {
      audio_->stop();
      audioEnded_ = !audio_->start(from);
      audioPosition_ = from;
    }
    started_ = video_ || audio_;
    preloadVideo_.reset();
  }
  currentTime_ = captureStartTime_;
  readDataLength_ = 0;
  std::lock_guard lock(mu_);
  if (reading()) {
    nextVideo_ = readVideo();
    nextAudio_ = readAudio();
  }
}

std::unique_ptr<OvraTempleteItemMovieReader::VideoBuffer> OvraTempleteItemMovieReader::readVideo() {
  if (!video_ || videoEnded_) return nullptr;
  auto buffer = std::make_unique<VideoBuffer>();
  if (!video_->readFrame(buffer->frame)) {
    videoEnded_ = true;
    return nullptr;
  }
  static std::atomic<std::uint64_t> serials{0};
  buffer->serial = ++serials;
  return buffer;
}

std::unique_ptr<OvraTempleteItemMovieReader::AudioBuffer> OvraTempleteItemMovieReader::readAudio() {
  if (!audio_ || audioEnded_) return nullptr;
  int frames = 0;
  const std::int16_t* samples = nullptr;
  if (audio_->forward(static_cast<float>(kAudioBufferFrames) / platform::media::AudioDecoder::kSampleRate)) {
    samples = audio_->samples(&frames);
  }
  if (!samples || frames <= 0) {
    audioEnded_ = true;
    return nullptr;
  }
  auto buffer = std::make_unique<AudioBuffer>();
  const std::size_t bytes = static_cast<std::size_t>(frames) * platform::media::AudioDecoder::kChannels * 2;
  buffer->bytes.assign(reinterpret_cast<const std::uint8_t*>(samples),
                       reinterpret_cast<const std::uint8_t*>(samples) + bytes);
  buffer->seconds = audioPosition_;
  audioPosition_ += static_cast<double>(frames) / platform::media::AudioDecoder::kSampleRate;
  return buffer;
}

void OvraTempleteItemMovieReader::seekToTime(float seconds) {
  if (seconds <= 0) return;
  std::lock_guard lock(mu_);
  // Takes effect at the next start: a started reader keeps its range.
  rangeStart_ = seconds;
}

void OvraTempleteItemMovieReader::forwardWithInterval(float interval) {
  interval_ = interval;
  currentTime_ += interval;

  // Video: show the next frame once due, refill it and read the one after ahead.
  bool refill = true;
  if (nextVideo_) {
    if (nextVideo_->frame.seconds <= currentTime_ + kDueSlack) {
      currentVideo_ = std::move(nextVideo_);
      currentTexture_ = textureFromBuffer(currentVideo_.get());
    } else {
      currentTexture_ = textureFromBuffer(currentVideo_.get());
      refill = false;
    }
  }
  if (refill) {
    readNextVideoBuffer(false);
    if (video_) {
      std::weak_ptr<OvraTempleteItemMovieReader> weak = weak_from_this();
      auto block = [weak] {
        if (auto self = weak.lock()) self->preloadVideoBuffer();
      };
      if (scheduler_) {
        scheduler_(std::move(block));
      } else {
        platform::DispatchQueue::global(platform::kDispatchPriorityHigh).async(std::move(block));
      }
    }
  }

  // Audio: one chunk of exactly this step's length.
  if (nextAudio_ && audioDue(*nextAudio_)) loadNextBuffer();
  if (currentAudio_) {
    decodeNextAudioData();
  } else {
    zeroChunk();
  }
  if (!nextAudio_) readNextAudioBuffer();
}

// The next buffer is due when this step's chunk starts at or after it: the clock has run past the sound cut so far,
// and the rest of the current buffer is dropped. Measured at the chunk's end, every buffer boundary would drop the
// part of the step before it (a click each buffer) although the chunks already follow the sound without a gap.
bool OvraTempleteItemMovieReader::audioDue(const AudioBuffer& buffer) const {
  const double chunkStart = currentTime_ - interval_;
  if (type_ == kVideoAndAudio) return chunkStart + kDueSlack >= buffer.seconds;
  return std::max(0.0, rangeStart_) + chunkStart + kDueSlack >= buffer.seconds;
}

void OvraTempleteItemMovieReader::readNextVideoBuffer(bool force) {
  std::lock_guard lock(mu_);
  if (preloadVideo_) {
    nextVideo_ = std::move(preloadVideo_);
    return;
  }
  if (!video_) return;
  if (reading()) {
    if (force || sync_) nextVideo_ = readVideo();
  } else {
    nextVideo_.reset();
  }
}

void OvraTempleteItemMovieReader::preloadVideoBuffer() {
  std::lock_guard lock(mu_);
  if (!video_) return;
  if (reading()) {
    preloadVideo_.reset();
    preloadVideo_ = readVideo();
  } else {
    preloadVideo_.reset();
  }
}

std::uint32_t OvraTempleteItemMovieReader::textureFromBuffer(const VideoBuffer* buffer) {
  if (!buffer || buffer->frame.pixels.empty()) return 0;
  if (texture_ == 0) {
    GLuint id = 0;
    glGenTextures(1, &id);
    texture_ = id;
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  if (uploadedSerial_ != buffer->serial) {
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, buffer->frame.width, buffer->frame.height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 buffer->frame.pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    uploadedSerial_ = buffer->serial;
  }
  return texture_;
}

void OvraTempleteItemMovieReader::zeroChunk() {
  const std::size_t size = static_cast<std::size_t>(std::max(0, audioStreamSize()));
  if (audioData_.size() < size) audioData_.resize(size);
  std::fill(audioData_.begin(), audioData_.end(), 0);
}

void OvraTempleteItemMovieReader::loadNextBuffer() {
  if (nextAudio_) {
    readDataLength_ = 0;
    currentAudio_ = std::move(nextAudio_);
  } else {
    currentAudio_.reset();
  }
  readNextAudioBuffer();
}

void OvraTempleteItemMovieReader::readNextAudioBuffer() {
  if (!audio_) return;
  bool restart = false;
  {
    std::lock_guard lock(mu_);
    if (reading()) {
      nextAudio_ = readAudio();
      KyLogVerbose("--- copy audio buffer");
    } else {
      zeroChunk();
      nextAudio_.reset();
      restart = type_ == kAudio;
    }
  }
  if (restart) startReader();  // sound files loop
}

void OvraTempleteItemMovieReader::decodeNextAudioData() {
  const std::size_t size = static_cast<std::size_t>(std::max(0, audioStreamSize()));
  if (audioData_.size() < size) audioData_.resize(size);
  if (!currentAudio_) return;
  const std::size_t total = currentAudio_->bytes.size();
  const std::size_t read = static_cast<std::size_t>(std::max(0, readDataLength_));
  if (total > size + read) {
    std::fill(audioData_.begin(), audioData_.begin() + size, 0);
    std::memcpy(audioData_.data(), currentAudio_->bytes.data() + read, size);
    readDataLength_ += static_cast<std::int32_t>(size);
    return;
  }
  const std::size_t left = read < total ? std::min(total - read, size) : 0;
  if (left) std::memcpy(audioData_.data(), currentAudio_->bytes.data() + read, left);
  loadNextBuffer();
  if (currentAudio_) {
    const std::size_t rest = std::min(size - left, currentAudio_->bytes.size());
    if (rest) std::memcpy(audioData_.data() + left, currentAudio_->bytes.data(), rest);
    readDataLength_ = static_cast<std::int32_t>(size - left);
  }
}

std::int32_t OvraTempleteItemMovieReader::currentSampleCount() const {
  return static_cast<std::int32_t>(static_cast<double>(sampleRate_) * interval_);
}

std::int32_t OvraTempleteItemMovieReader::audioStreamSizeWithInterval(float interval) const {
  return static_cast<std::int32_t>(static_cast<double>(sampleBits_) * channels_ * sampleRate_ * interval * 0.125);
}

void OvraTempleteItemMovieReader::reset() {
  KyLogDebug("--- OvraTempleteItemMovieReader reset : %s", identifier_.c_str());
  currentAsset_.reset();
  {
    std::lock_guard lock(mu_);
    if (video_) video_->close();
    if (audio_) audio_->close();
    video_.reset();
    audio_.reset();
    started_ = false;
    preloadVideo_.reset();
  }
  currentTexture_ = 0;
  if (texture_) {
    GLuint id = texture_;
    glDeleteTextures(1, &id);
    texture_ = 0;
  }
  uploadedSerial_ = 0;
  nextVideo_.reset();
  currentVideo_.reset();
  nextAudio_.reset();
  currentAudio_.reset();
  std::vector<std::uint8_t>().swap(audioData_);
}

// --- Manager ---

OvraTempleteItemMovieManager& OvraTempleteItemMovieManager::sharedInstance() {
  static OvraTempleteItemMovieManager* instance = new OvraTempleteItemMovieManager();  // lives for the process
  return *instance;
}

std::shared_ptr<OvraTempleteItemMovieReader> OvraTempleteItemMovieManager::makeReader(const std::string& identifier,
                                                                                    int type) {
  const int kind = type >= 1 && type <= 3 ? type : OvraTempleteItemMovieReader::kVideoAndAudio;
  auto reader = std::make_shared<OvraTempleteItemMovieReader>(renderContext_, identifier, kind);
  reader->setSync(isSync_);
  if (scheduler_) reader->setScheduler(scheduler_);
  if (!reader->load()) return nullptr;
  return reader;
}

bool OvraTempleteItemMovieManager::createReaderWithIdentifier(const char* identifier, int type) {
  const std::string id = stringFromIdentifier(identifier);
  if (readers_.count(id)) return true;
  auto reader = makeReader(id, type);
  if (!reader) return false;
  readers_[id] = std::move(reader);
  return true;
}

std::shared_ptr<OvraTempleteItemMovieReader> OvraTempleteItemMovieManager::createReaderOBJWithIdentifier(
    const char* identifier, int type) {
  return makeReader(stringFromIdentifier(identifier), type);
}

std::shared_ptr<OvraTempleteItemMovieReader> OvraTempleteItemMovieManager::readerWithIdentifier(
    const char* identifier) const {
  const auto it = readers_.find(stringFromIdentifier(identifier));
  return it == readers_.end() ? nullptr : it->second;
}

void OvraTempleteItemMovieManager::destoryWithIdentifier(const char* identifier) {
  const auto it = readers_.find(stringFromIdentifier(identifier));
  if (it == readers_.end()) return;
  it->second->stop();
  readers_.erase(it);
}

void OvraTempleteItemMovieManager::destoryAllReaders() {
  for (auto& [id, reader] : readers_) reader->stop();
  readers_.clear();
}

void OvraTempleteItemMovieManager::addAVAssetCache(std::shared_ptr<const OvraMovieAsset> asset,
                                                   const std::string& identifier) {
  if (!asset || identifier.empty()) return;
  std::lock_guard lock(cacheMu_);
  avAssetCache_[identifier] = std::move(asset);
}

std::shared_ptr<const OvraMovieAsset> OvraTempleteItemMovieManager::assetWithIdentifier(
    const std::string& identifier) const {
  std::lock_guard lock(cacheMu_);
  const auto it = avAssetCache_.find(identifier);
  return it == avAssetCache_.end() ? nullptr : it->second;
}

void OvraTempleteItemMovieManager::clearAvAssetCache() {
  std::lock_guard lock(cacheMu_);
  avAssetCache_.clear();
}
