#include "kelvo/layer/scale_layer.h"

#include "kelvo/include/blas.h"
#include "kelvo/network/model_res.h"

namespace kelvo {

int bias_layer::reshape() {
  auto* p = static_cast<bias_layer_param*>(layer_param_);
  if (!p || input_nodes_.empty()) return kWrongInputCount;
  const kvo_blob<float>* in = input_nodes_[0];
  const int32_t a = p->axis, n = p->num_axes;
  if (a < 0 || n < 0 || int64_t{a} + n > 4) return kBadScaleAxes;
  int64_t span = 1, outer = 1, inner = 1;
  for (int d = a; d < a + n; ++d) span *= in->shape_[d];
  for (int d = 0; d < a; ++d) outer *= in->shape_[d];
  for (int d = a + n; d < 4; ++d) inner *= in->shape_[d];
  bias_dim_ = p->has_bias ? static_cast<int32_t>(span) : 0;
  outer_ = static_cast<int32_t>(outer);
  inner_ = static_cast<int32_t>(inner);
  bias_block_ = bias_dim_ * inner_;
  return kOk;
}

void bias_layer::memory_need(layer_memory_need& need) { need.ones = static_cast<uint64_t>(inner_) * 4; }

void bias_layer::set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) { ones_ = buffer->ones; }

int bias_layer::forward() {
  if (bias_dim_ == 0 || inner_ == 0) return kOk;
  float* out = output_nodes_[0]->data_;
  for (int32_t o = 0; o < outer_; ++o)
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, bias_dim_, inner_, 1, 1.0f, bias_, 1, ones_, inner_, 1.0f,
                out + int64_t{o} * bias_block_, inner_);
  return kOk;
}

int scale_layer::compute(bool from_init) {
  auto* p = dynamic_cast<scale_layer_param*>(layer_param_);
  if (!p) return fail("scale parameters");
  if (check_io(1, 1, 1, SIZE_MAX) != kOk) return kWrongInputCount;
  const int32_t a = p->axis, n = p->num_axes;
  if (a < 0 || n < 0 || int64_t{a} + n > 4) return kBadScaleAxes;
  const kvo_blob<float>* in = input_nodes_[0];
  int64_t span = 1, outer = 1, inner = 1;
  for (int d = a; d < a + n; ++d) span *= in->shape_[d];
  for (int d = 0; d < a; ++d) outer *= in->shape_[d];
  for (int d = a + n; d < 4; ++d) inner *= in->shape_[d];
  span_ = span_copy_ = static_cast<int32_t>(span);
  outer_ = static_cast<int32_t>(outer);
  inner_ = static_cast<int32_t>(inner);
  with_bias_ = p->with_bias;
  std::copy(in->shape_, in->shape_ + 4, output_nodes_[0]->shape_);
  auto* d = find_data<scale_layer_data>();
  if (!d || !d->scale) return kFail;
  KVO_REQUIRE(d->scale_raw.float_count() >= span);
  if (with_bias_) {
    KVO_REQUIRE(d->bias && d->bias_raw.float_count() >= span);
    bias_param_.axis = a;
    bias_param_.num_axes = n;
    bias_param_.has_bias = static_cast<int32_t>(span);
    bias_layer_.bias_ = d->bias;
    bias_layer_.layer_param_ = &bias_param_;
    bias_layer_.layer_index_ = layer_index_;
    bias_layer_.layer_name_ = layer_name_;
    bias_layer_.input_nodes_ = {output_nodes_[0]};
    bias_layer_.output_nodes_ = {output_nodes_[0]};
    if (int r = from_init ? bias_layer_.init() : bias_layer_.reshape(); r != kOk) return r;
  }
  scale_ = d->scale;
  bias_ = d->bias;
  return kOk;
}

int scale_layer::init() {
  if (int r = compute(true); r != kOk) return r;
  return mode_ == 1 ? kOk : kUnsupportedMode;
}

int scale_layer::reshape() { return compute(false); }

void scale_layer::memory_need(layer_memory_need& need) {
  if (with_bias_) need.ones = static_cast<uint64_t>(bias_layer_.inner_) * 4;
}

void scale_layer::set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) {
  bias_layer_.set_memory_buffer(buffer);
}

int scale_layer::forward() {
  auto* d = find_data<scale_layer_data>();
  if (!d || !d->scale) return kScaleDataMissing;
  scale_ = d->scale;
  const float* in = input_nodes_[0]->data_;
  float* out = output_nodes_[0]->data_;
  int64_t i = 0;
  for (int32_t o = 0; o < outer_; ++o)
    for (int32_t s = 0; s < span_; ++s) {
      const float f = scale_[s];
      for (int32_t k = 0; k < inner_; ++k, ++i) out[i] = in[i] * f;
    }
  return with_bias_ ? bias_layer_.forward() : kOk;
}

}  // namespace kelvo
