/*
 * Reduces windows of the input to their maximum or mean, in a dense layout and a channel-innermost
 * one, and builds a spatial pyramid out of the dense pooler. init copies the window from the
 * parameters into members and calls reshape, which derives padding, output sizes and the clamped
 * column ranges; forward relies on these, so a new input size needs a reshape first. Vector paths
 * in the dense maximum cover windows lying inside a row, and a scalar loop finishes what they
 * leave. The channel-innermost mean reads window sums from a prefix-sum table in scratch memory.
 * The pyramid runs one stride-1 pooling layer per level, rearranges each result into channels and
 * concatenates them.
 */
#include "kelvo/layer/pooling_layer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "kelvo/layer/concat_layers.h"
#include "kelvo/layer/cpu_features.h"
#include "kelvo/network/layer_param.h"

namespace kelvo {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Stride-2 max windows of kh rows by kw columns, sixteen outputs a time as two groups of eight, from x while their
// loads stay in the row; returns the first output not done. Each lane applies the scalar rule in its order
// (LE_OS is the SSE compare's predicate; the blend keeps v where it holds).
__attribute__((target("avx2"))) int32_t max_pool_s2_avx2(const float* src, int64_t W, int32_t h0, int32_t h1,
                                                          int32_t kw, int32_t pw, int32_t x, int32_t OW, float* orow) {
  // The last load starts at r + kw - 1 + 24 and reads eight floats, so the highest column touched
  // is x * 2 - pw + kw + 30; the bound keeps that at W - 1 or less. The left edge is not tested
  // here: the caller must pass an x with x * 2 - pw >= 0. If the first group does not fit, x comes
  // back unchanged.
  for (; x + 15 < OW && int64_t{x} * 2 - pw + kw + 31 <= W; x += 16) {
    const float* base = src + (x * 2 - pw);
    __m256 v = _mm256_set1_ps(-FLT_MAX), u = v;
    for (int32_t yy = h0; yy < h1; ++yy) {
      const float* r = base + int64_t{yy} * W;
      for (int32_t j = 0; j < kw; ++j) {
        // The shuffle works within 128-bit halves and leaves the even columns as 0 2 8 10 4 6 12
        // 14; the permute swaps the middle pairs to give 0 2 4 6 8 10 12 14, so lane i belongs to
        // output x + i.
        const __m256 a = _mm256_castpd_ps(_mm256_permute4x64_pd(
            _mm256_castps_pd(_mm256_shuffle_ps(_mm256_loadu_ps(r + j), _mm256_loadu_ps(r + j + 8),
                                               _MM_SHUFFLE(2, 0, 2, 0))),
            _MM_SHUFFLE(3, 1, 2, 0)));
        const __m256 b = _mm256_castpd_ps(_mm256_permute4x64_pd(
            _mm256_castps_pd(_mm256_shuffle_ps(_mm256_loadu_ps(r + j + 16), _mm256_loadu_ps(r + j + 24),
                                               _MM_SHUFFLE(2, 0, 2, 0))),
            _MM_SHUFFLE(3, 1, 2, 0)));
        v = _mm256_blendv_ps(a, v, _mm256_cmp_ps(a, v, _CMP_LE_OS));
        u = _mm256_blendv_ps(b, u, _mm256_cmp_ps(b, u, _CMP_LE_OS));
      }
    }
    _mm256_storeu_ps(orow + x, v);
    _mm256_storeu_ps(orow + x + 8, u);
  }
  return x;
}

#endif

}  // namespace

