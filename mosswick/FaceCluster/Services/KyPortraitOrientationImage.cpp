/*
 * Decodes an image as stored, then derives the upright picture from the file's orientation and
 * resolution properties. imageTransform() turns those into scales, portraitOrientationImage()
 * stretches the pixels by them before orientedImage() turns the result, and the copy kept in
 * upright_ is what saveTo() encodes. Loading and saving both reach OpenCV's codecs through
 * function pointers resolved at run time.
 */
#include "mosswick/FaceCluster/Services/KyPortraitOrientationImage.h"

#include <unistd.h>

#include <cmath>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/SharedLibrary.h"
#include "platform/imageio/ImageProperties.h"
#include "platform/imageio/ImageSource.h"

namespace {

// OpenCV's codec library, opened on first use: it brings in GDAL, Poppler, GDCM, OpenEXR and more (about 18 MB
// resident in a process that loads it), and the face service's own analysis never reads a file through it.
using Imread = cv::Mat (*)(const cv::String&, int);
using Imwrite = bool (*)(const cv::String&, cv::InputArray, const std::vector<int>&);
// Checked against the header's declarations (unevaluated, so nothing is linked): the names below are theirs.
static_assert(sizeof(static_cast<Imread>(&cv::imread)) > 0 && sizeof(static_cast<Imwrite>(&cv::imwrite)) > 0);
// The static_assert above compares types, not these strings: a changed signature has to be carried
// into them by hand, or resolve() looks for the wrong name.
constexpr const char* kImreadSymbol = "_ZN2cv6imreadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi";
constexpr const char* kImwriteSymbol =
    "_ZN2cv7imwriteERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERKSt6vectorIiSaIiEE";

struct Codecs {
  Imread imread = nullptr;
  Imwrite imwrite = nullptr;
};

// Null when the codec library cannot be had (logged once).
const Codecs* codecs() {
  return platform::loadedLibraryTable<Codecs>(
      [](std::string* error) -> std::unique_ptr<Codecs> {
        // The SONAME carries the major and the two-digit minor version: libopencv_imgcodecs.so.406 for 4.6.
        const std::string file = "libopencv_imgcodecs.so." + std::to_string(CV_VERSION_MAJOR) +
                                 (CV_VERSION_MINOR < 10 ? "0" : "") + std::to_string(CV_VERSION_MINOR);
        const auto lib = platform::SharedLibrary::open("OpenCV", file, error);
        auto found = std::make_unique<Codecs>();
        // Both functions or none: callers test the table alone and not its two pointers.
        if (!lib || !lib->resolve(kImreadSymbol, &found->imread, error) ||
            !lib->resolve(kImwriteSymbol, &found->imwrite, error))
          return nullptr;
        return found;
      },
      [](const std::string& reason) { KyLogError("%s", reason.c_str()); }, nullptr);
}

// A stored 0 counts as absent: a DPI of 0 gives 72, which keeps it out of the divisions in
// imageTransform().
double numberOr(const platform::Value::Dictionary& d, const char* key, double fallback) {
  auto it = d.find(key);
  if (it == d.end()) return fallback;
  const double v = it->second.doubleValue(0);
  return v == 0 ? fallback : v;
}

}  // namespace

