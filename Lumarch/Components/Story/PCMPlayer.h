#pragma once
// Plays interleaved PCM through the platform's audio output queue. Producers append bytes to a staging buffer from
// any thread; the queue's thread takes fixed-size chunks from it and plays silence whenever too little is staged,
// so playing never stops by itself. The live story player starts and stops one without feeding it; the offline
// renderer feeds it the story's mixed sound.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/AudioOutput.h"

class OvraAudioQueueBuffer {
 public:
  explicit OvraAudioQueueBuffer(platform::audio::AudioOutputQueue::Buffer* buffer) : buffer(buffer) {}
  platform::audio::AudioOutputQueue::Buffer* buffer;  // owned by the queue
};

class PCMPlayer {
 public:
  // Opens the sink a start plays through (null: no device).
  using SinkFactory =
      std::function<std::unique_ptr<platform::audio::AudioSink>(const platform::audio::PcmFormat&, std::string*)>;

  static constexpr std::size_t kStagingSize = 120000;
  static constexpr std::size_t kStagingLimit = 119999;  // bytes that may be staged at once
  static constexpr std::uint32_t kDefaultBufferSize = 5880;  // 1/30 s of the default format
  static constexpr std::uint32_t kFallbackBufferSize = 2940;  // 1/60 s
  static constexpr int kBufferCount = 4;

  // 44100 Hz, signed 16-bit packed, 2 channels.
  static platform::audio::PcmFormat defaultAudioBasicDescription();

  PCMPlayer();  // bufferSize 0 (a start makes it 2940)
  static std::unique_ptr<PCMPlayer> initWithDefulatDescription();  // bufferSize 5880
  ~PCMPlayer();
  PCMPlayer(const PCMPlayer&) = delete;
  PCMPlayer& operator=(const PCMPlayer&) = delete;

  // The program's sink by default (openDefaultSink); tests hand in their own.
  void setSinkFactory(SinkFactory factory);

  bool startWidthDefaultDescription();
  // True when it started the queue now; false when already started or the sink cannot be opened (then it stays
  // stopped and the reason is logged).
  bool startWithAudioBasicDescription(const platform::audio::PcmFormat& format);
  void play(const std::vector<std::uint8_t>& data);
  void play(const std::uint8_t* bytes, int length);
  void pause();
  void stop();

  bool isStarted() const;
  std::uint32_t bufferSize() const { return bufferSize_; }
  std::size_t stagedBytes() const;
  std::size_t originBufferCount() const;

 private:
  void handlerOutputAudioQueue(platform::audio::AudioOutputQueue& queue,
                               platform::audio::AudioOutputQueue::Buffer& buffer);

  mutable std::mutex monitor_;  // start and stop
  SinkFactory sinkFactory_;
  std::unique_ptr<platform::audio::AudioOutputQueue> mAudioPlayer;
  std::vector<std::uint8_t> mPCMData;
  std::size_t mDataLen = 0;
  mutable std::mutex mAudioLock;  // mPCMData, mDataLen
  std::uint32_t bufferSize_ = 0;
  bool isStarted_ = false;
  std::vector<OvraAudioQueueBuffer> originBuffers;
  std::vector<OvraAudioQueueBuffer> reusableBuffers;
};
