#include "Lumarch/Components/Database/KyDatabaseManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "Lumarch/Common/KyGlobalToast.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/Database/KyRocksDB.h"
#include "Lumarch/Components/Database/testsupport/KyFullDisk.h"
#include "Lumarch/Components/Database/testsupport/KyTestStoredRecord.h"
#include "platform/foundation/DispatchSemaphore.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace fs = std::filesystem;

namespace {

std::shared_ptr<KyTestStoredRecord> record(const std::string& name) {
  auto r = std::make_shared<KyTestStoredRecord>();
  r->name = name;
  return r;
}

std::string storedName(const KyDatabaseManager& db, const std::string& key) {
  const auto r = db.objectForKey(key).object<KyTestStoredRecord>();
  return r ? r->name : "<none>";
}

// The shared store over a temporary home, as the application opens it.
class KyDatabaseManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KyTestStoredRecord::registered());
    KyDatabaseManager::sharedDB().reopenForTesting();
    ASSERT_NE(KyDatabaseManager::sharedDB().db(), nullptr);
  }
  void TearDown() override { KyDatabaseManager::sharedDB().closeForTesting(); }

  // Holds the write queue busy until release() so that writes pile up behind it.
  void blockQueue() {
    KyDatabaseManager::sharedDB().queue().async([this] { gate_.wait(); });
  }
  void release() { gate_.signal(); }

  kytest::TempHome home_;
  platform::DispatchSemaphore gate_{0};
};

TEST_F(KyDatabaseManagerTest, TheSharedStoreLivesInTheApplicationSupportFolder) {
  const fs::path expected = home_.dataHome() / "com.orvane.halcyra" / "rocsksdb_1.0";
  EXPECT_EQ(KyDatabaseManager::sharedDB().path(), expected.string());
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_EQ(KyDatabaseManager::sharedDB().queue().label(), "dbqueue");
}

TEST_F(KyDatabaseManagerTest, ARecordIsArchivedAtTheCallNotWhenTheQueueGetsToIt) {
  auto& db = KyDatabaseManager::sharedDB();
  blockQueue();
  auto r = record("as called");
  db.setObject(r, "k");
  r->name = "changed afterwards";
  EXPECT_EQ(storedName(db, "k"), "<none>");  // the write is still queued
  release();
  db.waitForQueuedWrites();
  EXPECT_EQ(storedName(db, "k"), "as called");
  EXPECT_TRUE(db.objectForKey("k").object<KyTestStoredRecord>()->reduced);
}

TEST_F(KyDatabaseManagerTest, QueuedWritesApplyInCallOrderAndNeverLandOnALaterSynchronousWrite) {
  auto& db = KyDatabaseManager::sharedDB();
  const struct {
    const char* name;
    std::function<void(KyDatabaseManager&)> laterWrite;
    std::string expected;
  } cases[] = {
      {"sync set", [](KyDatabaseManager& d) { d.syncSetObject(record("sync"), "k"); }, "sync"},
      {"remove", [](KyDatabaseManager& d) { d.removeObjectForKey("k"); }, "<none>"},
      {"sync null", [](KyDatabaseManager& d) { d.syncSetObject(nullptr, "k"); }, "<none>"},
  };
  for (const auto& c : cases) {
    db.syncSetObject(nullptr, "k");
    blockQueue();
    db.setObject(record("first"), "k");
    db.setObject(record("second"), "k");
    auto later = std::async(std::launch::async, [&] { c.laterWrite(db); });
    release();
    later.get();
    EXPECT_EQ(storedName(db, "k"), c.expected) << c.name;
  }
}

// Many records at once: archived at the call, written in order with the single writes around them, read back in
// the keys' order (a key asked twice, a missing one and a removed one included).
TEST_F(KyDatabaseManagerTest, ManyRecordsAtOnceKeepTheOrderAndTheMomentOfTheCall) {
  auto& db = KyDatabaseManager::sharedDB();
  db.syncSetObject(record("old"), "b");
  blockQueue();
  auto a = record("a as called");
  db.setObjects({{"a", a}, {"b", nullptr}, {"c", record("c first")}});
  a->name = "changed afterwards";
  db.setObject(record("c later"), "c");
  release();
  db.waitForQueuedWrites();
  const auto values = db.objectsForKeys({"a", "b", "c", "missing", "a"});
  std::vector<std::string> got;
  for (const auto& v : values) got.push_back(v.object<KyTestStoredRecord>() ? v.object<KyTestStoredRecord>()->name : "<none>");
  EXPECT_EQ(got, (std::vector<std::string>{"a as called", "<none>", "c later", "<none>", "a as called"}));
  EXPECT_TRUE(db.objectsForKeys({}).empty());
}