int pooling_layer::init() {
  // The cast also rejects a null or differently typed record, so the code below can use param_
  // without further checks.
  param_ = dynamic_cast<pooling_layer_param*>(layer_param_);
  if (!param_) return fail("pooling parameters");
  if (check_io(1, 1, 1, SIZE_MAX) != kOk) return kFail;
  const kvo_blob<float>* in = input_nodes_[0];
  const int32_t H = in->height(), W = in->width();
  pooling_layer_param& p = *param_;
  KVO_REQUIRE(p.kh_dim >= -1 && p.kh_dim <= 3 && p.kw_dim >= -1 && p.kw_dim <= 3);
  KVO_REQUIRE(p.pad_type >= -1 && p.pad_type <= 1);
  // A size of 0 becomes the input's extent, and an axis index other than -1 then overrides either
  // value. The range check above keeps that index within 0..3 before it is used on shape_.
  int32_t kh = p.kh == 0 ? H : p.kh;
  int32_t kw = p.kw == 0 ? W : p.kw;
  if (p.kh_dim != -1) kh = in->shape_[p.kh_dim];
  if (p.kw_dim != -1) kw = in->shape_[p.kw_dim];
  KVO_REQUIRE(kh >= 1 && kw >= 1 && p.sh >= 1 && p.sw >= 1);
  // Bounded so every window position stays within 32-bit arithmetic.
  KVO_REQUIRE(kh <= 65535 && kw <= 65535 && p.sh <= 65535 && p.sw <= 65535 && std::abs(int64_t{p.ph}) <= 65535 &&
              std::abs(int64_t{p.pw}) <= 65535);
  kh_ = kh;
  kw_ = kw;
  sh_ = p.sh;
  sw_ = p.sw;
  pad_type_ = p.pad_type;
  // Explicit padding is symmetric: the end padding starts as a copy of the start padding, and
  // set_padding replaces both unless the type is -1.
  ph_ = ph_end_ = p.ph;
  pw_ = pw_end_ = p.pw;
  // Needs the window, stride and padding type members set above. It runs ahead of reshape so that
  // the square-window checks below see the derived padding.
  set_padding(H, W);
  const int32_t ph = ph_, pw = pw_, ph_end = ph_end_, pw_end = pw_end_;
  // The channel-innermost mean uses a single size, stride and padding for both axes, so unequal
  // ones are refused. The maximum handles the axes separately and has no such limit.
  if (nhwc_ && p.pool_method != 0) {
    KVO_REQUIRE(ph == pw);
    KVO_REQUIRE(p.sh == p.sw);
    KVO_REQUIRE(kh == kw);
  }
  // Runs before the write-back, so a refused shape leaves the shared record untouched.
  if (int r = reshape(); r != kOk) return r;
  // The derived window goes back to the shared record once (instance creation is serialised by the caller).
  p.kh = kh;
  p.kw = kw;
  p.ph = ph;
  p.pw = pw;
  p.ph_end = ph_end;
  p.pw_end = pw_end;
  pool_method_ = p.pool_method;
  if (mode_ != 1) return kUnsupportedMode;
  // Calling through a pointer to a virtual member still dispatches virtually, so an override of
  // forward_default in a derived class would be reached.
  forward_fn_ = &pooling_layer::forward_default;
  return kOk;
}

// First finds the output size the padding type asks for, then the padding that produces it. The
// window and stride members must already be set.
void pooling_layer::set_padding(int32_t H, int32_t W) {
  if (pad_type_ == -1) return;
  int64_t out_h, out_w;
  if (pad_type_ == 1) {
    out_h = static_cast<int64_t>(std::ceil(static_cast<float>(H + 1 - kh_) / static_cast<float>(sh_)));
    out_w = static_cast<int64_t>(std::ceil(static_cast<float>(W + 1 - kw_) / static_cast<float>(sw_)));
  } else {
    out_h = static_cast<int64_t>(std::ceil(static_cast<float>(H) / static_cast<float>(sh_)));
    out_w = static_cast<int64_t>(std::ceil(static_cast<float>(W) / static_cast<float>(sw_)));
  }
  // The span covered by the windows minus the input is the total padding, and an odd unit goes to
  // the end. Same pooling with H = 8, window 3 and stride 2 wants 4 outputs: 3 * 2 + 3 - 8 = 1, so
  // 0 before and 1 after. The total can be negative, which crops: valid pooling of the same input
  // wants 3 outputs, 2 * 2 + 3 - 8 = -1, and the last row is left out.
  const int64_t total_h = (out_h - 1) * sh_ + kh_ - H, total_w = (out_w - 1) * sw_ + kw_ - W;
  ph_ = static_cast<int32_t>(total_h / 2);
  ph_end_ = static_cast<int32_t>(total_h - ph_);
  pw_ = static_cast<int32_t>(total_w / 2);
  pw_end_ = static_cast<int32_t>(total_w - pw_);
}

