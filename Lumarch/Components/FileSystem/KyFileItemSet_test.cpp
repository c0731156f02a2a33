#include "Lumarch/Components/FileSystem/KyFileItemSet.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/FileSystem/KyFileItemSetFactory.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/FileSystem/testsupport/KyImageSetTestSupport.h"

namespace {

using kysettest::imageNode;
using kysettest::local;
using Items = KyFileItemSet::Items;
using Strings = std::vector<std::string>;

class KyFileItemSetTest : public kyfstest::KyFSTest {
 protected:
  static Strings titles(const Items& items) {
    Strings out;
    for (const auto& i : items) out.push_back(i->isMoreItem() ? "<more>" : i->localizedTitle());
    return out;
  }
  // `perDay` nodes on each of the days 31, 30, ... of March 2019, named dDD_NN, a minute apart from 20:00 down.
  static Items month(const std::vector<int>& perDay) {
    Items out;
    for (std::size_t d = 0; d < perDay.size(); ++d) {
      const int day = 31 - static_cast<int>(d);
      for (int i = 0; i < perDay[d]; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d%02d_%03d.jpg", day, i);
        out.push_back(imageNode(name, local(2019, 3, day, 20).addingTimeInterval(-60.0 * i)));
      }
    }
    return out;
  }
};

TEST_F(KyFileItemSetTest, FactoryBuildsMonthsNewestFirstOnlyForItsTypes) {
  const Items items = {imageNode("feb28.jpg", local(2019, 2, 28, 9)), imageNode("mar3.jpg", local(2019, 3, 3, 9)),
                       imageNode("mar1.jpg", local(2019, 3, 1, 9))};
  EXPECT_EQ(KyFileItemSetFactory::buildFileSetWithItems({}), nullptr);
  for (const std::int64_t type : {0, 4, 6, 7}) EXPECT_EQ(KyFileItemSetFactory::buildImageSetWithModels(items, type), nullptr) << type;
  for (const std::int64_t type : {2, 3, 5}) {
    EXPECT_EQ(KyFileItemSetFactory::buildImageSetWithModels({}, type), nullptr) << type;
    const auto root = KyFileItemSetFactory::buildImageSetWithModels(items, type);
    ASSERT_NE(root, nullptr) << type;
    ASSERT_EQ(root->childrenCount(), 2u) << type;
    const auto march = std::dynamic_pointer_cast<KyFileItemMonthlySet>(root->childrenImageSets()[0]);
    const auto february = std::dynamic_pointer_cast<KyFileItemMonthlySet>(root->childrenImageSets()[1]);
    ASSERT_TRUE(march && february) << type;
    EXPECT_EQ(titles(march->items()), (Strings{"mar3.jpg", "mar1.jpg"})) << type;
    EXPECT_EQ(march->dateTime(), local(2019, 3, 1, 0, 0)) << type;
    EXPECT_EQ(march->monthTimeString(), "2019年3月") << type;
    EXPECT_EQ(titles(february->items()), (Strings{"feb28.jpg"})) << type;
    EXPECT_EQ(february->dateTime(), local(2019, 2, 1, 0, 0)) << type;
    EXPECT_EQ(root->dateTime(), std::nullopt) << type;
  }
}

TEST_F(KyFileItemSetTest, CollapsedMonthsShowThirtyCells) {
  struct Case {
    const char* name;
    std::vector<int> perDay;
    bool showAll;
    std::size_t cells;  // without the "more" cell
    bool more;
  };
  const Case cases[] = {
      {"30 items", std::vector<int>(30, 1), false, 30, false},
      {"31 items", std::vector<int>(31, 1), false, 29, true},
      {"31 items expanded", std::vector<int>(31, 1), true, 31, true},
      {"40 items on two days", {20, 20}, false, 29, true},
      {"2 items", {1, 1}, false, 2, false},
  };
  for (const auto& c : cases) {
    KyFileItemMonthlySet set(month(c.perDay), local(2019, 3, 1, 0, 0));
    set.setShowAll(c.showAll);
    const auto cells = set.visiableItems();
    ASSERT_EQ(cells.size(), c.cells + (c.more ? 1 : 0)) << c.name;
    EXPECT_EQ(cells.back()->isMoreItem(), c.more) << c.name;
    EXPECT_EQ(set.isNeedDotMore(), c.more) << c.name;
  }
}

TEST_F(KyFileItemSetTest, ChosenCellsSpreadOverDaysAndAreKept) {
  // 31 items on 31 days: the 29 newest days.
  KyFileItemMonthlySet spread(month(std::vector<int>(31, 1)), local(2019, 3, 1, 0, 0));
  const auto& chosen = spread.thirtyItems();
  ASSERT_EQ(chosen.size(), 29u);
  EXPECT_EQ(chosen.front()->localizedTitle(), "d31_000.jpg");
  EXPECT_EQ(chosen.back()->localizedTitle(), "d03_000.jpg");

  // Two days of 20: 15 of the newer day and 14 of the older, newest first.
  KyFileItemMonthlySet twoDays(month({20, 20}), local(2019, 3, 1, 0, 0));
  const Items cells = twoDays.thirtyItems();
  const auto fromDay31 = std::count_if(cells.begin(), cells.end(),
                                       [](const auto& i) { return i->localizedTitle().rfind("d31_", 0) == 0; });
  EXPECT_EQ(fromDay31, 15);
  EXPECT_EQ(cells.size() - static_cast<std::size_t>(fromDay31), 14u);
  EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end(),
                             [](const auto& a, const auto& b) { return *a->createdTime() > *b->createdTime(); }));

  // Kept once chosen, even after the items change.
  twoDays.updateImages(month({1}));
  EXPECT_EQ(titles(twoDays.thirtyItems()), titles(cells));
}

