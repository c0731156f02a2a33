#pragma once
// A small model of file types: each type has an identifier ("public.jpeg"), the types it conforms to (a JPEG is an
// image; an MPEG-4 file is a movie, hence audiovisual content) and its file-name extensions. A type is found from an
// extension or from a file's first bytes. The table covers the photo and video formats a photo library meets: JPEG,
// PNG, GIF, TIFF, BMP, WebP, HEIC/HEIF, AVIF, JPEG 2000, the camera RAW formats, ICO, ICNS, PSD, SVG, OpenEXR and
// the common video containers; unknown input gives an invalid type that conforms to nothing.
// Immutable value; the tables are built once. Safe from any thread.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform {

class FileType {
 public:
  static constexpr const char* kItem = "public.item";
  static constexpr const char* kData = "public.data";
  static constexpr const char* kContent = "public.content";
  static constexpr const char* kImage = "public.image";
  static constexpr const char* kCameraRawImage = "public.camera-raw-image";
  static constexpr const char* kAudiovisualContent = "public.audiovisual-content";
  static constexpr const char* kMovie = "public.movie";
  static constexpr const char* kVideo = "public.video";
  static constexpr const char* kAudio = "public.audio";
  static constexpr const char* kJpeg = "public.jpeg";
  static constexpr const char* kPng = "public.png";
  static constexpr const char* kHeic = "public.heic";
  static constexpr const char* kPhotoshopImage = "com.adobe.photoshop-image";
  static constexpr const char* kMpeg4 = "public.mpeg-4";
  static constexpr const char* kQuickTimeMovie = "com.apple.quicktime-movie";

  // How many leading bytes fromContents() looks at, at most; fromFileContents() reads this much.
  static constexpr std::size_t kSniffBytes = 64 * 1024;

  FileType() = default;  // invalid

  // The type of that identifier; invalid when the table does not know it.
  static FileType fromIdentifier(std::string_view identifier);
  // The type for a file-name extension, without the dot, any letter case ("JPG" is "public.jpeg").
  static FileType fromExtension(std::string_view extension);
  // The type for the extension of the path's last component; invalid without one.
  static FileType fromPath(const std::filesystem::path& path);
  // The type the bytes show (a file's first bytes, as many as are at hand up to kSniffBytes), the most specific
  // one known: a TIFF-based file from a camera is its RAW type, a ftyp box names HEIC, CR3, QuickTime or MPEG-4.
  // Invalid when no signature matches. Reads only within the given bytes.
  static FileType fromContents(const void* bytes, std::size_t length);
  // fromContents() of the file's first kSniffBytes bytes; invalid (and `error` when given) when it cannot be read
  // or is not a regular file (a pipe is never waited on).
  static FileType fromFileContents(const std::filesystem::path& path, Error* error = nullptr);

  bool isValid() const { return !identifier_.empty(); }
  const std::string& identifier() const { return identifier_; }
  // Whether this type is `identifier` or conforms to it through its parents. False for an invalid type.
  bool conformsTo(std::string_view identifier) const;
  bool conformsTo(const FileType& other) const { return other.isValid() && conformsTo(other.identifier_); }
  // The extensions of the type, the preferred one first; empty for abstract types ("public.image").
  std::vector<std::string> extensions() const;
  std::string preferredExtension() const;

  bool isImage() const { return conformsTo(kImage); }
  bool isMovie() const { return conformsTo(kMovie); }
  bool isVideo() const { return conformsTo(kVideo); }

  bool operator==(const FileType& other) const = default;

 private:
  explicit FileType(std::string identifier) : identifier_(std::move(identifier)) {}
  std::string identifier_;
};

}  // namespace platform
