// The sort menu's rows, their layout on device pages, the check mark and a choice; the sort button's titles.
#include <gtest/gtest.h>

#include <QTest>

#include "Lumarch/UserInterface/toolbar/KySortMenu.h"
#include "Lumarch/UserInterface/Menu/KyBubbleWindow.h"
#include "Lumarch/UserInterface/Menu/KyMenuItemView.h"

namespace {

struct Recorder : KySortMenuDelegate {
  std::vector<std::string> calls;
  void onLastModifyTimeView(const std::string& t) override { calls.push_back("mtime:" + t); }
  void onShotTimeView(const std::string& t) override { calls.push_back("shot:" + t); }
  void onFileNameView(const std::string& t) override { calls.push_back("name:" + t); }
  void onTagView(const std::string& t) override { calls.push_back("tag:" + t); }
  void onSizeView(const std::string& t) override { calls.push_back("size:" + t); }
  void onTypeView(const std::string& t) override { calls.push_back("type:" + t); }
  void onDayView(const std::string& t) override { calls.push_back("day:" + t); }
  void onSortMenuWillClose() override { calls.push_back("close"); }
};

TEST(KySortMenuTest, RowsMapToOrderTypesAndEvents) {
  struct Row {
    unsigned menuType;
    const char* title;
    unsigned orderType;
    int key;
  };
  const Row rows[] = {{0, "日视图", 5, 511}, {1, "格式", 3, 512},     {2, "大小", 2, 513},    {3, "标记", 4, 514},
                      {4, "文件名", 6, 515}, {5, "拍摄时间", 8, 516}, {6, "修改时间", 7, 517}};
  for (const Row& r : rows) {
    const KySortRow* row = KySortRowForMenuType(r.menuType);
    ASSERT_NE(row, nullptr) << r.menuType;
    EXPECT_STREQ(row->title, r.title);
    EXPECT_EQ(row->orderType, r.orderType);
    EXPECT_EQ(row->usageKey, r.key);
    EXPECT_EQ(KySortMenuTypeForOrderType(r.orderType), r.menuType);
  }
  EXPECT_EQ(KySortRowForMenuType(7), nullptr);
}

TEST(KySortMenuTest, RowsCloseUpOnDevicePages) {
  auto delegate = std::make_shared<Recorder>();
  KySortMenu menu(nullptr, delegate, 0);
  // All seven: 28 points apart from the bottom, 195 points of window.
  for (unsigned t = 0; t <= 6; ++t) EXPECT_EQ(menu.rowFrame(t), QRect(0, 28 * (6 - int(t)), 121, 27)) << t;
  EXPECT_EQ(menu.bubbleWindow()->height(), 195);
  // From the top the rows read 日视图, 格式, …
  EXPECT_LT(menu.rowForMenuType(0)->geometry().y(), menu.rowForMenuType(1)->geometry().y());

  menu.updateMenuItemState(true);
  EXPECT_TRUE(menu.rowForMenuType(6)->isHidden());
  EXPECT_TRUE(menu.rowForMenuType(5)->isHidden());
  EXPECT_TRUE(menu.rowForMenuType(3)->isHidden());
  EXPECT_EQ(menu.rowFrame(4).y(), 0);   // 文件名
  EXPECT_EQ(menu.rowFrame(2).y(), 28);  // 大小
  EXPECT_EQ(menu.rowFrame(1).y(), 56);  // 格式
  EXPECT_EQ(menu.rowFrame(0).y(), 84);  // 日视图
  EXPECT_EQ(menu.bubbleWindow()->height(), 111);
  menu.updateMenuItemState(false);  // does nothing
  EXPECT_TRUE(menu.rowForMenuType(6)->isHidden());
}

TEST(KySortMenuTest, CheckMarkFollowsTheCurrentType) {
  auto delegate = std::make_shared<Recorder>();
  KySortMenu menu(nullptr, delegate, 0);
  EXPECT_TRUE(menu.rowForMenuType(0)->isSelected());
  menu.updateCurrentSortType(3);
  for (unsigned t = 0; t <= 6; ++t) EXPECT_EQ(menu.rowForMenuType(t)->isSelected(), t == 3) << t;
  menu.updateCurrentSortType(7);
  for (unsigned t = 0; t <= 6; ++t) EXPECT_FALSE(menu.rowForMenuType(t)->isSelected()) << t;
}

TEST(KySortMenuTest, AChoiceReportsTheTitleAndCloses) {
  auto delegate = std::make_shared<Recorder>();
  KySortMenu menu(nullptr, delegate, 0);
  menu.showWindow();
  menu.choose(5);
  for (int i = 0; i < 300 && menu.bubbleWindow()->isVisible(); ++i) QTest::qWait(10);
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shot:拍摄时间", "close"}));
  EXPECT_FALSE(menu.bubbleWindow()->isVisible());
}

TEST(KyImageSortButtonTest, TitlesAndFrames) {
  const std::pair<unsigned, const char*> titles[] = {{0, "添加月份"}, {1, "添加日期"}, {2, "添加月份"},
                                                     {3, "添加月份"}, {4, "添加年份"}, {5, "添加月份"},
                                                     {6, "大小"}};
  for (const auto& [type, title] : titles) EXPECT_EQ(KyImageSortButton::titleForType(type), title) << type;
  KyImageSortButton button;
  button.setType(6);
  const int w = button.textFrame().width();
  EXPECT_EQ(button.iconFrame(), QRect(0, 0, 13, 13));
  EXPECT_EQ(button.arrowFrame(), QRect(w + 23, 5, 7, 4));
  EXPECT_EQ(button.size(), QSize(w + 34, 13));
  // The drawn title leaves ink in its frame.
  const QImage img = button.grab().toImage();
  bool ink = false;
  for (int x = 18; x < 18 + w && !ink; ++x)
    for (int y = 0; y < 13 && !ink; ++y) ink = img.pixelColor(x, y).alpha() > 0 && img.pixelColor(x, y).lightness() < 128;
  EXPECT_TRUE(ink);
}

}  // namespace
