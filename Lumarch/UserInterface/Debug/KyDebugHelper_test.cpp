// Debug mode hosts and removes the menu in every menu bar and survives in the defaults; the menu's items.
#include "Lumarch/UserInterface/Debug/KyDebugHelper.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "Lumarch/UserInterface/Menu/KyMainMenu.h"
#include "platform/data/UserDefaults.h"

namespace {

bool barHolds(QMenuBar* bar, QMenu* menu) { return bar->actions().contains(menu->menuAction()); }

TEST(KyDebugHelperTest, ToggleHostsTheMenuInEveryBarAndIsRemembered) {
  KyMainMenu menus([] { return KyMenuState{}; }, {{"onAboutApp:", [] {}}});
  QMainWindow first, second;
  QMenuBar* a = menus.attachTo(&first);
  auto& helper = KyDebugHelper::sharedInstance();
  KyDebugHelper::Hooks hooks;
  hooks.mainMenu = &menus;
  helper.setHooks(hooks);

  helper.enableDebugMode();
  QMenuBar* b = menus.attachTo(&second);  // a bar made later gets it too
  EXPECT_TRUE(helper.debugModeEnabled());
  EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey(KyDebugHelper::kDebugModeKey));
  EXPECT_TRUE(barHolds(a, helper.debugMenu()));
  EXPECT_TRUE(barHolds(b, helper.debugMenu()));
  EXPECT_EQ(a->actions().back(), helper.debugMenuItem()) << "at the end of the menu bar";
  EXPECT_EQ(helper.debugMenuItem()->text(), QStringLiteral("调试工具"));

  helper.disableDebugMode();
  EXPECT_FALSE(helper.debugModeEnabled());
  EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().boolForKey(KyDebugHelper::kDebugModeKey));
  EXPECT_FALSE(barHolds(a, helper.debugMenu()));
  EXPECT_FALSE(barHolds(b, helper.debugMenu()));
  helper.setHooks({});
}

TEST(KyDebugHelperTest, MenuItemsInOrder) {
  QStringList titles;
  for (QAction* a : KyDebugHelper::sharedInstance().debugMenu()->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("地图"), QStringLiteral("故事"), QStringLiteral("导出日志"),
                                 QStringLiteral("清空人脸聚合结果"), QStringLiteral("清空CMS资源"),
                                 QStringLiteral("清空本地数据")}));
}

TEST(KyDebugHelperTest, TheStoryItemOpensTheStoryTool) {
  KyDebugHelper& helper = KyDebugHelper::sharedInstance();
  int opened = 0;
  KyDebugHelper::Hooks hooks;
  hooks.showStoryTool = [&] { ++opened; };
  helper.setHooks(std::move(hooks));
  for (QAction* a : helper.debugMenu()->actions()) {
    if (a->objectName() == QStringLiteral("onShowStoryToolAction:")) a->trigger();
  }
  EXPECT_EQ(opened, 1);
  helper.setHooks({});
}

}  // namespace
