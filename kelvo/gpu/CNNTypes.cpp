/*
 * Does the geometry arithmetic, error building and logging that the GPU code shares.
 */
#include "kelvo/gpu/CNNTypes.h"

#include <cstdarg>
#include <cstdio>

namespace kelvo {

platform::Error kelvo_error(int64_t code, const std::string& msg) {
  platform::Error e(kKelvoErrorDomain, code, msg);
  if (!msg.empty()) e.userInfo["msg"] = msg;
  return e;
}

int64_t CNNDimension::byteSize(int32_t elementSize) const {
  const int64_t v = int64_t{elementSize} * num * channel * height * width * packedWidth;
  // Extents are tested one by one because two negatives would cancel in the product. As for the
  // limit, 4 * 64 * 2048 * 1024 * 4 is 2147483648, one above INT32_MAX, and gives -1.
  if (num < 0 || channel < 0 || height < 0 || width < 0 || packedWidth < 0 || v > INT32_MAX) return -1;
  return v;
}

CNNDimension pack_dimension(CNNDimension d) {
  if (d.packedWidth == 1 && d.contentWidth() % 4 == 0) {
    // Width 18 with padding 1 becomes 16 / 4 + 2 * 1 = 6 elements with padding 1. Unpacking that
    // gives width 24 and padding 4: the content survives a round trip, the border may grow.
    const int32_t pad = (d.padWidth + 3) / 4;
    d.width = d.contentWidth() / 4 + 2 * pad;
    d.padWidth = pad;
    d.packedWidth = 4;
  }
  return d;
}

CNNDimension unpack_dimension(CNNDimension d) {
  d.width *= d.packedWidth;
  d.padWidth *= d.packedWidth;
  d.packedWidth = 1;
  return d;
}

void kelvo_log(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
}

}  // namespace kelvo