std::unique_ptr<KyPortraitOrientationImage> KyPortraitOrientationImage::initWithContentsOfFile(
    const std::filesystem::path& path) {
  // Read first, so a file without properties returns before the codec library is opened.
  auto props = platform::imagePropertiesAtPath(path);
  if (!props) return nullptr;
  std::unique_ptr<KyPortraitOrientationImage> out(new KyPortraitOrientationImage());
  try {
    // The orientation is applied here, from the properties, not by the decoder.
    const Codecs* codec = codecs();
    if (!codec) return nullptr;
    // If imread honoured the tag, an 80 × 40 file tagged 6 would arrive as 40 × 80 and be turned a
    // second time by orientedImage().
    out->image_ = codec->imread(path.string(), cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
  } catch (const cv::Exception&) {
    return nullptr;
  }
  // imread answers an unreadable file with an empty Mat, which the catch above would not notice.
  if (out->image_.empty()) return nullptr;
  out->properties_ = std::move(*props);
  return out;
}

float KyPortraitOrientationImage::dpiWidth() const {
  return static_cast<float>(numberOr(properties_, platform::imageprop::kDPIWidth, 72));
}
float KyPortraitOrientationImage::dpiHeight() const {
  return static_cast<float>(numberOr(properties_, platform::imageprop::kDPIHeight, 72));
}

std::uint32_t KyPortraitOrientationImage::orientation() const {
  const double o = numberOr(properties_, platform::imageprop::kOrientation, 1);
  // The range is tested before the cast, so a negative value is not converted to unsigned; 9 gives
  // 1, and 6.5 is cut to 6.
  return (o >= 1 && o <= 8) ? static_cast<std::uint32_t>(o) : 1;
}

// The stored size, before stretching and turning: 80 × 40 tagged 6 answers 80 × 40, though the
// upright copy is 40 × 80.
std::pair<double, double> KyPortraitOrientationImage::imageSize() const {
  return {static_cast<double>(image_.cols), static_cast<double>(image_.rows)};
}

KyPortraitOrientationImage::AffineTransform KyPortraitOrientationImage::imageTransform() const {
  const float dw = dpiWidth(), dh = dpiHeight();
  // The axis of lower resolution is stretched and the other keeps 1: 300 × 150 dpi gives sx 1 and
  // sy 300 / 150 = 2, so 30 × 20 pixels become 30 × 40.
  const double sx = dw < dh ? static_cast<double>(dh / dw) : 1.0;
  const double sy = dh < dw ? static_cast<double>(dw / dh) : 1.0;
  const double W = static_cast<double>(static_cast<float>(image_.cols * sx));
  const double H = static_cast<double>(static_cast<float>(image_.rows * sy));
  // W and H, the stretched size before turning, shift a mirrored axis back to start at 0.
  // Orientation 6 on 30 × 20 square pixels maps (x, y) to (y, 30 - x), so x = 30 lands on y' = 0.
  switch (orientation()) {
    case 2: return {-sx, 0, 0, sy, W, 0};
    case 3: return {-sx, 0, 0, -sy, W, H};
    case 4: return {sx, 0, 0, -sy, 0, H};
    case 5: return {0, -sx, -sy, 0, H, W};
    case 6: return {0, -sx, sy, 0, 0, W};
    case 7: return {0, sx, sy, 0, 0, 0};
    case 8: return {0, sx, -sy, 0, H, 0};
    default: return {sx, 0, 0, sy, 0, 0};
  }
}

cv::Mat KyPortraitOrientationImage::orientedImage(const cv::Mat& image, std::uint32_t orientation) {
  cv::Mat out;
  switch (orientation) {
    case 2: cv::flip(image, out, 1); break;
    case 3: cv::rotate(image, out, cv::ROTATE_180); break;
    case 4: cv::flip(image, out, 0); break;
    case 5: cv::transpose(image, out); break;
    case 6: cv::rotate(image, out, cv::ROTATE_90_CLOCKWISE); break;
    // Transposing and then flipping both axes mirrors across the other diagonal than case 5 does.
    case 7: cv::transpose(image, out); cv::flip(out, out, -1); break;
    case 8: cv::rotate(image, out, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    // Shares the pixels of `image` instead of copying them, so writing into the result changes the
    // input too.
    default: out = image; break;
  }
  return out;
}

const cv::Mat& KyPortraitOrientationImage::portraitOrientationImage() {
  if (!upright_.empty() || image_.empty()) return upright_;
  const auto t = imageTransform();
  // The scales sit on the diagonal (orientations 1-4) or off it (5-8); either way they stretch the image's own
  // width and height before it is turned.
  const double sx = std::abs(t.a) + std::abs(t.b);
  const double sy = std::abs(t.c) + std::abs(t.d);
  cv::Mat scaled = image_;
  const int w = static_cast<int>(std::lround(image_.cols * sx));
  const int h = static_cast<int>(std::lround(image_.rows * sy));
  // Skipped when the rounded size is unchanged; with orientation 1 as well, upright_ and image_
  // then share one buffer.
  if (w != image_.cols || h != image_.rows) cv::resize(image_, scaled, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  upright_ = orientedImage(scaled, orientation());
  return upright_;
}

bool KyPortraitOrientationImage::saveTo(const std::filesystem::path& path) {
  const cv::Mat& img = portraitOrientationImage();
  if (img.empty()) return false;
  // Lies beside the target so the rename stays within one directory; the .jpg ending makes imwrite
  // choose JPEG whatever extension `path` has.
  const auto tmp = path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + ".jpg");
  try {
    const Codecs* codec = codecs();
    if (!codec || !codec->imwrite(tmp.string(), img, std::vector<int>())) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) std::filesystem::remove(tmp, ec);
  return !ec;
}