// Writes that wait behind a busy queue go to the database together: more of them than one write carries, with
// removals among them, all land and the last one of a key wins.
TEST_F(KyDatabaseManagerTest, WritesThatWaitTogetherAllLandInCallOrder) {
  auto& db = KyDatabaseManager::sharedDB();
  db.syncSetObject(record("stored before"), "removed");
  blockQueue();
  for (int i = 0; i < 1500; ++i) db.setObject(record(std::to_string(i)), "k" + std::to_string(i % 7));
  db.setObject(nullptr, "removed");
  db.setObject(record("gone"), "written then removed");
  db.setObject(nullptr, "written then removed");
  db.setObject(nullptr, "removed then written");
  db.setObject(record("back"), "removed then written");
  EXPECT_EQ(storedName(db, "k0"), "<none>");
  release();
  db.waitForQueuedWrites();
  for (int k = 0; k < 7; ++k) EXPECT_EQ(storedName(db, "k" + std::to_string(k)), std::to_string(1499 - (1499 - k) % 7));
  EXPECT_EQ(storedName(db, "removed"), "<none>");
  EXPECT_EQ(storedName(db, "written then removed"), "<none>");
  EXPECT_EQ(storedName(db, "removed then written"), "back");
}

TEST_F(KyDatabaseManagerTest, SynchronousOperationsForwardToTheDatabase) {
  auto& db = KyDatabaseManager::sharedDB();
  db.setInt32(3, "tag1");
  EXPECT_EQ(db.int32ForKey("tag1"), 3);
  EXPECT_EQ(db.int32ForKey("tag2"), 0);
  for (const char* k : {"f_info_v2_1", "f_info_v2_2", "f_info_v3"}) db.syncSetObject(record(k), k);
  EXPECT_TRUE(db.removeInRangeFromKey("f_info_v2_", "f_info_v2_\xff"));
  EXPECT_TRUE(db.compactRangeFromKey("f_info_v2_", "f_info_v2_\xff"));
  EXPECT_EQ(storedName(db, "f_info_v2_1"), "<none>");
  EXPECT_EQ(storedName(db, "f_info_v3"), "f_info_v3");
  db.flushDB();
}

TEST(KyDatabaseManagerOpenTest, AStoreThatCannotOpenDropsWritesAndReadsEmpty) {
  for (const auto mode : {KyDatabaseManager::OpenMode::kNow, KyDatabaseManager::OpenMode::kInBackground}) {
    SCOPED_TRACE(mode == KyDatabaseManager::OpenMode::kNow ? "opened now" : "opened in the background");
    kytest::TempDir dir;
    kytest::writeFile(dir.path() / "file", "not a folder");
    KyDatabaseManager db((dir.path() / "file").string(), mode);
    EXPECT_EQ(db.db(), nullptr);
    db.setObject(record("x"), "k");
    db.syncSetObject(record("x"), "k");
    db.setInt32(5, "n");
    db.removeObjectForKey("k");
    db.flushDB();
    db.waitForQueuedWrites();
    db.setObjects({{"k", record("x")}});
    EXPECT_TRUE(db.objectForKey("k").isNull());
    const auto many = db.objectsForKeys({"k", "n"});
    EXPECT_EQ(many.size(), 2u);
    EXPECT_TRUE(many[0].isNull() && many[1].isNull());
    const auto raw = db.dataForKeys({"k", "n"});
    EXPECT_EQ(raw.size(), 2u);
    EXPECT_TRUE(!raw[0] && !raw[1]);
    EXPECT_EQ(db.int32ForKey("n"), 0);
    EXPECT_FALSE(db.removeInRangeFromKey("a", "b"));
    EXPECT_FALSE(db.compactRangeFromKey("a", "b"));
  }
}

