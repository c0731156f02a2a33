/*
 * Scales and shifts float tensors channel by channel, some forms after measuring a mean and
 * variance. The folded layers and the instance form resolve their coefficients once: init borrows
 * the record's pointers and forward only reads through them, so init has to succeed first. The
 * batch-statistics form looks its record up again in forward and writes its sums and broadcasts as
 * BLAS products with vectors of ones. Its work memory is sized by memory_need and must arrive
 * through set_memory_buffer before forward runs.
 */
#include "kelvo/layer/batch_norm_layers.h"

#include <cmath>
#include <cstring>

#include "kelvo/include/blas.h"
#include "kelvo/network/layer_param.h"
#include "kelvo/network/model_res.h"

namespace kelvo {

namespace {
inline float relu0(float v) { return v > 0.0f ? v : 0.0f; }  // NaN and -0 give +0
}  // namespace

int batch_norm_layer::reshape() {
  if (check_io(1, 1, 1, SIZE_MAX) != kOk) return kWrongInputCount;
  std::copy(input_nodes_[0]->shape_, input_nodes_[0]->shape_ + 4, output_nodes_[0]->shape_);
  return kOk;
}

int batch_norm_layer::init() {
  if (int r = reshape(); r != kOk) return r;
  data_ = find_data<batchnorm_layer_data>();
  // The instance-normalisation record has its own type; the folded forms take only theirs.
  if (!data_ || data_->type != 2 || !data_->scale) {
    // Clearing the pointer keeps a refused record, for instance one of another type, from staying
    // attached to the layer.
    data_ = nullptr;
    return kMissingCoefficients;
  }
  const int32_t C = input_nodes_[0]->channel();
  // forward indexes the coefficients up to C - 1, so a shorter array would be read past its end. A
  // longer one passes and its tail is never used.
  KVO_REQUIRE(data_->scale_count() >= C);
  if (data_->shift) KVO_REQUIRE(data_->shift_count() >= C);
  scale_ = data_->scale;
  shift_ = data_->shift;
  // The mode is judged last, so a missing record is reported as kMissingCoefficients whatever the
  // mode.
  return mode_ == 1 ? kOk : kUnsupportedMode;
}

int batch_norm_layer::forward() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  const int32_t C = in->channel();
  const int64_t plane = int64_t{in->height()} * in->width();
  const int64_t planes = int64_t{in->num()} * C;
  for (int64_t p = 0; p < planes; ++p) {
    // Planes are numbered across the images, so the remainder recovers the channel: with C = 3,
    // plane 4 is channel 1 of image 1.
    const int32_t c = static_cast<int32_t>(p % C);
    const float s = scale_[c], b = shift_ ? shift_[c] : 0.0f;
    const float* src = in->data_ + p * plane;
    float* dst = out->data_ + p * plane;
    for (int64_t i = 0; i < plane; ++i) {
      const float prod = src[i] * s;  // rounded to single precision before the addition
      dst[i] = prod + b;
    }
  }
  return kOk;
}

int batch_norm_layer_nhwc::forward() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  const int32_t C = in->channel();
  // The channel pattern repeats every C elements across image borders too, so all images can be
  // walked as one run of pixels.
  const int64_t pixels = int64_t{in->num()} * in->height() * in->width();
  for (int64_t p = 0; p < pixels; ++p)
    for (int32_t c = 0; c < C; ++c) {
      const float prod = scale_[c] * in->data_[p * C + c];
      out->data_[p * C + c] = prod + (shift_ ? shift_[c] : 0.0f);
    }
  return kOk;
}

int batch_norm_relu_layer_nhwc::forward() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  const int32_t C = in->channel();
  const int64_t pixels = int64_t{in->num()} * in->height() * in->width();
  for (int64_t p = 0; p < pixels; ++p)
    for (int32_t c = 0; c < C; ++c) {
      const float prod = scale_[c] * in->data_[p * C + c];
      // The rectifier sees the shifted value: a product of -1 with a shift of 3 stores 2, not 3.
      out->data_[p * C + c] = relu0(prod + (shift_ ? shift_[c] : 0.0f));
    }
  return kOk;
}

int batch_norm_relu_layer_nhwc_deepsmart::forward() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  // The blocks are read from the input while the output is written pixel-major: they must not share storage.
  KVO_REQUIRE(in->data_ != out->data_);
  // With an odd C the second block is the wider one: C = 5 gives 2 and 3 channels. With C = 1 the
  // first block is empty and every read comes from the second.
  const int32_t C = in->channel(), h = C / 2;
  const int64_t P = int64_t{in->height()} * in->width();
  for (int32_t n = 0; n < in->num(); ++n) {
    const float* image = in->data_ + n * P * C;
    const float* block1 = image;
    const float* block2 = image + P * h;
    float* dst = out->data_ + n * P * C;
    for (int64_t p = 0; p < P; ++p)
      for (int32_t c = 0; c < C; ++c) {
        // Each block is pixel-major with its own width. For C = 5, pixel 1 and channel 3 read
        // block2[1 * 3 + 1], its element 4, while scale and shift still use the joined channel
        // number 3.
        const float x = c < h ? block1[p * h + c] : block2[p * (C - h) + (c - h)];
        const float prod = x * scale_[c];
        dst[p * C + c] = relu0(prod + (shift_ ? shift_[c] : 0.0f));
      }
  }
  return kOk;
}