int pooling_layer::reshape() {
  if (check_io(1, 1, 1, SIZE_MAX) != kOk) return kFail;
  const kvo_blob<float>* in = input_nodes_[0];
  const int64_t H = in->height(), W = in->width();
  // Same and valid padding follow the input's size, as a network built for it would have them.
  set_padding(static_cast<int32_t>(H), static_cast<int32_t>(W));
  const int64_t hp = H + ph_ + ph_end_, wp = W + pw_ + pw_end_;
  // Integer division truncates towards zero, as the sizes are defined.
  const int64_t out_h = (std::min(hp, hp + sh_ - kh_) - 1) / sh_ + 1;
  // The min matters when the stride exceeds the window: a padded width of 9 with window 2 and
  // stride 3 gives (9 - 1) / 3 + 1 = 3 outputs starting at 0, 3 and 6, whereas 9 + 3 - 2 alone
  // would give a fourth starting at 9, past the end.
  const int64_t out_w = (std::min(wp, wp + sw_ - kw_) - 1) / sw_ + 1;
  // Truncation lets a window slightly larger than the padded input through: size 3, window 5,
  // stride 2 gives -1 / 2 = 0 and so one output. A window of 6 gives -2 / 2 + 1 = 0 and is
  // refused.
  KVO_REQUIRE(out_h >= 1 && out_w >= 1);
  // Every output is reshaped: the further outputs receive copies of the first.
  for (kvo_blob<float>* out : output_nodes_)
    if (int r = set_output_shape(out, in->num(), in->channel(), out_h, out_w); r != kOk) return r;
  // Clamped column ranges of every output column, shared by all rows and planes of a forward.
  col_lo_.resize(static_cast<size_t>(out_w));
  col_hi_.resize(static_cast<size_t>(out_w));
  // With W = 5, window 3, stride 2 and padding 1 the half-open ranges are [0, 2), [1, 4) and [3,
  // 5). A window wholly in the padding gets lo >= hi, which the pooling loops treat as empty.
  for (int32_t x = 0; x < out_w; ++x) {
    const int32_t ws = x * sw_ - pw_;
    col_lo_[static_cast<size_t>(x)] = std::max(ws, 0);
    col_hi_[static_cast<size_t>(x)] = std::min(ws + kw_, static_cast<int32_t>(W));
  }
  if (param_) pool_method_ = param_->pool_method;
  return kOk;
}

int pooling_layer::forward_default() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  if (pool_method_ == 0)
    max_pool(in, out, false);
  else
    average_pool(in, out);
  return kOk;
}

