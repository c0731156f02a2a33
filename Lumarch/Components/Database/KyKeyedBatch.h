#pragma once

// One store look-up for the items of a batch that have a key.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// For items [from, to): `keyOf(i)` gives item i's key, or nullopt for an item without one (which it may answer
// itself); `lookUp(keys)` answers all the batch's keys at once, one value per key in their order; `take(i, value)`
// receives each keyed item's value. No look-up is made when no item of the batch has a key.
template <class KeyOf, class LookUp, class Take>
void lookUpKeyedBatch(std::size_t from, std::size_t to, KeyOf&& keyOf, LookUp&& lookUp, Take&& take) {
  std::vector<std::string> keys;
  std::vector<std::size_t> keyed;  // the item of each key
  keys.reserve(to - from);
  keyed.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) {
    if (std::optional<std::string> key = keyOf(i)) {
      keys.push_back(std::move(*key));
      keyed.push_back(i);
    }
  }
  if (keys.empty()) return;
  auto values = lookUp(keys);
  for (std::size_t k = 0; k < keyed.size(); ++k) take(keyed[k], values[k]);
}
