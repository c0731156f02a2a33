#include "kelvo/memory_manager/layer_memory_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace kelvo {
namespace {

// 64-byte aligned storage of at least `bytes` bytes (rounded up to whole floats), or null for 0.
float* allocate_floats(uint64_t bytes, int line) {
  if (bytes == 0) return nullptr;
  const uint64_t rounded = (bytes + 63) & ~uint64_t{63};
  void* p = std::aligned_alloc(64, rounded);
  if (!p) {
    std::printf("Error: Failed to allocate %zu bytes of memory at line %d in file %s.\n", static_cast<size_t>(bytes),
                line, "memory_manager/layer_memory_buffer");
    throw std::bad_alloc();
  }
  return static_cast<float*>(p);
}

void fill(float* p, uint64_t bytes, float v) {
  for (uint64_t i = 0; i < bytes / 4; ++i) p[i] = v;
}

}  // namespace

LayerMemoryBuffer<float>::LayerMemoryBuffer(const layer_memory_need& need)
    : scratch_bytes(need.scratch), ones_bytes(need.ones), zeros_bytes(need.zeros) {
  try {
    scratch = allocate_floats(need.scratch, __LINE__);
    ones = allocate_floats(need.ones, __LINE__);
    zeros = allocate_floats(need.zeros, __LINE__);
  } catch (...) {
    std::free(scratch);
    std::free(ones);
    throw;
  }
  if (ones) fill(ones, ones_bytes, 1.0f);
  if (zeros) fill(zeros, zeros_bytes, 0.0f);
}

LayerMemoryBuffer<float>::~LayerMemoryBuffer() {
  std::free(scratch);
  std::free(ones);
  std::free(zeros);
}

SharedBlob<float>::SharedBlob(int32_t n, int32_t c, int32_t h, int32_t w) : shape{n, c, h, w} {
  for (int32_t& d : shape)
    if (d < 0) d = 0;
  data.reset(new float[static_cast<size_t>(count())], true);
}

}  // namespace kelvo