// The launch opens the shared store off the main thread: calls made before that open ends wait for it, so the
// first reads see what the last run stored and writes made meanwhile are kept.
TEST(KyDatabaseManagerOpenTest, CallsMadeWhileTheStoreOpensInTheBackgroundWaitForIt) {
  kytest::TempDir dir;
  const std::string path = (dir.path() / "store").string();
  {
    KyDatabaseManager lastRun(path);
    lastRun.syncSetObject(record("stored last run"), "kept");
    lastRun.setInt32(7, "tag");
  }
  {
    KyDatabaseManager db(path, KyDatabaseManager::OpenMode::kInBackground);
    // Straight away, before anything could have waited for the open.
    EXPECT_EQ(storedName(db, "kept"), "stored last run");
    EXPECT_EQ(db.int32ForKey("tag"), 7);
    EXPECT_EQ(db.path(), path);
    ASSERT_NE(db.db(), nullptr);
    db.setObject(record("queued"), "queued");
    db.syncSetObject(record("written"), "written");
  }
  {
    // A store dropped right after its background open was started waits for it, so a later one can open the folder.
    KyDatabaseManager dropped(path, KyDatabaseManager::OpenMode::kInBackground);
  }
  KyDatabaseManager reopened(path);
  EXPECT_EQ(storedName(reopened, "queued"), "queued");
  EXPECT_EQ(storedName(reopened, "written"), "written");
}

TEST_F(KyDatabaseManagerTest, TheFactoryHandsOutAccessObjectsByRecordClass) {
  const struct {
    const char* className;
    bool expectExif;
    bool expectUpload;
  } cases[] = {
      {"KyExifInfoModel", true, false},
      {"KyFileUploadTaskDAO", false, true},
      {"KyImageItemModel", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    const auto dao = KyDAOFactory::DAOForClass(c.className);
    EXPECT_EQ(dynamic_cast<KyExifModelDAO*>(dao.get()) != nullptr, c.expectExif) << c.className;
    EXPECT_EQ(dynamic_cast<KyFileUploadTaskDAO*>(dao.get()) != nullptr, c.expectUpload) << c.className;
    EXPECT_EQ(dao == nullptr, !c.expectExif && !c.expectUpload) << c.className;
  }
  EXPECT_NE(KyDAOFactory::DAOForClass("KyExifInfoModel"), KyDAOFactory::DAOForClass("KyExifInfoModel"));
}

TEST_F(KyDatabaseManagerTest, ExifSummariesAreKeyedByTheirInode) {
  EXPECT_EQ(KyExifInfoModel::databaseKeyByINode(12345), "exif_info_12345");
  EXPECT_EQ(KyExifInfoModel::databaseKeyByINode(18446744073709551615ull), "exif_info_18446744073709551615");

  auto exif = std::make_shared<KyExifInfoModel>();
  exif->iNode = 77;
  exif->resolvedState = KyExifInfoModel::kResolved;
  exif->shotDate = platform::Date::fromTimeIntervalSince1970(1600000000);
  const auto dao = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName);
  dao->insertObject(exif);
  dao->insertObject(platform::Value("not a summary"));  // ignored
  KyDatabaseManager::sharedDB().waitForQueuedWrites();

  const auto back = dao->objectForKey("exif_info_77").object<KyExifInfoModel>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->iNode, 77u);
  EXPECT_EQ(back->resolvedState, 2);
  EXPECT_EQ(back->shotDate, exif->shotDate);
  EXPECT_FALSE(back->describesFile(0, std::nullopt));  // kept no file identity: read again

  // Every field survives the store; the identity matches only the file it was read from.
  auto full = std::make_shared<KyExifInfoModel>();
  full->iNode = 78;
  full->resolvedState = KyExifInfoModel::kResolved;
  full->pixelWidth = 4032;
  full->pixelHeight = 3024.5;
  full->location = std::make_shared<KyExifLocation>(-33.8688, 151.2093);
  full->latRef = "S";
  full->lonRef = "E";
  full->setFileIdentity(1234, platform::Date::fromTimeIntervalSince1970(1600000000.75));
  dao->insertObject(full);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  const auto fullBack = dao->objectForKey("exif_info_78").object<KyExifInfoModel>();
  ASSERT_NE(fullBack, nullptr);
  EXPECT_EQ(fullBack->pixelWidth, 4032);
  EXPECT_EQ(fullBack->pixelHeight, 3024.5);
  ASSERT_NE(fullBack->location, nullptr);
  EXPECT_EQ(fullBack->coordinate(), std::make_pair(-33.8688, 151.2093));
  EXPECT_EQ(fullBack->latRef, "S");
  EXPECT_EQ(fullBack->lonRef, "E");
  EXPECT_TRUE(fullBack->describesFile(1234, platform::Date::fromTimeIntervalSince1970(1600000000.2)));
  EXPECT_FALSE(fullBack->describesFile(1235, platform::Date::fromTimeIntervalSince1970(1600000000)));
  EXPECT_FALSE(fullBack->describesFile(1234, platform::Date::fromTimeIntervalSince1970(1600000001)));
  EXPECT_FALSE(fullBack->describesFile(1234, std::nullopt));

  dao->removeObject(exif);
  EXPECT_TRUE(dao->objectForKey("exif_info_77").isNull());
  // The base's hooks find nothing.
  KyDatabaseDAO base;
  base.setObject(exif, "exif_info_77");
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_TRUE(base.objectForKey("exif_info_77").isNull());
  EXPECT_FALSE(base.queryObjectForKey("exif_info_77").isNull());
}

}  // namespace

