#pragma once
// The blob record that moves between the layers of a kelvo network: a 4-d float tensor (num, channel, height,
// width) whose storage belongs to someone else (the network's planned memory or the caller's input). Plain and
// copyable. Dense layout unless `channel_step_in_bytes_` > 0, in which case channel plane c starts at byte c * step.
#include <cstdint>
#include <string>

namespace kelvo {

template <typename T>
struct kvo_blob {
  static constexpr int shape_dimension_ = 4;

  int32_t shape_[4] = {0, 0, 0, 0};
  T* data_ = nullptr;
  std::string blob_name_;
  T* memory_allocated_ = nullptr;     // null in every record the network builds; copied along
  int32_t channel_step_in_bytes_ = -1;

  int32_t num() const { return shape_[0]; }
  int32_t channel() const { return shape_[1]; }
  int32_t height() const { return shape_[2]; }
  int32_t width() const { return shape_[3]; }
  // Product of the four dimensions. The network keeps every planned blob within kMaxBlobElements, so the product
  // of a planned blob fits.
  int32_t count() const { return static_cast<int32_t>(count64()); }
  int64_t count64() const {
    return int64_t{shape_[0]} * shape_[1] * shape_[2] * shape_[3];
  }
  void set_shape(int32_t n, int32_t c, int32_t h, int32_t w) {
    shape_[0] = n;
    shape_[1] = c;
    shape_[2] = h;
    shape_[3] = w;
  }
  bool same_shape(const kvo_blob& o) const {
    return shape_[0] == o.shape_[0] && shape_[1] == o.shape_[1] && shape_[2] == o.shape_[2] &&
           shape_[3] == o.shape_[3];
  }
  // Float offset of channel plane c of the first image.
  int64_t plane_offset(int c) const {
    return channel_step_in_bytes_ > 0 ? int64_t{c} * channel_step_in_bytes_ / int64_t(sizeof(T))
                                      : int64_t{c} * shape_[2] * shape_[3];
  }
};

// The 16-byte channel step a blob gets in the channel-aligned mode: -1 for one channel or a plane that already is
// a multiple of 16 bytes, else the plane size rounded up to the next multiple of 16.
int32_t aligned_channel_step(const kvo_blob<float>& blob);

// Moves the channel planes of the first image from their dense places to 16-byte aligned places and sets the step;
// the storage must hold channel() * aligned step bytes. Does nothing for one channel, an aligned plane or an
// already aligned step.
void align_data_by_channel(kvo_blob<float>* blob);
// The reverse: moves planes 1..C-1 back to their dense places and sets the step to -1.
void unalign_data_by_channel(kvo_blob<float>* blob);

}  // namespace kelvo
