#include "Brelan/SDK/Src/tools/StableImages.h"

#include <cstddef>
#include <cstring>

namespace bsdk {
namespace {

bool SameShape(const SimpleImageF32& a, const SimpleImageF32& b) {
  return a.Height() == b.Height() && a.Width() == b.Width() && a.Channels() == b.Channels();
}

const float* Row(const SimpleImageF32& image, int32_t y) {
  return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(image.Data()) +
                                        static_cast<ptrdiff_t>(y) * image.Step());
}

double SquaredDifference(const SimpleImageF32& a, const SimpleImageF32& b) {
  const size_t rowValues = static_cast<size_t>(a.Width()) * static_cast<size_t>(a.Channels());
  double sum = 0.0;
  for (int32_t y = 0; y < a.Height(); ++y) {
    const float* ra = Row(a, y);
    const float* rb = Row(b, y);
    for (size_t i = 0; i < rowValues; ++i) {
      const double d = static_cast<double>(ra[i]) - rb[i];
      sum += d * d;
    }
  }
  return sum;
}

void CopyPixels(const SimpleImageF32& from, const SimpleImageF32& to) {
  const size_t rowBytes = static_cast<size_t>(from.Width()) * static_cast<size_t>(from.Channels()) * sizeof(float);
  for (int32_t y = 0; y < from.Height(); ++y) {
    std::memcpy(const_cast<float*>(Row(to, y)), Row(from, y), rowBytes);
  }
}

SimpleImageF32 CopyOf(const SimpleImageF32& image) { return image.Empty() ? SimpleImageF32() : image.clone(); }

}  // namespace

void FreezeStableImages(StableImageHolder& holder, std::vector<SimpleImageF32>& images) {
  if (holder.stored.empty()) {
    for (const SimpleImageF32& image : images) holder.stored.push_back(CopyOf(image));
    return;
  }
  const double limit = static_cast<double>(holder.threshold) * 255.0 * 255.0;
  for (size_t i = 0; i < images.size(); ++i) {
    SimpleImageF32& current = images[i];
    if (i >= holder.stored.size()) {
      holder.stored.push_back(CopyOf(current));
      continue;
    }
    SimpleImageF32& kept = holder.stored[i];
    if (current.Empty()) continue;
    if (kept.Empty() || !SameShape(kept, current)) {
      kept = current.clone();
      continue;
    }
    if (limit > SquaredDifference(kept, current)) {
      CopyPixels(kept, current);
    } else {
      CopyPixels(current, kept);
    }
  }
}

}  // namespace bsdk
