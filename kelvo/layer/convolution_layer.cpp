/*
 * Runs 2-D convolution and transposed convolution by turning each into a matrix product, with a
 * direct path for small convolutions. For each layer type, compute_geometry checks the parameters
 * against the input shape, sizes the output blob and caches the sizes that the forward passes
 * read, so it must succeed at init and again on each reshape before a forward. A convolution
 * unfolds its input windows into the scratch matrix col_ and multiplies by the weights; the
 * transposed form multiplies first and then scatters the product into the output. The scratch
 * comes from outside: memory_need states its size in bytes and set_memory_buffer supplies the
 * pointer.
 */
#include "kelvo/layer/convolution_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kelvo/include/blas.h"
#include "kelvo/layer/conv_direct.h"
#include "kelvo/network/layer_param.h"
#include "kelvo/network/model_res.h"

namespace kelvo {

namespace {
constexpr int32_t kMaxGeometry = 65535;  // kernel sides, strides, dilations and pads
// Layers up to these sizes run directly; larger ones do better as one matrix product.
constexpr int32_t kMaxDirectOutputs = 64;
// Counts the weights behind one output element, kh * kw * ni, limit included: a 3x3 kernel on 113
// channels (1017) can run directly, on 114 (1026) it cannot.
constexpr int64_t kMaxDirectPatch = 1024;
}  // namespace

layer_res* conv_layer::layer_data() { return find_data<conv_layer_data>(); }

// Every check comes before the first member is written, so a rejected shape leaves the cached
// geometry as it was. from_init decides only whether the resolved pads are also written back to
// the parameters.
int conv_layer::compute_geometry(bool from_init) {
  if (!param_) return fail("convolution parameters");
  if (int r = check_io(1, 1, 1, SIZE_MAX); r != kOk) return r;
  const conv_layer_param& p = *param_;
  if (p.ng == 0) return kZeroGroups;
  const kvo_blob<float>* in = input_nodes_[0];
  const int32_t H = in->height(), W = in->width(), C = in->channel();
  KVO_REQUIRE(p.kh >= 1 && p.kw >= 1 && p.sh >= 1 && p.sw >= 1);
  KVO_REQUIRE(p.dilation_h >= 1 && p.dilation_w >= 1);
  // Bounded so every window position stays within 32-bit arithmetic.
  KVO_REQUIRE(p.kh <= kMaxGeometry && p.kw <= kMaxGeometry && p.sh <= kMaxGeometry && p.sw <= kMaxGeometry &&
              p.dilation_h <= kMaxGeometry && p.dilation_w <= kMaxGeometry && std::abs(int64_t{p.ph}) <= kMaxGeometry &&
              std::abs(int64_t{p.pw}) <= kMaxGeometry);
  // ni counts input channels per group, not in total: with ng = 2 and ni = 8 the input must have
  // 16 channels.
  KVO_REQUIRE(p.ng >= 1 && p.ni >= 1 && p.no >= 1 && p.no % p.ng == 0);
  KVO_REQUIRE(int64_t{p.ni} * p.ng == C);
  KVO_REQUIRE(p.pad_type >= -1 && p.pad_type <= 1);
  int64_t out_h = 0, out_w = 0;
  int32_t ph = p.ph, pw = p.pw, ph_end = p.ph, pw_end = p.pw;
  if (p.pad_type == -1) {
    // The dilated kernel spans (kh - 1) * dilation_h + 1 rows, and the division drops a last
    // partial step. With H = 5, ph = 1, kh = 3, sh = 2 and no dilation this is (5 + 2 - 1 - 2) / 2
    // + 1 = 3.
    out_h = (int64_t{H} + 2 * int64_t{ph} - 1 - int64_t{p.kh - 1} * p.dilation_h) / p.sh + 1;
    out_w = (int64_t{W} + 2 * int64_t{pw} - 1 - int64_t{p.kw - 1} * p.dilation_w) / p.sw + 1;
  } else {
    if (p.pad_type == 0) {
      // Here the output size depends on the stride alone, H = 5 and sh = 2 giving 3; the padding
      // is then derived from it.
      out_h = static_cast<int64_t>(std::ceil(static_cast<float>(H) / static_cast<float>(p.sh)));
      out_w = static_cast<int64_t>(std::ceil(static_cast<float>(W) / static_cast<float>(p.sw)));
    } else {
      // Counts only windows that fit unpadded: H = 7, kh = 3, sh = 2 gives ceil(5 / 2) = 3. A
      // kernel larger than the input gives zero or less and is rejected by the check on out_h and
      // out_w.
      out_h = static_cast<int64_t>(std::ceil(static_cast<float>(H + 1 - p.kh) / static_cast<float>(p.sh)));
      out_w = static_cast<int64_t>(std::ceil(static_cast<float>(W + 1 - p.kw) / static_cast<float>(p.sw)));
    }
    // Padding needed for the last window to end exactly at the border. For pad_type 0 with H = 5,
    // kh = 4, sh = 2 it is (3 - 1) * 2 + 4 - 5 = 3. It turns negative when the stride leaves input
    // rows over, and then the windows start inside the image or stop short of its end.
    const int64_t total_h = (out_h - 1) * p.sh + p.kh - H;
    const int64_t total_w = (out_w - 1) * p.sw + p.kw - W;
    // An odd total puts the extra row at the end: 3 splits into 1 before and 2 after. A total of 1
    // therefore gives ph = 0 with ph_end = 1, which is why the direct path has to test the end
    // pads as well.
    ph = static_cast<int32_t>(total_h / 2);
    ph_end = static_cast<int32_t>(total_h - ph);
    pw = static_cast<int32_t>(total_w / 2);
    pw_end = static_cast<int32_t>(total_w - pw);
  }
  // The unfolded windows must stay inside the padded input, or the product would read past the image.
  KVO_REQUIRE(out_h >= 1 && out_w >= 1);
  // The NHWC forward unfolds with one kernel side, one stride and one pad for both axes, so they
  // must agree. A 1x1 kernel with stride 1 and no padding skips the unfolding and needs no such
  // check.
  if (nhwc_ && (p.kh != 1 || p.kw != 1 || p.sh != 1 || p.sw != 1 || ph != 0 || pw != 0)) {
    KVO_REQUIRE(p.kh == p.kw);
    KVO_REQUIRE(ph == pw);
    KVO_REQUIRE(p.sh == p.sw);
  }
  // The NHWC forward makes a single product over all channels and has no loop over groups.
  if (nhwc_) KVO_REQUIRE(p.ng == 1);
  const int64_t patch = int64_t{p.kh} * p.kw * p.ni;
  const int64_t area = out_h * out_w;
  // The two factors are bounded first, and the full product is evaluated only once both have
  // passed. That product is the element count of the column matrix for all groups together.
  KVO_REQUIRE(patch * p.ng <= kMaxBlobElements && area <= kMaxBlobElements &&
              patch * p.ng * area <= kMaxBlobElements);
  if (int r = set_output_shape(output_nodes_[0], in->num(), p.no, out_h, out_w); r != kOk) return r;

  // With a 1x1 kernel, stride 1 and no leading pad, the image already has the layout of the column
  // matrix and is multiplied in place.
  use_col_ = !(ph == 0 && pw == 0 && p.kh == 1 && p.kw == 1 && p.sh == 1 && p.sw == 1);
  // Small valid windows of stride 1 run directly: unfolding them would copy the input once per tap, and a small
  // product spends more on packing its matrices than on the product.
  direct_ = !nhwc_ && p.ng == 1 && p.sh == 1 && p.sw == 1 && p.dilation_h == 1 && p.dilation_w == 1 &&
            ph == 0 && pw == 0 && ph_end == 0 && pw_end == 0 && p.no <= kMaxDirectOutputs &&
            patch <= kMaxDirectPatch;
  in_height_ = H;
  in_width_ = W;
  in_channels_ = C;
  out_h_ = static_cast<int32_t>(out_h);
  out_w_ = static_cast<int32_t>(out_w);
  out_area_ = out_area_copy_ = static_cast<int32_t>(area);
  out_channels_ = p.no;
  patch_size_ = patch_size_copy_ = static_cast<int32_t>(patch);
  group_out_ = p.no / p.ng;
  // Distances in floats from one group to the next. With no = 8, ng = 2, ni = 3, a 3x3 kernel and
  // an area of 100, patch is 27, so weights advance by 8 * 27 / 2 = 108, columns by 2700 and
  // outputs by 400.
  weight_group_stride_ = static_cast<int32_t>(int64_t{p.no} * patch / p.ng);
  col_group_stride_ = static_cast<int32_t>(area * patch);
  out_group_stride_ = static_cast<int32_t>(area * p.no / p.ng);
  ph_ = ph;
  pw_ = pw;
  ph_end_ = ph_end;
  pw_end_ = pw_end;
  // The parameters keep the pads of the init-time size. For pad_type 0 and 1 a reshape can resolve
  // to other pads, so the forward code must read ph_ and pw_ instead.
  if (from_init) {
    param_->ph = ph;
    param_->pw = pw;
    param_->ph_end = ph_end;
    param_->pw_end = pw_end;
  }
  return kOk;
}

// A parameter record of another type makes the cast null, which compute_geometry reports. Geometry
// also comes first because it validates the factors used in the weight count below.
int conv_layer::init() {
  param_ = dynamic_cast<conv_layer_param*>(layer_param_);
  if (int r = compute_geometry(true); r != kOk) return r;
  auto* data = find_data<conv_layer_data>();
  if (!data || !data->weights) return kMissingWeights;
  // ni is already per group, so this product covers the weights of all groups without a factor ng.
  KVO_REQUIRE(data->weights_count() >= int64_t{param_->no} * param_->ni * param_->kh * param_->kw);
  if (data->bias) KVO_REQUIRE(data->bias_count() >= param_->no);
  weights_ = data->weights;
  bias_ = data->bias;
  if (mode_ != 1) return kUnsupportedMode;
  // forward_with_prelu compares against this pointer, so choosing another forward here also turns
  // off the fused activation.
  forward_fn_ = &conv_layer::forward_im2col;
  return kOk;
}

int conv_layer::reshape() { return compute_geometry(false); }

void conv_layer::memory_need(layer_memory_need& need) {
  // A direct layer unfolds nothing (and stays direct on every reshape: its padding is none at any size).
  need.scratch = direct_ ? 0 : static_cast<uint64_t>(param_ ? param_->ng : 0) * out_area_ * patch_size_ * 4;
}

void conv_layer_nhwc::memory_need(layer_memory_need& need) { conv_layer::memory_need(need); }

// Only the raw pointer is kept, not a share of the buffer, so the buffer must outlive every
// forward that unfolds.
void conv_layer::set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) { col_ = buffer->scratch; }

