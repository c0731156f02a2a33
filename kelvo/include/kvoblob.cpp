/*
 * Switches a blob's channel planes between dense and 16-byte aligned layout, in place. The step
 * field records which layout holds, so both movers read it first and update it with the data. Only
 * plane positions change; plane 0 stays put.
 */
#include "kelvo/include/kvoblob.h"

#include <cstring>

namespace kelvo {

int32_t aligned_channel_step(const kvo_blob<float>& blob) {
  // Bytes per plane, at 4 per float.
  const int64_t plane = int64_t{blob.height()} * blob.width() * 4;
  if (blob.channel() < 2 || plane % 16 == 0) return -1;
  return static_cast<int32_t>((plane + 16) & ~int64_t{15});
}

void align_data_by_channel(kvo_blob<float>* blob) {
  const int64_t plane = int64_t{blob->height()} * blob->width() * 4;
  if (blob->channel() < 2 || plane % 16 == 0) return;
  if (blob->channel_step_in_bytes_ > 0 && blob->channel_step_in_bytes_ % 16 == 0) return;
  // Rounds up only because multiples of 16 returned above: 36 gives 48, but 48 would give 64.
  const int64_t step = (plane + 16) & ~int64_t{15};
  blob->channel_step_in_bytes_ = static_cast<int32_t>(step);
  auto* bytes = reinterpret_cast<unsigned char*>(blob->data_);
  // Highest plane first so no plane is overwritten before it has moved; memmove copes with the overlap.
  for (int c = blob->channel() - 1; c >= 1; --c) std::memmove(bytes + c * step, bytes + c * plane, plane);
}

void unalign_data_by_channel(kvo_blob<float>* blob) {
  const int64_t plane = int64_t{blob->height()} * blob->width() * 4;
  const int64_t step = blob->channel_step_in_bytes_;
  if (step <= 0 || step == plane) {
    blob->channel_step_in_bytes_ = -1;
    return;
  }
  auto* bytes = reinterpret_cast<unsigned char*>(blob->data_);
  // Lowest plane first: each target ends before the next plane's source begins.
  for (int c = 1; c < blob->channel(); ++c) std::memmove(bytes + c * plane, bytes + c * step, plane);
  blob->channel_step_in_bytes_ = -1;
}

}  // namespace kelvo
