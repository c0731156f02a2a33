/*
 * Hands out aligned byte blocks whose share count sits in front of the data. Copying or ShareRange
 * adds a share, Release gives one back, and the last one frees the block. mBlock is the address to
 * free, while mData and mSize describe this object's own view, which may be smaller than the
 * block.
 */
#include "Velk/DNN/Base/RefCntMem.h"

#include <cstdlib>
#include <limits>

#include "Velk/DNN/Base/Logging.h"

namespace velk::NMemory {

void* AlignedMalloc(uint64_t size, uint64_t alignment) {
  void* p = nullptr;
  const int errVal = posix_memalign(&p, alignment, size);
  VELK_ASSERT(errVal == 0);
  return p;
}

void AlignedFree(void* p) { std::free(p); }

RefCntMem::RefCntMem(const RefCntMem& other) : mSize(other.mSize), mBlock(other.mBlock), mData(other.mData) {
  if (mBlock) ++*reinterpret_cast<int32_t*>(mBlock);
}

RefCntMem& RefCntMem::operator=(const RefCntMem& other) {
  if (this == &other) return *this;
  // Take the new share first so that assigning a view of our own block never frees it in between.
  if (other.mBlock) ++*reinterpret_cast<int32_t*>(other.mBlock);
  Release();
  mSize = other.mSize;
  mBlock = other.mBlock;
  mData = other.mData;
  return *this;
}

void RefCntMem::Release() {
  if (mBlock) {
    int32_t& count = *reinterpret_cast<int32_t*>(mBlock);
    if (--count == 0) std::free(mBlock);
  }
  mSize = 0;
  mBlock = nullptr;
  mData = nullptr;
}

bool RefCntMem::Allocate(uint64_t size, uint64_t align) {
  const uint64_t a = align > 8 ? align : 8;
  const uint64_t align_1 = a - 1;
  VELK_ASSERT(0 == (a & align_1));
  Release();
  if (size > std::numeric_limits<uint64_t>::max() - a - 4) return false;
  auto* block = static_cast<uint8_t*>(std::malloc(size + a + 4));
  if (!block) return false;
  // Adding a full alignment before rounding down keeps the data clear of the 4-byte count. With
  // the block at 0x1000 and a = 16, start is 0x1014 and mData 0x1010; the data still ends within
  // size + a + 4 bytes.
  const uintptr_t start = reinterpret_cast<uintptr_t>(block) + 4 + a;
  mData = reinterpret_cast<uint8_t*>(start & ~static_cast<uintptr_t>(align_1));
  mBlock = block;
  mSize = size;
  *reinterpret_cast<int32_t*>(mBlock) = 1;
  return true;
}

bool RefCntMem::Reserve(uint64_t size, uint64_t align) {
  const uint64_t newAlign = align > 8 ? align : 8;
  const uint64_t newAlign_1 = newAlign - 1;
  VELK_ASSERT(0 == (newAlign & newAlign_1));
  // mSize is the view's size, so a 16-byte view of a larger block does not satisfy a request for
  // 64.
  if (mBlock && mSize >= size && (reinterpret_cast<uintptr_t>(mData) & newAlign_1) == 0) return true;
  return Allocate(size, newAlign);
}

bool RefCntMem::ShareRange(const RefCntMem& other, uint64_t offset, uint64_t size) {
  // Subtracting avoids overflow in offset + size; offset counts from other's view, not from its
  // block.
  if (size == 0 || offset > other.mSize || size > other.mSize - offset) return false;
  uint8_t* base = other.mData;
  if (this != &other) *this = other;
  mSize = size;
  mData = base + offset;
  return true;
}

}  // namespace velk::NMemory
