#include "platform/imageio/EmbeddedPreview.h"

#include "platform/imageio/internal/ByteReader.h"
#include "platform/imageio/internal/Exiv2Access.h"
#include "platform/imageio/internal/Sniff.h"
#include "platform/system/Log.h"

namespace platform {
namespace {

void logExiv2(const char* what, const std::exception* e) {
  Log::shared().log(kLogFlagDebug, std::string("embedded preview: ") + what + (e != nullptr ? std::string(": ") + e->what() : ""),
                    __FILE__, __func__, __LINE__);
}

Exiv2::Image::AutoPtr openData(const Data& data) {
  const FileType type = imageio::sniffType(data.data(), data.size());
  if (!type.isImage()) return Exiv2::Image::AutoPtr();
  auto image = imageio::openExiv2(data.data(), data.size(), type.identifier());
  if (image.get() != nullptr) image->readMetadata();
  return image;
}

std::vector<EmbeddedPreviewInfo> listOf(Exiv2::Image& image) {
  std::vector<EmbeddedPreviewInfo> out;
  Exiv2::PreviewManager manager(image);
  for (const Exiv2::PreviewProperties& p : manager.getPreviewProperties()) {
    out.push_back({p.width_, p.height_, p.mimeType_, p.size_});
  }
  return out;
}

// The previews of an image opened by `open`; Exiv2's exceptions end here with a log line.
template <class Open>
std::vector<EmbeddedPreviewInfo> listGuarded(Open&& open) {
  try {
    auto image = open();
    if (image.get() == nullptr) return {};
    return listOf(*image);
  } catch (const std::exception& e) {
    logExiv2("list failed", &e);
  } catch (...) {
    logExiv2("list failed", nullptr);
  }
  return {};
}

}  // namespace

std::vector<EmbeddedPreviewInfo> EmbeddedPreview::list(const Data& data) {
  return listGuarded([&] { return openData(data); });
}

std::vector<EmbeddedPreviewInfo> EmbeddedPreview::listAtPath(const std::filesystem::path& path) {
  return listGuarded([&] {
    auto reader = imageio::ByteReader::openFile(path, nullptr);
    const FileType type = reader ? imageio::sniffType(*reader) : FileType();
    auto image = type.isImage() ? imageio::openExiv2(path, type.identifier()) : Exiv2::Image::AutoPtr();
    if (image.get() != nullptr) image->readMetadata();
    return image;
  });
}

namespace {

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
  auto target = imageio::openExiv2(out.data(), out.size(), previewType.identifier());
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

}  // namespace

std::optional<Data> EmbeddedPreview::extract(const Data& data, std::size_t index, bool withFileMetadata) {
  try {
    auto image = openData(data);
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
    const FileType previewType = imageio::sniffType(out.data(), out.size());
    auto written = writeWithFileMetadata(out, previewType, *image, /*orientationOnly=*/false);
    const auto stillItself = [&](const std::optional<Data>& d) {
      return d && imageio::sniffType(d->data(), d->size()).conformsTo(FileType::kCameraRawImage) ==
                      previewType.conformsTo(FileType::kCameraRawImage);
    };
    if (!stillItself(written) && !previewType.conformsTo(FileType::kJpeg))
      written = writeWithFileMetadata(out, previewType, *image, /*orientationOnly=*/true);
    return stillItself(written) ? *written : out;
  } catch (const std::exception& e) {
    logExiv2("extract failed", &e);
  } catch (...) {
    logExiv2("extract failed", nullptr);
  }
  return std::nullopt;
}

std::optional<EmbeddedPreview::SizeAndOrientation> EmbeddedPreview::exiv2SizeAndOrientation(const Data& data) {
  try {
    auto image = openData(data);
    if (image.get() == nullptr) return std::nullopt;
    const Exiv2::ExifData& exif = image->exifData();
    if (exif.empty()) return std::nullopt;
    auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end() || it->count() == 0) return std::nullopt;
    SizeAndOrientation s;
    s.pixelWidth = image->pixelWidth();
    s.pixelHeight = image->pixelHeight();
    s.orientation = static_cast<int>(it->toLong(0));
    return s;
  } catch (const std::exception& e) {
    logExiv2("size failed", &e);
  } catch (...) {
    logExiv2("size failed", nullptr);
  }
  return std::nullopt;
}

}  // namespace platform
