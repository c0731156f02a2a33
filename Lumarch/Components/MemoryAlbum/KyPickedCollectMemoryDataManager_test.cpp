/*
 * Tests the manager against a real store and pipeline queue, with the pipeline's outside sources
 * replaced by fixed answers. The fixture stores user albums and builds located files; each test
 * then compares the uuids of the list, in order, with what a load, a load during a run, or an add
 * and remove should leave. Stored albums and file rows go through queued database writes, so these
 * are awaited before a load reads them. The manager is a separate object, not the shared one, so
 * its list starts empty in each test.
 */
#include "Lumarch/Components/MemoryAlbum/KyPickedCollectMemoryDataManager.h"

#include <gtest/gtest.h>

#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/MemoryAlbum/testsupport/KyAlbumTestSupport.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

namespace {
using namespace kyalbumtest;
using Manager = KyPickedCollectMemoryDataManager;

// Works in the order SetUp needs: model classes registered, store reloaded, environment built, and
// then prepareWork before the environment is handed over, so that the first load already finds
// both queue and environment.
class KyPickedCollectMemoryDataManagerTest : public kyfstest::KyFSTest {
 protected:
  void SetUp() override {
    KyFSTest::SetUp();
    KyExifInfoModel::registerClass();
    KyPlacemark::registerClass();
    KyModifiedLittleThingCache::setMountPointsForTesting([] { return std::vector<std::filesystem::path>{"/"}; });
    KyModifiedLittleThingCache::sharedCache().reloadForTesting();
    cache_ = std::make_unique<KyDummyLocationPlacemarkCache>();
    KyAlbumPipelineEnvironment env;
    env.calendar = std::make_shared<platform::Calendar>("Asia/Shanghai");
    env.config = std::make_shared<KyAlbumConfig>();
    env.placemarkCache = cache_.get();
    // A constant in place of a random source keeps what the pipeline picks the same from run to
    // run.
    env.random = [] { return 3u; };
    env.readFile = [](const KyFileSystemItem&) { return std::shared_ptr<KyExifInfoModel>(); };
    // Answers inside the call, with the coordinates it was asked for and no error, so no test
    // depends on a network or on timing.
    env.geocode = [](const std::shared_ptr<KyLocation>& l, auto answer) {
      answer(cityPlacemark("苏州市", l->latitude(), l->longitude()), std::nullopt);
    };
    env.queryFaces = [](const KyAlbumPipelineEnvironment::Items&) { return KyAlbumPipelineEnvironment::FaceInfo{}; };
    manager_.prepareWork();
    manager_.setPipelineEnvironment(env);
  }
  void TearDown() override {
    // A run still going would use the store and database while they are being taken down, so the
    // wait comes first.
    manager_.waitUntilIdle();
    KyModifiedLittleThingCache::setMountPointsForTesting(nullptr);
    KyFSTest::TearDown();
  }
  // A stored user album of one existing file.
  void storeAlbum(const std::string& uuid, std::uint64_t type) {
    // The file is really written, because an album that cannot be rebuilt from its stored form is
    // dropped at load. The uuid doubles as file name and title.
    auto file = KyFSImageItem::createNewFileNodeWithURL(write(uuid + ".jpg"));
    KyPickedLittleThing album({std::make_shared<KyImageItemModel>(file)}, uuid, type, {{"title", uuid}});
    KyModifiedLittleThingCache::sharedCache().saveLittleThing(album, type);
  }
  // Ten located files of one day.
  Manager::Adapters locatedDay() {
    Manager::Adapters adapters;
    const platform::Calendar calendar("Asia/Shanghai");
    for (int i = 0; i < 10; ++i) {
      // The ten files differ in their first argument, 7000 to 7009, and share one date and one
      // point, so they can form a single place memory.
      auto n = node(7000 + i, at(calendar, 2026, 4, 5));
      auto info = std::make_shared<KyExifInfoModel>();
      // The row carries the node's own number, which ties the stored information to that file.
      info->iNode = n->iNodeNumber();
      info->resolvedState = KyExifInfoModel::kResolved;
      info->location = std::make_shared<KyExifLocation>(31.3, 120.6);
      info->latRef = "N";
      KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName)->insertObject(platform::Value(info));
      adapters.push_back(KyLocationClusterAdapter::createAdapter(n, info));
    }
    // The rows must be in the database before the caller starts a run over these files.
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    return adapters;
  }
  std::vector<std::string> uuids() const {
    std::vector<std::string> out;
    for (const auto& a : manager_.provideDataSource()) out.push_back(a->uuid());
    return out;
  }

  // Declared before manager_ and so destroyed after it: the environment holds a plain pointer to
  // this cache, and the manager's destructor may still wait for a run that uses it.
  std::unique_ptr<KyDummyLocationPlacemarkCache> cache_;
  Manager manager_;
};

