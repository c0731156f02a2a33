#include "Lumarch/Components/Story/PCMPlayer.h"

#include <cstring>

#include "Lumarch/Common/KyLog.h"

platform::audio::PcmFormat PCMPlayer::defaultAudioBasicDescription() {
  platform::audio::PcmFormat format;
  format.sampleRate = 44100;
  format.channels = 2;
  format.bitsPerSample = 16;
  return format;
}

PCMPlayer::PCMPlayer() : sinkFactory_(platform::audio::openDefaultSink) {}

std::unique_ptr<PCMPlayer> PCMPlayer::initWithDefulatDescription() {
  auto player = std::make_unique<PCMPlayer>();
  player->bufferSize_ = kDefaultBufferSize;
  return player;
}

PCMPlayer::~PCMPlayer() { stop(); }

void PCMPlayer::setSinkFactory(SinkFactory factory) {
  std::lock_guard<std::mutex> lock(monitor_);
  sinkFactory_ = std::move(factory);
}

bool PCMPlayer::startWidthDefaultDescription() { return startWithAudioBasicDescription(defaultAudioBasicDescription()); }

bool PCMPlayer::startWithAudioBasicDescription(const platform::audio::PcmFormat& format) {
  std::lock_guard<std::mutex> lock(monitor_);
  if (isStarted_) return false;
  if (bufferSize_ == 0) bufferSize_ = kFallbackBufferSize;
  std::string error;
  std::unique_ptr<platform::audio::AudioSink> sink = sinkFactory_ ? sinkFactory_(format, &error) : nullptr;
  if (!sink) {
    // Nothing is left half started: a later start tries the device again.
    KyLogVerbose("PCMPlayer cannot open a sound output: %s", error.empty() ? "no sink" : error.c_str());
    return false;
  }
  isStarted_ = true;
  {
    std::lock_guard<std::mutex> staging(mAudioLock);
    mPCMData.assign(kStagingSize, 0);
    mDataLen = 0;
  }
  mAudioPlayer = std::make_unique<platform::audio::AudioOutputQueue>(
      std::move(sink), [this](platform::audio::AudioOutputQueue& queue,
                              platform::audio::AudioOutputQueue::Buffer& buffer) { handlerOutputAudioQueue(queue, buffer); });
  for (int i = 0; i < kBufferCount; ++i) {
    auto* buffer = mAudioPlayer->allocateBuffer(bufferSize_);
    std::memset(buffer->data.data(), 0, bufferSize_);
    buffer->byteSize = bufferSize_;
    originBuffers.emplace_back(buffer);
    reusableBuffers.emplace_back(buffer);
    mAudioPlayer->enqueue(buffer);
  }
  mAudioPlayer->setVolume(1.0f);
  mAudioPlayer->start();
  return true;
}

void PCMPlayer::play(const std::vector<std::uint8_t>& data) {
  play(data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 0x7FFFFFFF)));
}

void PCMPlayer::play(const std::uint8_t* bytes, int length) {
  std::lock_guard<std::mutex> lock(mAudioLock);
  if (length <= 0 || bytes == nullptr || mPCMData.empty()) return;
  if (mDataLen + static_cast<std::size_t>(length) > kStagingLimit) return;
  std::memcpy(mPCMData.data() + mDataLen, bytes, static_cast<std::size_t>(length));
  mDataLen += static_cast<std::size_t>(length);
}

void PCMPlayer::handlerOutputAudioQueue(platform::audio::AudioOutputQueue& queue,
                                        platform::audio::AudioOutputQueue::Buffer& buffer) {
  std::unique_lock<std::mutex> lock(mAudioLock);
  if (mDataLen < bufferSize_) {
    lock.unlock();
    std::memset(buffer.data.data(), 0, bufferSize_);
  } else {
    std::memcpy(buffer.data.data(), mPCMData.data(), bufferSize_);
    mDataLen -= bufferSize_;
    std::memmove(mPCMData.data(), mPCMData.data() + bufferSize_, mDataLen);
    lock.unlock();
  }
  buffer.byteSize = bufferSize_;
  queue.enqueue(&buffer);
}

void PCMPlayer::pause() {
  std::lock_guard<std::mutex> lock(monitor_);
  if (mAudioPlayer) mAudioPlayer->pause();
}

void PCMPlayer::stop() {
  std::lock_guard<std::mutex> lock(monitor_);
  if (isStarted_ && mAudioPlayer) {
    mAudioPlayer->stop();
    for (auto& wrapper : originBuffers) mAudioPlayer->freeBuffer(wrapper.buffer);
    mAudioPlayer.reset();
    {
      std::lock_guard<std::mutex> staging(mAudioLock);
      mPCMData.clear();
      mPCMData.shrink_to_fit();
      mDataLen = 0;
    }
    originBuffers.clear();
    reusableBuffers.clear();
  }
  isStarted_ = false;
}

bool PCMPlayer::isStarted() const {
  std::lock_guard<std::mutex> lock(monitor_);
  return isStarted_;
}

std::size_t PCMPlayer::stagedBytes() const {
  std::lock_guard<std::mutex> lock(mAudioLock);
  return mDataLen;
}

std::size_t PCMPlayer::originBufferCount() const {
  std::lock_guard<std::mutex> lock(monitor_);
  return originBuffers.size();
}
