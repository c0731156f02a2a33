#pragma once
// Reference-counted, aligned byte blocks shared by tensors, operands, work spaces and memory streams.
// The count lives in the block itself and is a plain integer: a block and every object sharing it are used by
// one thread at a time.
#include <cstdint>

namespace velk::NMemory {

// posix_memalign; a failure is an assertion (the engine cannot go on without memory it was promised).
void* AlignedMalloc(uint64_t size, uint64_t alignment);
void AlignedFree(void* p);

class RefCntMem {
 public:
  RefCntMem() = default;
  RefCntMem(const RefCntMem& other);
  RefCntMem& operator=(const RefCntMem& other);
  virtual ~RefCntMem() { Release(); }

  // Drops the held block and allocates size bytes aligned to max(align, 8); contents are not kept.
  // False (object left empty) when memory runs out. A zero size still allocates a block.
  bool Allocate(uint64_t size, uint64_t align);
  // Keeps the block when it already holds size bytes at that alignment; otherwise Allocate.
  bool Reserve(uint64_t size, uint64_t align);
  // Views bytes [offset, offset + size) of other's block and keeps that block alive.
  bool ShareRange(const RefCntMem& other, uint64_t offset, uint64_t size);
  void Release();

  int32_t GetRefCount() const { return mBlock ? *reinterpret_cast<const int32_t*>(mBlock) : -1; }
  uint64_t Size() const { return mSize; }
  uint8_t* Data() const { return mData; }

 private:
  uint64_t mSize = 0;
  uint8_t* mBlock = nullptr;  // malloc'ed; first 4 bytes hold the count
  uint8_t* mData = nullptr;
};

}  // namespace velk::NMemory
