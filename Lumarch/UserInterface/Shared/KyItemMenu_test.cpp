// The cells' menus: what shows and is enabled for a selection and a grid, the count titles, the grade row.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include <filesystem>
#include <fstream>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"
#include "Lumarch/ui/KySharingMenu.h"
#include "Lumarch/UserInterface/Shared/KyItemMenu.h"

namespace {

namespace T = KyItemMenuTag;

// An entry the menu lacks counts as not shown. isVisible reads the action's own flag, so the menu
// need not be open.
bool shown(const KyItemMenu& m, int tag) { return m.action(tag) && m.action(tag)->isVisible(); }
bool enabled(const KyItemMenu& m, int tag) { return m.action(tag) && m.action(tag)->isEnabled(); }

TEST(KyItemMenuTest, ImageMenuFollowsTheSelectionAndTheGrid) {
  // A row lists just the tags it is about: an empty list checks nothing.
  struct Case {
    const char* what;
    KyItemMenu::Context context;
    std::vector<std::pair<int, bool>> visible;
    std::vector<std::pair<int, bool>> enabledTags;
  };
  KyItemMenu::Context one;
  one.selectedCount = 1;
  one.offersSlideShow = true;
  // The slide show needs at least two selected items and kShowInfo exactly one, so going from one
  // to two swaps which of them is enabled.
  KyItemMenu::Context two = one;
  two.selectedCount = 2;
  KyItemMenu::Context otherGrid = one;
  otherGrid.inCollectionView = false;
  KyItemMenu::Context otherGridDevice = otherGrid;
  otherGridDevice.externalDeviceFile = true;
  KyItemMenu::Context persons = two;
  persons.hiddenFigureMenu = false;
  persons.faceClusterState = 4;
  // Differs from persons by cellType alone: clustering is still at state 4, so the cell type is
  // what disables the two person entries.
  KyItemMenu::Context groupPhotos = persons;
  groupPhotos.cellType = 1;
  KyItemMenu::Context album = one;
  album.canCreateAlbum = true;
  const Case cases[] = {
      {"one selected", one, {{T::kSlideShow, false}, {T::kCopy, true}, {T::kRemoveFromPerson, false}},
       {{T::kSlideShow, false}, {T::kShowInfo, true}}},
      {"two selected", two, {{T::kSlideShow, true}, {T::kCreateAlbum, false}},
       {{T::kSlideShow, true}, {T::kShowInfo, false}}},
      {"another grid", otherGrid,
       {{T::kCopy, false}, {T::kCopyDays, false}, {T::kCompress, false}, {T::kTrash, true}, {T::kDeviceTrash, false}},
       {}},
      {"another grid, device file", otherGridDevice, {{T::kTrash, false}, {T::kDeviceTrash, true}}, {}},
      {"person page", persons, {{T::kRemoveFromPerson, true}}, {{T::kRemoveFromPerson, true}}},
      {"group photos", groupPhotos, {}, {{T::kRemoveFromPerson, false}, {T::kMoveToPerson, false}}},
      {"album offered", album, {{T::kCreateAlbum, true}}, {{T::kCreateAlbum, true}}},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh menu, because prepare() can change it for later calls too, as when it
    // deletes the grade row.
    KyItemMenu menu(KyItemMenu::Kind::kImage, {});
    menu.prepare(c.context);
    for (const auto& [tag, v] : c.visible) EXPECT_EQ(shown(menu, tag), v) << c.what << " tag " << tag;
    for (const auto& [tag, v] : c.enabledTags) EXPECT_EQ(enabled(menu, tag), v) << c.what << " tag " << tag;
  }
}

// The second prepare() is told of an image grid again, yet nothing rebuilds the row; it also has
// to cope with the emptied button list.
TEST(KyItemMenuTest, GradeRowGoesForGoodOutsideTheImageGrids) {
  KyItemMenu menu(KyItemMenu::Kind::kImage, {});
  KyItemMenu::Context c;
  c.inCollectionView = false;
  menu.prepare(c);
  EXPECT_EQ(menu.action(T::kGrade), nullptr);
  c.inCollectionView = true;
  menu.prepare(c);
  EXPECT_EQ(menu.action(T::kGrade), nullptr);
}

TEST(KyItemMenuTest, CountTitles) {
  EXPECT_EQ(KyCopyCountTitle(3), "复制 3 \b项");
  EXPECT_EQ(KyCompressCountTitle(3), std::string("压缩 3 ") + '\x08' + "项");
  for (auto kind : {KyItemMenu::Kind::kImage, KyItemMenu::Kind::kVideo}) {
    KyItemMenu menu(kind, {});
    KyItemMenu::Context c;
    // Differs from the 1 the constructor uses, so the check proves that prepare() rewrote both
    // titles.
    c.selectedCount = 3;
    menu.prepare(c);
    // Shown without the backspace, which menus here would draw as a box.
    EXPECT_EQ(menu.action(T::kCopy)->text().toStdString(), "复制 3 项");
    EXPECT_EQ(menu.action(T::kCompress)->text().toStdString(), "压缩 3 项");
  }
}

// Disabled, hidden and absent are three separate results here: kCopyDays is greyed, kTrash is
// hidden, and kSlideShow is not added to a video menu at all, so action() gives null.
TEST(KyItemMenuTest, VideoMenuRules) {
  KyItemMenu menu(KyItemMenu::Kind::kVideo, {});
  KyItemMenu::Context c;
  c.selectedCount = 1;
  c.canShowDailyImagesCount = false;
  c.hiddenDeleteMenu = true;
  menu.prepare(c);
  EXPECT_FALSE(enabled(menu, T::kCopyDays));
  EXPECT_FALSE(shown(menu, T::kTrash));
  EXPECT_FALSE(shown(menu, T::kCreateAlbum));  // the page does not answer
  EXPECT_EQ(menu.action(T::kSlideShow), nullptr);
}

TEST(KyItemMenuTest, GradeButtonsToggleAndCommandsCarryTheirTag) {
  std::vector<std::int64_t> grades;
  std::vector<int> commands;
  KyItemMenu menu(KyItemMenu::Kind::kImage,
                  {[&](int tag) { commands.push_back(tag); }, [&](std::int64_t g) { grades.push_back(g); }, {}});
  // pressGrade toggles against this value: the first click on good finds 1000 and gives 0, the
  // second finds 0 and gives 1000, and poor then replaces it with 3000.
  menu.setGrade(1000);
  // A default context counts as an image grid, which keeps the grade row and its buttons.
  menu.prepare({});
  auto buttons = menu.menu()->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 3);
  buttons[0]->click();  // good on a good image: cleared
  buttons[0]->click();  // good again
  buttons[2]->click();  // poor
  EXPECT_EQ(grades, (std::vector<std::int64_t>{0, 1000, 3000}));
  EXPECT_EQ(KyToggledGrade(2000, 2000), 0);
  EXPECT_EQ(KyToggledGrade(0, 2000), 2000);
  menu.action(T::kTrash)->trigger();
  menu.action(T::kCopy)->trigger();
  // A page's own entry, placed at its index, carries its tag too.
  QAction* own = menu.insert(5, "设为封面照片", T::kSetCover);
  // Four entries and a separator take 0 to 4, so the new entry lands at 5 and pushes the grade row
  // to 6.
  EXPECT_EQ(menu.menu()->actions().indexOf(own), 5);
  own->trigger();
  EXPECT_EQ(commands, (std::vector<int>{T::kTrash, T::kCopy, T::kSetCover}));
}