// Reads the column ranges left by the last reshape, so the blobs must have the shapes it saw. The
// nhwc flag selects the memory layout; both branches use the same comparison and starting value.
void pooling_layer::max_pool(const kvo_blob<float>* in, kvo_blob<float>* out, bool nhwc) const {
  const int32_t H = in->height(), W = in->width(), C = in->channel();
  const int32_t OH = out->height(), OW = out->width();
  const int64_t total = out->count64();
  const std::vector<int32_t>& w0 = col_lo_;
  const std::vector<int32_t>& w1 = col_hi_;
  if (!nhwc) {
    for (int64_t pl = 0; pl < int64_t{in->num()} * C; ++pl) {
      const float* src = in->data_ + pl * H * W;
      float* dst = out->data_ + pl * OH * OW;
      for (int32_t y = 0; y < OH; ++y) {
        const int32_t hs = y * sh_ - ph_;
        // Rows are clamped once here for the scalar and vector paths alike, so vertical padding
        // needs no special case and the vector paths have to test columns only. If h0 >= h1 the
        // row loops do not run and the outputs keep -FLT_MAX.
        const int32_t h0 = std::max(hs, 0), h1 = std::min(hs + kh_, H);
        float* orow = dst + int64_t{y} * OW;
        auto one = [&](int32_t x) {
          float v = -FLT_MAX;  // a window without input elements keeps it
          const int32_t a = w0[static_cast<size_t>(x)], b = w1[static_cast<size_t>(x)];
          for (int32_t yy = h0; yy < h1; ++yy) {
            const float* r = src + int64_t{yy} * W;
            for (int32_t xx = a; xx < b; ++xx)
              if (!(r[xx] <= v)) v = r[xx];  // a NaN replaces v, and the next value replaces a NaN
          }
          orow[x] = v;
        };
        int32_t x = 0;
#if defined(__SSE2__)
        if (sw_ == 2) {
          // Four outputs at a time while their windows lie inside the row and the loads stay in it: the even
          // lanes of two loads are one window column of four neighbouring outputs. Each lane applies the scalar
          // rule in the same order.
          for (; x < OW && x * 2 - pw_ < 0; ++x) one(x);
#if defined(__x86_64__) && defined(__GNUC__)
          // The scalar loop above has moved x past the windows that start in the left padding,
          // which this call depends on. It returns where it stopped, and the narrower loops carry
          // on from there.
          if (cpu_has_avx2()) x = max_pool_s2_avx2(src, W, h0, h1, kw_, pw_, x, OW, orow);
#endif
          // Eight outputs as two independent groups of four, so that one group's compares overlap the other's.
          for (; x + 7 < OW && x * 2 - pw_ + kw_ + 15 <= W; x += 8) {
            const float* base = src + (x * 2 - pw_);
            __m128 v = _mm_set1_ps(-FLT_MAX), u = v;
            for (int32_t yy = h0; yy < h1; ++yy) {
              const float* r = base + int64_t{yy} * W;
              for (int32_t j = 0; j < kw_; ++j) {
                const __m128 lo = _mm_loadu_ps(r + j), hi = _mm_loadu_ps(r + j + 4);
                const __m128 lo2 = _mm_loadu_ps(r + j + 8), hi2 = _mm_loadu_ps(r + j + 12);
                const __m128 a = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
                const __m128 b = _mm_shuffle_ps(lo2, hi2, _MM_SHUFFLE(2, 0, 2, 0));
                const __m128 keep = _mm_cmple_ps(a, v), keep2 = _mm_cmple_ps(b, u);
                // SSE2 has no blend instruction, so the choice is made with masks: v where a <= v,
                // otherwise a. A comparison with NaN is false, so a NaN is taken just as in the
                // scalar rule.
                v = _mm_or_ps(_mm_and_ps(keep, v), _mm_andnot_ps(keep, a));
                u = _mm_or_ps(_mm_and_ps(keep2, u), _mm_andnot_ps(keep2, b));
              }
            }
            _mm_storeu_ps(orow + x, v);
            _mm_storeu_ps(orow + x + 4, u);
          }
          // Same scheme for a single group of four: the highest column read is x * 2 - pw_ + kw_ +
          // 6, hence the 7 in the bound.
          for (; x + 3 < OW && x * 2 - pw_ + kw_ + 7 <= W; x += 4) {
            const float* base = src + (x * 2 - pw_);
            __m128 v = _mm_set1_ps(-FLT_MAX);
            for (int32_t yy = h0; yy < h1; ++yy) {
              const float* r = base + int64_t{yy} * W;
              for (int32_t j = 0; j < kw_; ++j) {
                const __m128 lo = _mm_loadu_ps(r + j), hi = _mm_loadu_ps(r + j + 4);
                const __m128 a = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
                const __m128 keep = _mm_cmple_ps(a, v);
                v = _mm_or_ps(_mm_and_ps(keep, v), _mm_andnot_ps(keep, a));
              }
            }
            _mm_storeu_ps(orow + x, v);
          }
        }
        // The windows left that lie wholly inside the row, four at a time: the lanes gather their columns one by
        // one (lanes past the last output repeat it and are not stored), in the scalar rule's order.
        {
          // Walks back from the right edge to the last output whose window fits the row. With W =
          // 8, window 3, stride 3 and no left padding there are 3 outputs; the third would cover
          // columns 6 to 8, so last becomes 1.
          int32_t last = OW - 1;
          while (last >= x && (last * sw_ - pw_ < 0 || last * sw_ - pw_ + kw_ > W)) --last;
          const int32_t kw = kw_;
          for (int32_t n = 0; x <= last && x * sw_ - pw_ >= 0; x += n) {
            // In that example n is 2 and the start columns are 0, 3, 3, 3: the spare lanes repeat
            // a valid window, so they never read outside the row.
            n = std::min(4, last - x + 1);
            const int32_t c0 = x * sw_ - pw_, c1 = (x + std::min(1, n - 1)) * sw_ - pw_;
            const int32_t c2 = (x + std::min(2, n - 1)) * sw_ - pw_, c3 = (x + std::min(3, n - 1)) * sw_ - pw_;
            __m128 v = _mm_set1_ps(-FLT_MAX);
            for (int32_t yy = h0; yy < h1; ++yy) {
              const float* r = src + int64_t{yy} * W;
              for (int32_t j = 0; j < kw; ++j) {
                const __m128 a = _mm_setr_ps(r[c0 + j], r[c1 + j], r[c2 + j], r[c3 + j]);
                const __m128 keep = _mm_cmple_ps(a, v);
                v = _mm_or_ps(_mm_and_ps(keep, v), _mm_andnot_ps(keep, a));
              }
            }
            if (n == 4) {
              _mm_storeu_ps(orow + x, v);
            } else {
              // Storing four lanes here could write beyond the end of the output row, so only the
              // n real results are copied out.
              alignas(16) float lanes[4];
              _mm_store_ps(lanes, v);
              std::copy_n(lanes, n, orow + x);
            }
          }
        }
#endif
        // Takes whatever the vector loops left, such as windows reaching into the right padding,
        // and the whole row when SSE2 is not available.
        for (; x < OW; ++x) one(x);
      }
    }
  } else {
    // The maxima are accumulated directly in the output, one per channel, so each element must
    // hold the starting value before the first comparison.
    std::fill(out->data_, out->data_ + total, -FLT_MAX);
    for (int32_t n = 0; n < in->num(); ++n)
      for (int32_t y = 0; y < OH; ++y) {
        const int32_t hs = y * sh_ - ph_;
        const int32_t h0 = std::max(hs, 0), h1 = std::min(hs + kh_, H);
        for (int32_t x = 0; x < OW; ++x) {
          float* o = out->data_ + ((int64_t{n} * OH + y) * OW + x) * C;
          for (int32_t yy = h0; yy < h1; ++yy)
            for (int32_t xx = w0[static_cast<size_t>(x)]; xx < w1[static_cast<size_t>(x)]; ++xx) {
              const float* a = in->data_ + ((int64_t{n} * H + yy) * W + xx) * C;
              for (int32_t c = 0; c < C; ++c)
                if (!(a[c] <= o[c])) o[c] = a[c];
            }
        }
      }
  }
  // Reshape gave the further outputs the same shape as the first, so one element count serves for
  // the copies.
  for (size_t i = 1; i < output_nodes_.size(); ++i)
    std::memcpy(output_nodes_[i]->data_, out->data_, static_cast<size_t>(total) * sizeof(float));
}