TEST_F(KyPickedCollectMemoryDataManagerTest, LoadsStoredAlbumsByTypeThenPlaceMemories) {
  // Saved out of type order on purpose: the list must come out as 2, 4, 4, 8, with the two albums
  // of type 4 in the order they were stored.
  storeAlbum("good", 8);
  storeAlbum("person", 4);
  storeAlbum("group", 2);
  storeAlbum("person2", 4);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();

  // Without located files: the stored albums only, and no run.
  manager_.startPickedBusiness({});
  EXPECT_FALSE(manager_.isLoading());
  EXPECT_EQ(uuids(), (std::vector<std::string>{"group", "person", "person2", "good"}));

  // The second load empties the list first, so the four stored albums appear once, followed by the
  // new place memory.
  manager_.startPickedBusiness(locatedDay());
  manager_.waitUntilIdle();
  EXPECT_FALSE(manager_.isPickedAlbumCalculating());
  EXPECT_EQ(uuids(), (std::vector<std::string>{"group", "person", "person2", "good", "20260405_苏州"}));
  EXPECT_EQ(manager_.provideDataSource().back()->title(), "2026年4月5日");

  struct Row {
    std::uint64_t mask;
    // Mask 6 is 2 | 4 and leaves out "good" (8); mask 0 shares no bit with a type; mask 1 finds
    // the place memory alone.
    std::vector<std::string> uuids;
  } rows[] = {{6, {"group", "person", "person2"}}, {0, {}}, {1, {"20260405_苏州"}}};
  for (const auto& r : rows) {
    std::vector<std::string> got;
    for (const auto& a : manager_.pickedCollectDataForType(r.mask)) got.push_back(a->uuid());
    EXPECT_EQ(got, r.uuids) << r.mask;
  }
}

// The places index hands over growing lists: one that arrives during a run over an earlier list must not be lost,
// or the memories stay those of the earlier (at launch: often empty) list. The newest list with located files
// waits for the run's end and then runs; a list without located files changes nothing.
TEST_F(KyPickedCollectMemoryDataManagerTest, ALoadDuringARunStartsWhenTheRunEnds) {
  storeAlbum("group", 2);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  const auto day = locatedDay();
  const Manager::Adapters firstFile(day.begin(), day.begin() + 1);  // one file alone makes no memory
  // Suspended before the load, the queue holds the run unstarted, so isLoading stays set and the
  // checks below do not race with it.
  manager_.dailyMemoryQueue()->setSuspended(true);
  manager_.startPickedBusiness(firstFile);
  ASSERT_TRUE(manager_.isLoading());
  const auto queued = manager_.dailyMemoryQueue()->operationCount();
  EXPECT_EQ(queued, 9u);
  const auto before = uuids();

  // Stored after the first load has read the store, so it can reach the list only if the kept load
  // reads the store again.
  storeAlbum("late", 8);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  manager_.startPickedBusiness(day);
  // This empty load must not replace the kept one; if it did, the place memory expected at the end
  // would be missing.
  manager_.startPickedBusiness({});
  EXPECT_TRUE(manager_.isLoading());
  EXPECT_EQ(uuids(), before);  // nothing starts beside the run
  EXPECT_EQ(manager_.dailyMemoryQueue()->operationCount(), queued);

  manager_.dailyMemoryQueue()->setSuspended(false);
  // One wait covers both runs, since the first run's handover queues the second before the queue
  // is empty.
  manager_.waitUntilIdle();
  EXPECT_FALSE(manager_.isLoading());
  // "group" appears once although two loads read it, because the kept load also begins by emptying
  // the list.
  EXPECT_EQ(uuids(), (std::vector<std::string>{"group", "late", "20260405_苏州"}));
}

TEST_F(KyPickedCollectMemoryDataManagerTest, AddReplacesInPlaceAndRemoveNeedsAnEqualAlbum) {
  // Each call makes a new object, so matches in this test come from equal uuids and not from the
  // same pointer.
  auto album = [](const std::string& uuid) {
    return std::make_shared<KyPickedLittleThing>(KyPickedLittleThing::Items{}, uuid, KyPickedLittleThing::kTypePerson);
  };
  int posts = 0;
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto token = center.addObserver(Manager::kDataChangedNotification, nullptr,
                                        [&](const platform::Notification&) { ++posts; });
  const bool onMain = platform::DispatchQueue::isMainQueueCurrent();

  // Sets the list without posting, so the count starts at the first add.
  manager_.setAlbumArray({album("a"), album("b")});
  auto b2 = album("b");
  manager_.addLittleThing(b2);
  manager_.addLittleThing(album("c"));
  EXPECT_EQ(uuids(), (std::vector<std::string>{"c", "a", "b"}));
  // Compares pointers: the new object has taken the place of the old "b", which a check of uuids
  // alone would not show.
  EXPECT_EQ(manager_.provideDataSource()[2], b2);
  EXPECT_TRUE(b2->userAddingTime());
  manager_.removeLittleThing(album("x"));
  manager_.removeLittleThing(album("a"));
  EXPECT_EQ(uuids(), (std::vector<std::string>{"c", "b"}));
  // On the main thread the notifications are posted before the call returns; the missing album posted nothing.
  if (onMain) {
    // Two adds and one successful removal make 3. Each also posts the count notification, which
    // this observer does not receive. Off the main thread the posts are queued, so the number is
    // not yet certain here.
    EXPECT_EQ(posts, 3);
  }
  // The observer refers to the local posts and must not outlive this test.
  center.removeObserver(token);
}

}  // namespace
