#pragma once
// A move-only holder of one object of any type: the device state and per-kernel items of a work space. Owns the
// object (on the heap, so a reference from Emplace or Get stays valid while the Any is moved); Emplace replaces and
// destroys the previous one. Not synchronised: confined to its owner's thread.
#include <memory>
#include <utility>

namespace velk::NAny {

class Any {
 public:
  Any() = default;
  Any(Any&&) noexcept = default;
  Any& operator=(Any&&) noexcept = default;
  Any(const Any&) = delete;
  Any& operator=(const Any&) = delete;

  template <class T, class... Args>
  // Constructs a T from `args` and holds it; the previous object is destroyed after the new one is built, so a
  // throwing constructor leaves the old one in place. The reference is valid until the next Emplace or Reset.
  T& Emplace(Args&&... args) {
    auto holder = std::make_unique<Holder<T>>(std::forward<Args>(args)...);
    T& ref = holder->value;
    mHolder = std::move(holder);
    return ref;
  }
  // The held object when it is exactly a T (not a base or derived type), else null.
  template <class T>
  T* Get() {
    auto* h = dynamic_cast<Holder<T>*>(mHolder.get());
    return h ? &h->value : nullptr;
  }
  // Reset destroys the held object, if any; a moved-from Any holds nothing.
  bool HasValue() const { return mHolder != nullptr; }
  void Reset() { mHolder.reset(); }

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
  };
  template <class T>
  struct Holder : HolderBase {
    template <class... Args>
    explicit Holder(Args&&... args) : value(std::forward<Args>(args)...) {}
    T value;
  };
  std::unique_ptr<HolderBase> mHolder;
};

}  // namespace velk::NAny
