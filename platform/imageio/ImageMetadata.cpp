#include "platform/imageio/ImageMetadata.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/imageio/internal/ByteReader.h"
#include "platform/imageio/internal/Exiv2Module.h"
#include "platform/imageio/internal/Sniff.h"

namespace platform {
namespace {

// Exiv2's read of the input (in the Exiv2 module); `input.type` is an image type.
std::optional<ImageMetadata> readWithExiv2(const imageio::Exiv2Input& input, Error* error,
                                           const std::filesystem::path& path) {
  int code = ImageMetadata::kErrorNoMetadata;
  std::string why;
  std::optional<ImageMetadata> m;
  if (const imageio::Exiv2Functions* exiv2 = imageio::exiv2(&why)) m = exiv2->readMetadata(input, &code, &why);
  else why = "metadata unreadable: " + why;
  if (!m && error != nullptr) {
    *error = Error(ImageMetadata::kErrorDomain, code, why);
    if (!path.empty()) error->userInfo["path"] = path.string();
  }
  return m;
}

std::optional<ImageMetadata> notAnImage(Error* error, const std::filesystem::path& path) {
  if (error != nullptr) {
    *error = Error(ImageMetadata::kErrorDomain, ImageMetadata::kErrorNotAnImage, "no metadata reader for this file");
    if (!path.empty()) error->userInfo["path"] = path.string();
  }
  return std::nullopt;
}

// A PNG whose chunks are all of the kinds that carry pixels or how to show them holds nothing Exiv2 reads but its
// size: its result is known from the chunk list alone, without Exiv2's three opens of the file. Exiv2 takes
// metadata from the text chunks (tEXt, zTXt, iTXt: XMP, raw EXIF and IPTC profiles, comments), eXIf and iCCP,
// which are not on this list. Anything unusual (another chunk, a damaged length, no IEND, a size Exiv2 would
// read as negative) answers nothing and Exiv2 reads the file as before.
std::optional<ImageMetadata> plainPng(const imageio::ByteReader& r) {
  static constexpr const char* kPixelChunks[] = {"IHDR", "PLTE", "IDAT", "tRNS", "gAMA", "cHRM", "sRGB", "sBIT",
                                                  "bKGD", "pHYs", "hIST", "sPLT", "tIME", "acTL", "fcTL", "fdAT"};
  constexpr int kMaxChunks = 100000;
  std::uint8_t head[8 + 8 + 13];
  if (!r.readExactly(0, head, sizeof head) || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0 ||
      imageio::be32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
    return std::nullopt;
  const std::uint32_t width = imageio::be32(head + 16), height = imageio::be32(head + 20);
  if (width > 0x7fffffffu || height > 0x7fffffffu) return std::nullopt;
  std::uint64_t pos = 8;
  for (int i = 0; i < kMaxChunks; ++i) {
    std::uint8_t c[8];
    if (!r.readExactly(pos, c, sizeof c)) return std::nullopt;
    const std::uint64_t end = pos + 12 + imageio::be32(c);
    if (end > r.size()) return std::nullopt;
    if (std::memcmp(c + 4, "IEND", 4) == 0) {
      ImageMetadata m;
      m.mimeType = "image/png";
      m.comment = std::string();
      m.pixelWidth = static_cast<int>(width);
      m.pixelHeight = static_cast<int>(height);
      return m;
    }
    if (std::none_of(std::begin(kPixelChunks), std::end(kPixelChunks),
                     [&](const char* t) { return std::memcmp(c + 4, t, 4) == 0; }))
      return std::nullopt;
    pos = end;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageMetadata> ImageMetadata::readAtPath(const std::filesystem::path& path, Error* error) {
  Error openError;
  auto reader = imageio::ByteReader::openFile(path, &openError);
  if (!reader) {
    if (error != nullptr) {
      *error = Error(kErrorDomain, kErrorUnreadable, openError.message);
      error->userInfo["path"] = path.string();
    }
    return std::nullopt;
  }
  const FileType type = imageio::sniffType(*reader);
  if (type.identifier() == FileType::kPng)
    if (auto plain = plainPng(*reader)) return plain;
  reader.reset();
  if (!type.isImage()) return notAnImage(error, path);
  imageio::Exiv2Input input;
  input.path = path;
  input.type = type.identifier();
  return readWithExiv2(input, error, path);
}

std::optional<ImageMetadata> ImageMetadata::readData(const Data& data, Error* error) {
  const FileType type = imageio::sniffType(data.data(), data.size());
  if (!type.isImage()) return notAnImage(error, {});
  imageio::Exiv2Input input;
  input.bytes = data.data();
  input.size = data.size();
  input.type = type.identifier();
  return readWithExiv2(input, error, {});
}

}  // namespace platform
