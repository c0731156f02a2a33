/*
 * Turns a numeric layer type into a new layer object and answers, for the same numbering, whether
 * a type belongs to the in-place set. The two functions share no state, so a new type has to be
 * decided on in both. make_layer_data in model_res.cpp switches on the same numbers to pick the
 * weight records that layers later look up by name and cast.
 */
#include <mutex>
#include <set>

#include "kelvo/layer/activation_layers.h"
#include "kelvo/layer/batch_norm_layers.h"
#include "kelvo/layer/concat_layers.h"
#include "kelvo/layer/convolution_layer.h"
#include "kelvo/layer/detection_layers.h"
#include "kelvo/layer/eltwise_layers.h"
#include "kelvo/layer/inner_product_layer.h"
#include "kelvo/layer/pooling_layer.h"
#include "kelvo/layer/reshape_layers.h"
#include "kelvo/layer/scale_layer.h"
#include "kelvo/layer/softmax_layers.h"
#include "kelvo/network/kelvo_base.h"

namespace kelvo {

// The caller owns the result, which still has default members; name, parameters, blobs and the
// weight store have to be set before init runs.
std::unique_ptr<layer_base> create_layer(int32_t type) {
  switch (type) {
    case 1: return std::make_unique<conv_layer>();
    case 2: return std::make_unique<batch_norm_layer>();
    case 3: return std::make_unique<softmax_layer>();
    case 4: return std::make_unique<pooling_layer>();
    case 5: return std::make_unique<relu_layer>();
    case 7: return std::make_unique<split_layer>();
    case 8: return std::make_unique<concat_layer>();
    case 9: return std::make_unique<reshape_layer>();
    case 10: return std::make_unique<flatten_layer>();
    case 11: return std::make_unique<dropout_layer>();
    case 15: return std::make_unique<eltwise_layer>();
    case 16: return std::make_unique<scale_layer>();
    case 17: return std::make_unique<arbitrary_dimension_spp_layer>();
    case 18: return std::make_unique<batch_norm_layer_ex>();
    case 19: return std::make_unique<inner_product_layer>();
    case 20: return std::make_unique<reshape_channel_layer>();
    case 21: return std::make_unique<softmax_layer_caffe>();
    case 22: return std::make_unique<deconv_layer>();
    case 23: return std::make_unique<sigmoid_layer>();
    case 24: return std::make_unique<conv_layer_nhwc>();
    case 25: return std::make_unique<batch_norm_layer_nhwc>();
    case 26: return std::make_unique<batch_norm_relu_layer_nhwc_deepsmart>();
    case 27: return std::make_unique<pooling_layer_nhwc>();
    case 28: return std::make_unique<softmax_layer_nhwc>();
    case 29: return std::make_unique<batch_norm_relu_layer_nhwc>();
    case 30: return std::make_unique<concat_layer_nhwc>();
    case 31: return std::make_unique<flatten_layer_nhwc>();
    case 32: return std::make_unique<permute_layer>();
    case 33: return std::make_unique<prior_box_layer>();
    case 34: return std::make_unique<detection_output_layer>();
    case 35: return std::make_unique<prelu_layer>();
    case 36: return std::make_unique<inner_product_layer_nhwc>();
    case 37: return std::make_unique<prelu_layer_nhwc>();
    case 38: return std::make_unique<add_layer>();
    case 39: return std::make_unique<tanh_layer>();
    case 40: return std::make_unique<leaky_relu_layer>();
    case 41: return std::make_unique<abs_layer>();
    case 42: return std::make_unique<mul_layer>();
    case 43: return std::make_unique<inst_batch_norm_layer>();
    case 44: return std::make_unique<pad_layer>();
    // Numbers without a case, such as 6 and 12 to 14, give null, so the result needs a test before
    // use.
    default: return nullptr;
  }
}

bool is_inplace_layer_type(int32_t type) {
  // Built once on the first call, which C++11 makes thread-safe, and not deleted, so lookups keep
  // working while other statics are destroyed at exit. Membership goes by exact number: 29 is in
  // the set, 26 and 30 are not.
  static const std::set<int32_t>* types = new std::set<int32_t>{16, 23, 9, 5, 35, 37, 10, 29, 25, 2};
  return types->count(type) != 0;
}

}  // namespace kelvo
