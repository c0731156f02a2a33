#pragma once
// A small in-memory cache (key to value) that empties itself when the system is short of memory: it observes
// Ky_DidReceiveMemoryWarningNotification on the default centre from construction until destruction, and each purge
// writes a debug line. Bounded by a count limit and a total cost limit (0: no limit); past a limit the least
// recently used entries go first. Safe from any thread.
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "Lumarch/Common/KyLog.h"
#include "platform/foundation/NotificationCenter.h"

// Posted (no object) when the system is short of memory; the program posts it from the platform's memory-pressure
// source.
inline constexpr const char* Ky_DidReceiveMemoryWarningNotification = "Ky_DidReceiveMemoryWarningNotification";

template <class V>
class KyAutoPurgeCache {
 public:
  KyAutoPurgeCache(std::string name, std::uint64_t countLimit, std::uint64_t totalCostLimit)
      : name_(std::move(name)), countLimit_(countLimit), totalCostLimit_(totalCostLimit) {
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        Ky_DidReceiveMemoryWarningNotification, nullptr, [this](const platform::Notification&) {
          KyLogDebug("KyAutoPurgeCache %s: removeAllObjects on memory warning", name_.c_str());
          removeAllObjects();
        });
  }
  KyAutoPurgeCache(const KyAutoPurgeCache&) = delete;
  KyAutoPurgeCache& operator=(const KyAutoPurgeCache&) = delete;
  ~KyAutoPurgeCache() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }

  const std::string& name() const { return name_; }

  std::optional<V> objectForKey(const std::string& key) {
    std::lock_guard lock(mu_);
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    entries_.splice(entries_.begin(), entries_, it->second);  // most recently used first
    return it->second->value;
  }
  void setObject(V value, const std::string& key, std::uint64_t cost = 0) {
    std::lock_guard lock(mu_);
    if (const auto it = index_.find(key); it != index_.end()) {
      totalCost_ -= it->second->cost;
      entries_.erase(it->second);
      index_.erase(it);
    }
    entries_.push_front(Entry{key, std::move(value), cost});
    index_[key] = entries_.begin();
    totalCost_ += cost;
    while (!entries_.empty() && ((countLimit_ > 0 && entries_.size() > countLimit_) ||
                                 (totalCostLimit_ > 0 && totalCost_ > totalCostLimit_))) {
      totalCost_ -= entries_.back().cost;
      index_.erase(entries_.back().key);
      entries_.pop_back();
    }
  }
  void removeAllObjects() {
    std::lock_guard lock(mu_);
    entries_.clear();
    index_.clear();
    totalCost_ = 0;
  }
  std::size_t count() const {
    std::lock_guard lock(mu_);
    return entries_.size();
  }
  std::uint64_t totalCost() const {
    std::lock_guard lock(mu_);
    return totalCost_;
  }

 private:
  struct Entry {
    std::string key;
    V value;
    std::uint64_t cost = 0;
  };
  const std::string name_;
  const std::uint64_t countLimit_;
  const std::uint64_t totalCostLimit_;
  platform::NotificationCenter::Token token_;
  mutable std::mutex mu_;  // guards the members below
  std::list<Entry> entries_;
  std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
  std::uint64_t totalCost_ = 0;
};
