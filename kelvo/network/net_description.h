#pragma once
// The parsed text net description: input declaration, layer records in execution order, and the blob names that
// connect them. One per controller; read-only once parsed (the layers' parameter records excepted, see
// layer_param.h).
//
// Text format: fields split at ',' (empty ones kept), each trimmed. Field 1: "name num channel height width";
// field 4: the layer count; fields 5..: one layer record each ("Type name n_in n_out in... out... params...",
// items split at runs of spaces). At least 7 fields. Pieces longer than 1023 bytes are cut.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/include/kvoblob.h"
#include "kelvo/network/layer_param.h"

namespace kelvo {

struct kvo_net_param {
  int32_t blob_count = 0;
  int32_t layer_count = 0;
  kvo_blob<float> input;  // shape and name of the network input
  int32_t reserved0 = 0, reserved1 = 0;
};

struct kvo_layer_info {
  int32_t type = 0;
  std::string type_name;
  std::string layer_name;
  std::vector<int32_t> input_blobs;
  std::vector<int32_t> output_blobs;
  std::unique_ptr<layer_param> param;
};

// Owns the layer records and their parameter records. Instances keep pointers into it, so it does not change once
// an instance exists (a layer may write its own parameter record, see layer_param.h).
class net_description {
 public:
  // The blob id of `name`, registering an unseen name; -1 for the empty name.
  int32_t register_blob(const std::string& name);
  // Back to the empty state of a new description.
  void clear();

  kvo_net_param head;
  std::vector<std::unique_ptr<kvo_layer_info>> layers;
  std::vector<std::string> blob_names;
  std::map<int32_t, std::string> layer_names;  // field number - 5 -> layer name
  std::map<std::string, int32_t> blob_ids;
};

// Layer type number of a type name (exact, case-sensitive), 0 for a name not in the table.
int32_t layer_type_from_name(const std::string& name);

// Creates the parameter record of `type` into `info->param`, sets its si and parses its tokens: the parse result,
// or kUnknownLayerType (12289) for type 0.
int32_t make_layer_param(kvo_layer_info* info, int32_t type, const token_list& items, int32_t si);

// Parses `text` into `desc` (expected empty): 0, or kInvalidDescription (4098) for any refused description. A
// failed parse may leave the records before the failing one in `desc`.
int32_t parse_net_description(net_description* desc, const char* text);

}  // namespace kelvo
