/*
 * Checks the sidebar rows against real folders written below a test root and against shared
 * services filled with known values. Tests that need folders write the files, load the favourites
 * and then fetch a row with folderRow(), in that order. They cover texts and counts per type,
 * selection and drops, renaming, path search, equality, reuse of rows after a rescan, and the
 * people rows. The services are shared objects, so a value set in a test is seen by rows that
 * already exist as well as by new ones.
 */
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/Components/Tree/KyTreeNodeAdapter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <unordered_set>

#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/Tree/KyTreePath.h"
#include "Lumarch/Components/Tree/KyTreeCategoryAdapters.h"
#include "Lumarch/Components/Tree/testsupport/KyTreeTestSupport.h"

using namespace KyTreeNodeTypes;
namespace fs = std::filesystem;

namespace {

class KyTreeNodeAdapterTest : public kytreetest::KyTreeTest {
 protected:
  // Gives null unless loadFavourites() has already loaded that folder, hence the checks at the
  // callers. The new row wraps the manager's own item, so later rescans reach it.
  KyTreeNodeAdapter::Ptr folderRow(KyTreeNodeType type, const fs::path& folder) {
    auto commons = manager_->commons();
    for (const auto& item : *commons)
      if (item->fullPath() == folder) return KyTreeNodeAdapter::create(type, item);
    return nullptr;
  }
};

// The services are filled before the rows are made, so the table also shows that a new places row
// starts with the present count and needs no notification.
TEST_F(KyTreeNodeAdapterTest, TitlesIconsAndCountsByType) {
  const fs::path home = root() / "Photos";
  write("Photos/a.jpg");
  write("Photos/b.jpg");
  write("Photos/Sub/c.jpg");
  fs::resize_file(write("Photos/clip.mp4"), 100000000);  // sparse: exactly the limit, so not long
  // The smallest size that counts as long: in single precision it becomes 100,000,008.
  fs::resize_file(write("Photos/long.mp4"), 100000005);  // long
  // The one picture expected in the large images row; the other pictures are far smaller.
  fs::resize_file(write("Photos/big.jpg"), 6000001);
  loadFavourites({home});
  KyGeoIndexService::defaultService().setClusterGroups(kytreetest::countries({{"中国", {"北京", "上海"}}, {"日本", {"东京"}}}));
  // With both flags false the screenshots row gives the plain number 7 instead of the loading
  // text.
  KyScreenShotDataManager::sharedManager().setState(false, false, 7);
  KyPickedCollectMemoryDataManager::sharedManager().setAlbumArray(
      {std::make_shared<KyPickedLittleThing>(KyPickedLittleThing::Items{}, "a", KyPickedLittleThing::kTypePerson),
       std::make_shared<KyPickedLittleThing>(KyPickedLittleThing::Items{}, "b", KyPickedLittleThing::kTypePerson),
       std::make_shared<KyPickedLittleThing>(KyPickedLittleThing::Items{}, "c", KyPickedLittleThing::kTypePlace)});
  KyTreeGroupPhotos::faceGroupManager().setFaceGroupItemCount(2);

  struct Row {
    KyTreeNodeType type;
    std::optional<std::string> title;
    std::string icon;
    std::optional<std::string> count;
    double fontSize;
  };
  // Rows made without a folder item. Types 6 and 120 have no case in the switches, so they show
  // the defaults: no title, no icon, no count. The duplicates count is an empty text and not
  // absent, since its number starts at 0.
  const Row rows[] = {
      {kSystemLibrary, "系统图片库", "", "未连接", 12},
      {kCommonFolders, "常用文件夹", "", "未连接", 12},
      {kLabels, "标签", "", "未连接", 12},
      {kFilters, "筛选", "", "未连接", 12},
      {kDevices, "手机和移动设备", "", "未连接", 14},
      {kTrash, "回收箱", "", std::nullopt, 12},
      {kGood, "好", "tree_good", "0", 14},
      {kMedium, "中", "tree_normal", "0", 14},
      {kPoor, "差", "tree_bad", "0", 14},
      {kLargeImages, "大图片", "big-image-icon", "1", 14},
      {kRecentlyDeleted, "最近删除", "trash_icon", "0", 14},
      {kPlaces, "地点", "geo-folder", "3", 14},  // the cities the index holds when the row is made
      {kDuplicates, "重复照片", "duplication_icon", "", 14},
      {kScreenshots, "屏幕快照", "screenshot-icon", "7", 14},
      {kPicks, "精选集", "little-album", "3", 14},
      {kRoot, std::nullopt, "", std::nullopt, 14},
      {6, std::nullopt, "", std::nullopt, 14},
      {120, std::nullopt, "", std::nullopt, 14},
  };
  for (const Row& r : rows) {
    // Names the row type in a failure message, since the checks in the loop share the same lines.
    SCOPED_TRACE(r.type);
    auto a = KyTreeNodeAdapter::create(r.type);
    EXPECT_EQ(a->title(), r.title);
    EXPECT_EQ(a->nodeIcon(), r.icon);
    EXPECT_EQ(a->memoryInfo(), r.count);
    EXPECT_EQ(a->titleFontSize(), r.fontSize);
  }

  struct Special {
    KyTreeNodeAdapter::Ptr row;
    std::string title, icon;
    std::optional<std::string> count;
  };
  auto videos = KyVideoTreeNodeAdapter::create(kVideos);
  auto people = KyFaceClusterTreeNodeAdapter::create(kPeople);
  // These rows come from subclasses and can differ from the base class: the long videos row shows
  // "folder-icon" here, where the base would answer "big-image-icon". Of the two videos only
  // long.mp4 is over the limit, hence "2" and "1".
  const Special specials[] = {
      {videos, "视频", "video-folder", "2"},
      {videos->longVideoAdapter(), "长视频", "folder-icon", "1"},
      {people, "人物", "people-folder", ""},
      {people->familiarAdapter(), "最亲近的人", "folder-icon", ""},
      {people->groupPhotoAdapter(), "\b合照集", "folder-icon", "2"},
  };
  for (const Special& s : specials) {
    SCOPED_TRACE(s.title);
    EXPECT_EQ(s.row->title(), s.title);
    EXPECT_EQ(s.row->nodeIcon(), s.icon);
    EXPECT_EQ(s.row->memoryInfo(), s.count);
  }

  auto folder = folderRow(kCommonFolder, home);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->title(), "Photos");
  EXPECT_EQ(folder->nodeIcon(), "folder-icon");
  // The five are a.jpg, b.jpg, big.jpg, clip.mp4 and long.mp4; Sub/c.jpg belongs to the
  // sub-folder's row.
  EXPECT_EQ(folder->memoryInfo(), "5") << "images and videos of the folder itself";
  // This call builds the child rows. It is an ASSERT because the lines after it use the first
  // child.
  ASSERT_EQ(folder->numberOfChildes(), 1u);
  auto sub = folder->childAtIndex(0);
  EXPECT_EQ(sub->type(), kSubFolder);
  EXPECT_EQ(sub->parent(), folder);
  EXPECT_EQ(sub->nodeIcon(), "folder-icon");
  EXPECT_EQ(sub->memoryInfo(), "1");

