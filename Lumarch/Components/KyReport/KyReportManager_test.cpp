#include "Lumarch/Components/KyReport/KyReportManager.h"

#include <gtest/gtest.h>

TEST(KyReportManagerTest, QueuesEventsInOrderUntilTaken) {
  KyReportManager manager;
  manager.reportWithProtocol(9200, 600);
  manager.reportWithProtocol(9200, 602);
  auto events = manager.takeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].protocol, 9200);
  EXPECT_EQ(events[0].key, 600);
  EXPECT_EQ(events[1].key, 602);
  EXPECT_EQ(events[1].numbers[0], 0);
  EXPECT_TRUE(events[1].strings[2].empty());
  EXPECT_TRUE(manager.takeEvents().empty());
}
