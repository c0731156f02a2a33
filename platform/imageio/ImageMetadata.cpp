#include "platform/imageio/ImageMetadata.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/imageio/internal/ByteReader.h"
#include "platform/imageio/internal/Exiv2Access.h"
#include "platform/imageio/internal/Sniff.h"

namespace platform {
namespace {

bool isUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (n < 0 || i + static_cast<std::size_t>(n) >= s.size() + (n == 0 ? 1 : 0)) return false;
    for (int k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

// Type ids 1, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18: the numeric types.
bool isNumericType(std::uint32_t id) { return id <= 18 && ((0x73F3Au >> id) & 1u) != 0; }

template <class Datum>
bool fill(const Datum& d, MetadataDatum::Family family, std::string group, MetadataDatum& out) {
  try {
    out.family = family;
    out.key = d.key();
    out.groupName = std::move(group);
    out.tagName = d.tagName();
    out.typeId = static_cast<std::uint32_t>(d.typeId());
    const char* typeName = d.typeName();
    out.typeName = typeName != nullptr ? typeName : "";
    out.label = d.tagLabel();
    out.text = d.toString();
    out.count = static_cast<std::size_t>(d.count());
    if (isNumericType(out.typeId) && out.count > 0) {
      out.floatValue = static_cast<double>(d.toFloat(0));
      out.longValue = static_cast<std::int64_t>(d.toLong(0));
    }
  } catch (...) {
    return false;  // one datum Exiv2 cannot read is left out; the others stay
  }
  return isUtf8(out.key) && isUtf8(out.tagName) && isUtf8(out.typeName) && isUtf8(out.label) && isUtf8(out.text);
}

std::optional<ImageMetadata> readImage(Exiv2::Image::AutoPtr image, Error* error, const std::filesystem::path& path) {
  auto fail = [&](int code, const std::string& message) {
    if (error != nullptr) {
      *error = Error(ImageMetadata::kErrorDomain, code, message);
      if (!path.empty()) error->userInfo["path"] = path.string();
    }
    return std::nullopt;
  };
  if (image.get() == nullptr) return fail(ImageMetadata::kErrorNotAnImage, "no metadata reader for this file");
  try {
    image->readMetadata();
    ImageMetadata m;
    for (const Exiv2::Exifdatum& d : image->exifData()) {
      MetadataDatum out;
      if (fill(d, MetadataDatum::Family::Exif, d.ifdName(), out)) m.data.push_back(std::move(out));
    }
    for (const Exiv2::Iptcdatum& d : image->iptcData()) {
      MetadataDatum out;
      if (fill(d, MetadataDatum::Family::Iptc, d.groupName(), out)) m.data.push_back(std::move(out));
    }
    for (const Exiv2::Xmpdatum& d : image->xmpData()) {
      MetadataDatum out;
      if (fill(d, MetadataDatum::Family::Xmp, d.groupName(), out)) m.data.push_back(std::move(out));
    }
    m.mimeType = image->mimeType();
    const std::string comment = image->comment();
    if (isUtf8(comment)) m.comment = comment;
    m.pixelWidth = image->pixelWidth();
    m.pixelHeight = image->pixelHeight();
    return m;
  } catch (const std::exception& e) {
    return fail(ImageMetadata::kErrorNoMetadata, e.what());
  } catch (...) {
    return fail(ImageMetadata::kErrorNoMetadata, "metadata unreadable");
  }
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
  try {
    return readImage(type.isImage() ? imageio::openExiv2(path, type.identifier()) : Exiv2::Image::AutoPtr(), error,
                     path);
  } catch (...) {
    if (error != nullptr) *error = Error(kErrorDomain, kErrorNoMetadata, "metadata unreadable");
    return std::nullopt;
  }
}

std::optional<ImageMetadata> ImageMetadata::readData(const Data& data, Error* error) {
  const FileType type = imageio::sniffType(data.data(), data.size());
  try {
    return readImage(type.isImage() ? imageio::openExiv2(data.data(), data.size(), type.identifier())
                                    : Exiv2::Image::AutoPtr(),
                     error, {});
  } catch (...) {
    if (error != nullptr) *error = Error(kErrorDomain, kErrorNoMetadata, "metadata unreadable");
    return std::nullopt;
  }
}

}  // namespace platform