  // The places count follows its signal; the people count needs the switch and a result.
  auto places = KyTreeNodeAdapter::create(kPlaces);
  EXPECT_EQ(places->memoryInfo(), "3");
  // One, two and one cities make 4. The row already exists, so the new number can only reach it
  // through the notification.
  KyGeoIndexService::defaultService().setClusterGroups(
      kytreetest::countries({{"中国", {"北京"}}, {"法国", {"巴黎", "尼斯"}}, {"日本", {"东京"}}}));
  EXPECT_EQ(places->memoryInfo(), "4");
  // Four groups are present, yet the text stays empty until the setting is switched on below.
  KyTreePeopleState::sharedConnection().setClusterImages({1, 2, 3, 4});
  EXPECT_EQ(people->memoryInfo(), "") << "face analysis is off";
  settings_->setFaceClusterEnabled(true);
  EXPECT_EQ(people->memoryInfo(), "4");
}

// Goes through no device, a camera, no device again and then a disk, so each kind of attachment is
// seen to block selection by itself.
TEST_F(KyTreeNodeAdapterTest, RowPropertiesFollowTheDevices) {
  auto devices = KyTreeNodeAdapter::create(kDevices);
  KyDeviceManager::sharedManager().startDeviceMonitor();
  EXPECT_TRUE(devices->canSelect());
  auto camera = std::make_shared<KyCameraDevice>("相机");
  KyDeviceManager::sharedManager().addDevice(camera);
  EXPECT_FALSE(devices->canSelect());
  KyDeviceManager::sharedManager().removeDevice(camera);
  EXPECT_TRUE(devices->canSelect());
  // The camera is already gone, so the disk alone makes the row unselectable.
  KyDiskMonitor::sharedInstance().setDisks({KyDisk{"/media/usb", "USB", nullptr}});
  EXPECT_FALSE(devices->canSelect());

  for (KyTreeNodeType t : {kSystemLibrary, kCommonFolders, kLabels, kFilters, kTrash, kRoot}) {
    EXPECT_FALSE(KyTreeNodeAdapter::create(t)->canSelect()) << t;
    EXPECT_TRUE(KyTreeNodeAdapter::isCategoryNode(t) || t == kRoot);
  }
  // These rows refuse drops because they have no folder path, not because of their type.
  for (KyTreeNodeType t : {kGood, kVideos, kPeople, kPicks, KyTreeNodeType{6}}) {
    auto a = KyTreeNodeAdapter::create(t);
    EXPECT_TRUE(a->canSelect()) << t;
    EXPECT_FALSE(a->hasRightMenu()) << t;
    EXPECT_FALSE(a->acceptDrop()) << t;
  }
  // The familiar people row takes drops without having a folder, which the base class would
  // refuse.
  EXPECT_TRUE(KyFaceClusterTreeNodeAdapter::create(kFamiliarPeople)->acceptDrop());
}

