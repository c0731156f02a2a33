#include "kelvo/layer/softmax_layers.h"

#include <cmath>
#include <cstring>

#include "kelvo/include/blas.h"
#include "kelvo/network/layer_param.h"

namespace kelvo {

int softmax_layer::reshape() {
  if (check_io(1, 1, 1, SIZE_MAX) != kOk) return kWrongInputCount;
  const kvo_blob<float>* in = input_nodes_[0];
  std::copy(in->shape_, in->shape_ + 4, output_nodes_[0]->shape_);
  std::copy(in->shape_, in->shape_ + 4, shape_);
  transpose_.resize(static_cast<size_t>(std::max<int64_t>(0, int64_t{in->num()} * in->channel())));
  return kOk;
}

void softmax_layer::memory_need(layer_memory_need& need) {
  const kvo_blob<float>* in = input_nodes_[0];
  need.scratch = static_cast<uint64_t>(int64_t{in->num()} * in->channel() * in->height()) * 4;
}

void softmax_layer::set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) {
  scratch_ = buffer->scratch;
}

int softmax_layer::forward() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  const int32_t N = shape_[0], C = shape_[1], H = shape_[2], W = shape_[3];
  const int64_t rows = int64_t{N} * C * H, len = W;
  if (rows <= 0 || len <= 0) return kOk;
  // The input is read as rows x W without rewriting its record: it belongs to its producer (or the caller), and a
  // rewritten input shape would break the next forward.
  for (int64_t r = 0; r < rows; ++r) {
    const float* src = in->data_ + r * len;
    float* dst = out->data_ + r * len;
    float m = src[0];
    for (int64_t k = 0; k < len; ++k)
      if (!(m > src[k])) m = src[k];
    scratch_[r] = m;
    for (int64_t k = 0; k < len; ++k) dst[k] = src[k] - m;
    for (int64_t k = 0; k < len; ++k) dst[k] = static_cast<float>(std::exp(static_cast<double>(dst[k])));
    float s = 0.0f;
    for (int64_t k = 0; k < len; ++k) s += dst[k];
    scratch_[r] = s;
    for (int64_t k = 0; k < len; ++k) dst[k] /= s;
  }
  const int32_t n = N, c = C;
  float* temp = transpose_.data();
  for (int32_t i = 0; i < c; ++i)
    for (int32_t j = 0; j < n; ++j) temp[int64_t{i} * n + j] = out->data_[i + int64_t{j} * c];
  std::memcpy(out->data_, temp, sizeof(float) * static_cast<size_t>(int64_t{n} * c));
  out->set_shape(1, c, 1, n);
  return kOk;
}

int softmax_layer_nhwc::forward() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  const int32_t N = in->num(), C = in->channel(), H = in->height(), W = in->width();
  if (N <= 0) return kOk;
  for (int64_t px = 0; px < int64_t{N} * H * W; ++px) {
    const int64_t p = px * C;
    float m = in->data_[p];
    for (int32_t k = 1; k < C; ++k)
      if (in->data_[p + k] > m) m = in->data_[p + k];
    float s = 0.0f;
    for (int32_t k = 0; k < C; ++k) {
      out->data_[p + k] = static_cast<float>(std::exp(static_cast<double>(in->data_[p + k] - m)));
      s += out->data_[p + k];
    }
    for (int32_t k = 0; k < C; ++k) out->data_[p + k] = out->data_[p + k] / s;
  }
  return kOk;
}

int softmax_layer_caffe::reshape() {
  if (check_io(1, 1, 1, SIZE_MAX) != kOk) return kWrongInputCount;
  const kvo_blob<float>* in = input_nodes_[0];
  std::copy(in->shape_, in->shape_ + 4, output_nodes_[0]->shape_);
  KVO_REQUIRE(axis_ >= 0 && axis_ <= 3);
  int64_t outer = 1, inner = 1;
  for (int d = 0; d < axis_; ++d) outer *= in->shape_[d];
  for (int d = axis_ + 1; d < 4; ++d) inner *= in->shape_[d];
  outer_count_ = static_cast<int32_t>(outer);
  inner_count_ = static_cast<int32_t>(inner);
  return kOk;
}

int softmax_layer_caffe::init() {
  auto* p = dynamic_cast<softmax_layer_caffe_param*>(layer_param_);
  if (!p) return fail("softmax parameters");
  axis_ = p->axis;
  if (int r = reshape(); r != kOk) return r;
  forward_fn_ = mode_ == 4 ? &softmax_layer_caffe::forward_mode4 : &softmax_layer_caffe::forward_default;
  return kOk;
}

void softmax_layer_caffe::memory_need(layer_memory_need& need) {
  const kvo_blob<float>* in = input_nodes_[0];
  need.scratch = static_cast<uint64_t>(in->count64()) * 4;
  need.ones = static_cast<uint64_t>(in->shape_[axis_]) * 4;
}

void softmax_layer_caffe::set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) {
  scale_ = buffer->scratch;
  ones_ = buffer->ones;
}

int softmax_layer_caffe::forward_default() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  const int64_t count = in->count64();
  const int32_t channels = in->shape_[axis_];
  const int64_t dim = count / outer_count_;
  std::memcpy(out->data_, in->data_, static_cast<size_t>(count) * sizeof(float));
  for (int32_t i = 0; i < outer_count_; ++i) {
    const float* src = in->data_ + i * dim;
    float* dst = out->data_ + i * dim;
    for (int32_t k = 0; k < inner_count_; ++k) scale_[k] = src[k];
    for (int32_t j = 0; j < channels; ++j)
      for (int32_t k = 0; k < inner_count_; ++k) {
        const float x = src[int64_t{j} * inner_count_ + k];
        if (x > scale_[k]) scale_[k] = x;
      }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, channels, inner_count_, 1, -1.0f, ones_, 1, scale_,
                inner_count_, 1.0f, dst, inner_count_);
    for (int64_t k = 0; k < dim; ++k) dst[k] = static_cast<float>(std::exp(static_cast<double>(dst[k])));
    cblas_sgemv(CblasRowMajor, CblasTrans, channels, inner_count_, 1.0f, dst, inner_count_, ones_, 1, 0.0f, scale_,
                1);
    for (int32_t j = 0; j < channels; ++j)
      for (int32_t k = 0; k < inner_count_; ++k) dst[int64_t{j} * inner_count_ + k] /= scale_[k];
  }
  return kOk;
}

}  // namespace kelvo