// Adds up each clamped window directly and divides by the elements it really covers: with window 3
// and padding 1, the corner output of a large enough input is the sum of 4 elements over 4. The
// channel-innermost mean would divide the same sum by 9.
void pooling_layer::average_pool(const kvo_blob<float>* in, kvo_blob<float>* out) const {
  const int32_t H = in->height(), W = in->width(), C = in->channel();
  const int32_t OH = out->height(), OW = out->width();
  for (int32_t n = 0; n < in->num(); ++n) {
    for (int32_t c = 0; c < C; ++c) {
      const float* src = in->data_ + (int64_t{n} * C + c) * H * W;
      float* dst = out->data_ + (int64_t{n} * C + c) * OH * OW;
      for (int32_t y = 0; y < OH; ++y) {
        const int32_t hs = y * sh_ - ph_;
        const int32_t h0 = std::max(hs, 0), h1 = std::min(hs + kh_, H);
        for (int32_t x = 0; x < OW; ++x) {
          const int32_t ws = x * sw_ - pw_;
          const int32_t w0 = std::max(ws, 0), w1 = std::min(ws + kw_, W);
          float sum = 0.0f;
          for (int32_t yy = h0; yy < h1; ++yy)
            for (int32_t xx = w0; xx < w1; ++xx) sum += src[int64_t{yy} * W + xx];
          // Padding does not count; a window wholly in the padding gives 0/0.
          const int32_t n_el = std::max(h1 - h0, 0) * std::max(w1 - w0, 0);
          dst[int64_t{y} * OW + x] = sum / static_cast<float>(n_el);
        }
      }
    }
  }
}

