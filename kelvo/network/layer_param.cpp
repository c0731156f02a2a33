/*
 * Fills typed parameter records from the text tokens of a layer record. Most parsers first test
 * that the tokens they need exist, then read them by offset from si, so token k is items[si + k].
 * Optional and counted parts get their own test just before they are read, because token does no
 * bounds check. The flatten parser differs by using absolute positions.
 */
#include "kelvo/network/layer_param.h"

#include "kelvo/include/kvo_status.h"
#include "kelvo/network/text_utils.h"

namespace kelvo {
namespace {
// A token reading 2 is false here but true in non_zero, so swapping the two helpers changes what a
// description means.
bool flag(const std::string& t) { return parse_int(t) == 1; }
bool non_zero(const std::string& t) { return parse_int(t) != 0; }
}  // namespace

int layer_param::set_from_ints(const std::vector<int32_t>&) { return kOk; }
int layer_param::parse_tokens(const token_list&) { return kOk; }

bool layer_param::has_enough_tokens(const token_list& items) const {
  if (items.empty()) return false;
  // The sum is taken in 64 bits so a large si or pc cannot wrap. With pc left at its default 0
  // this asks just that si does not lie past the end.
  return int64_t{si} + pc <= static_cast<int64_t>(items.size());
}

bool layer_param::has_tokens(const token_list& items, int64_t n) const {
  // With si 6 and 9 items, n up to 3 passes. Callers pass the offset of the last token plus one,
  // and counted lists pass a 64-bit end, so a huge count fails here instead of wrapping.
  return si >= 0 && n >= 0 && int64_t{si} + n <= static_cast<int64_t>(items.size());
}

std::string layer_param::to_text() const {
  return "si:" + std::to_string(si) + ",pc:" + std::to_string(pc) + ",kh:" + std::to_string(kh) +
         ",kw:" + std::to_string(kw) + ",sh:" + std::to_string(sh) + ",sw:" + std::to_string(sw) +
         ",ph:" + std::to_string(ph) + ",pw:" + std::to_string(pw) + ",";
}

int conv_layer_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 10)) return kTooFewTokens;
  ng = parse_int(token(items, 0));
  ni = parse_int(token(items, 1));
  no = parse_int(token(items, 2));
  kh = parse_int(token(items, 3));
  kw = parse_int(token(items, 4));
  sh = parse_int(token(items, 5));
  sw = parse_int(token(items, 6));
  ph = parse_int(token(items, 7));
  pw = parse_int(token(items, 8));
  bt = parse_int(token(items, 9));
  // Optional tokens are positional: a dilation can be given only together with the pad type before
  // it. With 11 tokens pad_type is set and both dilations keep their default 1.
  if (has_tokens(items, 11)) pad_type = parse_int(token(items, 10));
  if (has_tokens(items, 12)) dilation_h = parse_int(token(items, 11));
  if (has_tokens(items, 13)) dilation_w = parse_int(token(items, 12));
  return kOk;
}

std::string conv_layer_param::to_text() const {
  // Pad type and dilations are left out, so two records differing only there give the same text.
  return layer_param::to_text() + "ng:" + std::to_string(ng) + ",ni:" + std::to_string(ni) +
         ",no:" + std::to_string(no) + ",bt:" + std::to_string(bt) + ",";
}

int pooling_layer_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 7)) return kTooFewTokens;
  pool_method = parse_int(token(items, 0));
  kh = parse_int(token(items, 1));
  kw = parse_int(token(items, 2));
  sh = parse_int(token(items, 3));
  sw = parse_int(token(items, 4));
  ph = parse_int(token(items, 5));
  pw = parse_int(token(items, 6));
  // With 8 tokens the last sets both axes; a ninth replaces the axis for the width. Tokens 2 3
  // here give kh_dim 2 and kw_dim 3, and a pad type needs both before it.
  if (has_tokens(items, 8)) kh_dim = kw_dim = parse_int(token(items, 7));
  if (has_tokens(items, 9)) kw_dim = parse_int(token(items, 8));
  if (has_tokens(items, 10)) pad_type = parse_int(token(items, 9));
  return kOk;
}

int pooling_layer_param::set_from_ints(const std::vector<int32_t>& v) {
  // Takes the order of the seven required tokens; further values are ignored and the optional
  // fields keep what they had.
  if (v.size() < 7) return kTooFewTokens;
  pool_method = v[0];
  kh = v[1];
  kw = v[2];
  sh = v[3];
  sw = v[4];
  ph = v[5];
  pw = v[6];
  return kOk;
}

int batch_norm_layer_param::parse_tokens(const token_list&) { return kOk; }

int batch_normex_layer_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 3)) return kTooFewTokens;
  stored_stats = flag(token(items, 0));
  average_factor = parse_float(token(items, 1));
  eps = parse_float(token(items, 2));
  return kOk;
}

int relu_layer_param::parse_tokens(const token_list& items) {
  return has_enough_tokens(items) ? kOk : kTooFewTokens;
}

int softmax_layer_param::parse_tokens(const token_list& items) {
  return has_enough_tokens(items) ? kOk : kTooFewTokens;
}

int prelu_layer_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 2)) return kTooFewTokens;
  slope_shared = flag(token(items, 0));
  reserved_flag = flag(token(items, 1));
  return kOk;
}

int softmax_layer_caffe_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items)) return kTooFewTokens;
  axis = 1;
  if (has_tokens(items, 1)) axis = parse_int(token(items, 0));
  return kOk;
}

int arbitrary_dim_spp_layer_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 2)) return kTooFewTokens;
  level_count = parse_int(token(items, 0));
  pool_method = parse_int(token(items, 1));
  // Comes after both reads, since token counts from si. Parsing the same record again would start
  // two items later.
  si += 2;
  return kOk;
}