int inst_batch_norm_layer::reshape() {
  if (check_io(1, 1, 1, SIZE_MAX) != kOk) return kWrongInputCount;
  std::copy(input_nodes_[0]->shape_, input_nodes_[0]->shape_ + 4, output_nodes_[0]->shape_);
  return kOk;
}

int inst_batch_norm_layer::init() {
  if (int r = reshape(); r != kOk) return r;
  auto* d = find_data<instbn_layer_data>();
  if (!d || !d->scale) return kMissingCoefficients;
  const int32_t C = input_nodes_[0]->channel();
  KVO_REQUIRE(d->scale_count() >= C);
  if (d->shift) KVO_REQUIRE(d->shift_count() >= C);
  // The members are set only after every check has passed, so a refused init leaves the earlier
  // pointers as they were.
  data_ = d;
  scale_ = d->scale;
  shift_ = d->shift;
  return kOk;
}

int inst_batch_norm_layer::forward() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  const int32_t C = in->channel();
  const int64_t P = int64_t{in->height()} * in->width();
  for (int64_t pl = 0; pl < int64_t{in->num()} * C; ++pl) {
    const int32_t c = static_cast<int32_t>(pl % C);
    const float* x = in->data_ + pl * P;
    float* y = out->data_ + pl * P;
    float sum = 0.0f;
    for (int64_t i = 0; i < P; ++i) sum += x[i];
    const float mean = sum / static_cast<float>(P);
    float v = 0.0f;
    for (int64_t i = 0; i < P; ++i) {
      const float d = x[i] - mean;
      const float sq = d * d;
      v += sq;
    }
    // Divides by P, not P - 1: the plane {1, 3} has mean 2 and variance 1.
    const float var = v / static_cast<float>(P);
    // The epsilon keeps the divisor above zero for a constant plane. There every deviation is 0,
    // so the output is just the shift.
    const double sigma = std::sqrt(static_cast<double>(var + 0.001f));
    const double s = shift_ ? shift_[c] : 0.0;
    for (int64_t i = 0; i < P; ++i) {
      const float d = x[i] - mean;
      y[i] = static_cast<float>((static_cast<double>(d) / sigma) * static_cast<double>(scale_[c]) + s);
    }
  }
  return kOk;
}

// --- batch statistics ---

layer_res* batch_norm_layer_ex::layer_data() { return find_data<batchnormex_layer_data>(); }

int batch_norm_layer_ex::reshape() {
  auto* p = dynamic_cast<batch_normex_layer_param*>(layer_param_);
  if (!p) return fail("batch normalisation parameters");
  if (check_io(1, 1, 1, SIZE_MAX) != kOk) return kWrongInputCount;
  channels_ = input_nodes_[0]->channel();
  stored_stats_ = p->stored_stats;
  average_factor_ = p->average_factor;
  eps_ = p->eps;
  std::copy(input_nodes_[0]->shape_, input_nodes_[0]->shape_ + 4, output_nodes_[0]->shape_);
  return kOk;
}

int batch_norm_layer_ex::init() {
  if (int r = reshape(); r != kOk) return r;
  auto* d = find_data<batchnormex_layer_data>();
  if (!d) return kMissingCoefficients;
  KVO_REQUIRE(d->mean && d->mean_raw.float_count() >= channels_);
  KVO_REQUIRE(d->variance && d->variance_raw.float_count() >= channels_);
  KVO_REQUIRE(d->factor && d->factor_raw.float_count() >= 1);
  return mode_ == 1 ? kOk : kUnsupportedMode;
}

void batch_norm_layer_ex::memory_need(layer_memory_need& need) {
  const kvo_blob<float>* in = input_nodes_[0];
  const uint64_t num = static_cast<uint64_t>(in->num()), C = static_cast<uint64_t>(in->channel());
  const uint64_t S = static_cast<uint64_t>(in->height()) * static_cast<uint64_t>(in->width());
  // In floats: temp_ takes num * C * S, mean_ and variance_ take C each, image_channel_ takes num
  // * C. Two images of 3 channels and 4 pixels need 24 + 6 + 6 = 36 floats, or 144 bytes. forward
  // carves the buffer up to the same total, so the two must change together.
  need.scratch = (num * C * S + 2 * C + num * C) * 4;
  need.ones = (num + S) * 4;
}

