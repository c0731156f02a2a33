#pragma once
// Our own music for the story styles: short compositions rendered from FM and additive voices with a reverb.
#include <cstdint>
#include <vector>

namespace storyassets {

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

// One piece: `seed` picks the key, tempo, progression and voices; `seconds` its length (45-90).
Stereo compose(std::uint32_t seed, double seconds, int sampleRate);

}  // namespace storyassets
