#pragma once
// Records shared by the GPU front of the engine: image geometry, the convolution record and the parameter records
// of the other kernels, and the error form of the front ("nz.kelvo.error.domain" with a "msg" or "code" entry).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/compute/Compute.h"
#include "platform/foundation/Error.h"

namespace kelvo {

namespace mtl = platform::compute;

inline constexpr const char* kKelvoErrorDomain = "nz.kelvo.error.domain";

// Failure of a GPU front operation; an empty optional is success.
using NSErrorPtr = std::optional<platform::Error>;
// An error of kKelvoErrorDomain with `code`, carrying `msg` under "msg" when it is not empty.
platform::Error kelvo_error(int64_t code, const std::string& msg);

// Geometry of an image: `num` images of `channel` planes of `height` rows; a row holds `width` elements of
// `packedWidth` values. Height and width include a border of padHeight rows and padWidth elements on each side.
// Value (row r, value column c, channel k, image n) lies at ((n * channel + k) * height + r) * width * packedWidth
// + c, for float images; 8-bit images hold interleaved pixels (channel values innermost).
struct CNNDimension {
  int32_t num = 1, channel = 0, height = 0, width = 0, padHeight = 0, padWidth = 0, packedWidth = 1;
  bool operator==(const CNNDimension&) const = default;
  int32_t contentHeight() const { return height - 2 * padHeight; }
  int32_t contentWidth() const { return width - 2 * padWidth; }  // in elements
  int32_t rowValues() const { return width * packedWidth; }
  // elementSize * num * channel * height * width * packedWidth, or -1 when that does not fit an int32.
  int64_t byteSize(int32_t elementSize) const;
};
static_assert(sizeof(CNNDimension) == 28);

// The convolution's configuration in the GPU front's terms: groups, channels, kernel, stride, padding and
// dilation (rows, then columns); outputPad* is the border the output image gets for the next kernel.
struct CNNConvolutionPara {
  int32_t numGroup = 1, inputChannel = 0, outputChannel = 0, kernelHeight = 0, kernelWidth = 0, strideHeight = 1,
          strideWidth = 1, padHeight = 1, padWidth = 1, dilationHeight = 1, dilationWidth = 1, outputPadHeight = 0,
          outputPadWidth = 0;
};

// scaleX and scaleY are output over input sizes. Formats 1 and 1 mean an RGBA 8-bit image, whose output sides are
// rounded up to multiples of 4; any other pair resizes float planes.
struct ResizePara {
  float scaleX = 0, scaleY = 0;
  int32_t inputFormat = 0, outputFormat = 0;
};

// Elements added on each side of the image content.
struct MakeBorderPara {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The padding the output image gets, in rows and elements.
struct CNNAddPadingPara {
  int32_t padHeight = 0, padWidth = 0;
};

struct ColorConvertPara {
  int32_t type = 0;  // 1 RGBA to YCrCb, 2 YCrCb to RGBA
  // Multipliers of the three YCrCb planes on the way out (divisors on the way back).
  float scale0 = 1.0f, scale1 = 1.0f, scale2 = 1.0f;
};

// Repacking of a dimension to four values per element when its content width allows it (padWidth rounded up), and
// back to one value per element.
CNNDimension pack_dimension(CNNDimension d);
// Both are pure; packing leaves a dimension whose content width is not a multiple of 4 unchanged.
CNNDimension unpack_dimension(CNNDimension d);

// printf to standard error with a newline; safe from any thread.
void kelvo_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kelvo
