#pragma once
// The lunar calendar's one-entry cache: the term list ("termList") of the Gregorian year `current`, kept between
// day records so that a month of them builds it once. One shared instance (lunarCalendarShared). The calendar pop-up
// (main thread) and the find engine (its background queue) use it at once, so every operation locks, and a caller
// that needs several steps to act as one unit holds lock() across them.
#include <mutex>
#include <optional>
#include <string>

#include "platform/data/Value.h"

class LCMemoryCache {
 public:
  LCMemoryCache() = default;
  LCMemoryCache(const LCMemoryCache&) = delete;
  LCMemoryCache& operator=(const LCMemoryCache&) = delete;

  std::optional<platform::Value> get(const std::string& key) const;
  void setKey(const std::string& key, platform::Value value);
  void clear();
  // A year other than `current` becomes current and empties the cache; the same year keeps it.
  void setCurrent(int year);
  int current() const;
  platform::Value::Dictionary cache() const;
  void setCache(platform::Value::Dictionary cache);

  // Holds the cache for a sequence of the operations above (they lock again, which the recursive mutex allows).
  [[nodiscard]] std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mu_); }

 private:
  mutable std::recursive_mutex mu_;  // guards current_ and cache_
  int current_ = 0;
  platform::Value::Dictionary cache_;
};

// The process's shared cache, made on first use.
LCMemoryCache& lunarCalendarShared();
