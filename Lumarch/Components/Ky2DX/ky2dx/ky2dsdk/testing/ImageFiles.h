#pragma once
// Picture files made by the tests: PNG (libpng), JPEG (libjpeg) and GIF (giflib) fixtures.
#include <string>

#include "Lumarch/Components/Ky2DX/ky2dx/ky2dsdk/testing/GlTestSupport.h"

namespace ky2d::testing {

enum class PngKind { RGB, RGBA, Grey, Palette, Grey16 };

bool writePng(const std::string& path, const Rgba& picture, PngKind kind = PngKind::RGBA);
// Grey writes one channel (the red one); CMYK writes Adobe-style inverted CMYK of the colours.
enum class JpegKind { RGB, Grey, CMYK };
bool writeJpeg(const std::string& path, const Rgba& picture, JpegKind kind = JpegKind::RGB, int quality = 95);
// A GIF with the given palette indices (row 0 first), a 4-colour palette, and `transparent` (-1: none). The
// logical screen is screenW x screenH with the frame at (left, top).
bool writeGif(const std::string& path, int width, int height, const unsigned char* indices, int transparent,
              int screenW, int screenH, int left, int top);
bool writeBytes(const std::string& path, const std::string& bytes);
std::string readBytes(const std::string& path);

}  // namespace ky2d::testing