TEST_F(KyTreeNodeAdapterTest, RenameRefusesBadAndTakenNamesAndAnnouncesOnlySuccess) {
  const fs::path home = root() / "Photos";
  write("Photos/Trip/a.jpg");
  write("Photos/Taken/b.jpg");
  loadFavourites({home});
  auto folder = folderRow(kCommonFolder, home);
  ASSERT_TRUE(folder);
  // The search builds the child rows on the way, so no separate call to children() is needed.
  auto trip = folder->findDirectory((home / "Trip").string());
  ASSERT_TRUE(trip);

  std::vector<std::pair<std::string, std::string>> announced;
  // The callback writes to a local vector by reference, so the observer is removed before the test
  // ends.
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      Ky_OnRenameFolderNotification, nullptr, [&](const platform::Notification& n) {
        announced.emplace_back(*n.value<std::string>("old_folder_path"), *n.value<std::string>("new_folder_path"));
      });
  using R = KyTreeNodeAdapter::RenameResult;
  // The last name is built with an explicit length of 3, because a plain literal would stop at the
  // NUL and become the valid name "x". "Trip" is the folder's own name and must give kNothingToDo,
  // not kNameTaken.
  const struct {
    std::string name;
    R result;
  } refusals[] = {{"", R::kInvalidName},      {".", R::kInvalidName},    {"..", R::kInvalidName},
                  {"a/b", R::kInvalidName},   {"Trip", R::kNothingToDo}, {"Taken", R::kNameTaken},
                  {std::string("x\0y", 3), R::kInvalidName}};
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(trip->renameTitle(r.name), r.result);
    // Checked after every refusal, so a wrong move is reported for the name that caused it.
    EXPECT_TRUE(fs::exists(home / "Trip/a.jpg"));
    EXPECT_TRUE(fs::exists(home / "Taken/b.jpg")) << "a taken name is never overwritten";
  }
  EXPECT_TRUE(announced.empty());
  // "x" is a valid name, so the refusal can come only from the missing folder.
  EXPECT_EQ(KyTreeNodeAdapter::create(kGood)->renameTitle("x"), R::kNoFolder);

  EXPECT_EQ(trip->renameTitle("Holiday"), R::kRenamed);
  EXPECT_TRUE(fs::exists(home / "Holiday/a.jpg"));
  // Exactly one notification is expected, and its presence is asserted before the entry is read.
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].first, (home / "Trip").string());
  EXPECT_EQ(announced[0].second, (home / "Holiday").string());
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  waitIdle();
}