// Writes one row per (channel, kernel row, kernel column) and one column per output position.
// Channels vary slowest, so each group's rows are contiguous and one call serves all groups.
void conv_layer::im2col(const float* image, float* col) const {
  const conv_layer_param& p = *param_;
  const int32_t H = in_height_, W = in_width_;
  for (int32_t c = 0; c < in_channels_; ++c) {
    const float* plane = image + int64_t{c} * H * W;
    for (int32_t i = 0; i < p.kh; ++i) {
      for (int32_t j = 0; j < p.kw; ++j) {
        // For a 3x3 kernel, channel 1 and tap (0, 2) land in row (1 * 3 + 0) * 3 + 2 = 11.
        float* row = col + ((int64_t{c} * p.kh + i) * p.kw + j) * out_area_;
        // With W = 5, kw = 3, pw = 1, stride 1 and five output columns, tap j = 0 has offset -1
        // and valid columns 1 to 4; tap j = 2 has offset 1 and valid columns 0 to 3. The bounds do
        // not depend on y, so they are found once per tap.
        const int32_t x_off = j * p.dilation_w - pw_;
        // Columns x whose input column x * sw + x_off lies inside the image.
        int32_t x_lo = 0, x_hi = out_w_;
        while (x_lo < out_w_ && x_lo * p.sw + x_off < 0) ++x_lo;
        while (x_hi > x_lo && (x_hi - 1) * p.sw + x_off >= W) --x_hi;
        for (int32_t y = 0; y < out_h_; ++y) {
          float* dst = row + int64_t{y} * out_w_;
          const int32_t iy = y * p.sh - ph_ + i * p.dilation_h;
          // The whole window row lies in the padding above or below the image. It has to be zeroed
          // explicitly, since the scratch still holds values from earlier use.
          if (iy < 0 || iy >= H) {
            std::memset(dst, 0, sizeof(float) * static_cast<size_t>(out_w_));
            continue;
          }
          const float* src = plane + int64_t{iy} * W;
          for (int32_t x = 0; x < x_lo; ++x) dst[x] = 0.0f;
          // With stride 1 neighbouring output columns read neighbouring pixels, so the valid run
          // is one block copy.
          if (p.sw == 1) {
            if (x_hi > x_lo) std::memcpy(dst + x_lo, src + x_lo + x_off, sizeof(float) * size_t(x_hi - x_lo));
          } else {
            for (int32_t x = x_lo; x < x_hi; ++x) dst[x] = src[x * p.sw + x_off];
          }
          for (int32_t x = std::max(x_hi, x_lo); x < out_w_; ++x) dst[x] = 0.0f;
        }
      }
    }
  }
}

