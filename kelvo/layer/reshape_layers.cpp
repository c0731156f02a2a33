#include "kelvo/layer/reshape_layers.h"

#include <algorithm>
#include <cstring>

#include "kelvo/network/layer_param.h"

namespace kelvo {

namespace {
// Output and input may live in different buffers (the input's may be reused once its last reader has run), so a
// pass-through copies rather than pointing the output at the input's storage.
void pass_through(const kvo_blob<float>* in, kvo_blob<float>* out) {
  if (out->data_ != in->data_)
    std::memmove(out->data_, in->data_,
                 static_cast<size_t>(std::min(in->count64(), out->count64())) * sizeof(float));
}
}  // namespace

int reshape_layer::init() {
  auto* p = dynamic_cast<reshape_layer_param*>(layer_param_);
  if (!p) return fail("reshape parameters");
  if (check_io(1, 1, 1, 1) != kOk) return kWrongInputCount;
  inferred_axis_ = -1;
  copy_axes_.clear();
  constant_count_ = 1;
  for (size_t i = 0; i < p->dims.size(); ++i) {
    const int32_t d = p->dims[i];
    if (d == -1) {
      KVO_REQUIRE(inferred_axis_ == -1);
      inferred_axis_ = static_cast<int32_t>(i);
    } else if (d == 0) {
      copy_axes_.push_back(static_cast<int32_t>(i));
    } else {
      KVO_REQUIRE(d > 0 && constant_count_ * d <= kMaxBlobElements);
      constant_count_ *= d;
    }
  }
  return reshape();
}

int reshape_layer::reshape() {
  auto* p = static_cast<reshape_layer_param*>(layer_param_);
  if (check_io(1, 1, 1, 1) != kOk) return kWrongInputCount;
  const kvo_blob<float>* in = input_nodes_[0];
  const int64_t start64 = p->axis >= 0 ? int64_t{p->axis} : int64_t{p->axis} + 5;
  KVO_REQUIRE(start64 >= 0);
  KVO_REQUIRE(start64 <= kvo_blob<float>::shape_dimension_);
  KVO_REQUIRE(p->num_axes >= -1);
  const int32_t start_axis = static_cast<int32_t>(start64);
  KVO_REQUIRE(p->num_axes == -1 || start64 + p->num_axes <= kvo_blob<float>::shape_dimension_);
  const int32_t end_axis = p->num_axes == -1 ? 4 : start_axis + p->num_axes;
  KVO_REQUIRE(end_axis >= start_axis);
  std::vector<int64_t> top;
  for (int32_t i = 0; i < start_axis; ++i) top.push_back(in->shape_[i]);
  for (int32_t d : p->dims) top.push_back(d);
  for (int32_t i = end_axis; i < 4; ++i) top.push_back(in->shape_[i]);
  for (int32_t c : copy_axes_) {
    KVO_REQUIRE(kvo_blob<float>::shape_dimension_ > start_axis + c);
    top[static_cast<size_t>(start_axis + c)] = in->shape_[start_axis + c];
  }
  if (inferred_axis_ >= 0) {
    int64_t explicit_count = constant_count_;
    for (int32_t i = 0; i < start_axis; ++i) explicit_count *= in->shape_[i];
    for (int32_t i = end_axis; i < 4; ++i) explicit_count *= in->shape_[i];
    for (int32_t c : copy_axes_) explicit_count *= top[static_cast<size_t>(start_axis + c)];
    KVO_REQUIRE(explicit_count > 0);
    KVO_REQUIRE(0 == in->count64() % explicit_count);
    top[static_cast<size_t>(start_axis + inferred_axis_)] = in->count64() / explicit_count;
  }
  int64_t dims[4];
  for (size_t i = 0; i < 4; ++i) dims[i] = i < top.size() ? top[i] : 1;
  // Entries beyond the fourth are dropped; the count must still match.
  KVO_REQUIRE(dims[0] * dims[1] * dims[2] * dims[3] == in->count64());
  return set_output_shape(output_nodes_[0], dims[0], dims[1], dims[2], dims[3]);
}

int reshape_layer::forward() {
  pass_through(input_nodes_[0], output_nodes_[0]);
  return kOk;
}

int flatten_layer::init() {
  if (check_io(1, 1, 1, 1) != kOk) return kWrongInputCount;
  if (!dynamic_cast<flatten_layer_param*>(layer_param_)) return fail("flatten parameters");
  return reshape();
}

int flatten_layer::reshape() {
  auto* p = static_cast<flatten_layer_param*>(layer_param_);
  if (check_io(1, 1, 1, 1) != kOk) return kWrongInputCount;
  const kvo_blob<float>* in = input_nodes_[0];
  const int32_t start = p->axis < 0 ? p->axis + 4 : p->axis;
  const int32_t end = p->end_axis < 0 ? p->end_axis + 4 : p->end_axis;
  KVO_REQUIRE(start >= 0 && start < kvo_blob<float>::shape_dimension_);
  KVO_REQUIRE(end >= start && end < kvo_blob<float>::shape_dimension_);
  std::vector<int64_t> dims;
  for (int32_t i = 0; i < start; ++i) dims.push_back(in->shape_[i]);
  int64_t prod = 1;
  for (int32_t i = start; i <= end; ++i) prod *= in->shape_[i];
  dims.push_back(prod);
  for (int32_t i = end + 1; i < 4; ++i) dims.push_back(in->shape_[i]);
  while (dims.size() < 4) dims.push_back(1);
  KVO_REQUIRE(dims[0] * dims[1] * dims[2] * dims[3] == in->count64());
  return set_output_shape(output_nodes_[0], dims[0], dims[1], dims[2], dims[3]);
}

int flatten_layer::forward() {
  pass_through(input_nodes_[0], output_nodes_[0]);
  return kOk;
}

int flatten_layer_nhwc::forward() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  // A reorder cannot run in place.
  KVO_REQUIRE(in->data_ != out->data_);
  const int64_t N = in->num(), C = in->channel(), H = in->height(), W = in->width();
  for (int64_t n = 0; n < N; ++n)
    for (int64_t c = 0; c < C; ++c)
      for (int64_t h = 0; h < H; ++h)
        for (int64_t w = 0; w < W; ++w)
          out->data_[n * C * H * W + c * H * W + h * W + w] = in->data_[n * C * H * W + (h * W + w) * C + c];
  return kOk;
}

