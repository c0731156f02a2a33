#include "platform/imageio/internal/Exiv2Access.h"

#include <climits>
#include <mutex>

#include "platform/system/FileType.h"

namespace platform::imageio {
namespace {

std::mutex gXmpMutex;  // serialises the XMP toolkit, which Exiv2 calls while it reads metadata
void xmpLock(void* data, bool lock) {
  auto* m = static_cast<std::mutex*>(data);
  if (lock) m->lock();
  else m->unlock();
}

Exiv2::Image::AutoPtr openChecked(Exiv2::BasicIo::AutoPtr io, const std::string& typeIdentifier) {
  initExiv2();
  // getType opens, probes and closes the I/O; open() then probes the same bytes in the same order, so it picks the
  // reader we checked.
  const int type = Exiv2::ImageFactory::getType(*io);
  if (!exiv2TypeAgrees(type, typeIdentifier)) return Exiv2::Image::AutoPtr();
  return Exiv2::ImageFactory::open(io);
}

}  // namespace

void initExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(xmpLock, &gXmpMutex);
#ifdef EXV_ENABLE_BMFF
    Exiv2::enableBMFF(true);
#endif
  });
}

bool exiv2TypeAgrees(int exiv2Type, const std::string& t) {
  namespace it = Exiv2::ImageType;
  switch (exiv2Type) {
    case it::jpeg: return t == FileType::kJpeg;
    case it::png: return t == FileType::kPng;
    case it::gif: return t == "com.compuserve.gif";
    case it::webp: return t == "org.webmproject.webp";
    case it::bmp: return t == "com.microsoft.bmp";
    case it::psd: return t == FileType::kPhotoshopImage;
    case it::tga: return t == "com.truevision.tga-image";
    case it::jp2: return t == "public.jpeg-2000";
    case it::tiff:  // TIFF and the TIFF-based RAW formats (DNG, NEF, ARW, PEF, SRW, ...)
      return t == "public.tiff" ||
             (FileType::fromIdentifier(t).conformsTo(FileType::kCameraRawImage) && t != "com.canon.cr3-raw-image" &&
              t != "com.canon.crw-raw-image" && t != "com.fuji.raw-image" && t != "com.konicaminolta.raw-image");
    case it::cr2: return t == "com.canon.cr2-raw-image";
    case it::crw: return t == "com.canon.crw-raw-image";
    case it::mrw: return t == "com.konicaminolta.raw-image";
    case it::orf: return t == "com.olympus.raw-image";
    case it::raf: return t == "com.fuji.raw-image";
    case it::rw2: return t == "com.panasonic.rw2-raw-image" || t == "com.panasonic.raw-image" ||
                         t == "com.leica.rwl-raw-image";
#ifdef EXV_ENABLE_BMFF
    case it::bmff:
      return t == FileType::kHeic || t == "public.heif" || t == "public.avif" || t == "com.canon.cr3-raw-image";
#endif
    default:  // none, the video readers (QuickTime, RIFF, Matroska, ASF), XMP sidecars, EPS, PGF, EXV
      return false;
  }
}

Exiv2::Image::AutoPtr openExiv2(const std::filesystem::path& path, const std::string& typeIdentifier) {
  // Always an absolute path: Exiv2 would fetch a name that starts like a URL ("http:...") over the network.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return Exiv2::Image::AutoPtr();
  return openChecked(Exiv2::BasicIo::AutoPtr(new Exiv2::FileIo(absolute.string())), typeIdentifier);
}

Exiv2::Image::AutoPtr openExiv2(const std::uint8_t* bytes, std::size_t size, const std::string& typeIdentifier) {
  if (size > static_cast<std::size_t>(LONG_MAX)) return Exiv2::Image::AutoPtr();
  return openChecked(Exiv2::BasicIo::AutoPtr(new Exiv2::MemIo(bytes, static_cast<long>(size))), typeIdentifier);
}

}  // namespace platform::imageio
