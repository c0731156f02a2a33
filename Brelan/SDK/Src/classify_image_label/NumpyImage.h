#pragma once
// Turning a decoded NumPy array of 8-bit samples, shape (N, H, W, C, ...), into an image of its first item. The
// array comes from a file, so every size is checked against the bytes that are really there.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Brelan/SDK/Include/BImageLabel.h"

namespace bsdk {

struct NpyImageArray {
  const unsigned char* data = nullptr;
  size_t byteCount = 0;
  std::vector<int64_t> shape;
  bool fortranOrder = false;  // first axis varies fastest
};

// Makes `image` a new image of height shape[1], width shape[2] and shape[3] channels with channel `order`, holding
// the first height x width x channels samples of the array in C order. False, with `image` untouched, when the array
// has fewer than 4 or more than 8 dimensions, a dimension below 1, fewer bytes than its shape needs, or an item too
// large for an image.
bool ImageFromNpyArray(const NpyImageArray& array, int32_t order, SimpleImage<unsigned char>& image);

}  // namespace bsdk