int concat_layer_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 1)) return kTooFewTokens;
  axis = parse_int(token(items, 0));
  return kOk;
}

int concat_layer_param::set_from_ints(const std::vector<int32_t>& v) {
  if (v.empty()) return kTooFewTokens;
  axis = v[0];
  return kOk;
}

int dropout_layer_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 1)) return kTooFewTokens;
  drop_ratio = parse_float(token(items, 0));
  return kOk;
}

int eltwise_layer_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 2)) return kTooFewTokens;
  operation = parse_int(token(items, 0));
  coeff_count = parse_int(token(items, 1));
  coeffs.clear();
  // A negative count or one the record cannot hold is refused before anything is allocated.
  if (coeff_count < 0 || !has_tokens(items, 2 + int64_t{coeff_count})) return kTooFewTokens;
  // The count is already known to fit the tokens present, so the reservation is bounded by the
  // size of the record. Tokens 1 2 0.5 -1 give operation 1 and coeffs {0.5, -1}.
  coeffs.reserve(static_cast<size_t>(coeff_count));
  for (int i = 0; i < coeff_count; ++i) coeffs.push_back(parse_float(token(items, 2 + i)));
  return kOk;
}

int inner_product_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 4)) return kTooFewTokens;
  output_count = parse_int(token(items, 0));
  with_bias = flag(token(items, 1));
  transpose = flag(token(items, 2));
  axis = parse_int(token(items, 3));
  return kOk;
}

int scale_layer_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 3)) return kTooFewTokens;
  axis = parse_int(token(items, 0));
  num_axes = parse_int(token(items, 1));
  with_bias = flag(token(items, 2));
  return kOk;
}

int permute_layer_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 1)) return kTooFewTokens;
  // A count of 0 or less leaves orders empty and still succeeds. Tokens 4 0 2 3 1 give {0, 2, 3,
  // 1}.
  const int32_t n = parse_int(token(items, 0));
  orders.clear();
  if (n > 0) {
    if (!has_tokens(items, 1 + int64_t{n})) return kTooFewTokens;
    for (int i = 0; i < n; ++i) orders.push_back(parse_int(token(items, 1 + i)));
  }
  return kOk;
}

int prior_box_layer_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 5)) return kTooFewTokens;
  min_size = parse_float(token(items, 0));
  max_size = parse_float(token(items, 1));
  clip = non_zero(token(items, 2));
  flip_ratios = non_zero(token(items, 3));
  variance.clear();
  aspect_ratios.clear();
  // k is the offset of the next unread token. With 4 variances and 2 ratios, the variance count is
  // at 4, its values at 5 to 8, the ratio count at 9 and the ratios at 10 and 11, so 12 tokens are
  // needed.
  int64_t k = 4;
  const int32_t v = parse_int(token(items, static_cast<int>(k++)));
  if (v > 0) {
    if (!has_tokens(items, k + v)) return kTooFewTokens;
    for (int i = 0; i < v; ++i) variance.push_back(parse_float(token(items, static_cast<int>(k++))));
  }
  // The opening test for 5 tokens covers the variance count but not this second count, whose place
  // depends on the first.
  if (!has_tokens(items, k + 1)) return kTooFewTokens;
  const int32_t a = parse_int(token(items, static_cast<int>(k++)));
  if (a > 0) {
    if (!has_tokens(items, k + a)) return kTooFewTokens;
    for (int i = 0; i < a; ++i) aspect_ratios.push_back(parse_float(token(items, static_cast<int>(k++))));
  }
  return kOk;
}

int detection_output_layer_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 9)) return kTooFewTokens;
  num_classes = parse_int(token(items, 0));
  loc_shared = flag(token(items, 1));
  background_label_id = parse_int(token(items, 2));
  variance_in_target = flag(token(items, 3));
  box_coding = parse_int(token(items, 4));
  max_per_image = parse_int(token(items, 5));
  score_threshold = parse_float(token(items, 6));
  nms_threshold = parse_float(token(items, 7));
  nms_top_k = parse_int(token(items, 8));
  return kOk;
}

int reshape_layer_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 3)) return kTooFewTokens;
  axis = parse_int(token(items, 0));
  num_axes = parse_int(token(items, 1));
  // Tokens 1 -1 2 0 -1 give axis 1, num_axes -1 and dims {0, -1}; a count of 0 or less gives empty
  // dims and success.
  const int32_t n = parse_int(token(items, 2));
  dims.clear();
  if (n > 0) {
    if (!has_tokens(items, 3 + int64_t{n})) return kTooFewTokens;
    for (int i = 0; i < n; ++i) dims.push_back(parse_int(token(items, 3 + i)));
  }
  return kOk;
}

int pad_layer_param::parse_tokens(const token_list& items) {
  if (!has_enough_tokens(items) || !has_tokens(items, 6)) return kTooFewTokens;
  pad_mode = 0;
  // Offsets follow top, bottom, left, right, while the fields are declared top, left, bottom,
  // right.
  pad_top = parse_int(token(items, 2));
  pad_bottom = parse_int(token(items, 3));
  pad_left = parse_int(token(items, 4));
  pad_right = parse_int(token(items, 5));
  return kOk;
}

int flatten_layer_param::parse_tokens(const token_list& items) {
  // Read by absolute position: the two items after one input and one output name.
  if (items.size() < 7) {
    axis = end_axis = 0;
    return kOk;
  }
  if (items.size() < 8) return kTooFewTokens;
  axis = parse_int(items[6]);
  end_axis = parse_int(items[7]);
  return kOk;
}

}  // namespace kelvo
