#include "Lumarch/Common/KyArrayAdditions.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "Lumarch/Common/SharedObject.h"

TEST(KyArrayAdditionsTest, StepPickerAndBinarySearch) {
  std::vector<int> hundred(100);
  std::iota(hundred.begin(), hundred.end(), 0);
  const auto picked = StepPicker::pickObjectsByCount(hundred, 30);
  ASSERT_EQ(picked.size(), 30u);
  for (std::size_t i = 0; i < picked.size(); ++i) EXPECT_EQ(picked[i], static_cast<int>(i * 3));
  EXPECT_EQ(picked.back(), 87);
  const std::vector<int> thirty(hundred.begin(), hundred.begin() + 30);
  EXPECT_EQ(StepPicker::pickObjectsByCount(thirty, 30), thirty);
  EXPECT_EQ(StepPicker::pickObjectsByCount(thirty, 31), thirty);
  EXPECT_TRUE(StepPicker::pickObjectsByCount(thirty, 0).empty());
  EXPECT_TRUE(StepPicker::pickObjectsByCount(std::vector<int>{}, 0).empty());

  const std::vector<int> sorted{1, 3, 5, 7, 9, 11};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(BinarySearch::binarySearch(sorted, sorted[i]), i);
  EXPECT_EQ(BinarySearch::binarySearch(sorted, 4), kKyArrayNotFound);
  EXPECT_EQ(BinarySearch::binarySearch(std::vector<int>{}, 4), kKyArrayNotFound);
  EXPECT_EQ(BinarySearch::binarySearch(sorted, 9, 5, 2), kKyArrayNotFound) << "max below min";
  const std::vector<std::shared_ptr<int>> objects{std::make_shared<int>(2), std::make_shared<int>(4)};
  EXPECT_EQ(BinarySearch::binarySearch(objects, std::make_shared<int>(4)), 1) << "objects compare by value";
  EXPECT_EQ(BinarySearch::binarySearch(objects, std::shared_ptr<int>()), kKyArrayNotFound);
}

TEST(KyArrayAdditionsTest, SafeCollectionToleratesNullsAndBadIndexes) {
  using P = std::shared_ptr<int>;
  const P a = std::make_shared<int>(1), b = std::make_shared<int>(2), c = std::make_shared<int>(1);
  std::vector<P> list;
  HoxSafeCollection::hox_addObject(list, a);
  HoxSafeCollection::hox_addObject(list, P());
  HoxSafeCollection::hox_insertObject(list, b, 5);    // past the end
  HoxSafeCollection::hox_insertObject(list, b, 1);    // at the end is fine
  HoxSafeCollection::hox_insertObject(list, P(), 0);
  HoxSafeCollection::hox_replaceObjectAtIndex(list, 2, c);
  HoxSafeCollection::hox_replaceObjectAtIndex(list, 0, P());
  HoxSafeCollection::hox_removeObjectAtIndex(list, 9);
  ASSERT_EQ(list, (std::vector<P>{a, b}));
  EXPECT_EQ(HoxSafeCollection::hox_objectAtIndex(list, 1), b);
  EXPECT_FALSE(HoxSafeCollection::hox_objectAtIndex(list, 2));
  HoxSafeCollection::hox_addObject(list, c);
  HoxSafeCollection::hox_removeObject(list, std::make_shared<int>(1));  // every equal element
  EXPECT_EQ(list, std::vector<P>{b});
  HoxSafeCollection::hox_removeObject(list, P());
  EXPECT_EQ(list.size(), 1u);
}

namespace {
struct Counter {
  int value = 0;
};
}  // namespace

TEST(KyArrayAdditionsTest, SharedObjectIsOnePerClassUntilReleased) {
  auto first = SharedObject::sharedObject<Counter>();
  first->value = 7;
  EXPECT_EQ(SharedObject::sharedObject<Counter>(), first);
  SharedObject::releaseShared<Counter>();
  EXPECT_NE(SharedObject::sharedObject<Counter>(), first);
  SharedObject::releaseAllSharedObject();
  EXPECT_EQ(SharedObject::sharedObject<Counter>()->value, 0);
}
