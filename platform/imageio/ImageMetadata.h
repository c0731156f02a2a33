#pragma once
// Everything Exiv2 reads from one image file: every EXIF, IPTC and XMP datum in Exiv2's order, with the file's MIME
// type, comment and pixel size. For the metadata window and anyone who needs more than ImageSource's dictionary.
// Exiv2 reads only with the reader of the format the content sniffer found (see EmbeddedPreview.h). Safe from any
// thread; runs on the caller's thread. Immutable once read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

namespace platform {

struct MetadataDatum {
  enum class Family { Exif, Iptc, Xmp };
  Family family = Family::Exif;
  std::string key;        // "Exif.Photo.FNumber", "Iptc.Application2.Keywords", "Xmp.exif.UserComment"
  std::string groupName;  // EXIF: the directory ("IFD0", "Exif", "GPSInfo", "Iop", ...); IPTC/XMP: Exiv2's group
  std::string tagName;    // "FNumber"
  std::uint32_t typeId = 0;  // Exiv2's type id (1 unsigned byte ... 18 IFD8; higher ids for strings, XMP, ...)
  std::string typeName;   // Exiv2's name of the type; "" when it has none
  std::string label;      // Exiv2's human-readable label
  std::string text;       // the value in Exiv2's plain text form (a rational reads "num/den"; components by blanks)
  std::size_t count = 0;  // number of components
  // Component 0 as a number, for numeric types (type ids 1, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18) with at
  // least one component; nothing otherwise.
  std::optional<double> floatValue;
  std::optional<std::int64_t> longValue;
};

struct ImageMetadata {
  std::vector<MetadataDatum> data;  // EXIF first, then IPTC, then XMP, each in Exiv2's order
  std::string mimeType;             // Exiv2's MIME type of the format
  std::optional<std::string> comment;  // the file's own comment (JPEG COM segment); nothing when not UTF-8
  int pixelWidth = 0;               // as Exiv2 reports them
  int pixelHeight = 0;

  static constexpr const char* kErrorDomain = "ImageMetadata";
  enum ErrorCode : int { kErrorUnreadable = 1, kErrorNotAnImage = 2, kErrorNoMetadata = 3 };

  // Reads the file at `path` / the bytes. Nothing (and `error`) for a missing file, an unknown or damaged format.
  // A datum whose fields cannot be read, or whose texts are not valid UTF-8, is left out; the others are kept.
  static std::optional<ImageMetadata> readAtPath(const std::filesystem::path& path, Error* error = nullptr);
  static std::optional<ImageMetadata> readData(const Data& data, Error* error = nullptr);
};

}  // namespace platform
