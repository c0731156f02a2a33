#pragma once
// Helpers on lists of objects: evenly spaced picks (cover images), binary search in a sorted list, and element
// access that tolerates null objects and bad indexes. Header-only; they keep no state. Null objects are the null
// values of pointer-like element types (see KyObjectTraits.h).
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "Lumarch/Common/KyObjectTraits.h"

// The "not found" position.
inline constexpr std::int64_t kKyArrayNotFound = std::numeric_limits<std::int64_t>::max();

class StepPicker {
 public:
  // `wanted` elements spaced evenly: a copy of all when `wanted` is at least the length; otherwise those at 0,
  // step, 2 * step, ... with step = length / wanted (integer division); none for a wanted count of 0.
  template <class T>
  static std::vector<T> pickObjectsByCount(const std::vector<T>& objects, std::uint64_t wanted) {
    if (wanted >= objects.size()) return objects;
    std::vector<T> picked;
    if (wanted == 0) return picked;
    const std::size_t step = objects.size() / wanted;
    picked.reserve(wanted);
    for (std::size_t i = 0; picked.size() < wanted && i < objects.size(); i += step) picked.push_back(objects[i]);
    return picked;
  }
};

class BinarySearch {
 public:
  // The position of an element equal to `object` in a list sorted ascending; kKyArrayNotFound when there is none
  // or the object is null.
  template <class T, class Compare = ky::Compare>
  static std::int64_t binarySearch(const std::vector<T>& sorted, const T& object, Compare compare = Compare()) {
    if (ky::isNullObject(object)) return kKyArrayNotFound;
    return binarySearch(sorted, object, 0, static_cast<std::int64_t>(sorted.size()) - 1, compare);
  }
  // The same between the positions `minIndex` and `maxIndex` (inclusive); not found when max < min.
  template <class T, class Compare = ky::Compare>
  static std::int64_t binarySearch(const std::vector<T>& sorted, const T& object, std::int64_t minIndex,
                                   std::int64_t maxIndex, Compare compare = Compare()) {
    if (minIndex < 0) minIndex = 0;
    if (maxIndex >= static_cast<std::int64_t>(sorted.size())) maxIndex = static_cast<std::int64_t>(sorted.size()) - 1;
    while (minIndex <= maxIndex) {
      const std::int64_t mid = minIndex + (maxIndex - minIndex) / 2;
      const int order = compare(object, sorted[static_cast<std::size_t>(mid)]);
      if (order == 0) return mid;
      if (order < 0) {
        maxIndex = mid - 1;
      } else {
        minIndex = mid + 1;
      }
    }
    return kKyArrayNotFound;
  }
};

class HoxSafeCollection {
 public:
  // The element, or nothing when `index` is past the end.
  template <class T>
  static std::optional<T> hox_objectAtIndex(const std::vector<T>& objects, std::uint64_t index) {
    if (index >= objects.size()) return std::nullopt;
    return objects[index];
  }
  // Appends; a null object is ignored.
  template <class T>
  static void hox_addObject(std::vector<T>& objects, T object) {
    if (!ky::isNullObject(object)) objects.push_back(std::move(object));
  }
  // Inserts when the object is not null and `index` is at most the length.
  template <class T>
  static void hox_insertObject(std::vector<T>& objects, T object, std::uint64_t index) {
    if (ky::isNullObject(object) || index > objects.size()) return;
    objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(index), std::move(object));
  }
  // Removes when `index` is inside the list.
  template <class T>
  static void hox_removeObjectAtIndex(std::vector<T>& objects, std::uint64_t index) {
    if (index < objects.size()) objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(index));
  }
  // Replaces when the object is not null and `index` is inside the list.
  template <class T>
  static void hox_replaceObjectAtIndex(std::vector<T>& objects, std::uint64_t index, T object) {
    if (!ky::isNullObject(object) && index < objects.size()) objects[index] = std::move(object);
  }
  // Removes every element equal to the object; a null object is ignored.
  template <class T>
  static void hox_removeObject(std::vector<T>& objects, const T& object) {
    if (ky::isNullObject(object)) return;
    std::erase_if(objects, [&](const T& o) { return ky::Compare()(o, object) == 0; });
  }
};