int pooling_layer_nhwc::init() { return pooling_layer::init(); }

// Overrides the base forward and so does not go through forward_fn_; the layout is passed to
// max_pool explicitly.
int pooling_layer_nhwc::forward() {
  if (pool_method_ == 0)
    max_pool(input_nodes_[0], output_nodes_[0], true);
  else
    avarage_pooling();
  return kOk;
}

// Asks for one image's worth of floats, in bytes, because the table is rebuilt for each image of
// the batch. The maximum works in the output and needs no scratch. pool_method_ must already be
// set, which init does.
void pooling_layer_nhwc::memory_need(layer_memory_need& need) {
  if (pool_method_ != 0 && !input_nodes_.empty())
    need.scratch = static_cast<uint64_t>(int64_t{input_nodes_[0]->height()} * input_nodes_[0]->width() *
                                         input_nodes_[0]->channel()) *
                   4;
}

void pooling_layer_nhwc::set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) {
  // Only the raw pointer is kept, so the scratch memory has to stay valid for as long as forward
  // is called.
  table_ = buffer->scratch;
}

void pooling_layer_nhwc::avarage_pooling() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  const int32_t H = in->height(), W = in->width(), C = in->channel();
  const int32_t OH = out->height(), OW = out->width();
  const int32_t k = kh_, s = sh_, p = ph_;
  // An index of -1 stands for the empty prefix before the first row or column, whose sum is 0;
  // this spares the table an extra border.
  auto S = [&](int32_t y, int32_t x, int32_t c) -> float {
    return (y < 0 || x < 0) ? 0.0f : table_[(int64_t{y} * W + x) * C + c];
  };
  for (int32_t n = 0; n < in->num(); ++n) {
    const float* src = in->data_ + int64_t{n} * H * W * C;
    // Inclusive summed-area table: each row summed along x first, then the row above added.
    for (int32_t y = 0; y < H; ++y) {
      float* row = table_ + int64_t{y} * W * C;
      const float* srow = src + int64_t{y} * W * C;
      for (int32_t c = 0; c < C; ++c) row[c] = srow[c];
      for (int32_t x = 1; x < W; ++x)
        for (int32_t c = 0; c < C; ++c) row[int64_t{x} * C + c] = row[int64_t{x - 1} * C + c] + srow[int64_t{x} * C + c];
      if (y > 0) {
        // The row above already holds complete sums, so a single addition per entry finishes this
        // one. An image with rows 1 2 and 3 4 gives row sums 1 3 and 3 7, and a final table of 1 3
        // and 4 10.
        const float* above = row - int64_t{W} * C;
        for (int64_t i = 0; i < int64_t{W} * C; ++i) row[i] += above[i];
      }
    }
    float* dst = out->data_ + int64_t{n} * OH * OW * C;
    for (int32_t y = 0; y < OH; ++y) {
      for (int32_t x = 0; x < OW; ++x) {
        int32_t hs = y * s - p, ws = x * s - p;
        int32_t he = std::min(hs + k, H + p), we = std::min(ws + k, W + p);
        // Must be computed before the clamping to the real input below, or the padding would drop
        // out of the divisor. With window 3, padding 1 and a 4x4 input, the first output spans -1
        // to 2 on both axes: area 9, although only 4 elements are summed.
        const int32_t area = (he - hs) * (we - ws);  // padding counts
        hs = std::max(hs, 0);
        ws = std::max(ws, 0);
        he = std::min(he, H);
        we = std::min(we, W);
        for (int32_t c = 0; c < C; ++c) {
          float d = 0, b = 0, e = 0, a = 0;
          if (he > hs && we > ws) {
            // The table is inclusive, hence the - 1 on each bound. Rows 1 to 2 and columns 1 to 2
            // come from S(2,2) - S(0,2) - S(2,0) + S(0,0), the last term restoring the corner
            // subtracted twice. An empty window skips this and yields 0.
            d = S(he - 1, we - 1, c);
            b = S(hs - 1, we - 1, c);
            e = S(he - 1, ws - 1, c);
            a = S(hs - 1, ws - 1, c);
          }
          dst[(int64_t{y} * OW + x) * C + c] = area > 0 ? (a + ((d - b) - e)) / static_cast<float>(area) : 0.0f;
        }
      }
    }
  }
}