// Returns false without touching *result or the output when the direct path does not apply, and
// the caller must then run the convolution and the activation separately. On true the output is
// already activated, unless *result reports an error.
bool conv_layer::forward_with_prelu(const direct_conv_prelu& prelu, int* result) {
  if (nhwc_ || !direct_ || forward_fn_ != &conv_layer::forward_im2col) return false;
  *result = forward_direct(&prelu);
  return true;
}

int conv_layer::forward_direct(const direct_conv_prelu* prelu) {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  direct_conv_shape s;
  s.channels = in_channels_;
  s.height = in_height_;
  s.width = in_width_;
  s.outputs = out_channels_;
  s.kernel_h = param_->kh;
  s.kernel_w = param_->kw;
  // Packed on the first run and then reused. The packed order depends on the outputs, channels and
  // kernel, not on the image size, so a reshape does not invalidate it.
  if (packed_.empty()) packed_ = pack_direct_conv_weights(weights_, s);
  const int64_t in_image = int64_t{in_channels_} * in_height_ * in_width_;
  const int64_t out_image = int64_t{out_channels_} * out_area_;
  for (int32_t n = 0; n < in->num(); ++n)
    direct_conv(in->data_ + n * in_image, s, packed_.data(), bias_, out->data_ + n * out_image, prelu);
  return kOk;
}