void batch_norm_layer_ex::set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) {
  scratch_ = buffer->scratch;
  // The layer never writes here. Its products act as sums and copies only while every element of
  // this buffer is 1.
  ones_ = buffer->ones;
}

int batch_norm_layer_ex::forward() {
  const kvo_blob<float>* X = input_nodes_[0];
  kvo_blob<float>* Y = output_nodes_[0];
  const int32_t num = X->num(), C = channels_;
  const int64_t count = X->count64();
  const int32_t S = static_cast<int32_t>(count / (int64_t{C} * num));
  // Work vectors laid out for the current shape (never larger than planned: the network checks reshapes).
  mean_ = scratch_;
  variance_ = mean_ + C;
  temp_ = variance_ + C;
  image_channel_ = temp_ + count;
  batch_ones_ = ones_;
  spatial_ones_ = ones_ + num;
  // The mean is later subtracted from Y in place, so Y has to start as a copy of the input.
  if (X->data_ != Y->data_) std::memcpy(Y->data_, X->data_, static_cast<size_t>(count) * sizeof(float));
  auto* d = find_data<batchnormex_layer_data>();
  if (!d) return kMissingCoefficients;
  const float alpha = static_cast<float>(1.0 / static_cast<double>(int64_t{num} * S));
  if (stored_stats_) {
    const float f = d->factor[0];
    // The record holds accumulated sums, and the factor is their accumulated weight: a mean of 6
    // with a factor of 3 is applied as 2.
    const float sf = f == 0.0f ? 0.0f : 1.0f / f;
    for (int32_t c = 0; c < C; ++c) {
      mean_[c] = d->mean[c] * sf;
      variance_[c] = d->variance[c] * sf;
    }
  } else {
    // The first product sums each plane's pixels, already weighted by alpha; the second adds those
    // results over the images. One channel with planes {1, 3} and {5, 7} has alpha 0.25, plane
    // results 1 and 3, and mean 4.
    cblas_sgemv(CblasRowMajor, CblasNoTrans, num * C, S, alpha, X->data_, S, spatial_ones_, 1, 0.0f, image_channel_,
                1);
    cblas_sgemv(CblasRowMajor, CblasTrans, num, C, 1.0f, image_channel_, C, batch_ones_, 1, 0.0f, mean_, 1);
  }
  // Column of ones times row of means: every image gets its own copy of the C means. The next
  // product spreads each over its plane's pixels and, with factor -1, subtracts it from Y.
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, num, C, 1, 1.0f, batch_ones_, 1, mean_, C, 0.0f,
              image_channel_, C);
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, num * C, S, 1, -1.0f, image_channel_, 1, spatial_ones_, S,
              1.0f, Y->data_, S);
  if (!stored_stats_) {
    // Y is centred by now, so these squares are squared deviations; taken before the subtraction
    // they would not give a variance.
    for (int64_t i = 0; i < count; ++i) temp_[i] = Y->data_[i] * Y->data_[i];
    cblas_sgemv(CblasRowMajor, CblasNoTrans, num * C, S, alpha, temp_, S, spatial_ones_, 1, 0.0f, image_channel_, 1);
    cblas_sgemv(CblasRowMajor, CblasTrans, num, C, 1.0f, image_channel_, C, batch_ones_, 1, 0.0f, variance_, 1);
    // Old sums fade by average_factor_ while the new batch enters with weight 1, in the factor as
    // in the mean. With 0.5, a stored mean of 4 and factor of 1, a batch mean of 7 gives 9 and
    // 1.5, which reads back as 6.
    d->factor[0] = average_factor_ * d->factor[0] + 1.0f;
    cblas_saxpby(C, 1.0f, mean_, 1, average_factor_, d->mean, 1);
    const int64_t m = count / C;
    // The guard avoids a division by zero when a channel has a single value. The correction goes
    // only into the stored variance; this batch is normalised with the uncorrected one.
    const float correction = m >= 2 ? static_cast<float>(m / (m - 1)) : 1.0f;
    cblas_saxpby(C, correction, variance_, 1, average_factor_, d->variance, 1);
  }
  for (int32_t c = 0; c < C; ++c) {
    // variance_ is a work copy and the record was updated above, so epsilon never enters the
    // running averages.
    variance_[c] += eps_;
    variance_[c] = static_cast<float>(std::pow(static_cast<double>(variance_[c]), 0.5));
  }
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, num, C, 1, 1.0f, batch_ones_, 1, variance_, C, 0.0f,
              image_channel_, C);
  // temp_ is reused: its squares are spent, and it now holds one divisor per element.
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, num * C, S, 1, 1.0f, image_channel_, 1, spatial_ones_, S,
              0.0f, temp_, S);
  for (int64_t i = 0; i < count; ++i) Y->data_[i] = Y->data_[i] / temp_[i];
  return kOk;
}

}  // namespace kelvo
