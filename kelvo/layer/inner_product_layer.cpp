/*
 * Multiplies the input, seen as rows of one length, by a weight matrix and adds a bias to each
 * row. reshape derives the matrix sizes from the split axis, init checks the stored weights
 * against them, and forward relies on both, fetching the weight record afresh on each run.
 */
#include "kelvo/layer/inner_product_layer.h"

#include "kelvo/include/blas.h"
#include "kelvo/network/layer_param.h"
#include "kelvo/network/model_res.h"

namespace kelvo {

int inner_product_layer::reshape() {
  param_ = dynamic_cast<inner_product_param*>(layer_param_);
  if (!param_) return fail("inner product parameters");
  if (check_io(1, 1, 1, SIZE_MAX) != kOk) return kWrongInputCount;
  n_ = param_->output_count;
  with_bias_ = param_->with_bias;
  transpose_ = param_->transpose;
  const kvo_blob<float>* in = input_nodes_[0];
  const int32_t axis = param_->axis;
  KVO_REQUIRE(axis >= 0 && axis <= 4);
  KVO_REQUIRE(n_ >= 1);
  // Both products start at 1, so an axis at either end leaves an empty side as 1. An input of (2,
  // 8, 3, 3) split at axis 1 gives 2 rows of 72.
  int64_t k = 1, m = 1;
  for (int d = axis; d < 4; ++d) k *= in->shape_[d];
  for (int d = 0; d < axis; ++d) m *= in->shape_[d];
  m_ = static_cast<int32_t>(m);
  k_ = static_cast<int32_t>(k);
  // One output row per input row, whatever the axis.
  return set_output_shape(output_nodes_[0], axis == 1 ? in->num() : m, n_, 1, 1);
}

int inner_product_layer::init() {
  if (int r = reshape(); r != kOk) return r;
  data_ = find_data<innerproduct_data>();
  if (!data_ || !data_->weights) return kMissingWeights;
  KVO_REQUIRE(data_->weights_raw.float_count() >= int64_t{n_} * k_);
  if (with_bias_) KVO_REQUIRE(data_->bias && data_->bias_raw.float_count() >= n_);
  return mode_ == 1 ? kOk : kUnsupportedMode;
}

// Input rows stand on the left of the product, so weights kept as N x K are passed as transposed
// and those kept as K x N as they are. The one-row form puts the weights on the left, which turns
// the flags round.
int inner_product_layer::forward() {
  data_ = find_data<innerproduct_data>();
  if (!data_ || !data_->weights) return kMissingWeights;
  float* out = output_nodes_[0]->data_;
  if (m_ == 0 || k_ == 0 || n_ == 0) return kOk;
  if (m_ == 1)  // one row (a single crop): a matrix-vector product, without the packing of a matrix product
    cblas_sgemv(CblasRowMajor, transpose_ ? CblasTrans : CblasNoTrans, transpose_ ? k_ : n_, transpose_ ? n_ : k_, 1.0f,
                data_->weights, transpose_ ? n_ : k_, input_nodes_[0]->data_, 1, 0.0f, out, 1);
  else
    cblas_sgemm(CblasRowMajor, CblasNoTrans, transpose_ ? CblasNoTrans : CblasTrans, m_, n_, k_, 1.0f,
                input_nodes_[0]->data_, k_, data_->weights, transpose_ ? n_ : k_, 0.0f, out, n_);
  if (with_bias_)
    for (int32_t i = 0; i < m_; ++i) {
      float* row = out + int64_t{i} * n_;
      for (int32_t j = 0; j < n_; ++j) row[j] += data_->bias[j];
    }
  return kOk;
}

}  // namespace kelvo
