#include "kelvo/memory_manager/blob_memory_manager.h"

#include <atomic>
#include <cassert>
#include <cstdlib>

namespace kelvo {
namespace {
std::atomic<int32_t> g_next_id{1};
}

BlobMemory::~BlobMemory() { std::free(memory_); }

bool BlobMemory::Allocate() {
  if (size_ <= 0 || memory_) return true;
  const size_t bytes = (static_cast<size_t>(size_) * 4 + 63) & ~size_t{63};
  memory_ = static_cast<float*>(std::aligned_alloc(64, bytes));
  return memory_ != nullptr;
}

BlobMemory* BlobMemoryManager::GetBlobMemory(int32_t mode, int32_t channel, int32_t uses) {
  if (mode != 4 && !free_list_.empty()) {
    BlobMemory* m = free_list_.front();
    free_list_.pop_front();
    m->use_count_ = uses;
    return m;
  }
  auto m = std::make_unique<BlobMemory>();
  m->id_ = g_next_id.fetch_add(1, std::memory_order_relaxed);
  m->channel_ = channel;
  m->use_count_ = uses;
  all_memory_.push_back(std::move(m));
  return all_memory_.back().get();
}

void BlobMemoryManager::RefundBlobMemory(BlobMemory* blob_memory) {
  assert(blob_memory != nullptr);
  free_list_.push_back(blob_memory);
}

bool BlobMemoryManager::AllocateAll(int32_t) {
  for (auto& m : all_memory_)
    if (!m->Allocate()) return false;
  return true;
}

}  // namespace kelvo
