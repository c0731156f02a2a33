#pragma once
// Writing the assets: PNG pictures (libpng) and compressed audio (libavcodec: AAC in MPEG-4, MP3).
#include <cstdint>
#include <string>
#include <vector>

#include "tools/storyassets/Synth.h"

namespace storyassets {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // row 0 at the top
  Picture() = default;
  Picture(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0) {}
  std::uint8_t* at(int x, int y) { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

bool writePng(const std::string& path, const Picture& picture);
// AAC in an MPEG-4 audio file ("ipod" muxer) or MP3, at `bitrate` bits per second.
bool writeAudio(const std::string& path, const Stereo& sound, int sampleRate, bool mp3, int bitrate,
                std::string* error);

}  // namespace storyassets
