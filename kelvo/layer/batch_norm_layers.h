#pragma once
// Per-channel normalisation layers: the folded forms y = x * scale[c] + shift[c] (types 2, 25, 26, 29), instance
// normalisation (43) and the batch-statistics normalisation (18). Each takes exactly one input and shapes output 0
// like it. The coefficient records belong to the controller and are only read, except by type 18 with batch
// statistics. The product is rounded to float before the shift is added (no fused multiply-add).
#include "kelvo/network/layer_base.h"

namespace kelvo {

class batchnorm_layer_data;
class batchnormex_layer_data;

// NCHW, in place or not (the network may give it its input's buffer). init needs the folded record (type 2) with
// at least C scales and, when present, C shifts: kMissingCoefficients or kLayerConditionFailed otherwise; only mode
// 1 (kUnsupportedMode). The NHWC forms below share this init.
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

// Channel-innermost layout (element p * C + c); runs in place.
class batch_norm_layer_nhwc : public batch_norm_layer {
 public:
  int forward() override;
};

// As above, then a rectifier that gives +0 for negatives, -0 and NaN; runs in place.
class batch_norm_relu_layer_nhwc : public batch_norm_layer_nhwc {
 public:
  int forward() override;
};

// Joins two channel blocks of one buffer into one channel-innermost tensor while normalising: per image, block 1
// holds the first C / 2 channels and block 2 the rest, each pixel-major. The output must not share the input's
// storage: forward refuses that with kLayerConditionFailed and writes nothing.
class batch_norm_relu_layer_nhwc_deepsmart : public batch_norm_layer_nhwc {
 public:
  int forward() override;
};

// Normalises each plane by its own mean and variance (epsilon 0.001) before scale and shift. init needs the
// instance record with C scales (kMissingCoefficients, kLayerConditionFailed); every mode is accepted. Each plane
// is read in full before it is written, so in place is safe, though the network does not plan it.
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
// belong to the controller: such a network must not run two instances at once). The stored mean and variance are
// divided by the stored factor (a factor of 0 gives 0). The variance correction is the integer quotient m / (m - 1),
// 2 for m = 2 and 1 beyond, kept as it is. init needs the record with C means, C variances and a factor, and mode 1.
// Its work vectors live in the network's shared scratch, sized at planning for the declared shape; output may alias
// input (then the copy is skipped).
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
