#pragma once
// Test fixtures written on the spot: JPEGs (libjpeg) with EXIF and GPS (Exiv2), PNG, GIF, TIFF and WebP files, and
// short MPEG-4 videos (libavcodec). Each writer returns false when it could not write the file.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace platform::imageio::testing {

struct JpegSpec {
  int width = 64;
  int height = 48;
  int components = 3;    // 1 gray, 3 colour
  int dpi = 0;           // JFIF density in dots per inch; 0 writes no density
};

bool writeJpeg(const std::filesystem::path& path, const JpegSpec& spec);

// EXIF written into an existing file through Exiv2; unset fields are not written.
struct ExifSpec {
  std::optional<int> orientation;
  std::string make, model;
  std::string dateTimeOriginal;  // "yyyy:MM:dd HH:mm:ss"
  std::optional<int> iso;
  // GPS as degrees/minutes/seconds rationals, with the references.
  std::optional<double> latitude;   // positive; hemisphere in latitudeRef
  std::string latitudeRef;
  std::optional<double> longitude;
  std::string longitudeRef;
  std::optional<double> altitude;
  std::string gpsTime;  // "HH:mm:ss"
  // Raw GPS latitude text in Exiv2's form ("33/1 0/0 0/1") to write broken values; wins over `latitude`.
  std::string rawLatitude;
};

bool writeExif(const std::filesystem::path& path, const ExifSpec& spec);

bool writePng(const std::filesystem::path& path, int width, int height, bool alpha);
bool writeGif(const std::filesystem::path& path, int width, int height, int frames);
bool writeTiff(const std::filesystem::path& path, int width, int height, int pages);
bool writeWebp(const std::filesystem::path& path, int width, int height);

// An MPEG-4 video of `frames` frames at `fps`, with a display rotation of `rotationDegrees` clockwise.
bool writeVideo(const std::filesystem::path& path, int width, int height, int frames, int fps, int rotationDegrees);
// The same in another container ("mp4", "mov", ...) with container tags ("creation_time", "location", ...).
bool writeMovie(const std::filesystem::path& path, int width, int height, int frames, int fps, int rotationDegrees,
                const char* container, const std::map<std::string, std::string>& tags);

std::string readAll(const std::filesystem::path& path);
void writeAll(const std::filesystem::path& path, const std::string& bytes);

}  // namespace platform::imageio::testing
