#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedCollectMemoryDataManager.h"
#include "platform/imageio/testsupport/Fixtures.h"

namespace {
namespace fs = std::filesystem;
using kyfstest::KyFSTest;
using Info = KyPickedLittleThing::Info;
using platform::Value;
constexpr const char* kAwayVolume = "/mnt/halcyra-test-disk";

class KyPickedLittleThingTest : public KyFSTest {
 protected:
  void SetUp() override {
    KyFSTest::SetUp();
    mounted_ = {"/", "/home"};
    KyModifiedLittleThingCache::setMountPointsForTesting([this] { return mounted_; });
    KyPickedLittleThing::setSpecialDayName(nullptr);
    store().reloadForTesting();
  }
  void TearDown() override {
    KyModifiedLittleThingCache::setMountPointsForTesting(nullptr);
    KyFSTest::TearDown();
  }
  static KyModifiedLittleThingCache& store() { return KyModifiedLittleThingCache::sharedCache(); }
  static KyDatabaseManager& db() { return KyDatabaseManager::sharedDB(); }
  static Value stored(const std::string& key) {
    db().waitForQueuedWrites();
    return db().objectForKey(key);
  }
  std::shared_ptr<KyImageItemModel> image(const std::string& name) {
    return std::make_shared<KyImageItemModel>(KyFSImageItem::createNewFileNodeWithURL(write(name)));
  }
  std::shared_ptr<KyImageItemModel> video(const std::string& name) {
    return std::make_shared<KyImageItemModel>(KyFSVideoItem::createNewFileNodeWithURL(write(name)));
  }
  static std::vector<std::string> paths(const Value& record) {
    std::vector<std::string> out;
    for (const auto& v : *record.valueForKey("models").asArray()) out.push_back(v.stringValue());
    return out;
  }

