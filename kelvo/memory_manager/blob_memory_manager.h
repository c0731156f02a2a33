#pragma once
// The pool of planned blob buffers of one network. Planning hands out buffers and takes them back when their last
// reader has run, so later outputs reuse them (first freed, first reused); AllocateAll then gives every planned
// buffer its storage once.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace kelvo {

struct BlobMemory {
  ~BlobMemory();
  // Allocates size_ floats (none for size 0). False when memory is short.
  bool Allocate();
  int32_t GetUseCount() const { return use_count_; }

  int32_t id_ = 0;         // process-wide running number, informational
  int64_t size_ = 0;       // floats the buffer must hold: the largest count of its users
  float* memory_ = nullptr;
  int32_t channel_ = 0;    // channel count of the first user
  int32_t use_count_ = 0;  // readers still to come
};

// Owns every buffer it hands out; BlobMemory pointers stay valid until the manager goes. Planning runs once, at
// network init, on the network's thread.
class BlobMemoryManager {
 public:
  // A buffer for a new output with `uses` readers: the earliest refunded one, else a new one.
  BlobMemory* GetBlobMemory(int32_t mode, int32_t channel, int32_t uses);
  // Puts a buffer whose readers have all run at the back of the free list.
  void RefundBlobMemory(BlobMemory* blob_memory);
  // Gives every planned buffer its storage; false when memory is short.
  bool AllocateAll(int32_t mode);
  size_t size() const { return all_memory_.size(); }

 private:
  std::deque<BlobMemory*> free_list_;
  std::vector<std::unique_ptr<BlobMemory>> all_memory_;
};

}  // namespace kelvo
