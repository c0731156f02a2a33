#pragma once
// Test support of the story engine: template folders written by the tests, album items served as solid-colour
// pictures through the render core's item hook, fake media decoders (tones and solid-colour videos) behind the
// media backend hook, a player rendered off screen and read back, and Goertzel tone detection.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2danim/anim/AnimationAlbum.h"
#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"

namespace anim {
class Animation2Base;
}

namespace anim::testing {

using ky2d::testing::Rgba;

// A fake media file: a solid-colour video and/or a stereo sine tone at 44100 Hz, 16 bits.
struct FakeMedia {
  int width = 0;  // 0: no video
  int height = 0;
  std::uint8_t rgb[3] = {0, 0, 0};
  float duration = 1.0f;
  float toneHz = 0.0f;  // 0: no audio
  int sampleRate = 44100;
  int rotation = 0;
};

// Installs the hooks while alive: item pictures ("kTempleteItemImagePrefix_<name>") and fake media by path.
class FakeStoryHooks {
 public:
  FakeStoryHooks();
  ~FakeStoryHooks();
  void addPicture(const std::string& name, const Rgba& picture);
  void addMedia(const std::string& path, const FakeMedia& media);
  int openedDecoders() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A fresh folder with the given files (relative name -> text).
std::string writeFolder(const std::string& name, const std::map<std::string, std::string>& files);
void writeText(const std::string& path, const std::string& text);

// An album of the named pictures ("kTempleteItemImagePrefix_<name>"), numbered by position.
AnimationAlbum* pictureAlbum(const std::vector<std::string>& names);

// Renders the player's current frame (advancing by its step when `advance`) into a canvas of its size; rows top first.
Rgba renderFrame(Animation2Base& player, bool advance = true, bool* more = nullptr, int* audioFrames = nullptr);
// Seeks, then renders the frame at `t` without advancing.
Rgba frameAt(Animation2Base& player, float t);

// The relative power of `hz` in interleaved stereo samples (left channel), 0..1.
double goertzel(const std::int16_t* samples, int frames, int sampleRate, double hz);

// Colour of a pixel as "r,g,b,a" for messages.
std::string colourAt(const Rgba& frame, int x, int y);
bool near(const Rgba& frame, int x, int y, int r, int g, int b, int tolerance = 12);

}  // namespace anim::testing
