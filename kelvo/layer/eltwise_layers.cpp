/*
 * Combines tensors element by element: a weighted sum or maximum of several inputs, a sum with an
 * optional stored tensor, and a product with a stored constant. In each layer reshape copies the
 * input's shape to the output and init runs the same shape code, so both paths apply the same
 * checks. The loops then trust those checks and walk flat arrays by one element count.
 */
#include "kelvo/layer/eltwise_layers.h"

#include <algorithm>
#include <cstring>

#include "kelvo/include/blas.h"
#include "kelvo/network/layer_param.h"
#include "kelvo/network/model_res.h"

namespace kelvo {

// Shared by init and reshape, so the coefficients are read from the parameters again at each
// reshape. They start as ones and are replaced only for a sum with a non-zero count.
int eltwise_layer::compute() {
  auto* p = dynamic_cast<eltwise_layer_param*>(layer_param_);
  if (!p) return fail("eltwise parameters");
  if (input_nodes_.empty() || output_nodes_.empty()) return kWrongInputCount;
  operation_ = p->operation;
  coeff_count_ = p->coeff_count;
  coeffs_.assign(input_nodes_.size(), 1.0f);
  if (operation_ == 1 && p->coeff_count != 0) {
    if (static_cast<size_t>(p->coeff_count) != input_nodes_.size() || p->coeffs.size() != input_nodes_.size())
      return kFail;
    coeffs_ = p->coeffs;
  }
  for (const kvo_blob<float>* in : input_nodes_)
    if (!in->same_shape(*input_nodes_[0])) return kFail;
  std::copy(input_nodes_[0]->shape_, input_nodes_[0]->shape_ + 4, output_nodes_[0]->shape_);
  output_nodes_[0]->channel_step_in_bytes_ = -1;
  return kOk;
}

int eltwise_layer::init() {
  if (int r = compute(); r != kOk) return r;
  // Operation 0 would leave the output unwritten; the maximum needs two inputs.
  KVO_REQUIRE(operation_ != 0);
  if (operation_ == 2) KVO_REQUIRE(input_nodes_.size() >= 2);
  if (mode_ != 1 && mode_ != 4) return fail("eltwise runs in mode 1 or 4");
  // Both targets are virtual, so a call through the pointer still reaches a derived class's
  // override.
  forward_fn_ = mode_ == 4 ? &eltwise_layer::forward_mode4 : &eltwise_layer::forward_default;
  return kOk;
}

int eltwise_layer::forward_default() {
  float* out = output_nodes_[0]->data_;
  const int64_t count = output_nodes_[0]->count64();
  switch (operation_) {
    case 0:
      return kOk;
    case 1:
      if (input_nodes_.size() == 2 && coeffs_[0] == 1.0f && coeffs_[1] == 1.0f) {
        // The plain sum of two: one pass with the same roundings as the zeroed sum of scaled adds (a product by
        // 1 is exact; starting from +0 keeps the sign of a zero sum).
        const float* a = input_nodes_[0]->data_;
        const float* b = input_nodes_[1]->data_;
        for (int64_t e = 0; e < count; ++e) out[e] = (0.0f + a[e]) + b[e];
        return kOk;
      }
      // The scaled adds accumulate into the output, so it has to start at zero.
      std::fill(out, out + count, 0.0f);
      for (size_t i = 0; i < input_nodes_.size(); ++i)
        cblas_saxpy(static_cast<int>(count), coeffs_[i], input_nodes_[i]->data_, 1, out, 1);
      return kOk;
    case 2: {
      const float* a = input_nodes_[0]->data_;
      const float* b = input_nodes_[1]->data_;
      // When the comparison fails the second value is taken. A NaN in the first input therefore
      // gives way to the second, while a NaN in the second is kept, and the later inputs cannot
      // replace it.
      for (int64_t e = 0; e < count; ++e) out[e] = a[e] > b[e] ? a[e] : b[e];
      for (size_t i = 2; i < input_nodes_.size(); ++i) {
        const float* c = input_nodes_[i]->data_;
        for (int64_t e = 0; e < count; ++e)
          if (c[e] > out[e]) out[e] = c[e];
      }
      return kOk;
    }
    default:
      return kUnknownEltwiseOp;
  }
}

int add_layer::reshape() {
  if (input_nodes_.empty() || output_nodes_.empty()) return kWrongInputCount;
  for (kvo_blob<float>* out : output_nodes_) std::copy(input_nodes_[0]->shape_, input_nodes_[0]->shape_ + 4, out->shape_);
  if (data_) KVO_REQUIRE(data_->values_raw.float_count() >= output_nodes_[0]->count64());
  return kOk;
}

int add_layer::init() {
  if (input_nodes_.empty() || output_nodes_.empty()) return kWrongInputCount;
  if (input_nodes_.size() >= 2)
    for (const kvo_blob<float>* in : input_nodes_)
      if (!in->same_shape(*input_nodes_[0])) return kFail;
  // The record is looked up before reshape runs, because reshape checks its length against the
  // output. A record of another type counts as none.
  data_ = find_data<add_layer_data>();
  if (data_ && data_->type != 38) data_ = nullptr;
  return reshape();
}

int add_layer::forward() {
  float* out0 = output_nodes_[0]->data_;
  const int64_t count = output_nodes_[0]->count64();
  // Input 0 is copied first and the rest are added on top, so output 0 may be input 0's storage
  // but not that of a later input, which would be overwritten before it is read.
  if (out0 != input_nodes_[0]->data_)
    std::memmove(out0, input_nodes_[0]->data_, static_cast<size_t>(count) * sizeof(float));
  for (size_t i = 1; i < input_nodes_.size(); ++i) {
    const float* in = input_nodes_[i]->data_;
    for (int64_t j = 0; j < count; ++j) out0[j] = in[j] + out0[j];
  }
  if (data_)
    for (int64_t j = 0; j < count; ++j) out0[j] = data_->values[j] + out0[j];
  for (size_t i = 1; i < output_nodes_.size(); ++i)
    std::memcpy(output_nodes_[i]->data_, out0, static_cast<size_t>(count) * sizeof(float));
  return kOk;
}

int mul_layer::reshape() {
  if (input_nodes_.empty() || output_nodes_.size() != input_nodes_.size()) return kWrongInputCount;
  for (size_t i = 0; i < output_nodes_.size(); ++i)
    std::copy(input_nodes_[i]->shape_, input_nodes_[i]->shape_ + 4, output_nodes_[i]->shape_);
  return kOk;
}

int mul_layer::init() {
  if (int r = reshape(); r != kOk) return r;
  data_ = find_data<mul_layer_data>();
  if (!data_ || data_->values_raw.float_count() < 1) return kMissingWeights;
  return kOk;
}

int mul_layer::forward() {
  // The factor is read from the record on each run, so a changed value takes effect without
  // another init.
  const float m = data_->factor;
  for (size_t i = 0; i < input_nodes_.size(); ++i) {
    const float* in = input_nodes_[i]->data_;
    float* out = output_nodes_[i]->data_;
    const int64_t n = std::min(input_nodes_[i]->count64(), output_nodes_[i]->count64());
    for (int64_t j = 0; j < n; ++j) out[j] = in[j] * m;
  }
  return kOk;
}

}  // namespace kelvo
