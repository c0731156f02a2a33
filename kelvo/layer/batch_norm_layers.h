#pragma once
// Per-channel normalisation layers: the folded forms y = x * scale[c] + shift[c] (types 2, 25, 26, 29), instance
// normalisation (43) and the batch-statistics normalisation (18).
#include "kelvo/network/layer_base.h"

namespace kelvo {

class batchnorm_layer_data;
class batchnormex_layer_data;

class batch_norm_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;

 protected:
  float* scale_ = nullptr;
  float* shift_ = nullptr;  // may be null: then the addend is 0
  batchnorm_layer_data* data_ = nullptr;
};

class batch_norm_layer_nhwc : public batch_norm_layer {
 public:
  int forward() override;
};

class batch_norm_relu_layer_nhwc : public batch_norm_layer_nhwc {
 public:
  int forward() override;
};

// Joins two channel blocks of one buffer into one channel-innermost tensor while normalising.
class batch_norm_relu_layer_nhwc_deepsmart : public batch_norm_layer_nhwc {
 public:
  int forward() override;
};

class inst_batch_norm_layer : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;

 private:
  float* scale_ = nullptr;
  float* shift_ = nullptr;
  batchnorm_layer_data* data_ = nullptr;
};

// Normalises with stored statistics, or with the batch's (then it also updates the stored running averages, which
// belong to the controller: such a network must not run two instances at once).
class batch_norm_layer_ex : public layer_base {
 public:
  int init() override;
  int reshape() override;
  int forward() override;
  layer_res* layer_data() override;
  void memory_need(layer_memory_need& need) override;
  void set_memory_buffer(const shared_ptr<LayerMemoryBuffer<float>>& buffer) override;

 private:
  float* mean_ = nullptr;
  float* variance_ = nullptr;
  float* temp_ = nullptr;
  bool stored_stats_ = false;
  float average_factor_ = 0.0f;
  int32_t channels_ = 0;
  float eps_ = 0.0f;
  float* batch_ones_ = nullptr;
  float* image_channel_ = nullptr;
  float* spatial_ones_ = nullptr;
  float* scratch_ = nullptr;
  float* ones_ = nullptr;
};

}  // namespace kelvo
