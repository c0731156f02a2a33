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
// Unlike std::shared_ptr there is no weak form, no aliasing and no custom deleter; the array flag chooses
// delete or delete[]. A moved-from pointer is empty.
class shared_ptr {
 public:
  shared_ptr() = default;
  // Takes ownership of `p` (array delete when `is_array`). A null pointer gets no count.
  explicit shared_ptr(T* p, bool is_array = false) : px(p), array_(is_array) {
    if (p) pn.count = new int64_t(1);
  }
  // Shares o's object and adds one to its count.
  shared_ptr(const shared_ptr& o) : px(o.px), pn(o.pn), array_(o.array_) {
    assert((nullptr == o.px) || (0 != o.pn.use_count()));
    if (pn.count) ++*pn.count;
  }
  shared_ptr(shared_ptr&& o) noexcept : px(o.px), pn(o.pn), array_(o.array_) {
    o.px = nullptr;
    o.pn.count = nullptr;
  }
  // Copy-and-swap: the old object loses one reference when the parameter goes.
  shared_ptr& operator=(shared_ptr o) noexcept {
    swap(o);
    return *this;
  }
  // Drops this reference; the last one destroys the object.
  ~shared_ptr() { release(&pn, px, array_); }

  // Drops this reference and leaves the pointer empty.
  void reset() {
    release(&pn, px, array_);
    px = nullptr;
  }
  // Drops this reference and takes ownership of p, as the constructor does.
  void reset(T* p, bool is_array = false) { shared_ptr(p, is_array).swap(*this); }
  void swap(shared_ptr& o) noexcept {
    std::swap(px, o.px);
    std::swap(pn, o.pn);
    std::swap(array_, o.array_);
  }

  // The object, or null; it stays valid while any copy holds it.
  T* get() const { return px; }
  T* operator->() const {
    assert(nullptr != px);
    return px;
  }
  T& operator*() const {
    assert(nullptr != px);
    return *px;
  }
  // Requires: an array pointer and i within its length (not checked).
  T& operator[](std::ptrdiff_t i) const { return px[i]; }
  // How many pointers share the object; 0 when empty.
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

  // Public for the engine's own release calls; callers use get().
  T* px = nullptr;
  shared_count pn;

 private:
  bool array_ = false;
};

}  // namespace kelvo