// Direct layers leave before col_ is touched, which matters because memory_need asks for no
// scratch for them.
int conv_layer::forward_im2col() {
  if (direct_) return forward_direct();
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  const int64_t in_image = int64_t{in_channels_} * in_height_ * in_width_;
  const int64_t out_image = int64_t{out_channels_} * out_area_;
  for (int32_t n = 0; n < in->num(); ++n) {
    const float* image = in->data_ + n * in_image;
    const float* B = image;
    if (use_col_) {
      im2col(image, col_);
      B = col_;
    }
    float* dst = out->data_ + n * out_image;
    // Each group multiplies its (group_out_ x patch_size_) weights by its (patch_size_ x
    // out_area_) columns. The result is already in plane order, and the zero beta makes the
    // product overwrite whatever the output held.
    for (int32_t g = 0; g < param_->ng; ++g)
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, group_out_, out_area_, patch_size_, 1.0f,
                  weights_ + int64_t{g} * weight_group_stride_, patch_size_, B + int64_t{g} * col_group_stride_,
                  out_area_, 0.0f, dst + int64_t{g} * out_group_stride_, out_area_);
    if (bias_) {
      for (int32_t c = 0; c < out_channels_; ++c) {
        float* plane = dst + int64_t{c} * out_area_;
        const float b = bias_[c];
        for (int32_t k = 0; k < out_area_; ++k) plane[k] += b;
      }
    }
  }
  return kOk;
}

