#pragma once
// The engine's reference-counted pointer: the result blobs handed to callers are held by it. The count is a plain
// integer: copies of one pointer must not be made or released on two threads at once.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace kelvo {

// The shared use count: a pointer to one heap-allocated 64-bit count, or none.
struct shared_count {
  int64_t* count = nullptr;
  int64_t use_count() const { return count ? *count : 0; }
};

template <typename T>
class shared_ptr {
 public:
  shared_ptr() = default;
  // Takes ownership of `p` (array delete when `is_array`). A null pointer gets no count.
  explicit shared_ptr(T* p, bool is_array = false) : px(p), array_(is_array) {
    if (p) pn.count = new int64_t(1);
  }
  shared_ptr(const shared_ptr& o) : px(o.px), pn(o.pn), array_(o.array_) {
    assert((nullptr == o.px) || (0 != o.pn.use_count()));
    if (pn.count) ++*pn.count;
  }
  shared_ptr(shared_ptr&& o) noexcept : px(o.px), pn(o.pn), array_(o.array_) {
    o.px = nullptr;
    o.pn.count = nullptr;
  }
  shared_ptr& operator=(shared_ptr o) noexcept {
    swap(o);
    return *this;
  }
  ~shared_ptr() { release(&pn, px, array_); }

  void reset() {
    release(&pn, px, array_);
    px = nullptr;
  }
  void reset(T* p, bool is_array = false) { shared_ptr(p, is_array).swap(*this); }
  void swap(shared_ptr& o) noexcept {
    std::swap(px, o.px);
    std::swap(pn, o.pn);
    std::swap(array_, o.array_);
  }

  T* get() const { return px; }
  T* operator->() const {
    assert(nullptr != px);
    return px;
  }
  T& operator*() const {
    assert(nullptr != px);
    return *px;
  }
  T& operator[](std::ptrdiff_t i) const { return px[i]; }
  int64_t use_count() const { return pn.use_count(); }
  bool is_array() const { return array_; }
  explicit operator bool() const { return px != nullptr; }

  // Drops one reference: when a count exists it is decremented and at zero the object (or every element of the
  // array, last to first) is destroyed and the count freed. The count field is cleared in every case.
  static void release(shared_count* count, T* object, bool is_array) {
    if (count->count) {
      if (--*count->count == 0) {
        if (is_array)
          delete[] object;
        else
          delete object;
        delete count->count;
      }
    }
    count->count = nullptr;
  }

  T* px = nullptr;
  shared_count pn;

 private:
  bool array_ = false;
};

}  // namespace kelvo
