#pragma once
// Work buffers shared by all layers of one network, and the request record through which a layer asks for them.
// One buffer set per network, built once at init from the largest request of each kind.
#include <cstdint>

#include "kelvo/include/kvoblob.h"
#include "kelvo/include/shared_ptr.h"

namespace kelvo {

// What one layer asks for at init; the network keeps the largest of each field over all its layers.
struct layer_memory_need {
  uint64_t scratch = 0;  // bytes of undefined work memory
  uint64_t ones = 0;     // bytes whose floats are 1.0
  uint64_t zeros = 0;    // bytes whose floats are 0.0
};

template <typename T>
class LayerMemoryBuffer;

template <>
// Owned by the network; layers borrow the pointers for the network's lifetime. Layers of one network run one at
// a time, so they share the scratch buffer without a lock; two instances never share one buffer set.
class LayerMemoryBuffer<float> {
 public:
  // Allocates the three buffers (a size of 0 gives a null pointer). Throws std::bad_alloc when memory is short,
  // after printing what could not be had.
  explicit LayerMemoryBuffer(const layer_memory_need& need);
  LayerMemoryBuffer(const LayerMemoryBuffer&) = delete;
  LayerMemoryBuffer& operator=(const LayerMemoryBuffer&) = delete;
  virtual ~LayerMemoryBuffer();

  // Each is 64-byte aligned, sized to at least the requested bytes, freed by the destructor; null for 0 bytes.
  float* scratch = nullptr;
  float* ones = nullptr;
  float* zeros = nullptr;
  // The sizes asked for, in bytes.
  uint64_t scratch_bytes = 0, ones_bytes = 0, zeros_bytes = 0;
};

// A blob that owns its data: the copies of layer outputs handed to callers by a forward with extraction.
template <typename T>
class SharedBlob;

template <>
// A plain value: copies share the floats through the reference-counted pointer (see shared_ptr.h on threads).
class SharedBlob<float> {
 public:
  // Allocates count() floats, not initialised. Negative dimensions count as 0.
  SharedBlob(int32_t num, int32_t channel, int32_t height, int32_t width);

  int32_t num() const { return shape[0]; }
  int32_t channel() const { return shape[1]; }
  int32_t height() const { return shape[2]; }
  int32_t width() const { return shape[3]; }
  // Requires: the product fits an int32 (the engine's blob limit keeps it so).
  int32_t count() const { return shape[0] * shape[1] * shape[2] * shape[3]; }

  // num, channel, height, width.
  int32_t shape[4];
  shared_ptr<float> data;
  // The name of the layer output it copies.
  std::string name;
};

}  // namespace kelvo
