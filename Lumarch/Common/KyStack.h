#pragma once
// A last-in first-out stack of objects that can be walked from the bottom to the top (range-for), which is not
// the popping order. Not thread-safe: use it from one thread at a time (the places quad tree's work stack).
#include <cstdint>
#include <optional>
#include <vector>

#include "Lumarch/Common/KyObjectTraits.h"

template <class T>
class KyStack {
 public:
  KyStack() = default;
  // A stack holding a copy of the list, its last element on top (null objects are left out).
  explicit KyStack(const std::vector<T>& objects) { pushObjects(objects); }

  // Puts the object on top; a null object (for stacks of pointers) is ignored.
  void pushObject(T object) {
    if (ky::isNullObject(object)) return;
    objects_.push_back(std::move(object));
  }
  // Pushes each element in list order, so the last ends on top.
  void pushObjects(const std::vector<T>& objects) {
    for (const auto& o : objects) pushObject(o);
  }
  // The top object, removed; nothing when the stack is empty.
  std::optional<T> popObject() {
    if (objects_.empty()) return std::nullopt;
    T top = std::move(objects_.back());
    objects_.pop_back();
    return top;
  }
  std::optional<T> peekObject() const {
    if (objects_.empty()) return std::nullopt;
    return objects_.back();
  }
  std::uint64_t count() const { return objects_.size(); }

  // The objects from the bottom to the top.
  const std::vector<T>& objects() const { return objects_; }
  void setObjects(std::vector<T> objects) { objects_ = std::move(objects); }
  typename std::vector<T>::const_iterator begin() const { return objects_.begin(); }
  typename std::vector<T>::const_iterator end() const { return objects_.end(); }

 private:
  std::vector<T> objects_;  // the bottom at index 0, the top last
};
