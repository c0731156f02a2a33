#include "Lumarch/Components/WebP/KyWebP.h"


#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <system_error>

#include "Lumarch/Common/KyLog.h"
#include "platform/imageio/ImageEncoder.h"
#include "platform/imageio/ImageReader.h"
#include "platform/imageio/WebpLibrary.h"

namespace {

// No WebP (whose RIFF size field is 32-bit) is larger than this.
constexpr std::uintmax_t kMaxWebPFileBytes = 0xFFFFFFFFull + 8;

std::optional<platform::Data> readFile(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > kMaxWebPFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  platform::Data bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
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
