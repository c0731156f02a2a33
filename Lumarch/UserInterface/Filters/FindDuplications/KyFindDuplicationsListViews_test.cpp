#include "Lumarch/UserInterface/Filters/FindDuplications/KyFindDuplicationsListViews.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>

#include "platform/ui/CollectionLayout.h"

TEST(KyDuplicationFileViewItem, DateStringPutsThePeriodBeforeA24HourHour) {
  EXPECT_EQ(KyDuplicationFileViewItem::dateString(platform::Date::fromTimeIntervalSince1970(1578233100), "GMT"),
            "2020年01月05日 下午14:05");
  EXPECT_EQ(KyDuplicationFileViewItem::dateString(platform::Date::fromTimeIntervalSince1970(1578200400), "GMT"),
            "2020年01月05日 上午05:00");
}

TEST(KyDuplicationFileViewItem, DeleteEntryRunsItsBlockWhenSet) {
  KyDuplicationFileViewItem item;
  item.deleteImage();  // no block: nothing
  int runs = 0;
  item.deleteBlock = [&] { ++runs; };
  for (QAction* a : item.optMenu()->actions())
    if (a->text() == QStringLiteral("删除")) a->trigger();
  EXPECT_EQ(runs, 1);
}

TEST(KyFindDuplicationFlowLayout, HeadersAndRows) {
  platform::LayoutAttributes header{{0, 0}, platform::kCollectionElementKindSectionHeader, {10, 20, 400, 40}};
  platform::LayoutAttributes item{{0, 1}, "", {70, 80, 50, 50}};
  const auto h = KyFindDuplicationFlowLayout::placed(header, 600);
  EXPECT_EQ(h.frame.x, 40);
  EXPECT_EQ(h.frame.y, 60);
  EXPECT_EQ(h.frame.width, 90);
  EXPECT_EQ(h.frame.height, 130);
  const auto i = KyFindDuplicationFlowLayout::placed(item, 600);
  EXPECT_EQ(i.frame.x, 154);
  EXPECT_EQ(i.frame.y, 80);
  EXPECT_EQ(i.frame.width, 400);
  EXPECT_EQ(i.frame.height, 30);
  EXPECT_FALSE(KyFindDuplicationFlowLayout::shouldInvalidateLayoutForBoundsChange(600, 600));
  EXPECT_TRUE(KyFindDuplicationFlowLayout::shouldInvalidateLayoutForBoundsChange(600, 640));
}