  std::vector<fs::path> mounted_;
};

class OtherAlbum : public KyPickedLittleThing {
 public:
  using KyPickedLittleThing::KyPickedLittleThing;
};

TEST_F(KyPickedLittleThingTest, FieldsFallBackInOrder) {
  const auto a = image("a.jpg");
  const auto date = *a->originalDate();
  const auto caption = KyPickedLittleThing::convertDateToFesstival(date);

  KyPickedLittleThing bare({a}, "u1", 4);
  EXPECT_EQ(bare.place(), "");
  EXPECT_EQ(bare.date(), date);
  EXPECT_EQ(bare.title(), caption);
  EXPECT_EQ(bare.subTitle(), caption);
  EXPECT_EQ(bare.iNodeNumber(), a->fileNode()->iNodeNumber());
  EXPECT_FALSE(bare.userAddingTime());

  KyPickedLittleThing placed({a}, "u2", 1, Info{{"place", "杭州"}, {"title", ""}});
  EXPECT_EQ(placed.title(), "杭州");
  EXPECT_EQ(placed.subTitle(), caption);

  const auto added = platform::Date::fromTimeIntervalSince1970(1700000000);
  KyPickedLittleThing stored({}, "u3", 2,
                             Info{{"title", "合影"}, {"subTitle", "二"}, {"iNodeNumber", std::uint64_t{42}},
                                  {"date", platform::Date::fromTimeIntervalSince1970(1600000000)},
                                  {"userAddingTime", added}});
  EXPECT_EQ(stored.title(), "合影");
  EXPECT_EQ(stored.subTitle(), "二");
  EXPECT_EQ(stored.iNodeNumber(), 42u);
  EXPECT_EQ(stored.date(), platform::Date::fromTimeIntervalSince1970(1600000000));
  EXPECT_EQ(stored.userAddingTime(), added);
  EXPECT_EQ(stored.coverItemModel(), nullptr);
  EXPECT_EQ(stored.coverFileItem(), nullptr);

  // Videos only: no cover inode, the first video node stands in.
  const auto v = video("v.mp4");
  KyPickedLittleThing videos({v}, "u4", 8);
  EXPECT_EQ(videos.iNodeNumber(), 0u);
  EXPECT_EQ(videos.coverFileItem(), v->videoNode());

  // The cover is the item with the cover inode, else the first.
  const auto b = image("b.jpg");
  KyPickedLittleThing two({a, b}, "u5", 2, Info{{"iNodeNumber", b->fileNode()->iNodeNumber()}});
  EXPECT_EQ(two.coverItemModel(), b);
  EXPECT_EQ(two.coverFileItem(), b->fileNode());
  two.setINodeNumber(1);
  EXPECT_EQ(two.coverItemModel(), a);
  EXPECT_EQ(KyPickedLittleThing::imageItemKey(*b->fileNode()),
            "littleThingClips_" + std::to_string(b->fileNode()->iNodeNumber()) + "new2");
}

TEST_F(KyPickedLittleThingTest, EqualityIsTheUuidOfTheSameClass) {
  const auto a = image("a.jpg");
  KyPickedLittleThing one({a}, "same", 2, Info{{"title", "x"}});
  KyPickedLittleThing other({}, "same", 8, Info{{"title", "y"}});
  KyPickedLittleThing different({a}, "other", 2);
  OtherAlbum subclass({a}, "same", 2);
  EXPECT_TRUE(one.isEqual(one));
  EXPECT_TRUE(one.isEqual(other));
  EXPECT_FALSE(one.isEqual(different));
  EXPECT_FALSE(one.isEqual(subclass));
  EXPECT_FALSE(subclass.isEqual(one));
}

TEST_F(KyPickedLittleThingTest, OrderTimeByType) {
  const auto a = image("a.jpg");
  const auto shot = *a->fileNode()->originalDate();
  const auto added = platform::Date::fromTimeIntervalSince1970(1700000000);
  struct Row {
    std::uint64_t type;
    bool withAddingTime;
    std::optional<platform::Date> expected;  // nothing: now
  } rows[] = {
      {1, true, shot}, {2, true, added}, {4, true, added}, {4, false, shot}, {8, true, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    KyPickedLittleThing album({a}, "t", r.type);
    if (r.withAddingTime) album.setUserAddingTime(added);
    const auto before = platform::Date::now();
    const auto t = album.orderTime();
    if (r.expected) EXPECT_EQ(t, *r.expected);
    else EXPECT_GE(t.timeIntervalSince1970(), before.timeIntervalSince1970());
  }
  // No item and no adding time: now.
  const auto before = platform::Date::now();
  EXPECT_GE(KyPickedLittleThing({}, "e", 2).orderTime().timeIntervalSince1970(), before.timeIntervalSince1970());
}

TEST_F(KyPickedLittleThingTest, CaptionUsesTheLocalCalendarDay) {
  kytest::ScopedEnv tz("TZ", "Asia/Shanghai");
  ::tzset();
  KyPickedLittleThing::setSpecialDayName([](platform::Date d) -> std::optional<std::string> {
    const auto t = static_cast<std::time_t>(d.timeIntervalSince1970());
    std::tm tm{};
    localtime_r(&t, &tm);
    if (tm.tm_mon == 0 && tm.tm_mday == 1) return "元旦";
    return std::nullopt;
  });
  // 2020-01-01 02:00 in Shanghai is still 31 December in UTC; 2020-03-02 20:00 UTC is 3 March in Shanghai.
  EXPECT_EQ(KyPickedLittleThing::convertDateToFesstival(platform::Date::fromTimeIntervalSince1970(1577815200)),
            "2020年元旦");
  EXPECT_EQ(KyPickedLittleThing::convertDateToFesstival(platform::Date::fromTimeIntervalSince1970(1583179200)),
            "2020年3月3日");
  KyPickedLittleThing::setSpecialDayName(nullptr);
  EXPECT_EQ(KyPickedLittleThing::convertDateToFesstival(platform::Date::fromTimeIntervalSince1970(1577815200)),
            "2020年1月1日");
  ::tzset();
}

TEST_F(KyPickedLittleThingTest, StoredPathsBecomeNodesByType) {
  const auto a = write("a.jpg"), v = write("v.mp4"), skipped = write("s.jpg"), extra = write("e.jpg");
  const auto lib = write("My.photoslibrary/originals/l.jpg");
  const auto nodes = KyPickedLittleThing::creatImageItemsWithFilePathArray(
      {a.string(), v.string(), skipped.string(), lib.string(), extra.string()}, {1, 2, 3, 1});
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_TRUE(std::dynamic_pointer_cast<KyFSImageItem>(nodes[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<KyFSVideoItem>(nodes[1]));
  EXPECT_EQ(nodes[2]->fullPath(), lib);
  EXPECT_TRUE(nodes[2]->isPhotoLibraryFile());
  EXPECT_FALSE(nodes[0]->isPhotoLibraryFile());
  EXPECT_EQ(nodes[3]->fullPath(), extra);  // beyond the types: an image
  EXPECT_TRUE(std::dynamic_pointer_cast<KyFSImageItem>(nodes[3]));

  const auto models = KyPickedLittleThing::convertImageFileNodes2Models(nodes);
  ASSERT_EQ(models.size(), 4u);
  EXPECT_EQ(models[0]->nodeType(), 1u);
  EXPECT_EQ(models[1]->nodeType(), 2u);
  EXPECT_EQ(models[1]->videoNode(), nodes[1]);
  EXPECT_EQ(models[0]->fileNode(), nodes[0]);
  EXPECT_EQ(models[2]->fileNode(), nodes[2]);  // in the nodes' order, whatever the order of their keys
  EXPECT_EQ(models[3]->fileNode(), nodes[3]);
}

TEST_F(KyPickedLittleThingTest, StoreWritesRecordsAndListsOnce) {
  for (std::uint64_t type : {1, 2, 4, 8}) EXPECT_EQ(store().getLittleThingIDArray(type), std::vector<std::string>{});
  EXPECT_FALSE(store().getLittleThingIDArray(3));

  KyPickedLittleThing person({image("a.jpg"), image("b.jpg"), image("c.jpg")}, "person-1", 4, Info{{"title", "妈妈"}});
  person.save();
  person.save();
  auto record = stored("person-1");
  EXPECT_EQ(paths(record), (std::vector<std::string>{(root() / "a.jpg").string(), (root() / "b.jpg").string(),
                                                     (root() / "c.jpg").string()}));
  EXPECT_EQ(record.valueForKey("nodetypes"), Value(Value::Array{std::uint64_t{1}, std::uint64_t{1}, std::uint64_t{1}}));
  EXPECT_EQ(record.valueForKey("title").stringValue(), "妈妈");
  EXPECT_FALSE(record.valueForKey("userAddingTime").asDate());
  EXPECT_EQ(stored("kModifiedLittleThingPeopleKey_1"), Value(Value::Array{"person-1"}));

  KyPickedLittleThing place({image("p.jpg")}, "20200101_杭州", 1, Info{{"place", "杭州"}});
  place.setUserAddingTime(platform::Date::fromTimeIntervalSince1970(1700000000));
  place.save();
  record = stored("20200101_杭州");
  EXPECT_EQ(record.valueForKey("models"), Value(Value::Array{}));
  EXPECT_EQ(record.valueForKey("nodetypes"), Value(Value::Array{}));
  EXPECT_EQ(record.valueForKey("userAddingTime").asDate(), platform::Date::fromTimeIntervalSince1970(1700000000));
  EXPECT_EQ(stored("kMemoryLocationPlacemarkKey_1"), Value(Value::Array{"20200101_杭州"}));

  // The record is only handed out under the type it is listed for.
  EXPECT_TRUE(store().getLittleThingInfo("person-1", 4));
  EXPECT_FALSE(store().getLittleThingInfo("person-1", 8));

  // A fresh store reads the same lists back.
  store().reloadForTesting();
  EXPECT_EQ(store().getLittleThingIDArray(4), std::vector<std::string>{"person-1"});
  EXPECT_TRUE(store().isExistLittleThingID("20200101_杭州", 1));
}

TEST_F(KyPickedLittleThingTest, ConcurrentListingListsOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) store().addLittleThingID("id" + std::to_string((i + t) % 10), 8);
    });
  for (auto& t : threads) t.join();
  auto ids = *store().getLittleThingIDArray(8);
  EXPECT_EQ(ids.size(), 10u);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  store().reloadForTesting();
  EXPECT_EQ(store().getLittleThingIDArray(8)->size(), 10u);
}

TEST_F(KyPickedLittleThingTest, DeletingHidesPlaceMemoriesAndRemovesOthers) {
  KyPickedLittleThing first({}, "p1", 1), second({}, "p2", 1);
  first.save();
  second.save();
  store().deleteLittleThingID("p1", 1);
  store().deleteLittleThingID("p1", 1);
  EXPECT_EQ(store().getLittleThingIDArray(1), (std::vector<std::string>{"p2", "p1"}));
  EXPECT_EQ(stored("kMemoryLocationPlacemarkKey_1"), Value(Value::Array{"p2", "p1"}));
  EXPECT_EQ(stored("p1"), Value(Value::Dictionary{{"hidden", std::int32_t{1}}}));
  EXPECT_TRUE(KyModifiedLittleThingCache::isHiddenRecord(stored("p1")));
  EXPECT_FALSE(store().getLittleThing("p1", 1));
  EXPECT_TRUE(KyModifiedLittleThingCache::isHiddenRecord(stored("p1")));  // a rebuild never lifts the marker

  KyPickedLittleThing good({image("g.jpg")}, "good", 8);
  good.save();
  store().deleteLittleThingID("good", 8);
  EXPECT_FALSE(store().isExistLittleThingID("good", 8));
  EXPECT_TRUE(stored("good").isNull());
}

TEST_F(KyPickedLittleThingTest, RebuildingDropsVanishedFilesAndKeepsAwayDisks) {
  const std::string away = std::string(kAwayVolume) + "/DCIM/far.jpg";
  KyPickedLittleThing album({image("1.jpg"), image("2.jpg"), image("3.jpg"), image("4.jpg"), video("5.mp4")}, "grp",
                            2, Info{{"title", "合影"}});
  album.setUserAddingTime(platform::Date::fromTimeIntervalSince1970(1700000000));
  album.save();
  // A file on a disk that is not plugged in.
  const auto before = stored("grp");
  auto record = *before.asDictionary();
  record["models"].asArray()->push_back(Value(away));
  record["nodetypes"].asArray()->push_back(Value(std::uint64_t{1}));
  db().syncSetObject(Value(record), "grp");
  fs::remove(root() / "2.jpg");
  fs::remove(root() / "4.jpg");

  auto rebuilt = store().getLittleThing("grp", 2);
  ASSERT_TRUE(rebuilt);
  ASSERT_EQ(rebuilt->imageModels().size(), 3u);
  EXPECT_EQ(rebuilt->imageModels()[2]->nodeType(), 2u);
  EXPECT_EQ(rebuilt->title(), "合影");
  EXPECT_EQ(rebuilt->userAddingTime(), platform::Date::fromTimeIntervalSince1970(1700000000));
  EXPECT_EQ(paths(stored("grp")), (std::vector<std::string>{(root() / "1.jpg").string(), (root() / "3.jpg").string(),
                                                            (root() / "5.mp4").string(), away}));
  EXPECT_EQ(stored("grp").valueForKey("nodetypes"),
            Value(Value::Array{std::uint64_t{1}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{1}}));

  // Saving from a page keeps the away file too.
  rebuilt->removeImageModelArray({rebuilt->imageModels()[0]});
  EXPECT_EQ(paths(stored("grp")), (std::vector<std::string>{(root() / "3.jpg").string(), (root() / "5.mp4").string(),
                                                            away}));

  // Only the away file left: the album is unshown but kept.
  fs::remove(root() / "3.jpg");
  fs::remove(root() / "5.mp4");
  EXPECT_FALSE(store().getLittleThing("grp", 2));
  EXPECT_TRUE(store().isExistLittleThingID("grp", 2));
  EXPECT_EQ(paths(stored("grp")).size(), 3u);

  // The disk is back and the file is not on it: the album has nothing left and goes.
  mounted_.emplace_back(kAwayVolume);
  EXPECT_FALSE(store().getLittleThing("grp", 2));
  EXPECT_FALSE(store().isExistLittleThingID("grp", 2));
  EXPECT_TRUE(stored("grp").isNull());

  // Listed without a record: unlisted.
  store().addLittleThingID("nothing", 8);
  EXPECT_FALSE(store().getLittleThing("nothing", 8));
  EXPECT_FALSE(store().isExistLittleThingID("nothing", 8));
}

TEST_F(KyPickedLittleThingTest, VolumeFoldersNeedTheirMount) {
  const std::string user = std::getenv("USER") ? std::getenv("USER") : "";
  struct Row {
    std::string path;
    bool present;
  } rows[] = {
      {std::string(kAwayVolume) + "/a.jpg", false},
      {"/mnt/mounted/a.jpg", true},
      {"/mnt", true},
      {(root() / "a.jpg").string(), true},
  };
  mounted_.emplace_back("/mnt/mounted");
  for (const auto& r : rows) EXPECT_EQ(KyModifiedLittleThingCache::isVolumePresent(r.path), r.present) << r.path;
  if (!user.empty()) {
    EXPECT_FALSE(KyModifiedLittleThingCache::isVolumePresent("/media/" + user + "/Disk/a.jpg"));
    EXPECT_FALSE(KyModifiedLittleThingCache::isVolumePresent("/run/media/" + user + "/Disk/a.jpg"));
    mounted_.emplace_back("/media/" + user + "/Disk");
    EXPECT_TRUE(KyModifiedLittleThingCache::isVolumePresent("/media/" + user + "/Disk/a.jpg"));
  }
}

TEST_F(KyPickedLittleThingTest, UnreadableDataIsKeptAndReported) {
  struct Row {
    const char* what;
    Value record;
    const char* problem;
  } rows[] = {
      {"not a dictionary", Value("text"), "the record is not a dictionary"},
      {"models a text", Value(Value::Dictionary{{"models", "a.jpg"}}), "\"models\" is not a list of paths"},
      {"no models", Value(Value::Dictionary{{"title", "x"}}), "\"models\" is not a list of paths"},
      {"types of text", Value(Value::Dictionary{{"models", Value::Array{"a"}}, {"nodetypes", Value::Array{"x"}}}),
       "\"nodetypes\" is not a list of numbers"},
      {"title a number", Value(Value::Dictionary{{"models", Value::Array{}}, {"title", 3}}),
       "\"title\" is not a text"},
      {"cover a text", Value(Value::Dictionary{{"models", Value::Array{}}, {"iNodeNumber", "7"}}),
       "\"iNodeNumber\" is not a number"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(KyModifiedLittleThingCache::recordProblem(r.record), std::optional<std::string>(r.problem));
    db().syncSetObject(r.record, "bad");
    store().addLittleThingID("bad", 2);
    EXPECT_FALSE(store().getLittleThing("bad", 2));
    EXPECT_TRUE(store().isExistLittleThingID("bad", 2));
    EXPECT_EQ(stored("bad"), r.record);
  }
  EXPECT_FALSE(KyModifiedLittleThingCache::recordProblem(
      Value(Value::Dictionary{{"models", Value::Array{}}, {"nodetypes", Value::Array{std::uint64_t{1}}}})));

  // A list that is not a list of identifiers is kept aside; its readable identifiers go on.
  const Value list(Value::Array{"ok", 5, "ok"});
  db().syncSetObject(list, "kModifiedLittleThingGoodImgsKey_1");
  store().reloadForTesting();
  EXPECT_EQ(store().getLittleThingIDArray(8), std::vector<std::string>{"ok"});
  EXPECT_EQ(stored("kModifiedLittleThingGoodImgsKey_1_unreadable"), list);
}

TEST_F(KyPickedLittleThingTest, AlbumsOfTheEarlierFormatAreConvertedOnce) {
  const auto a = write("a.jpg"), v = write("v.mp4");
  auto earlier = [](const std::string& uuid, std::int64_t type, const std::string& title,
                    std::vector<std::string> files) {
    Value::Array paths, inodes;
    for (const auto& f : files) {
      paths.emplace_back(f);
      inodes.emplace_back(std::int64_t{7});
    }
    return Value(Value::Dictionary{{"uuid", uuid}, {"type", type}, {"info", Value::Dictionary{{"title", title}}},
                                   {"inodes", inodes}, {"paths", paths}});
  };
  db().syncSetObject(earlier("group", 2, "全家福", {a.string(), v.string()}), "group");
  db().syncSetObject(earlier("mum", 4, "妈妈", {a.string()}), "mum");
  db().syncSetObject(Value(Value::Array{"group"}), "kModifiedLittleThingPeopleClusterKey_1");
  db().syncSetObject(Value(Value::Array{"mum"}), "kModifiedLittleThingKey_4");
  db().syncSetObject(Value(Value::Array{Value::Dictionary{{"uuid", "group"}, {"type", 2}, {"userAddingTime", 1.7e9}},
                                        Value::Dictionary{{"uuid", "mum"}, {"type", 4}, {"userAddingTime", 1.6e9}}}),
                     "picked_little_thing_list");

  store().reloadForTesting();
  store().reloadForTesting();  // a second start finds nothing left to convert
  EXPECT_EQ(store().getLittleThingIDArray(2), std::vector<std::string>{"group"});
  EXPECT_EQ(store().getLittleThingIDArray(4), std::vector<std::string>{"mum"});
  EXPECT_TRUE(stored("picked_little_thing_list").isNull());
  EXPECT_TRUE(stored("kModifiedLittleThingKey_4").isNull());

  const auto group = store().getLittleThing("group", 2);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->title(), "全家福");
  EXPECT_EQ(group->iNodeNumber(), 7u);
  EXPECT_EQ(group->userAddingTime(), platform::Date::fromTimeIntervalSince1970(1.7e9));
  ASSERT_EQ(group->imageModels().size(), 2u);
  EXPECT_EQ(group->imageModels()[1]->nodeType(), 2u);

  KyPickedCollectMemoryDataManager manager;
  manager.prepareWork();
  manager.startPickedBusiness({});
  const auto list = manager.provideDataSource();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->uuid(), "group");  // by type
  EXPECT_EQ(list[1]->uuid(), "mum");
  EXPECT_EQ(list[1]->title(), "妈妈");
}

