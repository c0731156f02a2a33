#pragma once
// Pixel-exact fixtures for the decoders' tests, written on the spot: JPEG (RGB, CMYK, with an ICC profile, with an
// EXIF thumbnail), PNG, BMP, TIFF, WebP with alpha, animated GIF, HEIC (libheif's encoder, when it has one), a small
// DNG with a JPEG preview (libtiff), and movies with recording tags.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace platform::imageio::testing {

using Rgba = std::array<std::uint8_t, 4>;
using PixelFn = std::function<Rgba(int x, int y)>;

// Four quadrants: top-left red, top-right green, bottom-left blue, bottom-right white.
PixelFn quadrants(int width, int height);
PixelFn solid(Rgba colour);

std::string encodeJpeg(int width, int height, const PixelFn& fn, int quality = 95, const std::string& icc = {});
bool writeJpegPixels(const std::filesystem::path& path, int width, int height, const PixelFn& fn, int quality = 95,
                     const std::string& icc = {});
// A CMYK JPEG (Adobe marker, inverted values as Adobe's writers store them) of one ink colour (0 = no ink).
bool writeCmykJpeg(const std::filesystem::path& path, int width, int height, std::array<std::uint8_t, 4> cmyk);
// Puts `jpeg` in as the EXIF thumbnail (IFD1) of the JPEG at `path`, keeping its other metadata.
bool writeExifThumbnail(const std::filesystem::path& path, const std::string& jpeg);
// An RGB ICC profile with Adobe RGB (1998) primaries and a 2.2 gamma, made by lcms2.
std::string wideGamutProfile();

bool writePngPixels(const std::filesystem::path& path, int width, int height, const PixelFn& fn, bool alpha);
bool writeBmpPixels(const std::filesystem::path& path, int width, int height, const PixelFn& fn);
bool writeTiffPixels(const std::filesystem::path& path, int width, int height, const PixelFn& fn, int orientation = 1);
bool writeWebpPixels(const std::filesystem::path& path, int width, int height, const PixelFn& fn);
// Frame 0 fills the screen with `first`; frame 1 covers the left half with `second` (disposal: leave in place).
bool writeTwoFrameGif(const std::filesystem::path& path, int width, int height, Rgba first, Rgba second);
// An animation of `frames` full frames, 50 ms each; frame f is filled with red f mod 256 (green 255 minus that).
bool writeNumberedGif(const std::filesystem::path& path, int width, int height, int frames);
// False when libheif has no HEVC encoder here.
bool writeHeic(const std::filesystem::path& path, int width, int height, const PixelFn& fn);
// A DNG: IFD0 a JPEG preview (`preview`, a whole JPEG stream) of previewWidth x previewHeight with the Orientation
// tag, SubIFD 0 a 16-bit RGGB mosaic of width x height (mid grey).
bool writeDng(const std::filesystem::path& path, int width, int height, const std::string& preview, int previewWidth,
              int previewHeight, int orientation);
// A QuickTime movie with container tags ("creation_time", "location", ...).
bool writeTaggedMovie(const std::filesystem::path& path, int width, int height,
                      const std::map<std::string, std::string>& tags);

}  // namespace platform::imageio::testing
