#pragma once
// What the small generic containers need to know about the objects they hold: whether a value is the null
// object (containers of pointers ignore nulls, as a list of objects would), how two objects compare (pointers
// compare what they point at), and a short text for logs. Header-only; no state.
#include <concepts>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

namespace ky {

template <class T>
concept PointerLike = requires(const T& t) {
  { t == nullptr } -> std::convertible_to<bool>;
  *t;
};

// True only for a pointer-like value that is null; values of other types are never null.
template <class T>
bool isNullObject(const T& value) {
  if constexpr (PointerLike<T>) {
    return value == nullptr;
  } else {
    (void)value;
    return false;
  }
}

// Orders two objects: negative, zero or positive. Pointer-like objects compare what they point at (a null one
// orders first); others use operator<.
struct Compare {
  template <class T>
  int operator()(const T& a, const T& b) const {
    if constexpr (PointerLike<T>) {
      if (a == nullptr || b == nullptr) return (a == nullptr ? 0 : 1) - (b == nullptr ? 0 : 1);
      return (*this)(*a, *b);
    } else {
      if (a < b) return -1;
      if (b < a) return 1;
      return 0;
    }
  }
};

template <class T>
concept Streamable = requires(std::ostream& os, const T& t) { os << t; };

// A short text for log lines: the value as a stream writes it, the pointee for pointers ("(null)" for null),
// "<object>" for anything without a stream form.
template <class T>
std::string describe(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (PointerLike<T>) {
    if (value == nullptr) return "(null)";
    return describe(*value);
  } else if constexpr (Streamable<T>) {
    std::ostringstream os;
    os << value;
    return os.str();
  } else {
    return "<object>";
  }
}

}  // namespace ky