// The data folder's disk fills while the program runs, then gets room again. Every write while it is full is
// refused (the caller hears it; nothing reads as changed), the user hears once per fill that changes cannot be
// saved, and once there is room the store takes writes again (also when everything had been written out to tables
// before the disk filled: then RocksDB's own resume aborts, or fails every later write, on the log writer that
// failed), with every write acknowledged before the fill still there, across a restart too.
TEST(KyDatabaseManagerFullDiskTest, RefusesWritesWhileFullTellsOnceAndTakesWritesWhenRoomComesBack) {
  ASSERT_TRUE(KyTestStoredRecord::registered());
  for (const bool flushedBeforeTheFill : {false, true}) {
    SCOPED_TRACE(flushedBeforeTheFill ? "everything in tables when the disk fills" : "records in the log only");
    kytest::TempHome home;
    KyFullDisk disk;
    auto& db = KyDatabaseManager::sharedDB();
    db.reopenForTesting();
    ASSERT_NE(db.db(), nullptr);
    std::vector<std::string> toasts;
    const auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        KyNGlobalToastNotification, nullptr, [&](const platform::Notification& n) {
          if (const auto* text = n.value<std::string>("content")) toasts.push_back(*text);
        });
    // Runs the main queue until everything posted to it so far has run.
    const auto drainMain = [] {
      bool ran = false;
      platform::DispatchQueue::main().async([&] { ran = true; });
      return platform::RunLoop::main().runUntil([&] { return ran; }, 30);
    };

    ASSERT_TRUE(db.setInt32(1, "tag1"));
    ASSERT_TRUE(db.syncSetObject(record("before"), "r"));
    if (flushedBeforeTheFill) db.flushDB();

    disk.setFull(true);
    EXPECT_FALSE(db.setInt32(2, "tag1"));
    EXPECT_FALSE(db.setInt32(2, "tag2"));
    EXPECT_FALSE(db.syncSetObject(record("during"), "r"));
    db.setObject(record("queued"), "q");
    db.waitForQueuedWrites();
    EXPECT_EQ(db.int32ForKey("tag1"), 1) << "a refused write reads as unchanged";
    EXPECT_FALSE(db.storedInt32ForKey("tag2"));
    EXPECT_EQ(storedName(db, "r"), "before");
    EXPECT_EQ(storedName(db, "q"), "<none>");
    ASSERT_TRUE(drainMain());
    EXPECT_EQ(toasts, std::vector<std::string>{"磁盘空间不足，更改无法保存"}) << "told once, whatever the number of writes";
    const int refused = disk.refusedWrites();
    EXPECT_FALSE(db.setInt32(3, "tag1"));
    EXPECT_EQ(disk.refusedWrites(), refused) << "while the disk stays full no write reaches it";

    disk.setFull(false);
    EXPECT_TRUE(db.setInt32(4, "tag1")) << "room again: the store takes writes";
    EXPECT_TRUE(db.setInt32(5, "tag2"));
    EXPECT_TRUE(db.syncSetObject(record("after"), "r"));
    EXPECT_EQ(db.int32ForKey("tag1"), 4);

    // A second fill is told again.
    disk.setFull(true);
    EXPECT_FALSE(db.setInt32(6, "tag1"));
    disk.setFull(false);
    ASSERT_TRUE(drainMain());
    EXPECT_EQ(toasts.size(), 2u);

    db.reopenForTesting();  // a restart
    EXPECT_EQ(db.int32ForKey("tag1"), 4);
    EXPECT_EQ(db.int32ForKey("tag2"), 5);
    EXPECT_EQ(storedName(db, "r"), "after");
    EXPECT_TRUE(db.setInt32(7, "tag1"));
    platform::NotificationCenter::defaultCenter().removeObserver(observer);
    db.closeForTesting();
  }
}