TEST_F(KyFileItemSetTest, RemovalMatchesEqualNodesAndDropsEmptiedSections) {
  const Items march = {imageNode("a.jpg", local(2019, 3, 3)), imageNode("b.jpg", local(2019, 3, 2))};
  const Items february = {imageNode("c.jpg", local(2019, 2, 3))};
  auto root = KyFileItemSetFactory::buildFileSetWithItems({march[0], march[1], february[0]});
  ASSERT_EQ(root->childrenCount(), 2u);

  // Nodes not in the sets change nothing.
  root->removeImageModels({imageNode("a.jpg", local(2020, 1, 1))});
  EXPECT_EQ(KyFileItemSet::traverseImageSet(root).size(), 3u);

  // Another node of the same file is equal to it.
  auto sameAsC = imageNode("c.jpg", february[0]->createdTime(), february[0]->fileSize());
  ASSERT_TRUE(sameAsC->isEqualToItem(*february[0]));
  root->removeImageModels({sameAsC, march[1]});
  ASSERT_EQ(root->childrenCount(), 1u);
  EXPECT_EQ(titles(KyFileItemSet::traverseImageSet(root)), (Strings{"a.jpg"}));
}

TEST_F(KyFileItemSetTest, ItemOrdersAndDateTexts) {
  const auto t = local(2019, 3, 5, 8);
  const Items input = {imageNode("b.jpg", t), imageNode("late.jpg", t.addingTimeInterval(60)), imageNode("a.jpg", t)};
  struct Case {
    const char* name;
    std::int64_t order;
    bool dated;
    Strings expected;
  };
  const Case cases[] = {
      {"newest first", 0, true, {"late.jpg", "a.jpg", "b.jpg"}},
      {"oldest first", 1, true, {"a.jpg", "b.jpg", "late.jpg"}},
      {"input order", 2, false, {"b.jpg", "late.jpg", "a.jpg"}},
      {"input order again", 3, false, {"b.jpg", "late.jpg", "a.jpg"}},
      {"dated input order is not offered", 2, true, {}},
      {"unknown order", 4, false, {}},
  };
  for (const auto& c : cases) {
    const auto set = c.dated ? std::make_shared<KyFileItemSet>(input, c.order, t) : std::make_shared<KyFileItemSet>(input, c.order);
    EXPECT_EQ(titles(set->items()), c.expected) << c.name;
  }
  const KyFileItemSet dated(input, 0, local(2019, 3, 1, 0, 0));
  EXPECT_EQ(dated.timeString(), "2019年3月1日");
  const KyFileItemMonthlySet undated(Items{}, std::nullopt);
  EXPECT_EQ(undated.monthTimeString(), "");
  EXPECT_EQ(undated.timeStringWithFormat("yyyy"), "");
}

}  // namespace
