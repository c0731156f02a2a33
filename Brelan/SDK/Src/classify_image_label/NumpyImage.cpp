/*
 * Checks the array's shape against its byte count, then copies the first item into a new image,
 * directly for C order or element by element for Fortran order. The caller's image is assigned
 * last, so a refused array leaves it as it was.
 */
#include "Brelan/SDK/Src/classify_image_label/NumpyImage.h"

#include <cstring>
#include <limits>
#include <new>

namespace bsdk {

bool ImageFromNpyArray(const NpyImageArray& array, int32_t order, SimpleImage<unsigned char>& image) {
  const size_t rank = array.shape.size();
  if (array.data == nullptr || rank < 4 || rank > 8) return false;
  uint64_t total = 1;
  for (const int64_t d : array.shape) {
    if (d < 1) return false;
    // Tested by division before multiplying, since a wrapped product could look small enough to
    // pass the byte check.
    if (total > std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(d)) return false;
    total *= static_cast<uint64_t>(d);
  }
  if (total > array.byteCount) return false;
  const int64_t height = array.shape[1];
  const int64_t width = array.shape[2];
  const int64_t channels = array.shape[3];
  // width * channels cannot overflow here, because the whole product was just bounded by the bytes
  // present.
  if (height > INT32_MAX || channels > INT32_MAX || width * channels > INT32_MAX) return false;

  SimpleImage<unsigned char> loaded;
  try {
    loaded = SimpleImage<unsigned char>(static_cast<int32_t>(height), static_cast<int32_t>(width),
                                        static_cast<int32_t>(channels), order);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const uint64_t count = static_cast<uint64_t>(height * width) * static_cast<uint64_t>(channels);
  if (!array.fortranOrder) {
    std::memcpy(loaded.Data(), array.data, count);
  } else {
    // The C-order element at flat index f lives at the Fortran offset of the same multi-index.
    std::vector<uint64_t> fortranStride(rank);
    uint64_t stride = 1;
    for (size_t k = 0; k < rank; ++k) {
      fortranStride[k] = stride;
      stride *= static_cast<uint64_t>(array.shape[k]);
    }
    for (uint64_t f = 0; f < count; ++f) {
      uint64_t rest = f;
      uint64_t offset = 0;
      // Peels the multi-index off f, last axis first. For shape (1, 2, 3, 3) the strides are 1, 1,
      // 2, 6, so f = 5 is element (0, 0, 1, 2) at offset 2 * 2 + 6 * 2 - 2 = 14.
      for (size_t k = rank; k-- > 0;) {
        const uint64_t d = static_cast<uint64_t>(array.shape[k]);
        offset += (rest % d) * fortranStride[k];
        rest /= d;
      }
      loaded.Data()[f] = array.data[offset];
    }
  }
  image = loaded;
  return true;
}

}  // namespace bsdk
