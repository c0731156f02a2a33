#pragma once
// Convolution layers: dense (type 1) and channel-innermost (type 24), both as an unfolded column matrix times the
// weight matrix (cblas_sgemm), small valid dense ones of stride 1 directly (conv_direct.h); and the transposed
// convolution (type 22). One input, output 0; the output never shares the input's storage (none is planned in
// place). Weights and bias are the controller's, read only; the unfolded columns live in the network's shared
// scratch, planned for the declared input, so a reshape needing more is refused by the network.
#include <vector>

#include "kelvo/network/layer_base.h"

namespace kelvo {

class conv_layer_param;
class conv_layer_data;
struct direct_conv_prelu;

// init refuses zero groups (kZeroGroups), kernel sides, strides and dilations below 1 or beyond 65535, channels
// that are not ni * groups, outputs not divisible by the groups, an output without rows or columns, and sizes
// beyond the blob limit (kLayerConditionFailed); it needs no * ni * kh * kw weights (kMissingWeights when there
// are none), no bias values when there is a bias, and mode 1. It writes the derived padding back into the shared
// parameter record; reshape keeps it per instance only, so instances of other sizes may run side by side.
class conv_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override { return (this->*forward_fn_)(); }
  // When the current geometry runs directly: the forward with `prelu` applied to every output as it is stored,
  // its status in *result, and true. Otherwise false and nothing run (the caller runs forward and the PReLU).
  bool forward_with_prelu(const direct_conv_prelu& prelu, int* result);
  layer_res* layer_data() override;
  void memory_need(layer_memory_need& need) override;
  void set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) override;

 protected:
  // Output size and padding for the current input; writes them back to the shared record only from init.
  int compute_geometry(bool from_init);
  int forward_im2col();
  int forward_direct(const direct_conv_prelu* prelu = nullptr);
  void im2col(const float* image, float* col) const;

  int32_t group_out_ = 0, out_area_ = 0, patch_size_ = 0;
  bool use_col_ = true;
  bool direct_ = false;         // a valid window of stride 1 small enough for direct_conv
  std::vector<float> packed_;  // the weights in direct_conv's order, made at the first direct run
  float* col_ = nullptr;
  float* weights_ = nullptr;
  float* bias_ = nullptr;
  conv_layer_param* param_ = nullptr;
  int32_t weight_group_stride_ = 0, col_group_stride_ = 0, out_group_stride_ = 0;
  int32_t out_channels_ = 0, out_area_copy_ = 0, in_width_ = 0, in_height_ = 0, patch_size_copy_ = 0;
  // This instance's geometry: the shared record is not read at run time, so instances of other sizes can run
  // beside it.
  int32_t in_channels_ = 0, out_h_ = 0, out_w_ = 0;
  int32_t ph_ = 0, pw_ = 0, ph_end_ = 0, pw_end_ = 0;
  int (conv_layer::*forward_fn_)() = &conv_layer::forward_im2col;
  bool nhwc_ = false;
};

// Channel-innermost input and output; one group only, and a window other than 1x1 of stride 1 must be square with
// equal strides and paddings.
class conv_layer_nhwc : public conv_layer {
 public:
  conv_layer_nhwc() { nhwc_ = true; }
  int forward() override;
  void memory_need(layer_memory_need& need) override;
};

// Transposed convolution, one group only. The column matrix is sized at init and a reshape to a larger input is
// refused (kLayerConditionFailed). forward looks the weights up again (kMissingWeights when gone); forward_mode2
// only adds the bias to what the output holds.
class deconv_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;
  int forward_mode2() override;
  layer_res* layer_data() override;
  void memory_need(layer_memory_need& need) override;
  void set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) override;

 private:
  int compute_geometry(bool from_init);
  conv_layer_data* weights_record(int* result) const;

  conv_layer_param* param_ = nullptr;
  int64_t workspace_floats_ = 0;
  float* col_ = nullptr;
  bool use_col_ = true;
  int32_t ng_ = 0, out_channels_ = 0, in_channels_ = 0, in_area_ = 0, out_width_ = 0, out_height_ = 0;
  int32_t col_rows_ = 0, out_area_ = 0, in_h_ = 0, in_w_ = 0;
  int32_t ph_ = 0, pw_ = 0, ph_end_ = 0, pw_end_ = 0;
};

}  // namespace kelvo
