#include "platform/imageio/ImageSource.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "platform/imageio/ImageProperties.h"
#include "platform/imageio/internal/ByteReader.h"
#include "platform/imageio/internal/Exiv2Module.h"
#include "platform/imageio/internal/FormatProbe.h"
#include "platform/imageio/internal/JpegExifGlance.h"
#include "platform/imageio/internal/Sniff.h"
#include "platform/system/FileType.h"
#include "platform/system/Log.h"

namespace platform {
namespace {

using imageio::ByteReader;
using imageio::sniffType;

Error sourceError(ImageSource::ErrorCode code, const std::string& message, const std::filesystem::path& path) {
  Error e(ImageSource::kErrorDomain, code, message);
  if (!path.empty()) e.userInfo["path"] = path.string();
  return e;
}

// Where a JPEG's metadata ends: the offset of its SOS marker, after which only entropy-coded data follows (format
// note in internal/FormatProbe.h). Nothing when the walk meets damage or a marker run longer than kMaxJpegHead.
constexpr std::uint64_t kMaxJpegHead = 16u << 20;
std::optional<std::uint64_t> jpegMetadataEnd(const ByteReader& r) {
  std::uint64_t o = 2;
  std::uint8_t m[4];
  while (o < kMaxJpegHead && r.readExactly(o, m, 4)) {
    if (m[0] != 0xFF) return std::nullopt;
    if (m[1] == 0xFF) {
      ++o;
      continue;
    }
    if (m[1] == 0xDA) return o;
    if (m[1] == 0xD9) return std::nullopt;
    if (m[1] == 0x01 || (m[1] >= 0xD0 && m[1] <= 0xD7)) {
      o += 2;
      continue;
    }
    o += 2 + imageio::be16(m + 2);
  }
  return std::nullopt;
}

// Exiv2's reading of the metadata and its own idea of the size (in the Exiv2 module); nothing when it cannot read
// the file.
std::optional<imageio::Exiv2Facts> readWithExiv2(const ByteReader& reader, const std::string& type) {
  const imageio::Exiv2Functions* exiv2 = imageio::exiv2();
  if (exiv2 == nullptr) return std::nullopt;
  Data head;  // outlives the read: Exiv2's memory I/O reads these bytes in place
  imageio::Exiv2Input input;
  input.type = type;
  if (const Data* bytes = reader.data()) {
    input.bytes = bytes->data();
    input.size = bytes->size();
  } else if (auto end = type == FileType::kJpeg ? jpegMetadataEnd(reader) : std::nullopt) {
    // A JPEG's metadata all lies before its scan: Exiv2 reads those bytes from memory (with the SOS marker, where
    // it stops) instead of opening the file a second time and reading it through its own buffered I/O.
    head.resize(static_cast<std::size_t>(*end + 2));
    if (!reader.readExactly(0, head.data(), head.size())) return std::nullopt;
    input.bytes = head.data();
    input.size = head.size();
  } else {
    input.path = reader.path();
  }
  std::string why;
  auto facts = exiv2->readFacts(input, &why);
  if (!facts && !why.empty()) {
    // Exiv2 throws on damaged and unsupported files alike; both simply have no metadata for us.
    Log::shared().log(kLogFlagDebug, "no metadata: " + why + " (" + reader.path().string() + ")", __FILE__, __func__,
                      __LINE__);
  }
  return facts;
}

struct SourceFacts {
  std::string type;
  std::size_t count = 1;
  Value::Dictionary properties;
};

// With `countOnly` only what count() needs is read (no metadata, no RAW decoder).
std::unique_ptr<SourceFacts> describe(const ByteReader& reader, Error* error, bool countOnly = false) {
  const FileType type = sniffType(reader);
  if (!type.isImage()) {
    if (error != nullptr) *error = sourceError(ImageSource::kErrorNotAnImage, "not an image", reader.path());
    return nullptr;
  }
  auto impl = std::make_unique<SourceFacts>();
  impl->type = type.identifier();
  const bool isRaw = type.conformsTo(FileType::kCameraRawImage);
  if (countOnly) {
    // Only these formats hold more than one image; the rest need no header read for a count of 1.
    const std::string& t = type.identifier();
    if (t != "com.compuserve.gif" && t != "public.tiff" && t != "org.webmproject.webp" && t != "public.png") {
      return impl;
    }
  }
  const imageio::FormatFacts facts = imageio::probeFormat(type.identifier(), isRaw, reader);
  impl->count = facts.imageCount > 0 ? facts.imageCount : 1;
  if (countOnly) return impl;

  auto& p = impl->properties;
  auto meta = readWithExiv2(reader, type.identifier());
  std::uint64_t width = facts.width, height = facts.height;
  if ((width == 0 || height == 0) && meta && meta->width > 0 && meta->height > 0) {
    width = static_cast<std::uint64_t>(meta->width);
    height = static_cast<std::uint64_t>(meta->height);
  }
  if (width > 0 && height > 0) {
    p[imageprop::kPixelWidth] = width;
    p[imageprop::kPixelHeight] = height;
  }
  if (facts.depth > 0) p[imageprop::kDepth] = facts.depth;
  if (!facts.colorModel.empty()) p[imageprop::kColorModel] = facts.colorModel;
  if (facts.hasAlpha) p[imageprop::kHasAlpha] = *facts.hasAlpha;

  std::optional<double> dpiW = facts.dpiWidth, dpiH = facts.dpiHeight;
  if (meta) {
    imageio::ExifDictionaries d = std::move(meta->dictionaries);
    if (auto it = d.tiff.find(imageprop::kTIFFOrientation); it != d.tiff.end() && it->second.isInteger()) {
      p[imageprop::kOrientation] = it->second;
    }
    if (!dpiW) {
      auto number = [&](const char* key) -> const Value& {
        auto it = d.tiff.find(key);
        return it == d.tiff.end() ? Value::null() : it->second;
      };
      const double x = number(imageprop::kTIFFXResolution).doubleValue();
      const double y = number(imageprop::kTIFFYResolution).doubleValue();
      const std::int64_t unit = number(imageprop::kTIFFResolutionUnit).int64Value(2);  // inches unless said
      if (x > 0 && y > 0 && (unit == 2 || unit == 3)) {
        dpiW = unit == 3 ? x * 2.54 : x;
        dpiH = unit == 3 ? y * 2.54 : y;
      }
    }
    if (!d.exif.empty()) p[imageprop::kExifDictionary] = std::move(d.exif);
    if (!d.tiff.empty()) p[imageprop::kTIFFDictionary] = std::move(d.tiff);
    if (!d.gps.empty()) p[imageprop::kGPSDictionary] = std::move(d.gps);
  }
  if (dpiW && dpiH) {
    p[imageprop::kDPIWidth] = *dpiW;
    p[imageprop::kDPIHeight] = *dpiH;
  }
  return impl;
}

}  // namespace

struct ImageSource::Impl : SourceFacts {};

ImageSource::ImageSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ImageSource::~ImageSource() = default;


std::unique_ptr<ImageSource> ImageSource::createWithPath(const std::filesystem::path& path, Error* error) {
  Error openError;
  auto reader = ByteReader::openFile(path, &openError);
  if (!reader) {
    if (error != nullptr) {
      *error = sourceError(kErrorUnreadable, openError.message, path);
      error->userInfo["underlying"] = openError.description();
    }
    return nullptr;
  }
  auto facts = describe(*reader, error);
  if (!facts) return nullptr;
  auto impl = std::make_unique<Impl>();
  static_cast<SourceFacts&>(*impl) = std::move(*facts);
  return std::unique_ptr<ImageSource>(new ImageSource(std::move(impl)));
}

std::unique_ptr<ImageSource> ImageSource::createWithData(Data data, Error* error) {
  auto reader = ByteReader::fromData(std::move(data));
  auto facts = describe(*reader, error);
  if (!facts) return nullptr;
  auto impl = std::make_unique<Impl>();
  static_cast<SourceFacts&>(*impl) = std::move(*facts);
  return std::unique_ptr<ImageSource>(new ImageSource(std::move(impl)));
}

const std::string& ImageSource::typeIdentifier() const { return impl_->type; }
std::size_t ImageSource::count() const { return impl_->count; }

std::optional<Value::Dictionary> ImageSource::propertiesAtIndex(std::size_t index) const {
  if (index != 0) return std::nullopt;
  return impl_->properties;
}

std::size_t imageCountAtPath(const std::filesystem::path& path) {
  auto reader = ByteReader::openFile(path, nullptr);
  if (!reader) return 0;
  auto impl = describe(*reader, nullptr, /*countOnly=*/true);
  return impl ? impl->count : 0;
}

namespace {

// The one-call forms move the dictionary out instead of copying it from a source. With `datePlaceOnly` a plain JPEG
// answers from its EXIF segment alone.
std::optional<Value::Dictionary> propertiesAtPath(const std::filesystem::path& path, Error* error, bool datePlaceOnly) {
  Error openError;
  auto reader = ByteReader::openFile(path, &openError);
  if (!reader) {
    if (error != nullptr) {
      *error = sourceError(ImageSource::kErrorUnreadable, openError.message, path);
      error->userInfo["underlying"] = openError.description();
    }
    return std::nullopt;
  }
  if (datePlaceOnly && sniffType(*reader).identifier() == FileType::kJpeg)
    if (auto plain = imageio::jpegDatePlaceProperties(*reader)) return plain;
  auto facts = describe(*reader, error);
  if (!facts) return std::nullopt;
  return std::move(facts->properties);
}

}  // namespace

std::optional<Value::Dictionary> imagePropertiesAtPath(const std::filesystem::path& path, Error* error) {
  return propertiesAtPath(path, error, /*datePlaceOnly=*/false);
}

std::optional<Value::Dictionary> imageDatePlacePropertiesAtPath(const std::filesystem::path& path, Error* error) {
  return propertiesAtPath(path, error, /*datePlaceOnly=*/true);
}

}  // namespace platform