// Channels are interleaved here, so the product is the transpose of the planar one: rows are
// output positions, columns are taps. The weights are accordingly read as patch_size_ rows of
// group_out_ values, a different order from the one forward_im2col expects.
int conv_layer_nhwc::forward() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  const conv_layer_param& p = *param_;
  const int32_t H = in_height_, W = in_width_, C = in_channels_;
  const int64_t in_image = int64_t{C} * H * W;
  const int64_t out_image = int64_t{out_channels_} * out_area_;
  for (int32_t n = 0; n < in->num(); ++n) {
    const float* image = in->data_ + n * in_image;
    const float* A = image;
    if (use_col_) {
      const int32_t k = p.kh, s = p.sh, pad = ph_;
      for (int32_t y = 0; y < out_h_; ++y) {
        for (int32_t x = 0; x < out_w_; ++x) {
          float* row = col_ + (int64_t{y} * out_w_ + x) * patch_size_;
          for (int32_t i = 0; i < k; ++i) {
            const int32_t iy = y * s - pad + i * p.dilation_h;
            for (int32_t j = 0; j < k; ++j) {
              const int32_t ix = x * s - pad + j * p.dilation_w;
              // Each tap takes a pixel's whole channel vector, so a patch row is ordered by kernel
              // row, kernel column, then channel, matching the weight rows.
              float* dst = row + (int64_t{i} * k + j) * C;
              if (iy < 0 || iy >= H || ix < 0 || ix >= W)
                std::memset(dst, 0, sizeof(float) * static_cast<size_t>(C));
              else
                std::memcpy(dst, image + (int64_t{iy} * W + ix) * C, sizeof(float) * static_cast<size_t>(C));
            }
          }
        }
      }
      A = col_;
    }
    float* dst = out->data_ + n * out_image;
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, out_area_, group_out_, patch_size_, 1.0f, A,
                patch_size_, weights_, group_out_, 0.0f, dst, group_out_);
    // The outputs of one position lie side by side, so the bias vector is added once per position.
    // group_out_ equals the full output count because only one group is accepted.
    if (bias_)
      for (int32_t q = 0; q < out_area_; ++q)
        for (int32_t o = 0; o < group_out_; ++o) dst[int64_t{q} * group_out_ + o] += bias_[o];
  }
  return kOk;
}

// --- transposed convolution ---

layer_res* deconv_layer::layer_data() { return find_data<conv_layer_data>(); }