TEST_F(KyPickedLittleThingTest, UnconvertibleEarlierAlbumKeepsTheEarlierList) {
  db().syncSetObject(Value(Value::Dictionary{{"uuid", "odd"}, {"type", 16}, {"paths", Value::Array{"/x.jpg"}}}), "odd");
  const Value list(Value::Array{Value::Dictionary{{"uuid", "odd"}, {"type", 16}}});
  db().syncSetObject(list, "picked_little_thing_list");
  store().reloadForTesting();
  EXPECT_EQ(stored("picked_little_thing_list"), list);
  const auto odd = stored("odd");
  EXPECT_TRUE(odd.valueForKey("paths").isArray());
}
}  // namespace

namespace {

TEST(KyPickedLittleThingCover, CoversTheFrameCentredAndCut) {
  // Each source pixel's red value is its row (tall picture) or column (wide picture), so the canvas tells which
  // part of the picture it shows.
  auto gradient = [](int w, int h, bool byRow) {
    platform::Bitmap b;
    b.width = w;
    b.height = h;
    b.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        auto* p = b.pixel(x, y);
        p[0] = static_cast<std::uint8_t>(byRow ? y : x);
        p[1] = 0;
        p[2] = 0;
        p[3] = 255;
      }
    return b;
  };
  struct Row {
    const char* what;
    int w, h;
    bool byRow;
    double scale;
    int firstSample, lastSample;  // red at the first and last row (tall) or column (wide)
  } rows[] = {
      // 64 x 200 drawn 600 x 1875 points: rows 772.5 to 1102.5 of it are shown.
      {"tall", 64, 200, true, 1, 82, 117},
      {"tall at scale 2", 64, 200, true, 2, 82, 117},
      // 200 x 64 drawn 1031.25 x 330 points: columns 215.6 to 815.6 are shown.
      {"wide", 200, 64, false, 1, 41, 158},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const auto cover = KyPickedLittleThing::renderCover(gradient(r.w, r.h, r.byRow), 600, 330, r.scale);
    ASSERT_EQ(cover.width, static_cast<int>(600 * r.scale));
    ASSERT_EQ(cover.height, static_cast<int>(330 * r.scale));
    const int lastX = cover.width - 1, lastY = cover.height - 1, midX = cover.width / 2, midY = cover.height / 2;
    const auto* first = r.byRow ? cover.pixel(midX, 0) : cover.pixel(0, midY);
    const auto* last = r.byRow ? cover.pixel(midX, lastY) : cover.pixel(lastX, midY);
    EXPECT_NEAR(first[0], r.firstSample, 1);
    EXPECT_NEAR(last[0], r.lastSample, 1);
    EXPECT_EQ(first[3], 255);  // the picture covers the whole frame
    EXPECT_EQ(cover.pixel(0, 0)[3], 255);
    EXPECT_EQ(cover.pixel(lastX, lastY)[3], 255);
  }
  EXPECT_TRUE(KyPickedLittleThing::renderCover(platform::Bitmap{}, 600, 330, 1).isNull());
}

}  // namespace

