#pragma once
// A first-in first-out queue of objects. Not thread-safe: use it from one thread at a time (the device download
// manager keeps its pending downloads in two of them, on its own queue).
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "Lumarch/Common/KyObjectTraits.h"

template <class T>
class KyQueue {
 public:
  KyQueue() = default;

  // Appends at the back. A null object (for queues of pointers) is ignored.
  void enqueue(T object) {
    if (ky::isNullObject(object)) return;
    array_.push_back(std::move(object));
  }
  void enqueueElementsFromArray(const std::vector<T>& objects) {
    for (const auto& o : objects) enqueue(o);
  }
  // Moves every object of `other` to the back of this queue, in order; `other` ends empty. Nothing happens when
  // `other` is this queue.
  void enqueueElementsFromQueue(KyQueue& other) {
    if (&other == this) return;
    while (auto o = other.dequeue()) enqueue(std::move(*o));
  }

  // The front object, removed; nothing when the queue is empty.
  std::optional<T> dequeue() {
    if (array_.empty()) return std::nullopt;
    T front = std::move(array_.front());
    array_.pop_front();
    return front;
  }
  std::optional<T> peek() const {
    if (array_.empty()) return std::nullopt;
    return array_.front();
  }
  std::int64_t size() const { return static_cast<std::int64_t>(array_.size()); }
  bool isEmpty() const { return array_.empty(); }
  void clear() { array_.clear(); }

 private:
  std::deque<T> array_;  // the front of the queue first
};
