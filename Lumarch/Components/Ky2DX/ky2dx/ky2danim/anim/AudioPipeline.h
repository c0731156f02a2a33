#pragma once
// The sound of a story: every source (the music, the videos' own sound, the template's sound effects) decodes
// through the render core's media source, converts to the player's format (libswresample) and buffers in a FIFO
// (libavutil's audio FIFO); the mixer sums the sources active at the story time, each at the volume of its kind,
// into 16-bit PCM. FFmpeg comes through the program's shared loader: without it every source stays silent.
// Render thread only; nothing is locked.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/VxBase.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/opengl/GLObjects.h"

struct AVAudioFifo;
struct SwrContext;

namespace ky2d {
class VxVideoDecoder;
}

namespace anim {

struct AudioFormat {
  int channels = 2;
  int sampleRate = 44100;
  int bitsPerSample = 16;
  int bytesPerFrame() const { return channels * bitsPerSample / 8; }
  bool operator==(const AudioFormat&) const = default;
};

// The volumes of the mixer kinds 1 (music), 2 (original sound) and 3 (sound effects); 1 = unchanged.
struct AudioVolumes {
  float music = 1.0f;
  float original = 1.0f;
  float effects = 1.0f;
};

// Start and length in seconds.
using AudioRange = std::pair<float, float>;

class AudioInput {
 public:
  virtual const char* name() = 0;
  virtual void open(const AudioFormat& output) = 0;
  // 1 music, 2 original sound of a video item, 3 sound effect, 0 anything else.
  virtual int kind() = 0;
  virtual AudioRange range() = 0;
  virtual void seek(float storyTime) = 0;
  virtual int read(void* buffer, int frames) = 0;
  virtual void close() = 0;

 protected:
  ~AudioInput() = default;
};

class AudioBuffer : public ky2d::VxBase {
 public:
  AudioBuffer(const AudioFormat& format, int frames);
  void* data() const { return memory_->data(); }
  int frames() const { return frames_; }
  int bytes() const { return bytes_; }
  const AudioFormat& format() const { return format_; }

 private:
  AudioFormat format_;
  std::shared_ptr<ky2d::VxMemory> memory_;
  int frames_;
  int bytes_;
};

class AudioPipe : public ky2d::VxBase {
 public:
  AudioPipe(const AudioFormat& format, int capacity);
  ~AudioPipe() override;
  int capacity() const { return capacity_; }
  int size() const;
  int space() const;
  int clear();
  void write(const void* data, int frames);
  int read(void* data, int frames);

 private:
  AudioFormat format_;
  int capacity_;
  AVAudioFifo* fifo_ = nullptr;
};

class AudioResampler : public ky2d::VxBase {
 public:
  ~AudioResampler() override { close(); }
  bool open(const AudioFormat& output, const AudioFormat& input);
  int convert(const void* input, int inputFrames, void* output, int capacity);
  int flush(void* output, int capacity);
  void close();

 private:
  SwrContext* context_ = nullptr;
};

// What the music and the sound effects share: a decoder opened for audio, its format, conversion and the pipe.
class AudioFileInput : public ky2d::VxBase, public AudioInput {
 public:
  explicit AudioFileInput(std::string path) : path_(std::move(path)) {}
  ~AudioFileInput() override;
  const char* name() override { return path_.c_str(); }
  void close() override;
  float sourceDuration() const { return sourceDuration_; }

 protected:
  // Opens the decoder and the conversion; false (no decoder kept) when the file cannot be opened.
  bool openSource(const AudioFormat& output);
  // Converts and queues the samples of the decoder's last step.
  void queueSamples(const char* overflowMessage);
  // Reads `frames` from the pipe into `buffer`, zero-filling the rest; the count read.
  int drain(void* buffer, int frames);

  std::string path_;
  std::shared_ptr<ky2d::VxVideoDecoder> decoder_;
  AudioFormat source_;
  float sourceDuration_ = 0.0f;
  AudioFormat output_;
  std::shared_ptr<AudioPipe> pipe_;
  std::shared_ptr<AudioBuffer> conversion_;
  std::shared_ptr<AudioResampler> resampler_;
};

class AudioMusicInput : public AudioFileInput {
 public:
  explicit AudioMusicInput(std::string path) : AudioFileInput(std::move(path)) {}
  void open(const AudioFormat& output) override;
  int kind() override { return 1; }
  AudioRange range() override { return storyRange_; }
  void seek(float storyTime) override;
  int read(void* buffer, int frames) override;
  void setStoryRange(AudioRange range) { storyRange_ = range; }
  void setSection(AudioRange section);
  AudioRange section() const { return section_; }

 private:
  AudioRange storyRange_{0.0f, 10000.0f};
  AudioRange section_{0.0f, -1.0f};
};

class AudioSoundInput : public AudioFileInput {
 public:
  AudioSoundInput(std::string path, float weight, float start, float length)
      : AudioFileInput(std::move(path)), weight_(weight), range_{start, length} {}
  void open(const AudioFormat& output) override;
  int kind() override { return 3; }
  AudioRange range() override { return range_; }
  void seek(float storyTime) override;
  int read(void* buffer, int frames) override;
  float weight() const { return weight_; }

 private:
  float weight_;
  AudioRange range_;
};

class AudioMixerInput : public ky2d::VxBase, public AudioInput {
 public:
  const char* name() override { return nullptr; }
  void open(const AudioFormat& output) override;
  int kind() override { return 0; }
  AudioRange range() override { return {0.0f, duration_}; }
  void seek(float storyTime) override;
  int read(void* buffer, int frames) override;
  void close() override;

  void setDuration(float duration) {
    duration_ = duration;
    time_ = 0.0f;
  }
  void setMusic(const std::string& path);
  void setMusicRange(AudioRange section);
  void setVolumes(const AudioVolumes& volumes) { volumes_ = volumes; }
  void addSoundEffect(const std::shared_ptr<AudioInput>& input);
  void addOriginalSound(const std::shared_ptr<AudioInput>& input);

  float time() const { return time_; }
  const AudioVolumes& volumes() const { return volumes_; }
  std::shared_ptr<AudioInput> music() const { return music_; }

 private:
  AudioFormat format_;
  std::shared_ptr<AudioInput> music_;
  std::vector<std::pair<bool, std::shared_ptr<AudioInput>>> effects_;
  std::deque<std::shared_ptr<AudioInput>> originals_;
  std::vector<std::shared_ptr<AudioInput>> active_;
  std::shared_ptr<AudioBuffer> scratch_;
  AudioVolumes volumes_;
  float duration_ = 0.0f;
  float time_ = 0.0f;
};

// Adds `frames` frames of `scratch` times `volume` into `output` (16 bits only), saturating at 32767 / -32767.
void mixInto(std::int16_t* output, const std::int16_t* scratch, int bitsPerSample, int channels, int frames,
             float volume);

}  // namespace anim
