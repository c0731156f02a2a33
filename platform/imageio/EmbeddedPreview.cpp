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
    // The preview becomes an image of its own that carries the file's metadata, orientation included.
    const FileType previewType = imageio::sniffType(out.data(), out.size());
    auto target = imageio::openExiv2(out.data(), out.size(), previewType.identifier());
    if (target.get() == nullptr) return out;
    if (previewType.conformsTo(FileType::kJpeg)) {
      target->setMetadata(*image);
    } else {
      // A TIFF preview's metadata is its own structure: the file's IFDs (a RAW's sensor tags and sub-images) would
      // make it describe the RAW instead of itself, so it takes only the file's orientation.
      target->readMetadata();
      const Exiv2::ExifData& exif = image->exifData();
      const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
      if (it == exif.end() || it->count() == 0) return out;
      target->exifData()["Exif.Image.Orientation"] = static_cast<std::uint16_t>(it->toLong(0));
    }
    target->writeMetadata();
    Exiv2::BasicIo& io = target->io();
    io.seek(0, Exiv2::BasicIo::beg);
    const long written = io.size();
    if (written <= 0) return out;
    Exiv2::DataBuf buf = io.read(written);
    if (buf.size_ != written) return out;
    return Data(buf.pData_, buf.pData_ + buf.size_);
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
