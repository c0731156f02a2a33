#pragma once
// Parameter records of the layer types: each reads the parameter tokens that follow a layer record's blob names in
// the net description. A record is created by make_layer_param, parsed once, owned by its layer record and shared
// read-only by every instance of the network (the convolution and pooling layers write their derived kernel and
// padding back at init, which the caller serialises).
//
// Parsing checks only that the tokens exist: every count read from the text is checked against the tokens left
// before anything is allocated, but values are taken as parse_int and parse_float read them (other text reads as
// 0) and their ranges are for the layer's init to refuse. A failed parse returns kTooFewTokens with the fields
// read so far set; the description then fails as a whole, so no half-read record is used.
#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

// Polymorphic root of the network, the layers and the parameter records.
// Gives the engine one base for dynamic_cast checks; it holds nothing.
class kvo_i {
 public:
  virtual ~kvo_i() = default;
};

using token_list = std::vector<std::string>;

// The fields shared by every type: where the record's tokens start and how many it needs, and the kernel geometry
// that convolution and pooling use. A record is read-only once the network is built, except as the file comment says.
class layer_param : public kvo_i {
 public:
  // Sets fields from integers; the base does nothing and returns 0.
  virtual int set_from_ints(const std::vector<int32_t>& values);
  // Reads the record's tokens from the layer record's items, starting at `si`. 0 or kTooFewTokens (4099).
  virtual int parse_tokens(const token_list& items);
  // False for an empty list, else whether si + pc items exist.
  bool has_enough_tokens(const token_list& items) const;
  // "si:..,pc:..,kh:..,kw:..,sh:..,sw:..,ph:..,pw:..," for diagnostics.
  virtual std::string to_text() const;

  int32_t kernelh() const { return kh; }
  int32_t kernelw() const { return kw; }
  int32_t strideh() const { return sh; }
  int32_t stridew() const { return sw; }
  int32_t padh() const { return ph; }
  int32_t padw() const { return pw; }

  // si: index of the first parameter token in the layer record's items; pc: how many tokens the type needs at least.
  int32_t si = 0, pc = 0;
  // Kernel, stride and leading padding (rows, columns); ph_end and pw_end are the trailing padding the pooling layer
  // derives at init.
  int32_t kh = 0, kw = 0, sh = 0, sw = 0, ph = 0, pw = 0, ph_end = 0, pw_end = 0;

 protected:
  // True when `n` tokens from si on exist.
  bool has_tokens(const token_list& items, int64_t n) const;
  // Requires: has_tokens(items, k + 1) (not checked here).
  const std::string& token(const token_list& items, int k) const { return items[static_cast<size_t>(si + k)]; }
};

// Ten tokens: groups, channels in per group, outputs, kernel, stride and padding (h then w), bias flag; then
// optional pad type (-1 explicit, 0 same, 1 valid; 2 also for the transposed form) and dilations.
class conv_layer_param : public layer_param {
 public:
  conv_layer_param() { pc = 10; }
  int parse_tokens(const token_list& items) override;
  std::string to_text() const override;
  // ng groups, ni input channels per group, no outputs, bt 1 when there is a bias.
  int32_t ng = 0, ni = 0, no = 0, bt = 0, pad_type = -1, dilation_h = 1, dilation_w = 1;
};

// Method (0 max, else average), kernel, stride, padding; then optionally the axis whose size is the kernel
// (one token sets both sides, a second the width alone) and the pad type. A kernel side of 0 means the whole input.
class pooling_layer_param : public layer_param {
 public:
  pooling_layer_param() { pc = 7; }
  int parse_tokens(const token_list& items) override;
  int set_from_ints(const std::vector<int32_t>& values) override;
  int32_t pool_method = 0, kh_dim = -1, kw_dim = -1, pad_type = -1;
};

class batch_norm_layer_param : public layer_param {
 public:
  batch_norm_layer_param() { pc = 1; }
  int parse_tokens(const token_list& items) override;
};

