#include "Lumarch/Common/KyObservable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(KyObservable, TellsEverySetAndCopesWithRemovalWhileTelling) {
  KyObservable<int> v(1);
  std::vector<int> first, second;
  KyObservable<int>::Token secondToken = 0;
  const auto firstToken = v.addObserver([&](const int& x) {
    first.push_back(x);
    if (x == 3) v.removeObserver(secondToken);  // the later observer is not told any more, this round included
  });
  secondToken = v.addObserver([&](const int& x) { second.push_back(x); });
  v.set(2);
  v.set(2);  // unchanged values are told too
  v.setSilently(9);
  EXPECT_EQ(v.get(), 9);
  v.set(3);
  v.set(4);
  EXPECT_EQ(first, (std::vector<int>{2, 2, 3, 4}));
  EXPECT_EQ(second, (std::vector<int>{2, 2}));
  v.removeObserver(firstToken);
  v.set(5);
  EXPECT_EQ(first.size(), 4u);
}

}  // namespace
