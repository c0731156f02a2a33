#pragma once
// One movie read for the story engine in step with a play clock (the offline renderer's): its video frames become
// textures of the rendering thread's GL context (plain uploads of BGRA frames), and its sound becomes chunks of
// 16-bit stereo PCM at 44100 Hz, one chunk per clock step, cut across the decoder's buffers. The frame after next
// is read ahead on the high-priority global queue; an audio-only reader loops its file.
//
// `OvraTempleteItemMovieManager` owns the readers by identifier ("kTempleteItemVideoPrefix_..." for a template
// item, whose movie and capture start come from the item loader, else a file path), a cache of movie facts, and the
// choice between synchronous and background reading.
//
// Threads: a reader is driven from one thread, the one that renders (steps, start, stop; GL calls). The read-ahead
// block is the only other user; the reader's recursive lock guards the decoders and the read-ahead slot. The
// manager's lock guards its asset cache; its reader table belongs to the rendering thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Story/OvraStoryAsset.h"

namespace platform::media {
class AudioDecoder;
class VideoFrameDecoder;
struct DecodedFrame;
}  // namespace platform::media

class OvraTempleteItemMovieReader : public std::enable_shared_from_this<OvraTempleteItemMovieReader> {
 public:
  static constexpr int kVideo = 1;
  static constexpr int kAudio = 2;
  static constexpr int kVideoAndAudio = 3;
  // Runs the read-ahead block somewhere else (default: the high-priority global queue).
  using Scheduler = std::function<void(std::function<void()>)>;

  // `context` is the GL context the reader's textures belong to (not owned; the manager's current context).
  OvraTempleteItemMovieReader(void* context, std::string identifier, int type);
  ~OvraTempleteItemMovieReader();
  OvraTempleteItemMovieReader(const OvraTempleteItemMovieReader&) = delete;
  OvraTempleteItemMovieReader& operator=(const OvraTempleteItemMovieReader&) = delete;

