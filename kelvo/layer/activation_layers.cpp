/*
 * Computes element-wise activations from input blobs to output blobs of the same shape. For the
 * ReLU and PReLU layers, init settles shapes, checks the mode and stores the member function to
 * run in forward_fn_; PReLU also looks up its slopes there, so init must succeed before a forward.
 * Loops are bounded by the smaller of the input and output counts. PReLU works in planes, using
 * vector code where the processor has it and a scalar loop for the rest.
 */
#include "kelvo/layer/activation_layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "kelvo/layer/cpu_features.h"
#include "kelvo/network/layer_param.h"
#include "kelvo/network/model_res.h"

namespace kelvo {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// The PReLU rule eight at a time, lane by lane as the scalar form: x above the band, x * s below it, +0 inside it
// and for NaN (the ordered compares answer false for NaN). Returns how many elements it did.
__attribute__((target("avx2"))) int64_t prelu_avx2(const float* x, float* y, int64_t len, float band, float s) {
  const __m256 hi = _mm256_set1_ps(band), lo = _mm256_set1_ps(-band), sv = _mm256_set1_ps(s);
  int64_t i = 0;
  for (; i + 8 <= len; i += 8) {
    // Unaligned loads and stores, since a plane may start at any float. The block is loaded before
    // it is stored, so x and y may be the same pointer.
    const __m256 v = _mm256_loadu_ps(x + i);
    const __m256 pos = _mm256_and_ps(_mm256_cmp_ps(v, hi, _CMP_GT_OS), v);
    const __m256 neg = _mm256_and_ps(_mm256_cmp_ps(v, lo, _CMP_LT_OS), _mm256_mul_ps(v, sv));
    // At most one of the two is non-zero in a lane, so the OR merges them: with s 0.25, -2 gives
    // pos 0 and neg -0.5, hence -0.5.
    _mm256_storeu_ps(y + i, _mm256_or_ps(pos, neg));
  }
  return i;
}

#endif

}  // namespace

int unary_layer::reshape() {
  if (check_io(1, 1, 1, SIZE_MAX) != kOk) return kWrongInputCount;
  // Copies the four dimensions and leaves the data pointers alone.
  std::copy(input_nodes_[0]->shape_, input_nodes_[0]->shape_ + 4, output_nodes_[0]->shape_);
  return kOk;
}

// Taking the smaller count keeps loops inside both blobs, and the floor of 0 turns a negative
// count into no work.
int64_t unary_layer::elements() const {
  return std::max<int64_t>(0, std::min(input_nodes_[0]->count64(), output_nodes_[0]->count64()));
}

int relu_layer::init() {
  if (int r = reshape(); r != kOk) return r;
  if (mode_ != 1 && mode_ != 4) return fail("relu runs in mode 1 or 4");
  forward_fn_ = mode_ == 4 ? &relu_layer::forward_mode4 : &relu_layer::forward_default;
  return kOk;
}

// The comparison is false for NaN and -0, so both come out as +0.
int relu_layer::forward_default() {
  const float* in = input_nodes_[0]->data_;
  float* out = output_nodes_[0]->data_;
  const int64_t n = elements();
  if (in == out) {
    // In place (the usual case): one pointer, so the loop vectorises without an overlap check.
    for (int64_t i = 0; i < n; ++i) out[i] = out[i] > 0.0f ? out[i] : 0.0f;
  } else {
    for (int64_t i = 0; i < n; ++i) out[i] = in[i] > 0.0f ? in[i] : 0.0f;
  }
  return kOk;
}

int leaky_relu_layer::forward() {
  const float* in = input_nodes_[0]->data_;
  float* out = output_nodes_[0]->data_;
  const int64_t n = elements();
  for (int64_t i = 0; i < n; ++i) out[i] = in[i] > 0.0f ? in[i] : in[i] * 0.0f;
  return kOk;
}

layer_res* prelu_layer::layer_data() { return find_data<prelu_layer_data>(); }

int prelu_layer::init() {
  if (int r = reshape(); r != kOk) return r;
  auto* p = dynamic_cast<prelu_layer_param*>(layer_param_);
  if (!p) return fail("prelu parameters");
  slope_shared_ = p->slope_shared;
  data_ = find_data<prelu_layer_data>();
  if (!data_ || !data_->slopes) return kMissingWeights;
  // The nhwc forward indexes a slope by channel without looking at slope_shared_, so it needs a
  // full set even when the parameter says shared.
  const bool per_channel = !slope_shared_ || dynamic_cast<prelu_layer_nhwc*>(this) != nullptr;
  KVO_REQUIRE(data_->slopes_raw.float_count() >= (per_channel ? input_nodes_[0]->channel() : 1));
  forward_fn_ = mode_ == 4 ? &prelu_layer::forward_empty : &prelu_layer::forward_real;
  return kOk;
}