TEST_F(KyPickedLittleThingTest, CoversComeFromTheFileAndThenTheCache) {
  namespace fx = platform::imageio::testing;
  KyPickedLittleThing::setCoverScaleForTesting(1);
  const auto jpeg = root() / "cover.jpg";
  ASSERT_TRUE(fx::writeJpeg(jpeg, {.width = 300, .height = 100}));
  KyPickedLittleThing album({std::make_shared<KyImageItemModel>(KyFSImageItem::createNewFileNodeWithURL(jpeg))}, "c",
                            8);
  EXPECT_FALSE(album.cacheCoverImageForList());
  const auto cover = album.coverImageForList();
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover.size().width, 600);
  EXPECT_EQ(cover.size().height, 330);
  EXPECT_TRUE(album.cacheCoverImageForList());
  const auto small = album.getCoverImage();
  ASSERT_TRUE(small);
  EXPECT_EQ(small.size().width, 160);
  EXPECT_EQ(small.size().height, 90);

  // Videos only: the list cover is the movie's first frame, and there is no small cover.
  const auto movie = root() / "clip.mp4";
  if (fx::writeVideo(movie, 640, 360, 3, 10, 0)) {
    KyPickedLittleThing clips({std::make_shared<KyImageItemModel>(KyFSVideoItem::createNewFileNodeWithURL(movie))},
                              "v", 8);
    EXPECT_EQ(clips.iNodeNumber(), 0u);
    const auto frame = clips.coverImageForList();
    ASSERT_TRUE(frame);
    EXPECT_LE(frame.size().width, 600);
    EXPECT_LE(frame.size().height, 300);
    EXPECT_FALSE(clips.getCoverImage());
  }
  // A file that is no picture gives no cover and stores nothing.
  KyPickedLittleThing broken({image("broken.jpg")}, "b", 8);
  EXPECT_FALSE(broken.coverImageForList());
  EXPECT_FALSE(broken.cacheCoverImageForList());
  KyPickedLittleThing::setCoverScaleForTesting(0);
}

TEST_F(KyPickedLittleThingTest, SortingTakesEachTimeOnceAndKeepsTies) {
  auto at = [](double s) { return platform::Date::fromTimeIntervalSince1970(s); };
  auto album = [&](const std::string& uuid, std::uint64_t type, std::optional<double> added) {
    auto a = std::make_shared<KyPickedLittleThing>(KyPickedLittleThing::Items{}, uuid, type);
    if (added) a->setUserAddingTime(at(*added));
    return a;
  };
  // Good-image albums and albums without a date count as now: ties that keep their order.
  const auto sorted = KyPickedLittleThing::sortedByOrderTime(
      {album("old", 4, 1000), album("good1", 8, {}), album("new", 2, 5000), album("good2", 8, {}),
       album("empty", 4, {}), album("mid", 4, 3000)});
  std::vector<std::string> got;
  for (const auto& a : sorted) got.push_back(a->uuid());
  EXPECT_EQ(got, (std::vector<std::string>{"good1", "good2", "empty", "new", "mid", "old"}));
}
