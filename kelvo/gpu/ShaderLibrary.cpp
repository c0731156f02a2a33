/*
 * Builds a library of compute kernels that run as ordinary C++ loops and are found by function
 * name. Resolvers parse the numbers in a name and return a closure that holds them; a few fixed
 * names are added directly. A thread running such a kernel copies the dimension records, checks
 * the bound buffers against them, takes its share of the flat output from thread_range and turns
 * each flat index back into coordinates. The closures keep no state between calls and the shares
 * are disjoint, so the loops take no locks.
 */
#include "kelvo/gpu/ShaderLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kelvo/gpu/CNNTypes.h"

namespace kelvo {
namespace {

using mtl::KernelContext;
using mtl::KernelFn;
using mtl::Size3;

// The share [begin, end) of `total` items of this thread.
void thread_range(const KernelContext& ctx, Size3 g, int64_t total, int64_t* begin, int64_t* end) {
  const Size3& G = ctx.threadsPerGrid;
  const auto T = static_cast<int64_t>(G.volume());
  // Numbers the threads with x running fastest. Cutting at total * t / T makes each share end
  // where the next begins: 10 items on 4 threads give [0, 2), [2, 5), [5, 7) and [7, 10). With
  // more threads than items some shares are empty.
  const auto t = static_cast<int64_t>((g.z * G.y + g.y) * G.x + g.x);
  // An empty grid or output gets an empty share, which also keeps a zero T out of the divisions
  // below.
  if (T <= 0 || total <= 0) {
    *begin = *end = 0;
    return;
  }
  *begin = total * t / T;
  *end = total * (t + 1) / T;
}

// Copies `count` records from slot `index`. Fails when the slot holds fewer, when a record's size
// comes out negative or when packedWidth is below 1. After a failure `dims` may already be
// overwritten, so the callers return at once.
bool read_dims(const KernelContext& ctx, size_t index, int count, CNNDimension* dims) {
  if (ctx.count<CNNDimension>(index) < static_cast<size_t>(count)) return false;
  std::memcpy(dims, ctx.buffer<CNNDimension>(index), sizeof(CNNDimension) * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    if (dims[i].byteSize(1) < 0 || dims[i].packedWidth < 1) return false;
  return true;
}

// Tells whether slot `index` is bound and holds the bytes `d` needs at `element_size` bytes per
// value; a negative size counts as not fitting.
bool fits(const KernelContext& ctx, size_t index, const CNNDimension& d, int32_t element_size) {
  const int64_t bytes = d.byteSize(element_size);
  return bytes >= 0 && ctx.buffer<unsigned char>(index) && ctx.count<unsigned char>(index) >= static_cast<size_t>(bytes);
}

// A planar float image in a kernel: content coordinates, zero outside the content.
struct Planar {
  // Held by reference, so the dimension record must outlive the Planar.
  const CNNDimension& d;
  float* p;
  int64_t row() const { return d.rowValues(); }
  int32_t ch() const { return d.contentHeight(); }
  int64_t cw() const { return int64_t{d.contentWidth()} * d.packedWidth; }
  // Steps over the top border rows and the left border values. With padHeight 1, padWidth 1 and
  // packedWidth 4, content (0, 0) of the first plane sits at row 1, column 4 of that plane.
  int64_t index(int64_t n, int64_t c, int64_t y, int64_t x) const {
    return ((n * d.channel + c) * d.height + y + d.padHeight) * row() + x + int64_t{d.padWidth} * d.packedWidth;
  }
  float at(int64_t n, int64_t c, int64_t y, int64_t x) const {
    // Only y and x are checked; n and c must already lie inside the image.
    if (y < 0 || y >= ch() || x < 0 || x >= cw()) return 0.0f;
    return p[index(n, c, y, x)];
  }
};

struct ConvSpec {
  bool deconv = false;
  int32_t ic = 0, oc = 0, kh = 0, kw = 0, sh = 1, sw = 1, ph = 0, pw = 0, dh = 1, dw = 1;
  bool bn = false, prelu = false;
};

// Reads the family prefix, ten numbers, the optional bn_ and prelu_ marks in that order, and the
// pack suffix. On false the spec may be half filled. convolution_3_8_3_3_2_2_1_1_1_1_pack_4_4
// gives 3 channels in, 8 out, a 3x3 kernel, stride 2, padding 1 and dilation 1.
bool parse_conv_name(const std::string& name, ConvSpec* s) {
  std::string rest;
  if (name.rfind("convolution_", 0) == 0) {
    rest = name.substr(12);
  } else if (name.rfind("deconvolution_", 0) == 0) {
    s->deconv = true;
    rest = name.substr(14);
  } else {
    return false;
  }
  int32_t v[10];
  int consumed = 0;
  // sscanf does not count %n, so ten numbers without the final underscore still return 10;
  // consumed then stays 0 and the name is refused.
  if (std::sscanf(rest.c_str(), "%d_%d_%d_%d_%d_%d_%d_%d_%d_%d_%n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                  &v[7], &v[8], &v[9], &consumed) != 10 || consumed <= 0)
    return false;
  rest = rest.substr(static_cast<size_t>(consumed));
  if (rest.rfind("bn_", 0) == 0) {
    s->bn = true;
    rest = rest.substr(3);
  }
  if (rest.rfind("prelu_", 0) == 0) {
    s->prelu = true;
    rest = rest.substr(6);
  }
  int a, b;
  // The two pack numbers must be present but are not kept, since the kernel takes its row layout
  // from the dimension records at run time.
  if (std::sscanf(rest.c_str(), "pack_%d_%d", &a, &b) != 2) return false;
  s->ic = v[0];
  s->oc = v[1];
  s->kh = v[2];
  s->kw = v[3];
  s->sh = v[4];
  s->sw = v[5];
  s->ph = v[6];
  s->pw = v[7];
  s->dh = v[8];
  s->dw = v[9];
  // Zero is a valid padding, so ph and pw stay out of this check. The deconvolution divides by the
  // strides, which therefore must not be 0.
  return s->ic > 0 && s->oc > 0 && s->kh > 0 && s->kw > 0 && s->sh > 0 && s->sw > 0 && s->dh > 0 && s->dw > 0;
}

KernelFn make_conv(ConvSpec s) {
  return [s](const KernelContext& ctx, Size3 g) {
    // Slots 0 to 3 are input, output, weights and bias. Batch normalisation takes 4 and 5 and so
    // moves PReLU from 4 to 6. The dimension records follow the PReLU slot even when the name has
    // no prelu_, so that slot stays reserved.
    const size_t prelu_at = s.bn ? 6 : 4, dims_at = prelu_at + 1;
    CNNDimension dims[2];
    if (!read_dims(ctx, dims_at, 2, dims)) return;
    const CNNDimension &din = dims[0], &dout = dims[1];
    if (!fits(ctx, 0, din, 4) || !fits(ctx, 1, dout, 4)) return;
    if (din.channel < s.ic || dout.channel < s.oc) return;
    const float* w = ctx.buffer<float>(2);
    if (!w || ctx.count<float>(2) < size_t(s.ic) * size_t(s.oc) * size_t(s.kh) * size_t(s.kw)) return;
    // Bias, mean, inverse deviation and slopes are optional: a buffer with fewer than oc floats
    // counts as absent and its step is skipped. Too few weights end the kernel before it writes
    // anything.
    const float* bias = ctx.count<float>(3) >= size_t(s.oc) ? ctx.buffer<float>(3) : nullptr;
    const float* mean = s.bn && ctx.count<float>(4) >= size_t(s.oc) ? ctx.buffer<float>(4) : nullptr;
    const float* inv_std = s.bn && ctx.count<float>(5) >= size_t(s.oc) ? ctx.buffer<float>(5) : nullptr;
    const float* slope = s.prelu && ctx.count<float>(prelu_at) >= size_t(s.oc) ? ctx.buffer<float>(prelu_at) : nullptr;
    Planar in{din, ctx.buffer<float>(0)}, out{dout, ctx.buffer<float>(1)};
    const int64_t images = std::min(din.num, dout.num);
    const int64_t row = out.row(), plane = int64_t{dout.height} * row;
    const int64_t total = images * dout.channel * plane;
    int64_t begin, end;
    thread_range(ctx, g, total, &begin, &end);
    const int64_t y0 = dout.padHeight, x0 = int64_t{dout.padWidth} * dout.packedWidth;
    for (int64_t idx = begin; idx < end; ++idx) {
      // Splits the flat index into image, channel, row and column. idx % row needs no plane
      // removed first, because a plane is a whole number of rows.
      const int64_t n = idx / (int64_t{dout.channel} * plane);
      const int64_t o = (idx / plane) % dout.channel;
      const int64_t r = (idx % plane) / row, c = idx % row;
      const int64_t y = r - y0, x = c - x0;
      // Border values and channels beyond oc are written as zero, not skipped, so that nothing
      // left in a reused buffer survives there.
      if (o >= s.oc || y < 0 || y >= out.ch() || x < 0 || x >= out.cw()) {
        out.p[idx] = 0.0f;
        continue;
      }
      float acc = 0.0f;
      for (int32_t ci = 0; ci < s.ic; ++ci)
        for (int32_t i = 0; i < s.kh; ++i)
          for (int32_t j = 0; j < s.kw; ++j) {
            if (!s.deconv) {
              // Kernel rows read input rows dh apart, starting at y * sh - ph. With stride 2 and
              // padding 1, y = 0 starts at row -1, which at() returns as 0.
              const float v = in.at(n, ci, y * s.sh - s.ph + int64_t{i} * s.dh, x * s.sw - s.pw + int64_t{j} * s.dw);
              acc += v * w[((int64_t{o} * s.ic + ci) * s.kh + i) * s.kw + j];
            } else {
              // Works backwards from the output: kernel row i contributes only if y + ph - i is a
              // non-negative multiple of the stride. With kernel 4, stride 2 and padding 1, y = 3
              // gives ty = 4, 3, 2, 1, so i = 0 reads input row 2 and i = 2 reads row 1.
              const int64_t ty = y + s.ph - i, tx = x + s.pw - j;
              if (ty < 0 || tx < 0 || ty % s.sh != 0 || tx % s.sw != 0) continue;
              const float v = in.at(n, ci, ty / s.sh, tx / s.sw);
              // Here the weights run input channel first, then output channel; the convolution
              // branch has these two axes the other way round.
              acc += v * w[int64_t{ci} * s.oc * s.kh * s.kw + (o * s.kh + i) * s.kw + j];
            }
          }
      if (bias) acc += bias[o];
      if (mean && inv_std) acc = (acc - mean[o]) * inv_std[o];
      // Runs last, on the normalised value. Results within 1e-7 of zero become exactly 0; below
      // that the slope applies, so -2 with slope 0.25 gives -0.5.
      if (slope) acc = acc > 1e-7f ? acc : (acc < -1e-7f ? acc * slope[o] : 0.0f);
      out.p[idx] = acc;
    }
  };
}

// Probability of the last channel (a sigmoid for one channel, a two-class softmax for two).
KernelFn make_eltwise(int32_t channels) {
  return [channels](const KernelContext& ctx, Size3 g) {
    CNNDimension din;
    if (!read_dims(ctx, 2, 1, &din)) return;
    // Only the input's record is bound; the output shares its layout but has a single channel.
    CNNDimension dout = din;
    dout.channel = 1;
    if (din.channel != channels || !fits(ctx, 0, din, 4) || !fits(ctx, 1, dout, 4)) return;
    const float* in = ctx.buffer<float>(0);
    float* out = ctx.buffer<float>(1);
    const int64_t plane = int64_t{din.height} * din.rowValues();
    int64_t begin, end;
    thread_range(ctx, g, din.num * plane, &begin, &end);
    for (int64_t idx = begin; idx < end; ++idx) {
      const int64_t n = idx / plane, p = idx % plane;
      const float* v = in + n * channels * plane + p;
      if (channels == 1) {
        out[idx] = static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(v[0]))));
      } else {
        // Subtracting the largest value keeps the exponents at or below 0, so exp cannot overflow,
        // and leaves the ratio unchanged. Values 1 and 0 become 0 and -1, giving 0.368 / 1.368 =
        // 0.269.
        double m = v[0];
        for (int32_t k = 1; k < channels; ++k) m = std::max(m, static_cast<double>(v[k * plane]));
        double sum = 0;
        for (int32_t k = 0; k < channels; ++k) sum += std::exp(v[k * plane] - m);
        out[idx] = static_cast<float>(std::exp(v[(channels - 1) * plane] - m) / sum);
      }
    }
  };
}

// Samples one plane at a fractional position; h and w must be at least 1. Clamping first repeats
// the edge values outside the plane and lets the integer cast act as floor. sy = 1.25 blends rows
// 1 and 2 at 0.75 and 0.25.
float bilinear(const float* plane, int64_t h, int64_t w, int64_t stride, float sy, float sx) {
  sy = std::min(std::max(sy, 0.0f), static_cast<float>(h - 1));
  sx = std::min(std::max(sx, 0.0f), static_cast<float>(w - 1));
  const auto y0 = static_cast<int64_t>(sy), x0 = static_cast<int64_t>(sx);
  const int64_t y1 = std::min(y0 + 1, h - 1), x1 = std::min(x0 + 1, w - 1);
  const float fy = sy - static_cast<float>(y0), fx = sx - static_cast<float>(x0);
  const float a = plane[y0 * stride + x0], b = plane[y0 * stride + x1];
  const float c = plane[y1 * stride + x0], d = plane[y1 * stride + x1];
  return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

// Bilinear resize of interleaved RGBA. Slots 3 and 4 hold the input pixels per output pixel in x
// and y. The flat index counts pixels, not bytes, hence the factor of 4 at each memory access.
void resize_rgba(const KernelContext& ctx, Size3 g) {
  CNNDimension dims[2];
  if (!read_dims(ctx, 2, 2, dims) || !fits(ctx, 0, dims[0], 1) || !fits(ctx, 1, dims[1], 1)) return;
  const CNNDimension &din = dims[0], &dout = dims[1];
  if (din.channel != 4 || dout.channel != 4 || ctx.count<float>(3) < 1 || ctx.count<float>(4) < 1) return;
  const float step_x = ctx.buffer<float>(3)[0], step_y = ctx.buffer<float>(4)[0];
  const auto* in = ctx.buffer<unsigned char>(0);
  auto* out = ctx.buffer<unsigned char>(1);
  const int64_t iw = din.rowValues(), ow = dout.rowValues();
  const int64_t ih_c = din.contentHeight(), iw_c = int64_t{din.contentWidth()} * din.packedWidth;
  const int64_t total = int64_t{dout.num} * dout.height * ow;
  int64_t begin, end;
  thread_range(ctx, g, total, &begin, &end);
  // With an empty input the clamps below would get an upper bound of -1 under a lower bound of 0,
  // which std::clamp does not allow.
  if (ih_c <= 0 || iw_c <= 0) return;
  for (int64_t idx = begin; idx < end; ++idx) {
    const int64_t n = idx / (int64_t{dout.height} * ow), r = (idx / ow) % dout.height, c = idx % ow;
    unsigned char* px = out + idx * 4;
    const int64_t y = r - dout.padHeight, x = c - int64_t{dout.padWidth} * dout.packedWidth;
    if (n >= din.num || y < 0 || y >= dout.contentHeight() || x < 0 || x >= int64_t{dout.contentWidth()} * dout.packedWidth) {
      std::memset(px, 0, 4);
      continue;
    }
    // Maps pixel centres, not corners: with step 2, output column 0 samples position 0.5 and
    // blends input columns 0 and 1 equally.
    const float sy = (static_cast<float>(y) + 0.5f) * step_y - 0.5f, sx = (static_cast<float>(x) + 0.5f) * step_x - 0.5f;
    for (int k = 0; k < 4; ++k) {
      // Sample channel k of the interleaved input as its own plane of stride iw * 4.
      const int64_t yy0 = std::clamp<int64_t>(static_cast<int64_t>(std::floor(sy)), 0, ih_c - 1);
      const int64_t xx0 = std::clamp<int64_t>(static_cast<int64_t>(std::floor(sx)), 0, iw_c - 1);
      const int64_t yy1 = std::min(yy0 + 1, ih_c - 1), xx1 = std::min(xx0 + 1, iw_c - 1);
      // Before the first row or column the fraction is negative and clamps to 0, so position -0.25
      // takes the first pixel alone.
      const float fy = std::clamp(sy - static_cast<float>(yy0), 0.0f, 1.0f);
      const float fx = std::clamp(sx - static_cast<float>(xx0), 0.0f, 1.0f);
      auto at = [&](int64_t yy, int64_t xx) {
        return static_cast<float>(
            in[((n * din.height + yy + din.padHeight) * iw + xx + int64_t{din.padWidth} * din.packedWidth) * 4 + k]);
      };
      const float v = (at(yy0, xx0) * (1 - fx) + at(yy0, xx1) * fx) * (1 - fy) +
                      (at(yy1, xx0) * (1 - fx) + at(yy1, xx1) * fx) * fy;
      px[k] = static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
}

// Unlike resize_rgba, this samples whole planes, borders included, so rows and columns count from
// the plane's corner in both images.
KernelFn make_resize_float(int32_t channels) {
  return [channels](const KernelContext& ctx, Size3 g) {
    CNNDimension dims[2];
    if (!read_dims(ctx, 2, 2, dims) || !fits(ctx, 0, dims[0], 4) || !fits(ctx, 1, dims[1], 4)) return;
    const CNNDimension &din = dims[0], &dout = dims[1];
    if (din.channel != channels || dout.channel != channels || ctx.count<float>(3) < 1 || ctx.count<float>(4) < 1)
      return;
    const float step_x = ctx.buffer<float>(3)[0], step_y = ctx.buffer<float>(4)[0];
    const float* in = ctx.buffer<float>(0);
    float* out = ctx.buffer<float>(1);
    const int64_t ih = din.height, iw = din.rowValues(), ow = dout.rowValues();
    const int64_t plane = int64_t{dout.height} * ow;
    int64_t begin, end;
    thread_range(ctx, g, int64_t{dout.num} * channels * plane, &begin, &end);
    for (int64_t idx = begin; idx < end; ++idx) {
      const int64_t pl = idx / plane, r = (idx % plane) / ow, c = idx % ow;
      if (pl >= int64_t{din.num} * channels || ih <= 0 || iw <= 0) {
        out[idx] = 0.0f;
        continue;
      }
      out[idx] = bilinear(in + pl * ih * iw, ih, iw, iw, (static_cast<float>(r) + 0.5f) * step_y - 0.5f,
                          (static_cast<float>(c) + 0.5f) * step_x - 0.5f);
    }
  };
}

// Copies the content of the input into the content of the output; the output's border is zero. With
// `offset_from_border` the input content lands `top` rows and `left` values inside the output instead.
void copy_into(const KernelContext& ctx, Size3 g, int64_t top, int64_t left, bool keep_input_border) {
  // keep_input_border places the whole input by `top` and `left`. Without it those two are ignored
  // and the two contents are lined up through the padding in the records.
  CNNDimension dims[2];
  if (!read_dims(ctx, 2, 2, dims) || !fits(ctx, 0, dims[0], 4) || !fits(ctx, 1, dims[1], 4)) return;
  const CNNDimension &din = dims[0], &dout = dims[1];
  Planar in{din, ctx.buffer<float>(0)}, out{dout, ctx.buffer<float>(1)};
  const int64_t row = out.row(), plane = int64_t{dout.height} * row;
  int64_t begin, end;
  thread_range(ctx, g, int64_t{dout.num} * dout.channel * plane, &begin, &end);
  for (int64_t idx = begin; idx < end; ++idx) {
    const int64_t n = idx / (int64_t{dout.channel} * plane), k = (idx / plane) % dout.channel;
    const int64_t r = (idx % plane) / row, c = idx % row;
    float v = 0.0f;
    if (n < din.num && k < din.channel) {
      if (keep_input_border) {
        // The whole input (border included) placed at (top, left) of the whole output.
        const int64_t yy = r - top, xx = c - left;
        if (yy >= 0 && yy < din.height && xx >= 0 && xx < in.row()) v = in.p[((n * din.channel + k) * din.height + yy) * in.row() + xx];
      } else {
        v = in.at(n, k, r - dout.padHeight, c - int64_t{dout.padWidth} * dout.packedWidth);
        // at() bounds the input only. Input content larger than the output's would otherwise run
        // on into the bottom and right border.
        if (r < dout.padHeight || r >= dout.height - dout.padHeight || c < int64_t{dout.padWidth} * dout.packedWidth ||
            c >= int64_t{dout.width - dout.padWidth} * dout.packedWidth)
          v = 0.0f;
      }
    }
    out.p[idx] = v;
  }
}

// Nearest-neighbour conversion of interleaved RGBA bytes to three float planes; the fourth byte of
// a pixel is dropped and values keep their 0 to 255 range. Positions are truncated: with sy = 1.5,
// output row 3 reads input row 4.
void scale_4_3(const KernelContext& ctx, Size3 g) {
  CNNDimension dims[2];
  if (!read_dims(ctx, 2, 2, dims) || !fits(ctx, 0, dims[0], 1) || !fits(ctx, 1, dims[1], 4)) return;
  const CNNDimension &din = dims[0], &dout = dims[1];
  if (din.channel != 4 || dout.channel != 3 || ctx.count<float>(3) < 1 || ctx.count<float>(4) < 1) return;
  const float sx = ctx.buffer<float>(3)[0], sy = ctx.buffer<float>(4)[0];
  const auto* in = ctx.buffer<unsigned char>(0);
  float* out = ctx.buffer<float>(1);
  const int64_t iw = din.rowValues(), ow = dout.rowValues(), plane = int64_t{dout.height} * ow;
  int64_t begin, end;
  thread_range(ctx, g, int64_t{dout.num} * 3 * plane, &begin, &end);
  for (int64_t idx = begin; idx < end; ++idx) {
    const int64_t n = idx / (3 * plane), k = (idx / plane) % 3, r = (idx % plane) / ow, c = idx % ow;
    const int64_t yy = std::min<int64_t>(static_cast<int64_t>(static_cast<float>(r) * sy), din.height - 1);
    const int64_t xx = std::min<int64_t>(static_cast<int64_t>(static_cast<float>(c) * sx), iw - 1);
    out[idx] = n < din.num && yy >= 0 && xx >= 0 ? static_cast<float>(in[((n * din.height + yy) * iw + xx) * 4 + k]) : 0.0f;
  }
}

void channel_pack_plane(const KernelContext& ctx, Size3 g) {
  CNNDimension dims[2];
  if (!read_dims(ctx, 2, 2, dims) || !fits(ctx, 0, dims[0], 4) || !fits(ctx, 1, dims[1], 4)) return;
  const CNNDimension& d = dims[0];
  if (!(dims[1] == d)) return;
  const float* in = ctx.buffer<float>(0);
  float* out = ctx.buffer<float>(1);
  const int64_t row = d.rowValues(), plane = int64_t{d.height} * row, C = d.channel;
  int64_t begin, end;
  thread_range(ctx, g, int64_t{d.num} * C * plane, &begin, &end);
  for (int64_t idx = begin; idx < end; ++idx) {
    // For the first image with C = 3, position p = 5 of channel 1 comes from in[16].
    const int64_t n = idx / (C * plane), k = (idx / plane) % C, p = idx % plane;
    out[idx] = in[(n * plane + p) * C + k];  // interleaved pixel values to planes
  }
}

// Type 1 reads pixels from slot 0 and writes planes to slots 1 to 3; otherwise slots 0 to 2 are
// the planes and 3 is the output. Both keep the records at 4 and the scales at 5.
KernelFn make_color_convert(int32_t type) {
  return [type](const KernelContext& ctx, Size3 g) {
    CNNDimension dims[2];
    if (!read_dims(ctx, 4, 2, dims) || ctx.count<ColorConvertPara>(5) < 1) return;
    const ColorConvertPara para = *ctx.buffer<ColorConvertPara>(5);
    const CNNDimension &din = dims[0], &dout = dims[1];
    if (type == 1) {
      // RGBA (8-bit interleaved) to Y, Cr and Cb planes.
      const CNNDimension u = unpack_dimension(din);
      if (!fits(ctx, 0, din, 1) || !fits(ctx, 1, dout, 4) || !fits(ctx, 2, dout, 4) || !fits(ctx, 3, dout, 4)) return;
      const auto* in = ctx.buffer<unsigned char>(0);
      float* outs[3] = {ctx.buffer<float>(1), ctx.buffer<float>(2), ctx.buffer<float>(3)};
      const int64_t total = std::min<int64_t>(int64_t{u.num} * u.height * u.width, dout.byteSize(1));
      int64_t begin, end;
      thread_range(ctx, g, total, &begin, &end);
      for (int64_t i = begin; i < end; ++i) {
        const float R = in[i * 4], G = in[i * 4 + 1], B = in[i * 4 + 2];
        // For a grey pixel R - Y and B - Y are about 0, so 100, 100, 100 gives Y 100 and 128 for
        // both Cr and Cb before scaling.
        const float Y = 0.299f * R + 0.587f * G + 0.114f * B;
        outs[0][i] = Y * para.scale0;
        outs[1][i] = ((R - Y) * 0.713f + 128.0f) * para.scale1;
        outs[2][i] = ((B - Y) * 0.564f + 128.0f) * para.scale2;
      }
    } else {
      // Y, Cr and Cb planes to planar RGBA floats.
      if (!fits(ctx, 0, din, 4) || !fits(ctx, 1, din, 4) || !fits(ctx, 2, din, 4) || !fits(ctx, 3, dout, 4)) return;
      const float* ins[3] = {ctx.buffer<float>(0), ctx.buffer<float>(1), ctx.buffer<float>(2)};
      float* out = ctx.buffer<float>(3);
      const int64_t plane = int64_t{dout.height} * dout.rowValues();
      const int64_t total = std::min<int64_t>(plane, int64_t{din.height} * din.rowValues());
      int64_t begin, end;
      thread_range(ctx, g, total, &begin, &end);
      for (int64_t i = begin; i < end; ++i) {
        // Undoes the scales and the offset of 128, so the scales must not be 0. The results are
        // clamped because a Y, Cr, Cb triple can fall outside the RGB range.
        const float Y = ins[0][i] / para.scale0, Cr = ins[1][i] / para.scale1 - 128.0f, Cb = ins[2][i] / para.scale2 - 128.0f;
        out[i] = std::clamp(Y + 1.403f * Cr, 0.0f, 255.0f);
        out[plane + i] = std::clamp(Y - 0.714f * Cr - 0.344f * Cb, 0.0f, 255.0f);
        out[2 * plane + i] = std::clamp(Y + 1.773f * Cb, 0.0f, 255.0f);
        out[3 * plane + i] = 255.0f;
      }
    }
  };
}

}  // namespace

// Builds a new library on each call. Each resolver recognises its own name family and answers
// nullopt for other names.
std::shared_ptr<mtl::Library> make_kelvo_shader_library() {
  auto lib = std::make_shared<mtl::Library>();
  lib->addResolver([](const std::string& name) -> std::optional<KernelFn> {
    ConvSpec s;
    if (!parse_conv_name(name, &s)) return std::nullopt;
    return make_conv(s);
  });
  lib->addResolver([](const std::string& name) -> std::optional<KernelFn> {
    int c, p;
    if (std::sscanf(name.c_str(), "eltwise_exp_sigmoid_%d_pack_%d", &c, &p) != 2 || c < 1) return std::nullopt;
    return make_eltwise(c);
  });
  lib->addResolver([](const std::string& name) -> std::optional<KernelFn> {
    int c, a, b;
    if (std::sscanf(name.c_str(), "resize_float_%d_pack_%d_%d", &c, &a, &b) != 3 || c < 1) return std::nullopt;
    return make_resize_float(c);
  });
  lib->addResolver([](const std::string& name) -> std::optional<KernelFn> {
    int l, t, r, b, c, pi, po;
    if (std::sscanf(name.c_str(), "make_border_%d_%d_%d_%d_%d_pack_%d_%d", &l, &t, &r, &b, &c, &pi, &po) != 7)
      return std::nullopt;
    // copy_into takes top before left, while the name gives left first. Right and bottom need no
    // argument, as the walk covers the whole output and zeroes what the input does not reach.
    return KernelFn([t, l](const KernelContext& ctx, Size3 g) { copy_into(ctx, g, t, l, true); });
  });
  lib->addResolver([](const std::string& name) -> std::optional<KernelFn> {
    int a, b;
    if (std::sscanf(name.c_str(), "add_padding_pack_%d_%d", &a, &b) != 2) return std::nullopt;
    // The amount of padding is not in the name; copy_into reads it from the output's record.
    return KernelFn([](const KernelContext& ctx, Size3 g) { copy_into(ctx, g, 0, 0, false); });
  });
  lib->addResolver([](const std::string& name) -> std::optional<KernelFn> {
    int p;
    if (std::sscanf(name.c_str(), "color_convert_rgba_ycrcb_pack_%d", &p) == 1) return make_color_convert(1);
    if (std::sscanf(name.c_str(), "color_convert_ycrcb_rgba_pack_%d", &p) == 1) return make_color_convert(2);
    return std::nullopt;
  });
  lib->add("resize_rgba888_rgba888", resize_rgba);
  lib->add("scale_4_3", scale_4_3);
  lib->add("channel_pack_plane", channel_pack_plane);
  lib->add("sigmoid", [](const KernelContext&, Size3) {});
  return lib;
}

}  // namespace kelvo