// --- spatial pyramid ---

arbitrary_dimension_spp_layer::arbitrary_dimension_spp_layer() = default;
// Defined here because the unique_ptr members point to types the header only declares, and
// deleting them needs the complete types.
arbitrary_dimension_spp_layer::~arbitrary_dimension_spp_layer() = default;

// Each level splits a 6x6 window into c x c cells of bins_[i] pixels, and every cell becomes a
// channel: bins 1, 2, 3 and 6 give 36, 9, 4 and 1 channels per input channel. The size check keeps
// H - 5 and W - 5 at 1 or more.
int arbitrary_dimension_spp_layer::set_level_shapes() {
  const kvo_blob<float>* in = input_nodes_[0];
  KVO_REQUIRE(in->height() >= 6 && in->width() >= 6);
  for (int i = 0; i < levels_; ++i) {
    const int32_t c = 6 / bins_[i];
    if (int r = set_output_shape(&level_blobs_[static_cast<size_t>(i)], in->num(), int64_t{in->channel()} * c * c,
                                 in->height() - 5, in->width() - 5);
        r != kOk)
      return r;
  }
  return kOk;
}

int arbitrary_dimension_spp_layer::init() {
  auto* p = dynamic_cast<arbitrary_dim_spp_layer_param*>(layer_param_);
  if (!p) return fail("pyramid parameters");
  if (check_io(1, 1, 1, 1) != kOk) return kFail;
  KVO_REQUIRE(p->level_count >= 1 && p->level_count <= 4);
  levels_ = p->level_count;
  // Sized in full before the loop, because the level layers and the concatenation keep pointers to
  // these elements; growing the vectors later would invalidate them.
  pooled_blobs_.assign(static_cast<size_t>(levels_), kvo_blob<float>());
  level_blobs_.assign(static_cast<size_t>(levels_), kvo_blob<float>());
  level_params_.clear();
  level_layers_.clear();
  for (int i = 0; i < levels_; ++i) {
    // Each level gets its own record, since pooling_layer::init writes the derived window back
    // into it. Moving the unique_ptr later does not move the record, so the raw pointer in the
    // layer stays valid.
    auto lp = std::make_unique<pooling_layer_param>();
    lp->kh = lp->kw = bins_[i];
    lp->sh = lp->sw = 1;
    lp->pool_method = p->pool_method;
    auto layer = std::make_unique<pooling_layer>();
    layer->layer_index_ = layer_index_;
    layer->layer_name_ = layer_name_;
    layer->layer_param_ = lp.get();
    layer->mode_ = mode_;
    layer->input_nodes_ = input_nodes_;
    layer->output_nodes_ = {&pooled_blobs_[static_cast<size_t>(i)]};
    if (int r = layer->init(); r != kOk) return r;
    level_params_.push_back(std::move(lp));
    level_layers_.push_back(std::move(layer));
  }
  // The concatenation takes the level blobs as inputs, so their shapes are set before its init
  // runs.
  if (int r = set_level_shapes(); r != kOk) return r;
  concat_param_ = std::make_unique<concat_layer_param>();
  concat_param_->axis = 1;
  concat_ = std::make_unique<concat_layer>();
  concat_->layer_index_ = layer_index_;
  concat_->layer_name_ = layer_name_;
  concat_->layer_param_ = concat_param_.get();
  concat_->mode_ = mode_;
  for (auto& b : level_blobs_) concat_->input_nodes_.push_back(&b);
  concat_->output_nodes_ = output_nodes_;
  if (int r = concat_->init(); r != kOk) return r;
  layer_memory_need need;
  memory_need(need);
  planned_scratch_ = need.scratch;
  return kOk;
}

