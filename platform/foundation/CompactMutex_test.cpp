#include "platform/foundation/CompactMutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Threads that yield while holding the lock, so that others find it held and sleep: every increment of a plain
// counter lands, and each sleeper is woken (a lost wake-up hangs the test).
TEST(CompactMutex, ExcludesAndWakesEveryWaiter) {
  CompactMutex mu;
  long counter = 0;
  constexpr int kThreads = 8;
  constexpr int kRounds = 4000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard lock(mu);
        const long seen = counter;
        if (i % 8 == 0) std::this_thread::yield();
        counter = seen + 1;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST(CompactMutex, TryLockOnlyWhenFreeAndScopedLockOfTwoInEitherOrder) {
  CompactMutex a, b;
  ASSERT_TRUE(a.try_lock());
  EXPECT_FALSE(a.try_lock());
  std::thread other([&] { EXPECT_FALSE(a.try_lock()); });
  other.join();
  a.unlock();
  EXPECT_TRUE(a.try_lock());
  a.unlock();

  // Two threads taking the same two locks in opposite orders: std::scoped_lock's try_lock rounds avoid the deadlock.
  long both = 0;
  auto take = [&](CompactMutex& first, CompactMutex& second) {
    for (int i = 0; i < 2000; ++i) {
      std::scoped_lock locks(first, second);
      ++both;
    }
  };
  std::thread one([&] { take(a, b); });
  std::thread two([&] { take(b, a); });
  one.join();
  two.join();
  EXPECT_EQ(both, 4000);
}

}  // namespace
}  // namespace platform
