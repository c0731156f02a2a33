#include "Lumarch/Components/Cache/KyPictureBudget.h"

#include <algorithm>
#include <iterator>
#include <vector>

std::list<KyPictureBudget::Entry>::iterator KyPictureBudget::find(Key key) {
  return std::find_if(entries_.begin(), entries_.end(), [key](const Entry& e) { return e.key == key; });
}

bool KyPictureBudget::contains(Key key) const {
  return std::any_of(entries_.begin(), entries_.end(), [key](const Entry& e) { return e.key == key; });
}

std::uint64_t KyPictureBudget::total() {
  forgetGone();
  return total_;
}

void KyPictureBudget::forgetGone() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->hold() == Hold::Gone) {
      total_ -= std::min(total_, it->bytes);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void KyPictureBudget::add(Key key, std::uint64_t bytes, HoldFn hold, DropFn drop, Kind kind) {
  remove(key);
  entries_.push_back({key, bytes, std::move(hold), std::move(drop), kind});
  total_ += bytes;
  trim();
}

void KyPictureBudget::touch(Key key) {
  const auto it = find(key);
  if (it != entries_.end()) entries_.splice(entries_.end(), entries_, it);
}

void KyPictureBudget::remove(Key key) {
  const auto it = find(key);
  if (it == entries_.end()) return;
  total_ -= std::min(total_, it->bytes);
  entries_.erase(it);
}

bool KyPictureBudget::trim() {
  forgetGone();
  if (total_ <= budget_ || entries_.size() < 2) return false;
  // Victims are chosen first and dropped after they left the list: a drop may change the list.
  std::vector<DropFn> drops;
  bool heldElsewhere = false;
  // Full decodes first (each frees far more than a screen-sized picture, and is made again from the file only when
  // zoomed into), against the whole total; then screen-sized pictures, against the total without the full decodes
  // that stayed.
  for (const Kind kind : {Kind::Full, Kind::ScreenSized}) {
    std::uint64_t beside = 0;
    if (kind == Kind::ScreenSized)
      for (const Entry& e : entries_)
        if (e.kind == Kind::Full) beside += e.bytes;
    for (const Hold level : {Hold::Free, Hold::Behind}) {
      const auto newest = std::prev(entries_.end());
      for (auto it = entries_.begin(); total_ > budget_ + beside && it != newest;) {
        const Hold hold = it->hold();
        if (hold == Hold::Held) heldElsewhere = true;
        if (hold != level || it->kind != kind) {
          ++it;
          continue;
        }
        total_ -= std::min(total_, it->bytes);
        drops.push_back(std::move(it->drop));
        it = entries_.erase(it);
      }
    }
  }
  const bool over = total_ > budget_;
  for (auto& drop : drops)
    if (drop) drop();
  return over && heldElsewhere;
}

void KyPictureBudget::trimAll() {
  forgetGone();
  std::vector<DropFn> drops;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const Hold hold = it->hold();
    if (hold != Hold::Free && hold != Hold::Behind) {
      ++it;
      continue;
    }
    total_ -= std::min(total_, it->bytes);
    drops.push_back(std::move(it->drop));
    it = entries_.erase(it);
  }
  for (auto& drop : drops)
    if (drop) drop();
}