int prelu_layer::forward_real() {
  const kvo_blob<float>* inb = input_nodes_[0];
  const float* in = inb->data_;
  float* out = output_nodes_[0]->data_;
  const float* slope = data_->slopes;
  const int32_t c = inb->channel();
  const int64_t plane = int64_t{inb->height()} * inb->width();
  const int64_t n = elements();
  // A plane of 0 must leave here: the loop below advances by plane and would never end.
  if (n <= 0 || plane <= 0) return kOk;
  const float band = 1e-7f;
  // Plane by plane, so the slope is fixed inside the loop and the loop vectorises.
  for (int64_t start = 0, p = 0; start < n; start += plane, ++p) {
    // p counts planes across the whole batch, so the remainder restarts the channels for each
    // image: with 3 channels, plane 4 is channel 1 of the second image.
    const float s = slope_shared_ ? slope[0] : slope[p % c];
    // Shortens the last plane when the output holds fewer elements than the input.
    const int64_t len = std::min(plane, n - start);
    const float* x = in + start;
    float* y = out + start;
    auto one = [band, s](float v) { return v > band ? v : (v < -band ? v * s : 0.0f); };
    int64_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    // Asked at run time, because prelu_avx2 is compiled for AVX2 by itself. The later loops
    // continue from i: with both vector forms, a length of 15 splits into 8, 4 and 3 scalar
    // elements.
    if (cpu_has_avx2()) i = prelu_avx2(x, y, len, band, s);
#endif
#if defined(__SSE2__)
    // Four at a time with masks: x above the band, x * slope below it, +0 inside it and for NaN.
    const __m128 hi = _mm_set1_ps(band), lo = _mm_set1_ps(-band), sv = _mm_set1_ps(s);
    for (; i + 4 <= len; i += 4) {
      const __m128 v = _mm_loadu_ps(x + i);
      const __m128 pos = _mm_and_ps(_mm_cmpgt_ps(v, hi), v);
      const __m128 neg = _mm_and_ps(_mm_cmplt_ps(v, lo), _mm_mul_ps(v, sv));
      _mm_storeu_ps(y + i, _mm_or_ps(pos, neg));
    }
#endif
    for (; i < len; ++i) y[i] = one(x[i]);
  }
  return kOk;
}

// Channels are the fastest-running index here, so i % c is the channel. There is no dead band as
// in forward_real, and NaN stays NaN: std::min returns its first argument when the comparison is
// false.
int prelu_layer_nhwc::forward() {
  const kvo_blob<float>* inb = input_nodes_[0];
  const float* in = inb->data_;
  float* out = output_nodes_[0]->data_;
  const float* slope = data_->slopes;
  const int32_t c = inb->channel();
  const int64_t n = elements();
  for (int64_t i = 0; i < n; ++i) {
    const float x = in[i];
    out[i] = std::min(x, 0.0f) * slope[i % c] + std::max(x, 0.0f);
  }
  return kOk;
}

int sigmoid_layer::forward() {
  const float* in = input_nodes_[0]->data_;
  float* out = output_nodes_[0]->data_;
  const int64_t n = elements();
  // For an input of -800 the exponential overflows to infinity and the quotient becomes 0, the
  // proper limit.
  for (int64_t i = 0; i < n; ++i) out[i] = static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(in[i]))));
  return kOk;
}

int tanh_layer::forward() {
  const float* in = input_nodes_[0]->data_;
  float* out = output_nodes_[0]->data_;
  const int64_t n = elements();
  for (int64_t i = 0; i < n; ++i) out[i] = static_cast<float>(std::tanh(static_cast<double>(in[i])));
  return kOk;
}

// Unlike the unary layers it takes several inputs, pairing input i with output i, so the two
// counts must match.
int abs_layer::reshape() {
  if (input_nodes_.empty() || output_nodes_.size() != input_nodes_.size()) return kWrongInputCount;
  for (size_t i = 0; i < input_nodes_.size(); ++i)
    std::copy(input_nodes_[i]->shape_, input_nodes_[i]->shape_ + 4, output_nodes_[i]->shape_);
  return kOk;
}

int abs_layer::forward() {
  for (size_t i = 0; i < input_nodes_.size(); ++i) {
    const float* in = input_nodes_[i]->data_;
    float* out = output_nodes_[i]->data_;
    const int64_t n = std::min(input_nodes_[i]->count64(), output_nodes_[i]->count64());
    for (int64_t k = 0; k < n; ++k) {
      uint32_t bits;
      std::memcpy(&bits, &in[k], 4);
      // Clears the sign bit and nothing else: -1.5 (0xBFC00000) becomes 1.5 (0x3FC00000), and -0
      // becomes +0. The memcpy calls reach the bits without breaking the aliasing rules.
      bits &= 0x7FFFFFFFu;
      std::memcpy(&out[k], &bits, 4);
    }
  }
  return kOk;
}

}  // namespace kelvo