// Pads here are rows and columns cut from the full scattered result, whose height is (H - 1) * sh
// + kh, rather than added to the input.
int deconv_layer::compute_geometry(bool from_init) {
  if (!param_) return fail("deconvolution parameters");
  if (int r = check_io(1, 1, 1, SIZE_MAX); r != kOk) return r;
  const conv_layer_param& p = *param_;
  if (p.ng == 0) return kZeroGroups;
  // Grouped transposed convolution has no consistent channel split; only one group is built.
  KVO_REQUIRE(p.ng == 1);
  KVO_REQUIRE(p.kh >= 1 && p.kw >= 1 && p.sh >= 1 && p.sw >= 1 && p.no >= 1);
  KVO_REQUIRE(p.kh <= kMaxGeometry && p.kw <= kMaxGeometry && p.sh <= kMaxGeometry && p.sw <= kMaxGeometry &&
              std::abs(int64_t{p.ph}) <= kMaxGeometry && std::abs(int64_t{p.pw}) <= kMaxGeometry);
  KVO_REQUIRE(p.pad_type >= -1 && p.pad_type <= 2);
  const kvo_blob<float>* in = input_nodes_[0];
  const int64_t H = in->height(), W = in->width();
  int64_t out_h, out_w;
  int64_t ph = p.ph, pw = p.pw, ph_end = p.ph, pw_end = p.pw;
  switch (p.pad_type) {
    // With H = 3, sh = 2, kh = 4 and ph = 1 the height is 2 * 2 + 4 - 2 = 6.
    case -1:
      out_h = (H - 1) * p.sh + p.kh - 2 * ph;
      out_w = (W - 1) * p.sw + p.kw - 2 * pw;
      break;
    // The output is exactly stride times input. H = 3, sh = 2, kh = 3 gives 6 from a full extent
    // of 7, so the split below cuts nothing at the start and one row at the end.
    case 0:
      out_h = int64_t{p.sh} * H;
      out_w = int64_t{p.sw} * W;
      break;
    // Nothing is cut when the kernel covers the stride. With a smaller kernel the total below is
    // negative: kh = 1 and sh = 3 give -2, so ph = -1 shifts the result down one row and the gaps
    // stay zero.
    case 1:
      out_h = int64_t{p.sh} * H + std::max(p.kh - p.sh, 0);
      out_w = int64_t{p.sw} * W + std::max(p.kw - p.sw, 0);
      break;
    // Only pad_type 2 gets here, thanks to the range check above. The total always comes to 2 *
    // (kh - 1), so kh - 1 rows go from each side: H = 5, sh = 1, kh = 3 leaves 3 rows.
    default:
      out_h = int64_t{p.sh} * H + 2 - p.kh - p.sh;
      out_w = int64_t{p.sw} * W + 2 - p.kw - p.sw;
      break;
  }
  if (p.pad_type != -1) {
    const int64_t total_h = (H - 1) * p.sh + p.kh - out_h;
    const int64_t total_w = (W - 1) * p.sw + p.kw - out_w;
    ph = total_h / 2;
    ph_end = total_h - ph;
    pw = total_w / 2;
    pw_end = total_w - pw;
  }
  KVO_REQUIRE(out_h >= 1 && out_w >= 1);
  const int64_t col_rows = int64_t{p.kh} * p.kw * p.no;
  KVO_REQUIRE(col_rows <= kMaxBlobElements && col_rows * H * W <= kMaxBlobElements);
  if (int r = set_output_shape(output_nodes_[0], in->num(), p.no, out_h, out_w); r != kOk) return r;
  ng_ = p.ng;
  use_col_ = !(p.kh == 1 && p.kw == 1 && p.sh == 1 && p.sw == 1 && ph == 0 && pw == 0);
  out_channels_ = p.no;
  in_channels_ = in->channel();
  in_h_ = static_cast<int32_t>(H);
  in_w_ = static_cast<int32_t>(W);
  in_area_ = static_cast<int32_t>(H * W);
  out_height_ = static_cast<int32_t>(out_h);
  out_width_ = static_cast<int32_t>(out_w);
  col_rows_ = static_cast<int32_t>(col_rows);
  out_area_ = static_cast<int32_t>(out_h * out_w);
  ph_ = static_cast<int32_t>(ph);
  pw_ = static_cast<int32_t>(pw);
  ph_end_ = static_cast<int32_t>(ph_end);
  pw_end_ = static_cast<int32_t>(pw_end);
  if (from_init) {
    // Fixes the scratch capacity once. Later reshapes are measured against it and never raise it.
    workspace_floats_ = col_rows * H * W;
    param_->ph = ph_;
    param_->pw = pw_;
    param_->ph_end = ph_end_;
    param_->pw_end = pw_end_;
  }
  return kOk;
}

// The record is returned even when *result is an error, and may then be null, so callers must test
// the result before using it.
conv_layer_data* deconv_layer::weights_record(int* result) const {
  auto* data = find_data<conv_layer_data>();
  *result = kOk;
  if (!data || !data->weights) *result = kMissingWeights;
  return data;
}

int deconv_layer::init() {
  param_ = dynamic_cast<conv_layer_param*>(layer_param_);
  if (int r = compute_geometry(true); r != kOk) return r;
  int r = kOk;
  conv_layer_data* data = weights_record(&r);
  if (r != kOk) return r;
  // Weights are stored as in_channels_ rows of col_rows_ values, which is why the forward product
  // transposes them.
  KVO_REQUIRE(data->weights_count() >= int64_t{in_channels_} * col_rows_);
  if (data->bias) KVO_REQUIRE(data->bias_count() >= out_channels_);
  return mode_ == 1 ? kOk : kUnsupportedMode;
}