// Flags are true only for a token reading 1.
class batch_normex_layer_param : public layer_param {
 public:
  // Three tokens: stored statistics flag, moving-average factor, epsilon.
  batch_normex_layer_param() { pc = 1; }
  int parse_tokens(const token_list& items) override;
  // stored_stats: use the record's mean and variance; otherwise the batch's own, which updates the shared record.
  bool stored_stats = false;
  float average_factor = 0.0f, eps = 0.0f;
};

// No tokens of its own.
class relu_layer_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
};

class softmax_layer_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
};

class prelu_layer_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
  // Two flags: one slope for every channel; a second read and kept but unused.
  bool slope_shared = false, reserved_flag = false;
};

class softmax_layer_caffe_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
  // One optional token: the softmax axis.
  int32_t axis = 1;
};

// Parsing moves `si` past its two tokens.
class arbitrary_dim_spp_layer_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
  // Pyramid levels and pooling method (0 max, else average).
  int32_t level_count = 0, pool_method = 0;
};

class concat_layer_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
  // One token or integer: the concatenation axis.
  int set_from_ints(const std::vector<int32_t>& values) override;
  int32_t axis = 0;
};

class dropout_layer_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
  // One token; dropout copies its input through at inference.
  float drop_ratio = 0.0f;
};

// Operation, coefficient count, then that many coefficients (a negative count is refused).
class eltwise_layer_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
  int32_t operation = 0, coeff_count = 0;
  std::vector<float> coeffs;
};

class inner_product_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
  // Four tokens: outputs, bias flag, transpose flag, the first axis folded into a row.
  int32_t output_count = 0;
  bool with_bias = false, transpose = false;
  int32_t axis = 0;
};

class scale_layer_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
  // Three tokens: first axis, number of axes the scale covers, bias flag.
  int32_t axis = 0, num_axes = 0;
  bool with_bias = false;
};

// Not parsed: filled by the scale layer for its inner bias step.
class bias_layer_param : public layer_param {
 public:
  int32_t axis = 0, num_axes = 0, has_bias = 0;
};

class permute_layer_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
  // A count, then that many axes: the output's axis k is the input's orders[k].
  std::vector<int32_t> orders;
};

// Min and max size, clip and flip (any non-zero), then a counted list of variances and one of aspect ratios.
class prior_box_layer_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
  const std::vector<float>& get_variance() const { return variance; }
  float min_size = 0.0f, max_size = 0.0f;
  bool clip = false, flip_ratios = false;
  std::vector<float> variance, aspect_ratios;
};

class detection_output_layer_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
  // Nine tokens: classes, shared location flag, background label, variance-in-target flag, box coding (1 or 2),
  // boxes kept per image, score threshold, suppression threshold, candidates kept before suppression.
  int32_t num_classes = 0;
  bool loc_shared = false;
  int32_t background_label_id = 0;
  bool variance_in_target = false;
  int32_t box_coding = 0, max_per_image = 0;
  float score_threshold = 0.0f, nms_threshold = 0.0f;
  int32_t nms_top_k = 0;
};

class reshape_layer_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
  // First axis, number of axes replaced (-1 to the end), then a count and that many dimensions.
  int32_t axis = 0, num_axes = 0;
  std::vector<int32_t> dims;
};

// Six tokens, of which the first two are skipped: top, bottom, left, right. The border is always zeros.
class pad_layer_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
  int32_t pad_mode = 0, pad_top = 0, pad_left = 0, pad_bottom = 0, pad_right = 0;
};

// Read from the layer record's items 6 and 7, so it assumes one input and one output name. A record with fewer
// than seven items gets axes 0 and 0 (no folding); exactly seven is kTooFewTokens.
class flatten_layer_param : public layer_param {
 public:
  int parse_tokens(const token_list& items) override;
  int32_t axis = 0, end_axis = 0;
};

}  // namespace kelvo
