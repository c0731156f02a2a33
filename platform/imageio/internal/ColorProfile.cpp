#include "platform/imageio/internal/ColorProfile.h"

#include <cstring>

#include "platform/imageio/internal/LcmsLibrary.h"

namespace platform::imageio {
namespace {

// An RGB profile whose primaries and curve match sRGB needs no transform; comparing the description is enough to
// skip the common case (most cameras and phones embed sRGB itself).
bool looksLikeSrgb(const LcmsFunctions& lcms, cmsHPROFILE p) {
  char name[256] = {};
  lcms.cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", name, sizeof name);
  return std::strncmp(name, "sRGB", 4) == 0;
}

}  // namespace

std::unique_ptr<ColorTransform> ColorTransform::create(const std::uint8_t* icc, std::size_t size, Input input) {
  if (icc == nullptr || size < 132 || size > (64u << 20)) return nullptr;
  const LcmsFunctions* lcms = imageio::lcms();
  if (lcms == nullptr) return nullptr;
  cmsHPROFILE src = lcms->cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(size));
  if (src == nullptr) return nullptr;
  const cmsColorSpaceSignature space = lcms->cmsGetColorSpace(src);
  cmsUInt32Number inFormat = 0;
  cmsUInt32Number flags = cmsFLAGS_NOCACHE;
  switch (input) {
    case Input::RGBA:
      if (space != cmsSigRgbData || looksLikeSrgb(*lcms, src)) {
        lcms->cmsCloseProfile(src);
        return nullptr;
      }
      inFormat = TYPE_RGBA_8;
      flags |= cmsFLAGS_COPY_ALPHA;
      break;
    case Input::GrayA:
      if (space != cmsSigGrayData) {
        lcms->cmsCloseProfile(src);
        return nullptr;
      }
      // The codec expanded gray to RGBA; read the first channel of each pixel as gray.
      inFormat = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);
      break;
    case Input::CMYK:
    case Input::CMYKInverted:
      if (space != cmsSigCmykData) {
        lcms->cmsCloseProfile(src);
        return nullptr;
      }
      inFormat = input == Input::CMYK ? TYPE_CMYK_8 : TYPE_CMYK_8_REV;
      break;
  }
  cmsHPROFILE srgb = lcms->cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = lcms->cmsCreateTransform(src, inFormat, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, flags);
  lcms->cmsCloseProfile(srgb);
  lcms->cmsCloseProfile(src);
  if (t == nullptr) return nullptr;
  std::unique_ptr<ColorTransform> ct(new ColorTransform());
  ct->transform_ = t;
  ct->input_ = input;
  return ct;
}

ColorTransform::~ColorTransform() {
  // A transform exists only once the table is loaded.
  if (transform_ != nullptr) lcms()->cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void ColorTransform::apply(const std::uint8_t* in, std::uint8_t* out, int width) const {
  if (width <= 0) return;
  if (input_ == Input::GrayA) {
    // The output's alpha is not written by lcms for a gray input: keep it from the input.
    lcms()->cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, out, static_cast<cmsUInt32Number>(width));
    return;
  }
  if (input_ == Input::CMYK || input_ == Input::CMYKInverted) {
    lcms()->cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, out, static_cast<cmsUInt32Number>(width));
    for (int x = 0; x < width; ++x) out[x * 4 + 3] = 255;
    return;
  }
  lcms()->cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), in, out, static_cast<cmsUInt32Number>(width));
}

void cmykToRgba(const std::uint8_t* in, std::uint8_t* out, int width, bool inverted) {
  for (int x = 0; x < width; ++x) {
    int c = in[x * 4], m = in[x * 4 + 1], y = in[x * 4 + 2], k = in[x * 4 + 3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // With "no ink" at 255: R = C' * K' / 255.
    out[x * 4] = static_cast<std::uint8_t>(c * k / 255);
    out[x * 4 + 1] = static_cast<std::uint8_t>(m * k / 255);
    out[x * 4 + 2] = static_cast<std::uint8_t>(y * k / 255);
    out[x * 4 + 3] = 255;
  }
}

}  // namespace platform::imageio