// Keeps init's order: pooled shapes, then level shapes, then the concatenation that depends on
// them.
int arbitrary_dimension_spp_layer::reshape() {
  if (check_io(1, 1, 1, 1) != kOk) return kFail;
  for (auto& layer : level_layers_)
    if (int r = layer->reshape(); r != kOk) return r;
  if (int r = set_level_shapes(); r != kOk) return r;
  if (int r = concat_->reshape(); r != kOk) return r;
  layer_memory_need need;
  memory_need(need);
  // Comparing totals is enough, because forward packs the blobs one after another from the start
  // of the scratch.
  KVO_REQUIRE(need.scratch <= planned_scratch_ || planned_scratch_ == 0);
  return kOk;
}

// Counts the blobs that forward places in scratch, so the two must cover the same set. The result
// is in bytes and depends on the shapes currently set.
void arbitrary_dimension_spp_layer::memory_need(layer_memory_need& need) {
  uint64_t floats = 0;
  for (auto& b : pooled_blobs_) floats += static_cast<uint64_t>(b.count64());
  for (auto& b : level_blobs_) floats += static_cast<uint64_t>(b.count64());
  need.scratch = floats * 4;
}

void arbitrary_dimension_spp_layer::set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) {
  base_ = buffer->scratch;
}

int arbitrary_dimension_spp_layer::forward() {
  const kvo_blob<float>* in = input_nodes_[0];
  const int32_t OH = in->height() - 5, OW = in->width() - 5;
  // Storage was laid out for init's shapes; re-point it for the current ones (never larger, checked in reshape).
  float* p = base_;
  // Must come before the level layers run, as they write through these blobs' data_ pointers.
  for (auto& b : pooled_blobs_) {
    b.data_ = p;
    p += b.count64();
  }
  for (auto& b : level_blobs_) {
    b.data_ = p;
    p += b.count64();
  }
  for (int i = 0; i < levels_; ++i) {
    if (int r = level_layers_[static_cast<size_t>(i)]->forward(); r != kOk) return r;
    const kvo_blob<float>& pooled = pooled_blobs_[static_cast<size_t>(i)];
    kvo_blob<float>& level = level_blobs_[static_cast<size_t>(i)];
    const int32_t b = bins_[i], c = 6 / b;
    const int32_t PH = pooled.height(), PW = pooled.width(), C = in->channel();
    for (int32_t n = 0; n < in->num(); ++n)
      for (int32_t ch = 0; ch < C; ++ch)
        for (int32_t u = 0; u < c; ++u)
          for (int32_t v = 0; v < c; ++v) {
            // Cells of one input channel stay together, row by row: with c = 2, channel 1 and cell
            // (0, 1) give (1 * 2 + 0) * 2 + 1 = 5.
            const int32_t j = (ch * c + u) * c + v;
            float* dst = level.data_ + ((int64_t{n} * level.channel() + j) * OH) * OW;
            const float* src = pooled.data_ + (int64_t{n} * C + ch) * PH * PW;
            for (int32_t y = 0; y < OH; ++y)
              for (int32_t x = 0; x < OW; ++x) {
                // Stride-1 pooling has already computed the cell at each position, so a 6x6 window
                // starting at (y, x) finds its cell (u, v) at an offset of b * u and b * v. For b
                // = 3 the second cell lies 3 further on. Without padding PH is H - b + 1, and the
                // largest py is (6 - b) + (H - 6) = H - b, its last row.
                const int32_t py = b * u + y, px = b * v + x;
                dst[int64_t{y} * OW + x] = (py < PH && px < PW) ? src[int64_t{py} * PW + px] : 0.0f;
              }
          }
  }
  return concat_->forward();
}

}  // namespace kelvo
