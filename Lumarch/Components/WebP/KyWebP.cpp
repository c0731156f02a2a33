#include "Lumarch/Components/WebP/KyWebP.h"


#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "Lumarch/Common/KyLog.h"
#include "platform/imageio/ImageEncoder.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/WebpLibrary.h"

namespace {

// A WebP file is one RIFF chunk: "RIFF", a little-endian 32-bit size of what follows it, "WEBP". Only the bytes
// that size declares are read: a file shorter than its declared size is damaged and refused before anything is
// allocated; bytes after the chunk are left unread (libwebp ignores them too).
constexpr std::size_t kRiffHeaderBytes = 12;

std::optional<platform::Data> readFile(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size < kRiffHeaderBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  unsigned char header[kRiffHeaderBytes];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WEBP", 4) != 0) return std::nullopt;
  const std::uint64_t declared = static_cast<std::uint64_t>(header[4]) | static_cast<std::uint64_t>(header[5]) << 8 |
                                 static_cast<std::uint64_t>(header[6]) << 16 |
                                 static_cast<std::uint64_t>(header[7]) << 24;
  const std::uint64_t total = declared + 8;
  if (total < kRiffHeaderBytes || total > size) {
    KyLogWarn("WebP declares %llu bytes but the file has %llu: %s", static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(size), path.c_str());
    return std::nullopt;
  }
  platform::Data bytes(static_cast<std::size_t>(total));
  std::memcpy(bytes.data(), header, sizeof header);
  const auto rest = static_cast<std::streamsize>(total - kRiffHeaderBytes);
  in.read(reinterpret_cast<char*>(bytes.data()) + kRiffHeaderBytes, rest);
  if (in.gcount() != rest) return std::nullopt;
  return bytes;
}

}  // namespace

bool KyHasWebPName(const std::filesystem::path& url) {
  std::string name = url.filename().string();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.size() >= 4 && name.compare(name.size() - 4, 4, "webp") == 0;
}

std::optional<platform::Bitmap> CGImageFromWebPURL(const std::filesystem::path& url) {
  const auto bytes = readFile(url);
  if (!bytes) return std::nullopt;
  const platform::imageio::WebpFunctions* webp = platform::imageio::webpLibrary();
  if (webp == nullptr) return std::nullopt;
  int width = 0, height = 0;
  if (!webp->WebPGetInfo(bytes->data(), bytes->size(), &width, &height) || width <= 0 || height <= 0) {
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > platform::kMaxBitmapPixels) {
    KyLogWarn("WebP of %d x %d pixels is too large: %s", width, height, url.c_str());
    return std::nullopt;
  }
  auto config = std::make_unique<WebPDecoderConfig>();
  if (!webp->WebPInitDecoderConfig(config.get())) return std::nullopt;
  config->options.no_fancy_upsampling = 1;
  config->options.bypass_filtering = 0;
  config->options.use_threads = 1;
  config->output.colorspace = MODE_RGBA;
  if (webp->WebPDecode(bytes->data(), bytes->size(), config.get()) != VP8_STATUS_OK) {
    webp->WebPFreeDecBuffer(&config->output);
    KyLogWarn("WebP could not be decoded: %s", url.c_str());
    return std::nullopt;
  }
  platform::Bitmap bitmap;
  bitmap.width = config->output.width;
  bitmap.height = config->output.height;
  bitmap.hasAlpha = true;
  const auto& rgba = config->output.u.RGBA;
  bitmap.pixels.resize(bitmap.bytesPerRow() * static_cast<std::size_t>(bitmap.height));
  for (int y = 0; y < bitmap.height; ++y) {
    std::copy_n(rgba.rgba + static_cast<std::size_t>(y) * rgba.stride, bitmap.bytesPerRow(),
                bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.bytesPerRow());
  }
  webp->WebPFreeDecBuffer(&config->output);
  return bitmap;
}

std::optional<platform::Data> CreateWebPImageDataRef(const std::filesystem::path& url) {
  const auto bitmap = CGImageFromWebPURL(url);
  if (!bitmap) return std::nullopt;
  auto png = platform::ImageEncoder::png(*bitmap);
  if (!png) {
    KyLogDebug("Failed to write Image");
    return platform::Data();
  }
  return png;
}

std::optional<platform::Bitmap> CreateNSImageFromURL(const std::filesystem::path& url) {
  if (KyHasWebPName(url)) return CGImageFromWebPURL(url);
  return platform::decodeImageAtPath(url);
}