// Uses Trip and Trips side by side, since a comparison by plain text prefix would take one for the
// parent of the other.
TEST_F(KyTreeNodeAdapterTest, PathsCompareExactlyByWholeComponents) {
  const fs::path home = root() / "Photos";
  write("Photos/Trip/a.jpg");
  write("Photos/Trip/Day1/b.jpg");
  write("Photos/Trips/c.jpg");
  loadFavourites({home});
  auto folder = folderRow(kCommonFolder, home);
  ASSERT_TRUE(folder);
  // The index is one past the sub-folder's row, wherever the folder ordering puts it.
  const auto rowOf = [&](const fs::path& p) -> std::int64_t {
    // Works out the expected position from the rows themselves, independently of the method under
    // test. A missing folder gives -1, which findSubDirectoryIndex() does not return, so it cannot
    // pass by accident.
    const auto c = folder->children();
    for (std::size_t i = 0; c && i < c->size(); ++i)
      if ((*c)[i]->fullPath() == p.string()) return static_cast<std::int64_t>(i) + 1;
    return -1;
  };
  // If neither folder had a row, both would be -1 and the test would stop here.
  ASSERT_NE(rowOf(home / "Trip"), rowOf(home / "Trips"));
  // Trip/Day1 shows the difference between the two searches: findDirectory() goes down two levels
  // and finds it, while the index looks only at direct children and gives 0.
  const struct {
    std::string path;
    std::optional<std::string> found;
    std::int64_t index;
  } rows[] = {
      {home.string(), home.string(), 0},
      {(home / "Trip").string(), (home / "Trip").string(), rowOf(home / "Trip")},
      {(home / "Trips").string(), (home / "Trips").string(), rowOf(home / "Trips")},
      {(home / "Trip/Day1").string(), (home / "Trip/Day1").string(), 0},
      {(home / "trip").string(), std::nullopt, 0},      // another folder on a case-sensitive disk
      {(home / "Tri").string(), std::nullopt, 0},       // a prefix is not a folder
      {(root() / "Photos2").string(), std::nullopt, 0}, // a sibling whose name begins with the row's
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    auto found = folder->findDirectory(r.path);
    EXPECT_EQ(found ? found->fullPath() : std::nullopt, r.found);
    EXPECT_EQ(folder->findSubDirectoryIndex(r.path), r.index);
  }
  // The root already ends with a slash, so a check that expects another slash after the parent
  // would fail for it.
  EXPECT_TRUE(KyTreePath::isBelow("/", "/a"));
  EXPECT_FALSE(KyTreePath::isBelow("/a/b", "/a/bc"));
}

TEST_F(KyTreeNodeAdapterTest, EqualRowsHashAlike) {
  const fs::path home = root() / "Photos";
  write("Photos/a.jpg");
  loadFavourites({home});
  auto item = manager_->commons()->front();
  // A separate object for the same folder, so equality has to come from the items and not from the
  // pointer.
  auto twin = std::make_shared<KyFSDirectoryItem>(home);
  auto a = KyTreeNodeAdapter::create(kCommonFolder, item);
  auto b = KyTreeNodeAdapter::create(kCommonFolder, twin);
  ASSERT_TRUE(a->isEqual(*b));
  EXPECT_EQ(a->hash(), b->hash());
  // The set keeps one entry only if the hashes and the equality agree; with either one wrong the
  // size would be 2.
  std::unordered_set<KyTreeNodeAdapter::Ptr, KyTreeNodeAdapterHash, KyTreeNodeAdapterEqual> set{a, b};
  EXPECT_EQ(set.size(), 1u);
  auto good1 = KyTreeNodeAdapter::create(kGood), good2 = KyTreeNodeAdapter::create(kGood);
  EXPECT_FALSE(good1->isEqual(*good2)) << "rows without adaptee only equal themselves";
  // Creating b pointed the twin at b and left this item pointing at a.
  EXPECT_EQ(item->wrapper().lock(), a) << "the folder item points back at its row";
}

