#include "kelvo/network/net_description.h"

#include <unordered_map>

#include "kelvo/include/kvo_status.h"
#include "kelvo/network/text_utils.h"

namespace kelvo {

int32_t net_description::register_blob(const std::string& name) {
  if (name.empty()) return -1;
  auto it = blob_ids.find(name);
  if (it != blob_ids.end()) return it->second;
  const auto id = static_cast<int32_t>(blob_names.size());
  blob_names.push_back(name);
  blob_ids.emplace(name, id);
  return id;
}

void net_description::clear() {
  head = kvo_net_param();
  layers.clear();
  blob_names.clear();
  layer_names.clear();
  blob_ids.clear();
}

int32_t layer_type_from_name(const std::string& name) {
  static const std::unordered_map<std::string, int32_t> table = {
      {"Convolution", 1},
      {"BatchNormalization", 2},
      {"BatchNormCxx", 2},
      {"Softmax", 3},
      {"Pooling", 4},
      {"Pooling_split_CC", 4},
      {"ReLU", 5},
      {"Split", 7},
      {"Concat", 8},
      {"Reshape", 9},
      {"Flatten", 10},
      {"Dropout", 11},
      {"Eltwise", 15},
      {"Scale", 16},
      {"ArbitraryDimensionSpp", 17},
      {"BatchNorm", 18},
      {"InnerProduct", 19},
      {"ReshapeC", 20},
      {"SoftmaxCaffe", 21},
      {"Deconvolution", 22},
      {"Sigmoid", 23},
      {"Convolution_nhwc", 24},
      {"BatchNormCxx_nhwc", 25},
      {"BatchNormCxx_Relu_nhwc_deepsmart", 26},
      {"Pooling_nhwc", 27},
      {"Softmax_nhwc", 28},
      {"BatchNormCxx_Relu_nhwc", 29},
      {"Concat_nhwc", 30},
      {"Flatten_nhwc", 31},
      {"Permute", 32},
      {"PriorBox", 33},
      {"DetectionOutput", 34},
      {"PReLU", 35},
      {"InnerProduct_nhwc", 36},
      {"PReLU_nhwc", 37},
      {"Add", 38},
      {"Tanh", 39},
      {"LeakyRelu", 40},
      {"Abs", 41},
      {"Mul", 42},
      {"InstBatchNormCxx", 43},
      {"Pad", 44},
  };
  auto it = table.find(name);
  return it == table.end() ? 0 : it->second;
}

namespace {

std::unique_ptr<layer_param> new_param(int32_t type) {
  switch (type) {
    case 1:
    case 22:
    case 24:
      return std::make_unique<conv_layer_param>();
    case 2:
      return std::make_unique<batch_norm_layer_param>();
    case 3:
      return std::make_unique<softmax_layer_param>();
    case 4:
    case 27:
      return std::make_unique<pooling_layer_param>();
    case 5:
      return std::make_unique<relu_layer_param>();
    case 8:
    case 30:
      return std::make_unique<concat_layer_param>();
    case 9:
      return std::make_unique<reshape_layer_param>();
    case 10:
    case 31:
      return std::make_unique<flatten_layer_param>();
    case 11:
      return std::make_unique<dropout_layer_param>();
    case 15:
      return std::make_unique<eltwise_layer_param>();
    case 16:
      return std::make_unique<scale_layer_param>();
    case 17:
      return std::make_unique<arbitrary_dim_spp_layer_param>();
    case 18:
      return std::make_unique<batch_normex_layer_param>();
    case 19:
    case 36:
      return std::make_unique<inner_product_param>();
    case 21:
      return std::make_unique<softmax_layer_caffe_param>();
    case 32:
      return std::make_unique<permute_layer_param>();
    case 33:
      return std::make_unique<prior_box_layer_param>();
    case 34:
      return std::make_unique<detection_output_layer_param>();
    case 35:
    case 37:
      return std::make_unique<prelu_layer_param>();
    case 44:
      return std::make_unique<pad_layer_param>();
    default:
      return std::make_unique<layer_param>();
  }
}

}  // namespace

int32_t make_layer_param(kvo_layer_info* info, int32_t type, const token_list& items, int32_t si) {
  if (type == 0) return kUnknownLayerType;
  info->param = new_param(type);
  info->param->si = si;
  return info->param->parse_tokens(items);
}

int32_t parse_net_description(net_description* desc, const char* text) {
  if (!desc || !text || !*text) return kInvalidDescription;
  token_list fields;
  split_text(text, &fields, ",", true, false, false, false, false);
  if (fields.size() < 7) return kInvalidDescription;

  token_list decl;
  split_text(fields[1].c_str(), &decl, " ", true, false, false, false, false);
  if (decl.size() < 5) return kInvalidDescription;
  int32_t dims[4];
  for (int i = 0; i < 4; ++i) dims[i] = parse_int(decl[static_cast<size_t>(i) + 1]);
  kvo_blob<float>& input = desc->head.input;
  input.set_shape(dims[0], dims[1], dims[2], dims[3]);
  input.blob_name_ = decl[0];
  if (dims[0] <= 0 || dims[1] <= 0 || dims[2] <= 0 || dims[3] <= 0 || input.count64() > kMaxBlobElements)
    return kInvalidDescription;

  desc->head.layer_count = parse_int(fields[4]);
  if (desc->head.layer_count < 0) return kInvalidDescription;

  for (size_t f = 5; f < fields.size(); ++f) {
    if (fields[f].empty()) continue;
    token_list items;
    split_text(fields[f].c_str(), &items, " ", true, true, false, false, false);
    if (items.size() < 4) return kInvalidDescription;
    const int32_t n_in = parse_int(items[2]);
    const int32_t n_out = parse_int(items[3]);
    if (n_in < 0 || n_out < 0 || 4 + int64_t{n_in} + n_out > static_cast<int64_t>(items.size()))
      return kInvalidDescription;
    auto info = std::make_unique<kvo_layer_info>();
    info->type = layer_type_from_name(items[0]);
    info->type_name = items[0];
    info->layer_name = items[1];
    desc->layer_names[static_cast<int32_t>(f - 5)] = items[1];
    for (int32_t i = 0; i < n_in; ++i) info->input_blobs.push_back(desc->register_blob(items[4 + i]));
    for (int32_t i = 0; i < n_out; ++i) info->output_blobs.push_back(desc->register_blob(items[4 + n_in + i]));
    if (make_layer_param(info.get(), info->type, items, 4 + n_in + n_out) != kOk) return kInvalidDescription;
    desc->layers.push_back(std::move(info));
  }
  desc->head.blob_count = static_cast<int32_t>(desc->blob_names.size());
  // The runtime builds layer_count layers from the front; naming more than exist is refused here.
  if (desc->head.layer_count > static_cast<int32_t>(desc->layers.size())) return kInvalidDescription;
  return kOk;
}

}  // namespace kelvo
