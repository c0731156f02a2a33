// Tasks per second through the dispatch queues, each next to the same work through a plain std::thread pool of
// the same width (one thread for the serial and main queues, the worker pool's width for the concurrent ones).
// Every benchmark submits a batch of tasks from the benchmark thread and waits until the last one has run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/DispatchSemaphore.h"
#include "platform/foundation/RunLoop.h"

namespace {

constexpr int kBatch = 10000;

// A fixed-width pool of the plain kind: one mutex, one condition variable, one deque.
class PlainPool {
 public:
  explicit PlainPool(int width) {
    for (int i = 0; i < width; ++i) threads_.emplace_back([this] { loop(); });
  }
  ~PlainPool() {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void submit(std::function<void()> task) {
    {
      std::lock_guard lk(mu_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      cv_.wait(lk, [this] { return stop_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lk.unlock();
      task();
      lk.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

int poolWidth() { return static_cast<int>(std::max(2u, std::thread::hardware_concurrency())); }

// The work of one task: nothing, or a small mixing loop over 64 words.
std::atomic<std::uint64_t> gSink{0};
void smallWork() {
  std::uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < 64; ++i) h = (h ^ static_cast<std::uint64_t>(i)) * 1099511628211ull;
  gSink.fetch_add(h, std::memory_order_relaxed);
}

template <bool kSmall>
void task(std::atomic<int>& left, platform::DispatchSemaphore& done) {
  if constexpr (kSmall) smallWork();
  if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) done.signal();
}

template <bool kSmall>
void runQueue(benchmark::State& state, const platform::DispatchQueue& q) {
  platform::DispatchSemaphore done(0);
  for (auto _ : state) {
    std::atomic<int> left{kBatch};
    for (int i = 0; i < kBatch; ++i) q.async([&] { task<kSmall>(left, done); });
    done.wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

template <bool kSmall>
void runPlain(benchmark::State& state, int width) {
  PlainPool pool(width);
  platform::DispatchSemaphore done(0);
  for (auto _ : state) {
    std::atomic<int> left{kBatch};
    for (int i = 0; i < kBatch; ++i) pool.submit([&] { task<kSmall>(left, done); });
    done.wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

template <bool kSmall>
void BM_SerialQueue(benchmark::State& state) {
  runQueue<kSmall>(state, platform::DispatchQueue("bench.serial"));
}
template <bool kSmall>
void BM_SerialBaseline_PlainPool1(benchmark::State& state) {
  runPlain<kSmall>(state, 1);
}
template <bool kSmall>
void BM_ConcurrentQueue(benchmark::State& state) {
  runQueue<kSmall>(state, platform::DispatchQueue("bench.concurrent", platform::DispatchQueue::Kind::Concurrent));
}
template <bool kSmall>
void BM_GlobalQueue(benchmark::State& state) {
  runQueue<kSmall>(state, platform::DispatchQueue::global());
}
template <bool kSmall>
void BM_ConcurrentBaseline_PlainPoolN(benchmark::State& state) {
  runPlain<kSmall>(state, poolWidth());
}

// The main queue, drained by the main run loop on this (the main) thread.
template <bool kSmall>
void BM_MainQueue(benchmark::State& state) {
  auto main = platform::DispatchQueue::main();
  for (auto _ : state) {
    int left = kBatch;
    for (int i = 0; i < kBatch; ++i) {
      main.async([&] {
        if constexpr (kSmall) smallWork();
        --left;
      });
    }
    platform::RunLoop::main().runUntil([&] { return left == 0; }, 60.0);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_SerialQueue<false>)->Name("Serial/empty/queue")->UseRealTime();
BENCHMARK(BM_SerialBaseline_PlainPool1<false>)->Name("Serial/empty/plain-pool-1")->UseRealTime();
BENCHMARK(BM_SerialQueue<true>)->Name("Serial/small/queue")->UseRealTime();
BENCHMARK(BM_SerialBaseline_PlainPool1<true>)->Name("Serial/small/plain-pool-1")->UseRealTime();
BENCHMARK(BM_ConcurrentQueue<false>)->Name("Concurrent/empty/queue")->UseRealTime();
BENCHMARK(BM_GlobalQueue<false>)->Name("Concurrent/empty/global-queue")->UseRealTime();
BENCHMARK(BM_ConcurrentBaseline_PlainPoolN<false>)->Name("Concurrent/empty/plain-pool-N")->UseRealTime();
BENCHMARK(BM_ConcurrentQueue<true>)->Name("Concurrent/small/queue")->UseRealTime();
BENCHMARK(BM_GlobalQueue<true>)->Name("Concurrent/small/global-queue")->UseRealTime();
BENCHMARK(BM_ConcurrentBaseline_PlainPoolN<true>)->Name("Concurrent/small/plain-pool-N")->UseRealTime();
BENCHMARK(BM_MainQueue<false>)->Name("Main/empty/queue")->UseRealTime();
BENCHMARK(BM_SerialBaseline_PlainPool1<false>)->Name("Main/empty/plain-pool-1")->UseRealTime();
BENCHMARK(BM_MainQueue<true>)->Name("Main/small/queue")->UseRealTime();
BENCHMARK(BM_SerialBaseline_PlainPool1<true>)->Name("Main/small/plain-pool-1")->UseRealTime();

}  // namespace
