#pragma once
// Keeps a list of float images still while they change less than a threshold from frame to frame (a preview that
// should not flicker). The holder belongs to its caller; use it from one thread at a time.
#include <vector>

#include "Brelan/SDK/Include/BImageLabel.h"

namespace bsdk {

struct StableImageHolder {
  std::vector<SimpleImageF32> stored;  // independent copies of the last images shown
  float threshold = 0.0f;              // sum of squared differences, in units of 255 x 255
};

// First call: stores independent copies of `images`. Later: for each image, when the sum of squared sample
// differences to its stored copy stays below threshold x 255 x 255 the stored pixels are copied over the new image
// (the output stays still; the new image's buffer, shared with its other copies, is written); otherwise the new
// pixels replace the stored ones. An image whose size or channel count changed, or that is new in the list, is
// stored afresh. Empty images are kept as they are.
void FreezeStableImages(StableImageHolder& holder, std::vector<SimpleImageF32>& images);

}  // namespace bsdk