int reshape_channel_layer::reshape() {
  if (check_io(1, 1, 1, 1) != kOk) return kWrongInputCount;
  const kvo_blob<float>* in = input_nodes_[0];
  return set_output_shape(output_nodes_[0], in->num(), in->height(), in->width(), in->channel());
}

int reshape_channel_layer::forward() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  KVO_REQUIRE(in->data_ != out->data_);
  const int64_t N = out->num(), H = out->channel(), W = out->height(), C = out->width();
  for (int64_t n = 0; n < N; ++n)
    for (int64_t h = 0; h < H; ++h)
      for (int64_t w = 0; w < W; ++w)
        for (int64_t c = 0; c < C; ++c)
          out->data_[((n * H + h) * W + w) * C + c] = in->data_[((n * C + c) * H + h) * W + w];
  return kOk;
}

int permute_layer::init() {
  auto* p = dynamic_cast<permute_layer_param*>(layer_param_);
  if (!p) return fail("permute parameters");
  if (check_io(1, 1, 1, 1) != kOk) return kWrongInputCount;
  num_axes_ = 4;
  permute_order_ = p->orders;
  // The order must name distinct axes 0..3; the missing ones follow in ascending order.
  bool seen[4] = {false, false, false, false};
  for (int32_t a : permute_order_) {
    KVO_REQUIRE(a >= 0 && a < 4);
    KVO_REQUIRE(!seen[a]);
    seen[a] = true;
  }
  for (int32_t a = 0; a < 4; ++a)
    if (!seen[a]) permute_order_.push_back(a);
  KVO_REQUIRE(static_cast<int32_t>(permute_order_.size()) == num_axes_);
  need_permute_ = false;
  for (int32_t i = 0; i < 4; ++i)
    if (permute_order_[static_cast<size_t>(i)] != i) need_permute_ = true;
  return reshape();
}

int permute_layer::reshape() {
  if (check_io(1, 1, 1, 1) != kOk) return kWrongInputCount;
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  old_steps_.assign(4, 1);
  new_steps_.assign(4, 1);
  int64_t dims[4];
  for (int i = 0; i < 4; ++i) dims[i] = in->shape_[permute_order_[static_cast<size_t>(i)]];
  if (int r = set_output_shape(out, dims[0], dims[1], dims[2], dims[3]); r != kOk) return r;
  for (int i = 2; i >= 0; --i) {
    old_steps_[static_cast<size_t>(i)] = old_steps_[static_cast<size_t>(i) + 1] * in->shape_[i + 1];
    new_steps_[static_cast<size_t>(i)] = new_steps_[static_cast<size_t>(i) + 1] * out->shape_[i + 1];
  }
  return kOk;
}

int permute_layer::forward() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  if (!need_permute_) {
    pass_through(in, out);
    return kOk;
  }
  KVO_REQUIRE(in->data_ != out->data_);
  const int32_t count = out->count();
  for (int32_t t = 0; t < count; ++t) {
    int32_t idx = t, src = 0;
    for (size_t j = 0; j < 4; ++j) {
      src += (idx / new_steps_[j]) * old_steps_[static_cast<size_t>(permute_order_[j])];
      idx %= new_steps_[j];
    }
    out->data_[t] = in->data_[src];
  }
  return kOk;
}

}  // namespace kelvo