TEST(KyItemMenuTest, ShareItemsActOnTheirOwnService) {
  // A stand-in xdg-email on PATH makes the e-mail service available.
  kytest::TempDir bin;
  const auto program = bin.path() / "xdg-email";
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before anything looks for it.
  std::ofstream(program) << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const auto path = kytest::getEnv("PATH");
  kytest::setEnv("PATH", bin.path().string() + ":" + path.value_or(""));
  std::vector<std::pair<std::string, std::vector<std::filesystem::path>>> shared;
  KyItemMenu menu(KyItemMenu::Kind::kImage,
                  {{}, {}, [&](const std::shared_ptr<KySharingService>& s, const std::vector<std::filesystem::path>& items) {
                     shared.emplace_back(s ? s->name() : "", items);
                   }});
  KyItemMenu::Context c;
  c.selectedCount = 2;
  for (const char* name : {"a.jpg", "b.jpg"}) {
    std::ofstream(bin.path() / name) << "x";
    c.shareItems.push_back(bin.path() / name);
  }
  // Just one of the two shared files, so the last check can tell the selection from the fallback
  // to the clicked file.
  c.file = c.shareItems.front();
  menu.prepare(c);
  // The submenu is built by now, and restoring PATH ahead of the asserts keeps a failure from
  // leaving it changed for other tests.
  kytest::setEnv("PATH", path);
  QMenu* sub = menu.action(T::kShare)->menu();
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(sub->actions().size(), 1);  // only the e-mail service exists here
  // The share callback is set, so the item reports there and the menu does not perform the service
  // itself.
  sub->actions().front()->trigger();
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].first, KySharingService::kComposeEmail);
  EXPECT_EQ(shared[0].second, c.shareItems);
}

}  // namespace