int deconv_layer::reshape() {
  if (int r = compute_geometry(false); r != kOk) return r;
  // The column matrix was sized at init; a larger input would not fit it.
  KVO_REQUIRE(int64_t{col_rows_} * in_area_ <= workspace_floats_);
  return kOk;
}

// Meaningful only after init has set workspace_floats_. The factor 4 turns floats into bytes.
void deconv_layer::memory_need(layer_memory_need& need) {
  need.scratch = static_cast<uint64_t>(workspace_floats_) * 4;
}

void deconv_layer::set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) { col_ = buffer->scratch; }

int deconv_layer::forward() {
  int r = kOk;
  conv_layer_data* data = weights_record(&r);
  if (r != kOk) return r;
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  const conv_layer_param& p = *param_;
  const int64_t in_image = int64_t{in_channels_} * in_area_;
  const int64_t out_image = int64_t{out_channels_} * out_area_;
  for (int32_t n = 0; n < in->num(); ++n) {
    const float* src = in->data_ + n * in_image;
    float* dst = out->data_ + n * out_image;
    // Without unfolding, col_rows_ equals the output channels and the input and output areas
    // match, so the product can go straight into the output.
    float* T = use_col_ ? col_ : dst;
    cblas_sgemm(CblasRowMajor, CblasTrans, CblasNoTrans, col_rows_, in_area_, in_channels_, 1.0f, data->weights,
                col_rows_, src, in_area_, 0.0f, T, in_area_);
    if (use_col_) {
      // The scatter accumulates, since overlapping windows hit the same pixel, so the planes must
      // start at zero. Pixels that no window reaches keep that zero.
      std::memset(dst, 0, sizeof(float) * static_cast<size_t>(out_image));
      // Scatter-add: row (o, i, j) of T holds the contribution of every input pixel through kernel tap (i, j).
      for (int32_t o = 0; o < out_channels_; ++o) {
        float* plane = dst + int64_t{o} * out_area_;
        for (int32_t i = 0; i < p.kh; ++i) {
          for (int32_t j = 0; j < p.kw; ++j) {
            const float* row = T + ((int64_t{o} * p.kh + i) * p.kw + j) * in_area_;
            for (int32_t a = 0; a < in_h_; ++a) {
              // With sh = 2 and ph = 1, input row 0 through tap 0 maps to -1 and is dropped as
              // cut-off border, while input row 1 maps to output row 1.
              const int32_t oy = a * p.sh - ph_ + i;
              if (oy < 0 || oy >= out_height_) continue;
              for (int32_t b = 0; b < in_w_; ++b) {
                const int32_t ox = b * p.sw - pw_ + j;
                if (ox < 0 || ox >= out_width_) continue;
                plane[int64_t{oy} * out_width_ + ox] += row[int64_t{a} * in_w_ + b];
              }
            }
          }
        }
      }
    }
    // Added after the scatter, so each pixel gets the bias once however many windows overlapped
    // there.
    if (data->bias)
      for (int32_t o = 0; o < out_channels_; ++o) {
        float* plane = dst + int64_t{o} * out_area_;
        for (int32_t k = 0; k < out_area_; ++k) plane[k] += data->bias[o];
      }
  }
  return kOk;
}

// Computes no product: it adds the bias in place to planes already in the output, so calling it
// twice adds the bias twice.
int deconv_layer::forward_mode2() {
  int r = kOk;
  conv_layer_data* data = weights_record(&r);
  if (r != kOk) return r;
  kvo_blob<float>* out = output_nodes_[0];
  if (data->bias)
    for (int32_t o = 0; o < out_channels_; ++o) {
      float* plane = out->data_ + int64_t{o} * out_area_;
      for (int32_t k = 0; k < out_area_; ++k) plane[k] += data->bias[o];
    }
  return kOk;
}

}  // namespace kelvo
