#pragma once
// Direct valid convolution with stride 1 (no padding, no dilation, one group), for the small layers where unfolding
// the input into a column matrix costs more than the product: every output element is
//   (w[o][c][0][0]·in[c][y][x] + ... in c, i, j order, each step one fused multiply-add from 0) + bias[o],
// so the vector form (AVX2 with FMA, chosen at run time) and the portable form give the same bits everywhere.
#include <cstdint>
#include <vector>

namespace kelvo {

struct direct_conv_shape {
  int32_t channels = 0, height = 0, width = 0;  // input
  int32_t outputs = 0, kernel_h = 0, kernel_w = 0;
  int32_t out_h() const { return height - kernel_h + 1; }
  int32_t out_w() const { return width - kernel_w + 1; }
};

// The weights (outputs × channels × kernel_h × kernel_w) in the kernel's order: blocks of four outputs, each tap's
// four weights side by side; the last block is filled up with zeros.
std::vector<float> pack_direct_conv_weights(const float* weights, const direct_conv_shape& s);

// A PReLU applied to every output as it is stored, so a following activation need not pass over the planes again:
// v above 1e-7 stays, v below -1e-7 becomes v * slope, the rest and NaN give +0 (the PReLU layer's rule). Output o
// takes slopes[o], or slopes[0] for all when shared.
struct direct_conv_prelu {
  const float* slopes = nullptr;
  bool shared = false;
};

// `out` (outputs × out_h × out_w) from `in` (channels × height × width); `bias` and `prelu` may be null. `out`
// must not overlap `in` or `packed`. Pure: no state, safe from any thread.
void direct_conv(const float* in, const direct_conv_shape& s, const float* packed, const float* bias, float* out,
                 const direct_conv_prelu* prelu = nullptr);
// The same with the portable loops, whatever the processor (for the tests).
void direct_conv_portable(const float* in, const direct_conv_shape& s, const float* packed, const float* bias,
                          float* out, const direct_conv_prelu* prelu = nullptr);

}  // namespace kelvo