// Adding C and removing A in one go makes a rebuild drop one row, add one and keep one, which
// covers the three outcomes for a row.
TEST_F(KyTreeNodeAdapterTest, FolderChildrenKeepTheirRowsAcrossRescans) {
  const fs::path home = root() / "Photos";
  write("Photos/A/a.jpg");
  write("Photos/B/b.jpg");
  loadFavourites({home});
  auto folder = folderRow(kCommonFolder, home);
  ASSERT_EQ(folder->numberOfChildes(), 2u);
  // B's row, wherever the folder ordering put it (it follows the folders' creation times, which may fall on either
  // side of a second).
  KyTreeNodeAdapter::Ptr rowB;
  const auto before = folder->children();
  ASSERT_TRUE(before);
  for (const auto& c : *before)
    if (fs::path(*c->fullPath()).filename() == "B") rowB = c;
  // Holding this pointer also keeps the old row alive, so a new row cannot get the same address
  // and look like the kept one.
  ASSERT_TRUE(rowB);
  write("Photos/C/c.jpg");
  fs::remove_all(home / "A");
  manager_->updatePaths({home.string()});
  // The rescan must be finished before children() is read, or the old list could still be
  // returned.
  waitIdle();
  const auto after = folder->children();
  ASSERT_TRUE(after);
  std::vector<std::string> names;
  for (const auto& c : *after) names.push_back(fs::path(*c->fullPath()).filename().string());
  // Sorted because kept rows come before new ones, and only the set of names matters here.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B", "C"}));
  bool kept = false;
  // Compares the row objects themselves, since a new row for the same folder would have the right
  // name too.
  for (const auto& c : *after) kept = kept || c == rowB;
  EXPECT_TRUE(kept) << "the surviving folder keeps its row";
}

// Steps through no groups, groups while still in process, and groups when done, and only the last
// makes the row expandable.
TEST_F(KyTreeNodeAdapterTest, PeopleRowsAndFamiliarDrops) {
  auto people = KyFaceClusterTreeNodeAdapter::create(kPeople);
  auto& connection = KyTreePeopleState::sharedConnection();
  EXPECT_FALSE(people->isExpandable());
  // The child count does not wait for the row to be expandable.
  EXPECT_EQ(people->numberOfChildes(), 1u) << "only group photos while nobody is familiar";
  connection.setClusterImages({3, 17, 21});
  connection.setState(KyTreePeopleState::kInProcess);
  EXPECT_FALSE(people->isExpandable()) << "not before clustering is done";
  connection.setState(KyTreePeopleState::kDone);
  EXPECT_TRUE(people->isExpandable());

  auto familiar = people->familiarAdapter();
  // Numbers are joined by underscores within a string. A part that is not wholly a number is
  // skipped without losing its neighbours, so "3_x_17" still marks 3 and 17, and "3a" does not
  // count as 3.
  const struct {
    std::vector<std::string> strings;
    bool fromPeople;
    std::vector<std::int32_t> marked;
  } drops[] = {
      {{"3_17"}, true, {3, 17}},
      {{"21"}, true, {21}},
      {{"x", "3a", "", "_"}, true, {}},   // not numbers: nobody, never person 0
      {{"3_x_17"}, true, {3, 17}},
      {{"3_17"}, false, {}},              // a drag from elsewhere marks nobody
  };
  for (const auto& d : drops) {
    EXPECT_EQ(familiar->processDragInfo(d.strings, d.fromPeople), d.marked);
  }
  // The marks add up over the drops, and people 3 and 17, dropped twice, are listed once.
  EXPECT_EQ(connection.familiarImages(), (std::vector<std::int32_t>{3, 17, 21}));
  people->isExpandable();
  EXPECT_EQ(people->numberOfChildes(), 2u) << "the familiar row appears once somebody is familiar";
}

}  // namespace
