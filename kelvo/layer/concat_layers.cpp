/*
 * Rearranges tensors without computing on their values: joining along an axis, fanning one input
 * out, adding a zero border or passing data through. For the joins, init and reshape share one
 * routine that checks the inputs, shapes the output and stores the axis and block counts; both
 * forward variants trust those counts, so a shape change needs a reshape first. The other layers
 * keep no state of their own and read the blobs' current shapes in forward.
 */
#include "kelvo/layer/concat_layers.h"

#include <cstdio>
#include <cstring>

#include "kelvo/network/layer_param.h"

namespace kelvo {

// from_init only selects the number and word printed in the warning; checks and results are the
// same for both callers.
int concat_layer::compute_shape(bool from_init) {
  auto* p = dynamic_cast<concat_layer_param*>(layer_param_);
  if (!p) return fail("concat parameters");
  if (input_nodes_.empty() || output_nodes_.empty()) return kFail;
  if (p->axis < 0 || p->axis > 3) return kFail;
  axis_ = p->axis;
  const kvo_blob<float>* in0 = input_nodes_[0];
  int64_t axis_sum = 0;
  for (const kvo_blob<float>* in : input_nodes_) {
    for (int d = 0; d < 4; ++d)
      if (d != axis_ && in->shape_[d] != in0->shape_[d]) {
        std::printf("WARNING: The current shapes could not be concatenated at line %d %s in %s.\n",
                    from_init ? 35 : 70, from_init ? "init" : "reshape", "layer/concat_layer");
        return kFail;
      }
    axis_sum += in->shape_[axis_];
  }
  int64_t dims[4] = {in0->shape_[0], in0->shape_[1], in0->shape_[2], in0->shape_[3]};
  dims[axis_] = axis_sum;
  if (int r = set_output_shape(output_nodes_[0], dims[0], dims[1], dims[2], dims[3]); r != kOk) return r;
  output_nodes_[0]->channel_step_in_bytes_ = -1;
  // Dimensions before the axis become the outer count and those after it the inner count. Joining
  // 2x3x4x5 and 2x1x4x5 on axis 1 gives an outer count of 2, an inner count of 20 and an axis size
  // of 4.
  outer_count_ = 1;
  for (int d = 0; d < axis_; ++d) outer_count_ *= in0->shape_[d];
  inner_count_ = 1;
  for (int d = axis_ + 1; d < 4; ++d) inner_count_ *= in0->shape_[d];
  axis_size_ = static_cast<int32_t>(axis_sum);
  return kOk;
}

int concat_layer::forward() {
  kvo_blob<float>* out = output_nodes_[0];
  int64_t offset = 0;
  for (const kvo_blob<float>* in : input_nodes_) {
    const int64_t ci = in->shape_[axis_];
    // Each input contributes one contiguous run per outer step, placed behind the runs of earlier
    // inputs. In the 2x3x4x5 and 2x1x4x5 example the second input has offset 3 and runs of 20
    // floats; its run for j = 1 goes from float 20 to float (3 + 4) * 20 = 140.
    const int64_t run = ci * inner_count_;
    for (int64_t j = 0; j < outer_count_; ++j)
      std::memcpy(out->data_ + (offset + j * axis_size_) * inner_count_, in->data_ + j * run,
                  static_cast<size_t>(run) * sizeof(float));
    offset += ci;
  }
  return kOk;
}

namespace {
// Address in a channel-innermost blob of the planar position f.
int64_t nhwc_address(const kvo_blob<float>* b, int64_t f) {
  const int64_t C = b->channel(), HW = int64_t{b->height()} * b->width();
  // Splits f into image, channel and pixel, then recombines them with the channel innermost. With
  // C = 3 and 4 pixels per plane, f = 17 is image 1, channel 1, pixel 1, stored at (4 + 1) * 3 + 1
  // = 16.
  const int64_t n = f / (C * HW), r = f % (C * HW), c = r / HW, s = r % HW;
  return (n * HW + s) * C + c;
}
}  // namespace

int concat_layer_nhwc::forward() {
  kvo_blob<float>* out = output_nodes_[0];
  int64_t offset = 0;
  for (const kvo_blob<float>* in : input_nodes_) {
    const int64_t ci = in->shape_[axis_];
    for (int64_t j = 0; j < outer_count_; ++j)
      for (int64_t k = 0; k < int64_t{inner_count_} * ci; ++k) {
        // Both positions are computed as in the planar join and translated one element at a time,
        // because a planar run is generally not contiguous in this layout. Each blob uses its own
        // channel count, which differs between input and output when the axis is the channel.
        const int64_t f_in = k + int64_t{inner_count_} * j * ci;
        const int64_t f_out = k + (offset + j * axis_size_) * inner_count_;
        out->data_[nhwc_address(out, f_out)] = in->data_[nhwc_address(in, f_in)];
      }
    offset += ci;
  }
  return kOk;
}

int split_layer::init() {
  if (check_io(1, 1, 1, SIZE_MAX) != kOk) return kFail;
  return reshape();
}

int split_layer::reshape() {
  if (check_io(1, 1, 1, SIZE_MAX) != kOk) return kFail;
  for (kvo_blob<float>* out : output_nodes_) {
    std::copy(input_nodes_[0]->shape_, input_nodes_[0]->shape_ + 4, out->shape_);
  }
  return kOk;
}

int split_layer::forward() {
  const kvo_blob<float>* in = input_nodes_[0];
  const int64_t plane = int64_t{in->height()} * in->width();
  const int64_t planes = int64_t{in->num()} * in->channel();
  for (kvo_blob<float>* out : output_nodes_) {
    if (out == in || out->data_ == in->data_) continue;
    // Every image's planes, honouring both blobs' channel steps.
    for (int64_t p = 0; p < planes; ++p) {
      // Steps are in bytes, hence the division by 4: with a step of 64, plane 2 starts at float
      // 32. A step of zero or less, such as the -1 a join leaves on its output, means the planes
      // are packed.
      const float* src = in->channel_step_in_bytes_ > 0
                             ? in->data_ + p * in->channel_step_in_bytes_ / 4
                             : in->data_ + p * plane;
      float* dst = out->channel_step_in_bytes_ > 0 ? out->data_ + p * out->channel_step_in_bytes_ / 4
                                                   : out->data_ + p * plane;
      // Only the plane's own floats are copied; any gap up to the next channel step keeps its old
      // content.
      std::memcpy(dst, src, static_cast<size_t>(plane) * sizeof(float));
    }
  }
  return kOk;
}

int pad_layer::reshape() {
  auto* p = dynamic_cast<pad_layer_param*>(layer_param_);
  if (!p) return fail("pad parameters");
  if (input_nodes_.empty() || output_nodes_.empty() || output_nodes_.size() > input_nodes_.size())
    return kWrongInputCount;
  KVO_REQUIRE(p->pad_top >= 0 && p->pad_bottom >= 0 && p->pad_left >= 0 && p->pad_right >= 0);
  for (size_t i = 0; i < output_nodes_.size(); ++i) {
    const kvo_blob<float>* in = input_nodes_[i];
    // The sums are formed in 64 bits, so large borders cannot wrap before the shape is set. A 3x4
    // plane with top 1, bottom 1 and left 2 becomes 5x6.
    if (int r = set_output_shape(output_nodes_[i], in->num(), in->channel(),
                                 int64_t{in->height()} + p->pad_top + p->pad_bottom,
                                 int64_t{in->width()} + p->pad_left + p->pad_right);
        r != kOk)
      return r;
  }
  return kOk;
}

int pad_layer::forward() {
  // The unchecked cast relies on reshape having verified the parameter type.
  auto* p = static_cast<pad_layer_param*>(layer_param_);
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  const int32_t IH = in->height(), IW = in->width(), OH = out->height(), OW = out->width();
  const int64_t planes = int64_t{out->num()} * out->channel();
  for (int64_t pl = 0; pl < planes; ++pl) {
    float* dst = out->data_ + pl * OH * OW;
    const float* src = in->data_ + pl * IH * IW;
    // The whole plane is cleared first and the input rows are laid over it, so the border needs no
    // loops of its own. With top 1, left 2 and an output width of 6, input row 0 lands at float 8.
    std::memset(dst, 0, sizeof(float) * static_cast<size_t>(int64_t{OH} * OW));
    for (int32_t r = p->pad_top; r < p->pad_top + IH; ++r)
      std::memcpy(dst + int64_t{r} * OW + p->pad_left, src + int64_t{r - p->pad_top} * IW,
                  sizeof(float) * static_cast<size_t>(IW));
  }
  return kOk;
}

int dropout_layer::reshape() {
  if (check_io(1, 1, 1, 1) != kOk) return kWrongInputCount;
  std::copy(input_nodes_[0]->shape_, input_nodes_[0]->shape_ + 4, output_nodes_[0]->shape_);
  return kOk;
}

int dropout_layer::forward() {
  const kvo_blob<float>* in = input_nodes_[0];
  kvo_blob<float>* out = output_nodes_[0];
  if (out->data_ != in->data_)
    std::memcpy(out->data_, in->data_, static_cast<size_t>(in->count64()) * sizeof(float));
  return kOk;
}

}  // namespace kelvo
