#pragma once
// Changes the speed of interleaved 16-bit stereo PCM at 44100 Hz without changing its pitch, through FFmpeg's
// "atempo" filter. libavfilter is opened on first use (dlopen, by the SONAME of the version our headers describe),
// so the program starts without it; when it cannot be loaded, configure() fails and the caller plays at 1.0.
// One thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::audio {

class TempoFilter {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr int kChannels = 2;

  TempoFilter();
  ~TempoFilter();
  TempoFilter(const TempoFilter&) = delete;
  TempoFilter& operator=(const TempoFilter&) = delete;

  // Whether libavfilter (and its "atempo") can be used; `error` gets the reason when not.
  static bool available(std::string* error = nullptr);

  // Builds the filter for `tempo` (0.5 to 2.0: 0.8 plays slower, 1.2 faster). Drops what the old one held.
  bool configure(double tempo, std::string* error);
  bool isConfigured() const;
  double tempo() const { return tempo_; }

  // Hands `frames` frames of input to the filter; false when it refused them.
  bool push(const std::int16_t* pcm, int frames);
  // Up to `maxFrames` frames of output; the number written.
  int pull(std::int16_t* out, int maxFrames);
  // Frames of output ready to pull.
  std::size_t readyFrames() const { return (ready_.size() / kChannels) - readyOffsetFrames_; }
  // Forgets everything pushed (after a seek), keeping the tempo.
  void reset();

 private:
  struct Graph;
  void drain();

  std::unique_ptr<Graph> graph_;
  double tempo_ = 1.0;
  std::int64_t pts_ = 0;
  std::vector<std::int16_t> ready_;
  std::size_t readyOffsetFrames_ = 0;
};

}  // namespace platform::audio
