/*
 * Keeps keyed values that belong to one year and hands them out by value under a mutex. Moving to
 * a different year through setCurrent empties them, so a caller sets the year before reading or
 * filling the cache.
 */
#include "Lumarch/Components/LunarCalendar/LCMemoryCache.h"

std::optional<platform::Value> LCMemoryCache::get(const std::string& key) const {
  std::lock_guard guard(mu_);
  auto it = cache_.find(key);
  if (it == cache_.end()) return std::nullopt;
  return it->second;
}

void LCMemoryCache::setKey(const std::string& key, platform::Value value) {
  std::lock_guard guard(mu_);
  cache_[key] = std::move(value);
}

void LCMemoryCache::clear() {
  std::lock_guard guard(mu_);
  cache_.clear();
}

void LCMemoryCache::setCurrent(int year) {
  std::lock_guard guard(mu_);
  if (year == current_) return;
  current_ = year;
  // Locks mu_ a second time on this thread, so the mutex must stay recursive.
  clear();
}

int LCMemoryCache::current() const {
  std::lock_guard guard(mu_);
  return current_;
}

platform::Value::Dictionary LCMemoryCache::cache() const {
  std::lock_guard guard(mu_);
  return cache_;
}

void LCMemoryCache::setCache(platform::Value::Dictionary cache) {
  std::lock_guard guard(mu_);
  cache_ = std::move(cache);
}

LCMemoryCache& lunarCalendarShared() {
  static LCMemoryCache shared;
  return shared;
}
