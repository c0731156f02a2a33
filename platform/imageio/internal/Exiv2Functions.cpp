// The Exiv2 side of this library's metadata reads, built as the module lib/halcyra/libhalcyra-exiv2.so
// (Exiv2Module.h): everything that calls Exiv2 is here, and Exiv2's exceptions end here.
#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/imageio/internal/Exiv2Access.h"
#include "platform/imageio/internal/Exiv2Module.h"
#include "platform/imageio/internal/Sniff.h"
#include "platform/system/FileType.h"

namespace platform::imageio {
namespace {

Exiv2::Image::AutoPtr open(const Exiv2Input& input) {
  return input.bytes != nullptr ? openExiv2(input.bytes, input.size, input.type) : openExiv2(input.path, input.type);
}

// The input opened with its metadata read; null when no reader of its type agrees.
Exiv2::Image::AutoPtr openRead(const Exiv2Input& input) {
  auto image = open(input);
  if (image.get() != nullptr) image->readMetadata();
  return image;
}

// Runs `read`, turning Exiv2's exceptions into `fallback` with `why` set to `what` and the exception's text.
template <class Read, class Result>
Result guarded(const char* what, std::string* why, Result fallback, Read&& read) {
  try {
    return read();
  } catch (const std::exception& e) {
    *why = std::string(what) + ": " + e.what();
  } catch (...) {
    *why = what;
  }
  return fallback;
}

// --- ImageMetadata ---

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

std::optional<ImageMetadata> readMetadata(const Exiv2Input& input, int* errorCode, std::string* why) {
  auto fail = [&](int code, std::string message) -> std::optional<ImageMetadata> {
    *errorCode = code;
    *why = std::move(message);
    return std::nullopt;
  };
  Exiv2::Image::AutoPtr image;
  try {
    image = open(input);
  } catch (...) {
    return fail(ImageMetadata::kErrorNoMetadata, "metadata unreadable");
  }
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

// --- ImageSource ---

std::optional<Exiv2Facts> readFacts(const Exiv2Input& input, std::string* why) {
  try {
    auto image = openRead(input);
    if (image.get() == nullptr) return std::nullopt;
    Exiv2Facts facts;
    // Mapped straight from the image's own EXIF data: copying Exiv2's data first cost as much as reading it.
    facts.dictionaries = mapExifData(image->exifData());
    facts.width = image->pixelWidth();
    facts.height = image->pixelHeight();
    return facts;
  } catch (const std::exception& e) {
    // Exiv2 throws on damaged and unsupported files alike; both simply have no metadata for us.
    *why = e.what();
  } catch (...) {
  }
  return std::nullopt;
}

// --- EmbeddedPreview ---

std::vector<EmbeddedPreviewInfo> listPreviews(const Exiv2Input& input, std::string* why) {
  return guarded("list failed", why, std::vector<EmbeddedPreviewInfo>(), [&] {
    std::vector<EmbeddedPreviewInfo> out;
    auto image = openRead(input);
    if (image.get() == nullptr) return out;
    Exiv2::PreviewManager manager(*image);
    for (const Exiv2::PreviewProperties& p : manager.getPreviewProperties()) {
      out.push_back({p.width_, p.height_, p.mimeType_, p.size_});
    }
    return out;
  });
}

// Tags of a TIFF's IFD 0 that describe the file's own structure (its pixels, strips, tiles, sub-images, the DNG
// and colour-filter records of a RAW) or that Exiv2 writes from elsewhere (pointers, XMP, IPTC, ICC).
bool isStructureTag(std::uint16_t tag) {
  if (tag >= 0xC612) return true;  // the DNG tags
  switch (tag) {
    case 0x00FE: case 0x00FF: case 0x0100: case 0x0101: case 0x0102: case 0x0103: case 0x0106: case 0x0107:
    case 0x010A: case 0x0111: case 0x0115: case 0x0116: case 0x0117: case 0x011C: case 0x0122: case 0x0123:
    case 0x0140: case 0x0142: case 0x0143: case 0x0144: case 0x0145: case 0x014A: case 0x0152: case 0x0153:
    case 0x0200: case 0x0201: case 0x0202: case 0x0211: case 0x0212: case 0x0213: case 0x0214: case 0x02BC:
    case 0x828D: case 0x828E: case 0x83BB: case 0x8769: case 0x8773: case 0x8825: case 0xA005:
      return true;
    default:
      return false;
  }
}

// The preview `out` (of `previewType`) written as an image of its own with `file`'s metadata. A JPEG takes it
// all. A TIFF keeps its own structure: of the file's EXIF it takes the descriptive tags (camera, dates, exposure,
// GPS, orientation) and never the file's structure, or, with `orientationOnly`, the orientation alone.
std::optional<Data> writeWithFileMetadata(const Data& out, const FileType& previewType, Exiv2::Image& file,
                                          bool orientationOnly) {
  auto target = openExiv2(out.data(), out.size(), previewType.identifier());
  if (target.get() == nullptr) return std::nullopt;
  if (previewType.conformsTo(FileType::kJpeg)) {
    target->setMetadata(file);
  } else {
    target->readMetadata();
    for (const Exiv2::Exifdatum& d : file.exifData()) {
      const std::string group = d.groupName();
      const bool orientation = group == "Image" && d.tag() == 0x0112;
      if (orientationOnly ? !orientation
                          : (group != "Image" && group != "Photo" && group != "GPSInfo" && group != "Iop") ||
                                (group == "Image" && isStructureTag(d.tag())) ||
                                (group == "Photo" && d.tag() == 0x927C))  // the maker note points into the file
        continue;
      target->exifData()[d.key()] = d.value();
    }
    target->setIptcData(file.iptcData());
    target->setXmpData(file.xmpData());
    if (file.iccProfileDefined()) {
      const Exiv2::DataBuf* icc = file.iccProfile();
      Exiv2::DataBuf copy(icc->pData_, icc->size_);
      target->setIccProfile(copy, /*bTestValid=*/false);
    }
  }
  target->writeMetadata();
  Exiv2::BasicIo& io = target->io();
  io.seek(0, Exiv2::BasicIo::beg);
  const long written = io.size();
  if (written <= 0) return std::nullopt;
  Exiv2::DataBuf buf = io.read(written);
  if (buf.size_ != written) return std::nullopt;
  return Data(buf.pData_, buf.pData_ + buf.size_);
}

std::optional<Data> extractPreview(const Exiv2Input& input, std::size_t index, bool withFileMetadata,
                                   std::string* why) {
  return guarded("extract failed", why, std::optional<Data>(), [&]() -> std::optional<Data> {
    auto image = openRead(input);
    if (image.get() == nullptr) return std::nullopt;
    Exiv2::PreviewManager manager(*image);
    const auto list = manager.getPreviewProperties();
    if (index >= list.size()) return std::nullopt;
    const Exiv2::PreviewImage preview = manager.getPreviewImage(list[index]);
    const auto* bytes = preview.pData();
    const auto size = preview.size();
    if (bytes == nullptr || size == 0) return std::nullopt;
    Data out(bytes, bytes + size);
    if (!withFileMetadata) return out;
    // The preview becomes an image of its own that carries the file's metadata, orientation included, and must
    // still read as what it is: a TIFF that the camera's name made look like a RAW takes the orientation alone.
    const FileType previewType = sniffType(out.data(), out.size());
    auto written = writeWithFileMetadata(out, previewType, *image, /*orientationOnly=*/false);
    const auto stillItself = [&](const std::optional<Data>& d) {
      return d && sniffType(d->data(), d->size()).conformsTo(FileType::kCameraRawImage) ==
                      previewType.conformsTo(FileType::kCameraRawImage);
    };
    if (!stillItself(written) && !previewType.conformsTo(FileType::kJpeg))
      written = writeWithFileMetadata(out, previewType, *image, /*orientationOnly=*/true);
    return stillItself(written) ? *written : out;
  });
}

std::optional<EmbeddedPreview::SizeAndOrientation> sizeAndOrientation(const Exiv2Input& input, std::string* why) {
  using Result = std::optional<EmbeddedPreview::SizeAndOrientation>;
  return guarded("size failed", why, Result(), [&]() -> Result {
    auto image = openRead(input);
    if (image.get() == nullptr) return std::nullopt;
    const Exiv2::ExifData& exif = image->exifData();
    if (exif.empty()) return std::nullopt;
    auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end() || it->count() == 0) return std::nullopt;
    EmbeddedPreview::SizeAndOrientation s;
    s.pixelWidth = image->pixelWidth();
    s.pixelHeight = image->pixelHeight();
    s.orientation = static_cast<int>(it->toLong(0));
    return s;
  });
}

constexpr Exiv2Functions kFunctions{readMetadata, readFacts, listPreviews, extractPreview, sizeAndOrientation};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Exiv2Functions* halcyra_exiv2_functions() {
  return &kFunctions;
}

}  // namespace platform::imageio