  void setScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }
  // Whether the frame after the current one may be read on the rendering thread (the manager's isSync).
  void setSync(bool sync) { sync_ = sync; }

  // Finds the movie, its tracks and formats; false without a movie.
  bool load();
  void start() { startReader(); }
  void reStart() { startReader(); }
  void stop() { reset(); }
  // The next start begins at `seconds` (nothing for 0 or less).
  void seekToTime(float seconds);
  void forwardWithInterval(float interval);

  std::uint32_t currentTexture() const { return currentTexture_; }
  const std::uint8_t* currentAudioData() const { return audioData_.empty() ? nullptr : audioData_.data(); }
  std::int32_t currentSampleCount() const;
  std::int32_t audioStreamSize() const { return audioStreamSizeWithInterval(interval_); }
  std::int32_t audioStreamSizeWithInterval(float interval) const;
  std::int32_t getWidth() const { return static_cast<std::int32_t>(width_); }
  std::int32_t getHeight() const { return static_cast<std::int32_t>(height_); }
  std::int32_t degree() const { return static_cast<std::int32_t>(degree_); }
  float duration() const { return static_cast<float>(duration_); }
  std::int32_t sampleRate() const { return sampleRate_; }
  std::int32_t sampleBits() const { return sampleBits_; }
  std::int32_t channels() const { return channels_; }
  std::int32_t mask() const { return type_ == kVideo ? 1 : type_ == kAudio ? 2 : 3; }
  std::int32_t type() const { return type_; }
  double currentTime() const { return currentTime_; }
  bool isFinished() const;
  bool videoIsFinshed() const { return duration_ <= currentTime_ - captureStartTime_; }
  const std::string& currentIdentifier() const { return identifier_; }

 private:
  struct VideoBuffer;
  struct AudioBuffer;

  void startReader();
  void reset();
  bool reading() const;  // under mu_
  std::uint32_t textureFromBuffer(const VideoBuffer* buffer);
  std::unique_ptr<VideoBuffer> readVideo();  // under mu_
  std::unique_ptr<AudioBuffer> readAudio();  // under mu_
  void readNextVideoBuffer(bool force);
  void preloadVideoBuffer();
  void loadNextBuffer();
  void readNextAudioBuffer();
  void decodeNextAudioData();
  void zeroChunk();
  bool audioDue(const AudioBuffer& buffer) const;

  void* renderContext_;
  const std::string identifier_;
  std::int32_t type_;
  Scheduler scheduler_;
  bool sync_ = true;

  std::shared_ptr<const OvraMovieAsset> currentAsset_;
  bool hasVideoTrack_ = false;
  bool hasAudioTracks_ = false;
  double duration_ = 0;
  double width_ = 0;
  double height_ = 0;
  double degree_ = 0;
  double captureStartTime_ = 0;
  std::int32_t sampleRate_ = 0;
  std::int32_t sampleBits_ = 0;
  std::int32_t channels_ = 0;
  float interval_ = 0;
  double currentTime_ = 0;
  double rangeStart_ = 0;  // start of the range the next reading is limited to

  mutable std::recursive_mutex mu_;  // guards the decoders, the reading state and preloadVideo_
  std::unique_ptr<platform::media::VideoFrameDecoder> video_;
  std::unique_ptr<platform::media::AudioDecoder> audio_;
  bool started_ = false;
  bool videoEnded_ = false;
  bool audioEnded_ = false;
  double audioPosition_ = 0;  // file time of the next audio buffer
  std::unique_ptr<VideoBuffer> preloadVideo_;

  std::unique_ptr<VideoBuffer> nextVideo_;
  std::unique_ptr<VideoBuffer> currentVideo_;
  std::uint64_t uploadedSerial_ = 0;  // the frame the texture holds
  std::uint32_t texture_ = 0;
  std::uint32_t currentTexture_ = 0;
  std::unique_ptr<AudioBuffer> nextAudio_;
  std::unique_ptr<AudioBuffer> currentAudio_;
  std::int32_t readDataLength_ = 0;
  std::vector<std::uint8_t> audioData_;
};

class OvraTempleteItemMovieManager {
 public:
  static OvraTempleteItemMovieManager& sharedInstance();

  void setCurrentContext(void* context) { renderContext_ = context; }
  bool isSync() const { return isSync_; }
  void setIsSync(bool sync) { isSync_ = sync; }
  // Identifiers are UTF-8 (paths included).
  bool createReaderWithIdentifier(const char* identifier, int type);
  std::shared_ptr<OvraTempleteItemMovieReader> createReaderOBJWithIdentifier(const char* identifier, int type);
  std::shared_ptr<OvraTempleteItemMovieReader> readerWithIdentifier(const char* identifier) const;
  void destoryWithIdentifier(const char* identifier);
  void destoryAllReaders();
  void addAVAssetCache(std::shared_ptr<const OvraMovieAsset> asset, const std::string& identifier);
  std::shared_ptr<const OvraMovieAsset> assetWithIdentifier(const std::string& identifier) const;
  void clearAvAssetCache();
  // Test hook: where new readers run their read-ahead (default: the high-priority global queue).
  void setScheduler(OvraTempleteItemMovieReader::Scheduler scheduler) { scheduler_ = std::move(scheduler); }

 private:
  static std::string stringFromIdentifier(const char* identifier) { return identifier ? identifier : ""; }
  std::shared_ptr<OvraTempleteItemMovieReader> makeReader(const std::string& identifier, int type);

  void* renderContext_ = nullptr;
  bool isSync_ = true;
  OvraTempleteItemMovieReader::Scheduler scheduler_;
  std::map<std::string, std::shared_ptr<OvraTempleteItemMovieReader>> readers_;  // rendering thread only
  mutable std::mutex cacheMu_;  // guards avAssetCache_
  std::map<std::string, std::shared_ptr<const OvraMovieAsset>> avAssetCache_;
};
