// The LRU cache's insertions and lookups per second, next to the plain way of doing the same (a hash map into a
// list, one mutex): the ratio is what the cache's own node list costs on top.
#include <benchmark/benchmark.h>

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Lumarch/Common/KyLRUCache.h"

namespace {

constexpr std::size_t kKeys = 4096;

const std::vector<std::string>& keys() {
  static const std::vector<std::string> k = [] {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < kKeys; ++i) out.push_back("/home/user/Pictures/folder-" + std::to_string(i));
    return out;
  }();
  return k;
}

// The baseline: most recent first in a list, found through a hash map; a mutex so that it is as safe to share.
class PlainLru {
 public:
  explicit PlainLru(std::size_t capacity) : capacity_(capacity) {}
  void set(const std::string& key, platform::Value value) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = index_.find(key);
    if (it != index_.end()) {
      it->second->second = std::move(value);
      order_.splice(order_.begin(), order_, it->second);
      return;
    }
    order_.emplace_front(key, std::move(value));
    index_.emplace(key, order_.begin());
    if (order_.size() > capacity_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }
  platform::Value get(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = index_.find(key);
    if (it == index_.end()) return {};
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }

 private:
  const std::size_t capacity_;
  std::mutex mu_;
  std::list<std::pair<std::string, platform::Value>> order_;
  std::unordered_map<std::string, std::list<std::pair<std::string, platform::Value>>::iterator> index_;
};

void BM_KyLRUCache_SetThenGet(benchmark::State& state) {
  KyLRUCache cache(static_cast<std::uint64_t>(state.range(0)));
  const auto& k = keys();
  std::size_t i = 0;
  for (auto _ : state) {
    cache.setObject(platform::Value(static_cast<std::int64_t>(i)), k[i % kKeys]);
    benchmark::DoNotOptimize(cache.objectForKey(k[(i * 7) % kKeys]));
    ++i;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_KyLRUCache_SetThenGet)->Arg(20)->Arg(1024);

void BM_PlainLru_SetThenGet(benchmark::State& state) {
  PlainLru cache(static_cast<std::size_t>(state.range(0)));
  const auto& k = keys();
  std::size_t i = 0;
  for (auto _ : state) {
    cache.set(k[i % kKeys], platform::Value(static_cast<std::int64_t>(i)));
    benchmark::DoNotOptimize(cache.get(k[(i * 7) % kKeys]));
    ++i;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_PlainLru_SetThenGet)->Arg(20)->Arg(1024);

// Lookups alone (the grid's common case: the folder is shown again).
void BM_KyLRUCache_Get(benchmark::State& state) {
  KyLRUCache cache(20);
  const auto& k = keys();
  for (std::size_t i = 0; i < 20; ++i) cache.setObject(platform::Value(static_cast<std::int64_t>(i)), k[i]);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(cache.objectForKey(k[i++ % 20]));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_KyLRUCache_Get);

void BM_PlainLru_Get(benchmark::State& state) {
  PlainLru cache(20);
  const auto& k = keys();
  for (std::size_t i = 0; i < 20; ++i) cache.set(k[i], platform::Value(static_cast<std::int64_t>(i)));
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(cache.get(k[i++ % 20]));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PlainLru_Get);

}  // namespace
