// Menu validation by tag, and shortcuts that do nothing while their item would be greyed.
#include "Lumarch/UserInterface/Menu/KyMainMenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>

namespace {

TEST(KyMenuValidationTest, ItemsAreEnabledByTag) {
  using namespace KyMenuTag;
  KyMenuState none;
  KyMenuState viewer;
  viewer.viewerIsKey = true;
  viewer.viewerHasImagePath = true;
  KyMenuState selection;
  selection.mainControllerExists = true;
  selection.hasSelectedImages = true;
  selection.singleSelectedImage = true;
  KyMenuState noController = selection;
  noController.mainControllerExists = false;
  struct Case {
    int tag;
    bool none, viewer, selection, noController;
  };
  const Case cases[] = {
      {kPreviousImage, false, true, false, false}, {kZoomIn, false, true, false, false},
      {kDelete, false, false, true, false},        {kShare, false, false, true, false},
      {kOneImage, false, true, true, true},        {kOneImageViewerFirst, false, true, true, true},
      {kSelectAll, false, false, false, false},    {kGrade, true, true, true, true},
      {0, true, true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KyValidateMenuItem(c.tag, none), c.none) << c.tag;
    EXPECT_EQ(KyValidateMenuItem(c.tag, viewer), c.viewer) << c.tag;
    EXPECT_EQ(KyValidateMenuItem(c.tag, selection), c.selection) << c.tag;
    EXPECT_EQ(KyValidateMenuItem(c.tag, noController), c.noController) << c.tag;
  }
  KyMenuState one;
  one.oneViewerWindow = true;
  bool checked = false;
  EXPECT_TRUE(KyValidateMenuItem(kOneViewerWindow, one, &checked));
  EXPECT_TRUE(checked);
}

TEST(KyMainMenuTest, ShortcutsAreValidatedBeforeTheyAct) {
  KyMenuState state;
  int deletes = 0, selects = 0;
  KyMainMenu menu([&] { return state; },
                  {{"onDeleteImage:", [&] { ++deletes; }}, {"selecteAll:", [&] { ++selects; }}});
  QMainWindow a, b;
  a.setMenuBar(menu.attachTo(&a));
  b.setMenuBar(menu.attachTo(&b));  // one set of actions in both windows
  EXPECT_EQ(a.menuBar()->actions().size(), 1);  // only the menu with handled actions
  EXPECT_EQ(menu.action("onAboutApp:"), nullptr);
  QAction* del = menu.action("onDeleteImage:");
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->data().toInt(), KyMenuTag::kDelete);
  del->trigger();  // nothing selected: the shortcut does nothing
  EXPECT_EQ(deletes, 0);
  state.mainControllerExists = state.hasSelectedImages = true;
  del->trigger();
  EXPECT_EQ(deletes, 1);
  menu.validate();
  EXPECT_TRUE(del->isEnabled());
  EXPECT_FALSE(menu.action("selecteAll:")->isEnabled());
}

}  // namespace
