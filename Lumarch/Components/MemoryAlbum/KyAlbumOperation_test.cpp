/*
 * Runs steps of the album pipeline on hand-made days, then the whole chain on a serial queue, with
 * a database behind them and fakes for the geocoder, the file reader and the face query. The
 * fixture keeps those fakes in one environment, which an operation copies when it is made, so a
 * test changes the environment first and creates the operation afterwards. File positions reach
 * the steps through stored EXIF summaries keyed by inode; a test waits for the queued writes
 * before a step looks them up. Days and clusters are shared objects, so several expectations read
 * results from the objects the test built itself.
 */
#include "Lumarch/Components/MemoryAlbum/KyAlbumOperation.h"

#include <gtest/gtest.h>

#include <atomic>

#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/FaceCluster/KyFaceClusterUtils.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/MemoryAlbum/KyAlbumFilter.h"
#include "Lumarch/Components/MemoryAlbum/KyAlbumPeriodCluster.h"
#include "Lumarch/Components/MemoryAlbum/testsupport/KyAlbumTestSupport.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/imageio/testsupport/Fixtures.h"

namespace {
using namespace kyalbumtest;
using Days = KyAlbumOperation::Days;

// Every member of the environment is set in SetUp, so it can go to makeChain as it is, without
// resolved(), and no step falls back on the device's zone, real geocoding or random titles.
class KyAlbumOperationTest : public kyfstest::KyFSTest {
 protected:
  void SetUp() override {
    KyFSTest::SetUp();
    KyExifInfoModel::registerClass();
    KyPlacemark::registerClass();
    // The album cache is shared by the whole process; albums left in it by an earlier test would
    // upset the count of saved place albums.
    KyModifiedLittleThingCache::sharedCache().reloadForTesting();
    cache_ = std::make_unique<KyDummyLocationPlacemarkCache>();
    // A fixed zone keeps files on the same calendar day, and titles on the same date, whatever
    // zone the machine is in.
    env_.calendar = std::make_shared<platform::Calendar>("Asia/Shanghai");
    env_.config = std::make_shared<KyAlbumConfig>();
    env_.placemarkCache = cache_.get();
    // A constant pick makes the title pattern predictable, which the expected titles depend on.
    env_.random = [] { return 0u; };
    // Null means the file could not be opened as an image, so by default a file without a stored
    // summary gets no adapter. Tests that need a read to succeed put their own reader here.
    env_.readFile = [this](const KyFileSystemItem&) -> std::shared_ptr<KyExifInfoModel> {
      ++fileReads_;
      return nullptr;
    };
    // Answers before returning, on the caller's thread. The name is found by exact equality of the
    // latitude, so a request for 10.001 fails even when 10 has a name.
    env_.geocode = [this](const std::shared_ptr<KyLocation>& location, auto answer) {
      ++requests_;
      auto name = places_.find(location->latitude());
      if (name == places_.end()) answer(nullptr, platform::Error{"test", 1, "no answer"});
      else answer(cityPlacemark(name->second, location->latitude(), location->longitude()), std::nullopt);
    };
    // Answers with a null pointer rather than an empty list, the case FillFace has to turn into an
    // empty list.
    env_.queryFaces = [this](const KyAlbumPipelineEnvironment::Items&) {
      ++faceQueries_;
      return KyAlbumPipelineEnvironment::FaceInfo{};
    };
  }
  platform::Date day(int d, int h = 12) { return at(*env_.calendar, 2026, 6, d, h); }

  // A stored EXIF summary for the node (state 2 at the position).
  static void locate(const std::shared_ptr<KyFileSystemItem>& n, double lat, double lon) {
    // The summary must carry the file's inode, which its key is made from, and a latitude
    // reference: a position without one is not taken as usable and the file would be read again.
    auto info = std::make_shared<KyExifInfoModel>();
    info->iNode = n->iNodeNumber();
    info->resolvedState = KyExifInfoModel::kResolved;
    info->location = std::make_shared<KyExifLocation>(lat, lon);
    info->latRef = "N";
    info->lonRef = "E";
    KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName)->insertObject(platform::Value(info));
  }
  // A day of located files at one position.
  std::shared_ptr<KyAlbumDayCluster> locatedDay(platform::Date date, double lat, int count) {
    // Each file takes a fresh inode and so has its own summary. Callers whose next step looks the
    // summaries up must first wait for the queued writes.
    auto d = std::make_shared<KyAlbumDayCluster>(date, env_.config);
    for (int i = 0; i < count; ++i) {
      auto n = node(nextInode_++, date);
      locate(n, lat, 120);
      d->addImageData(n);
    }
    return d;
  }
  template <class Op>
  std::shared_ptr<Op> op() {
    // The operation holds its own copy of the environment from here on; replacing a function in
    // env_ later does not reach it.
    return std::make_shared<Op>(env_);
  }

  KyAlbumPipelineEnvironment env_;
  // Owns the cache that env_ points to, so it must live as long as any operation made from env_.
  // Being shared by all operations of one test, it carries names from one run to the next.
  std::unique_ptr<KyDummyLocationPlacemarkCache> cache_;
  std::map<double, std::string> places_;  // geocoder answers by latitude; others fail
  // Atomic because requests are counted on the queue's thread while the test resets and reads the
  // number on its own.
  std::atomic<int> requests_{0};
  int fileReads_ = 0;
  int faceQueries_ = 0;
  // Starts well above the small inode numbers written by hand, so generated files cannot collide
  // with them.
  std::uint64_t nextInode_ = 5000;
};

TEST_F(KyAlbumOperationTest, ImagefilterTakesConfiguredKindsByDayInDateOrder) {
  const auto files = KyAlbumOperation::Files{node(1, day(3, 9), "A.JPG"), node(2, day(2, 9), "b.png"),
                                             node(3, day(2, 23), "c.jpeg"), node(4, day(3, 8), "d.heic"),
                                             node(5, day(1, 1), "e.mov"), node(6, day(3, 7), "f.jpg")};
  const auto days = op<KyAlbumOperation_Imagefilter>()->run(files);
  // Four of the six files stay. Day 2 is dated 23:00, the hour of c.jpeg, so b.png, which comes
  // earlier in the list, was turned away; day 3 keeps two of its three files.
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0]->date(), day(1, 1));
  EXPECT_EQ(days[1]->date(), day(2, 23));
  ASSERT_EQ(days[2]->dataArray().size(), 2u);
  EXPECT_EQ(days[2]->date(), day(3, 9));  // the first item filed under the day
  EXPECT_TRUE(op<KyAlbumOperation_Imagefilter>()->run({}).empty());

  // Nine and ten items sit on either side of the minimum, which shows that a day with exactly the
  // minimum is kept.
  Days thin{locatedDay(day(1), 0, 9), locatedDay(day(2), 0, 10)};
  const auto kept = op<KyAlbumOperation_Timefilter>()->run(thin);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->dataArray().size(), 10u);
}

TEST_F(KyAlbumOperationTest, FetchLocaitonReadsFilesOnlyWithoutAUsableSummary) {
  // State 0 means never resolved, 1 read without an EXIF or GPS dictionary, 2 read with one.
  auto record = [](std::int64_t state, bool located, bool latRef) {
    auto info = std::make_shared<KyExifInfoModel>();
    info->resolvedState = state;
    if (located) info->location = std::make_shared<KyExifLocation>(10, 20);
    if (latRef) info->latRef = "N";
    return info;
  };
  // Where no read is expected the file would still offer a position, so an unwanted read shows up
  // in the count. State 1 is final: the file is not tried again, even though it would now give a
  // position.
  struct Row {
    const char* what;
    std::shared_ptr<KyExifInfoModel> stored;
    bool fileHasPosition;
    int reads;
    bool adapter;
  } rows[] = {
      {"resolved with a position", record(2, true, true), true, 0, true},
      {"read before, nothing usable", record(1, false, false), true, 0, false},
      {"resolved without a position", record(2, false, false), true, 0, false},
      {"never resolved", record(0, false, false), true, 1, true},
      {"a position without reference", record(2, true, false), true, 1, true},
      {"no summary", nullptr, true, 1, true},
      {"no summary, file without position", nullptr, false, 1, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh inode per row keeps a row from finding the summary stored by the one before.
    auto n = node(nextInode_++, day(1));
    if (r.stored) {
      r.stored->iNode = n->iNodeNumber();
      KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName)->insertObject(platform::Value(r.stored));
    }
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    int reads = 0;
    // Set before the operation is made, and it refers to this row's locals, so the operation must
    // not outlive the loop pass.
    env_.readFile = [&](const KyFileSystemItem& item) {
      ++reads;
      auto info = std::make_shared<KyExifInfoModel>();
      info->iNode = item.iNodeNumber();
      info->resolvedState = KyExifInfoModel::kResolved;
      if (r.fileHasPosition) info->location = std::make_shared<KyExifLocation>(1, 2);
      info->latRef = "N";
      return info;
    };
    auto adapter = op<KyAlbumOperation_FetchLocaiton>()->getClusterAdapter(n);
    EXPECT_EQ(reads, r.reads);
    EXPECT_EQ(adapter != nullptr, r.adapter);
  }

  // A real file: latitude 22.5 south, stored for the next run.
  const auto path = root() / "south.jpg";
  namespace fx = platform::imageio::testing;
  ASSERT_TRUE(fx::writeJpeg(path, {}));
  fx::ExifSpec exif;
  exif.dateTimeOriginal = "2026:06:01 10:00:00";
  // The file holds the latitude without a sign and the hemisphere as a letter, so the -22.5
  // expected below shows that the sign was taken from "S".
  exif.latitude = 22.5;
  exif.latitudeRef = "S";
  exif.longitude = 114;
  exif.longitudeRef = "E";
  ASSERT_TRUE(fx::writeExif(path, exif));
  auto file = KyFSImageItem::createNewFileNodeWithURL(path);
  // The real reader takes over here, because the fixture's own returns null and would leave the
  // file without an adapter.
  env_.readFile = KyAlbumOperation_FetchLocaiton::treatImageFile;
  auto adapter = op<KyAlbumOperation_FetchLocaiton>()->getClusterAdapter(file);
  ASSERT_TRUE(adapter);
  EXPECT_NEAR(adapter->coordinate().latitude, -22.5, 1e-4);
  EXPECT_NEAR(adapter->coordinate().longitude, 114, 1e-4);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  const auto stored = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName)
                          ->objectForKey(KyExifInfoModel::databaseKeyByINode(file->iNodeNumber()))
                          .object<KyExifInfoModel>();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->latRef, "S");
}

// A day of more files than one batch of look-ups and writes, some with a usable summary, some without: each file
// without one is read once, every summary read is stored, and the next run reads nothing.
TEST_F(KyAlbumOperationTest, FetchLocaitonReadsEachFileOfALargeDayOnceAndStoresWhatItRead) {
  auto d = std::make_shared<KyAlbumDayCluster>(day(1), env_.config);
  for (int i = 0; i < 1100; ++i) {
    auto n = node(nextInode_++, day(1));
    // Indexes 0, 3, ... 1098 get a stored summary, 367 files in all, which leaves 1100 - 367 = 733
    // to be read.
    if (i % 3 == 0) locate(n, 30, 120);
    d->addImageData(n);
  }
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  std::map<std::uint64_t, int> reads;
  env_.readFile = [&](const KyFileSystemItem& item) {
    ++reads[item.iNodeNumber()];
    auto info = std::make_shared<KyExifInfoModel>();
    info->iNode = item.iNodeNumber();
    info->resolvedState = KyExifInfoModel::kResolved;
    // Read files lie at 31 and stored ones at 30, so an adapter's latitude tells which source its
    // summary came from.
    info->location = std::make_shared<KyExifLocation>(31, 121);
    info->latRef = "N";
    return info;
  };
  auto days = op<KyAlbumOperation_FetchLocaiton>()->run({d});
  ASSERT_EQ(days[0]->adapters().size(), 1100u);
  EXPECT_EQ(reads.size(), 733u);
  for (const auto& [inode, n] : reads) EXPECT_EQ(n, 1) << inode;
  for (std::size_t i = 0; i < 1100; ++i)  // in the day's order, each with its own summary
    EXPECT_NEAR(days[0]->adapters()[i]->coordinate().latitude, i % 3 == 0 ? 30 : 31, 1e-4) << i;

  // Without this wait the second run could miss summaries still queued and read those files again.
  // It is given the same day object, and 1100 adapters rather than 2200 show that the old ones are
  // replaced.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  reads.clear();
  days = op<KyAlbumOperation_FetchLocaiton>()->run({d});
  EXPECT_EQ(days[0]->adapters().size(), 1100u);
  EXPECT_TRUE(reads.empty());
}

TEST_F(KyAlbumOperationTest, FetchLocaitonKeepsTheDaysOrderWhateverItsFilesKeys) {
  // Keys are compared as text: "99" sorts after "123456", "5" after "42". Every other file is read, not stored.
  const std::uint64_t inodes[] = {99, 1000, 5, 123456, 42, 7000000, 8, 310};
  auto d = std::make_shared<KyAlbumDayCluster>(day(1), env_.config);
  for (std::size_t i = 0; i < std::size(inodes); ++i) {
    auto n = node(inodes[i], day(1));
    // A stored file's latitude is its index, which ties each adapter to its own summary; the files
    // at odd indexes are read and get 50.
    if (i % 2 == 0) locate(n, static_cast<double>(i), 120);
    d->addImageData(n);
  }
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  env_.readFile = [](const KyFileSystemItem& item) {
    auto info = std::make_shared<KyExifInfoModel>();
    info->iNode = item.iNodeNumber();
    info->resolvedState = KyExifInfoModel::kResolved;
    if (item.iNodeNumber() != 1000) info->location = std::make_shared<KyExifLocation>(50, 121);
    info->latRef = "N";
    return info;
  };
  const auto days = op<KyAlbumOperation_FetchLocaiton>()->run({d});
  std::vector<std::uint64_t> order;
  for (const auto& a : days[0]->adapters()) order.push_back(a->equalityKey());
  EXPECT_EQ(order, (std::vector<std::uint64_t>{99, 5, 123456, 42, 7000000, 8, 310})) << "1000 has no position";
  // The file at index 1 drops out, so a later one moves up by one place: inode 42, at index 4, is
  // adapter 3 and must have latitude 4.
  for (std::size_t i = 0; i < std::size(inodes); i += 2)
    EXPECT_NEAR(days[0]->adapters()[i == 0 ? 0 : i - 1]->coordinate().latitude, static_cast<double>(i), 1e-4) << i;
}

TEST_F(KyAlbumOperationTest, ClustersAreMeasuredFromTheirSeed) {
  auto d = std::make_shared<KyAlbumDayCluster>(day(1), env_.config);
  // The third file is only 0.002 from the second but 0.004 from the seed at 0.0. Measured from the
  // nearest member all three would join; measured from the seed, the third starts its own cluster.
  for (double lat : {0.0, 0.002, 0.004}) {
    auto n = node(nextInode_++, day(1));
    locate(n, lat, 0);
    d->addImageData(n);
  }
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  auto days = op<KyAlbumOperation_ClusterImage>()->run(op<KyAlbumOperation_FetchLocaiton>()->run({d}));
  const auto& clusters = days[0]->locationClusters();
  ASSERT_EQ(clusters.size(), 2u);
  ASSERT_EQ(clusters[0]->adapters().size(), 2u);
  // Exact equality holds because the cluster takes its seed's position; a mean of the two members
  // would be 0.001.
  EXPECT_EQ(clusters[0]->location()->latitude(), 0.0);
  ASSERT_EQ(clusters[1]->adapters().size(), 1u);
  EXPECT_EQ(clusters[1]->location()->latitude(), 0.004);
}

TEST_F(KyAlbumOperationTest, MarkPlaceFinishesOnceAfterEveryAnswer) {
  auto dayOf = [&](std::vector<double> lats) {
    auto d = std::make_shared<KyAlbumDayCluster>(day(1), env_.config);
    std::vector<std::shared_ptr<KyLocationCluster>> clusters;
    // The clusters hold no adapters, since naming needs only their position.
    for (double lat : lats)
      clusters.push_back(std::make_shared<KyLocationCluster>(std::make_shared<KyLocation>(lat, 120),
                                                             KyLocationCluster::Adapters{}));
    d->setLocationClusters(clusters);
    return d;
  };
  // Latitude 30 is left out on purpose, so its lookup fails.
  places_ = {{10, "北京"}, {20, "上海"}};
  struct Run {
    std::shared_ptr<KyAlbumOperation_MarkPlace> op;
    int completions = 0;
  };
  // Through the queue, as the pipeline runs it; the geocoder answers inside the call (the last answer and the end
  // of the loop meet), and one lookup fails.
  auto run = [&](Days days) {
    auto r = std::make_shared<Run>();
    r->op = op<KyAlbumOperation_MarkPlace>();
    r->op->setInputData(std::move(days));
    // The handler takes a plain pointer: a shared one would form a cycle, with the run owning the
    // operation, the operation its handler and the handler the run, and none would be freed.
    r->op->setCompletionHanlder([rp = r.get()](Days) { ++rp->completions; });
    platform::OperationQueue queue;
    queue.addOperation(r->op);
    // Returns only when the step reports itself finished, so a step that missed its last answer
    // would hang here.
    queue.waitUntilAllOperationsAreFinished();
    return r;
  };
  auto first = dayOf({10, 20, 30});
  auto r = run({first});
  EXPECT_EQ(r->completions, 1);
  EXPECT_EQ(r->op->geocodeRequests(), 3);
  EXPECT_EQ(first->locationClusters()[0]->locationDescribe(), "北京");
  EXPECT_EQ(first->locationClusters()[1]->locationDescribe(), "上海");
  EXPECT_EQ(first->locationClusters()[2]->locationDescribe(), "");  // the failed lookup

  // Everything answered by the placemark cache: no request, still exactly one completion.
  requests_ = 0;
  // 10.001 lies 0.001 from the position named in the first run, inside the cache's 0.005 degrees.
  // The geocoder has no entry for it, so the name can only come from the cache.
  auto again = dayOf({10.001, 20});
  r = run({again});
  EXPECT_EQ(r->completions, 1);
  EXPECT_EQ(requests_.load(), 0);
  EXPECT_EQ(again->locationClusters()[0]->locationDescribe(), "北京");

  // Nothing to name.
  r = run({});
  // With no request there is no answer to trigger the finish, so it has to come from the check
  // made after the last request was issued.
  EXPECT_EQ(r->completions, 1);
}

TEST_F(KyAlbumOperationTest, CombineJoinsAPlaceAndCreateSavesPlaceMemories) {
  auto d = [&](int date, std::vector<std::pair<std::string, int>> clusters) {
    auto dc = std::make_shared<KyAlbumDayCluster>(day(date), env_.config);
    std::vector<std::shared_ptr<KyLocationCluster>> cs;
    for (const auto& [place, count] : clusters) {
      cs.push_back(cluster(place, nextInode_, count, day(date)));
      // Moves past the numbers given to this cluster's files, so that clusters do not share items.
      nextInode_ += count;
    }
    dc->setLocationClusters(cs);
    return dc;
  };
  // One day with two clusters named by one place; a later thin period; an unnamed cluster.
  const auto periods = op<KyAlbumOperation_Combine>()->run(
      {d(1, {{"北京", 6}, {"北京", 5}, {"", 20}}), d(2, {{"上海", 12}}), d(25, {{"北京", 9}}), d(26, {{"杭州", 10}})});
  // The two clusters of day 1 join to 6 + 5 = 11 items and the unnamed 20 count for nothing. Day
  // 25 is too far from day 1 to join it, opens a period of its own and falls short with 9, while
  // 10 is enough for day 26.
  ASSERT_EQ(periods.size(), 3u);
  EXPECT_EQ(periods[0]->suggestPlaceMark(), "北京");
  EXPECT_EQ(periods[0]->countOfTheCluster(), 11u);
  EXPECT_EQ(periods[1]->suggestPlaceMark(), "上海");  // still open at the end, in the order opened
  EXPECT_EQ(periods[2]->suggestPlaceMark(), "杭州");

  // Equal day sums: the place of the earliest period is the permanent location, whatever the input order.
  EXPECT_EQ(KyAlbumOperation_Create::permanentLocation({periods[2], periods[1], periods[0]}), "北京");
  EXPECT_EQ(KyAlbumOperation_Create::permanentLocation({periods[1], periods[0]}), "北京");
  const auto albums = op<KyAlbumOperation_Create>()->run(periods);
  ASSERT_EQ(albums.size(), 3u);
  EXPECT_EQ(albums[0]->title(), "2026年6月1日");  // the date title at home
  EXPECT_EQ(albums[0]->subTitle(), "北京");
  // Away from the permanent location the title comes from a pattern with the place's name, here
  // the one picked by 0.
  EXPECT_EQ(albums[1]->title(), "行走上海");
  auto& store = KyModifiedLittleThingCache::sharedCache();
  EXPECT_EQ(store.getLittleThingIDArray(KyPickedLittleThing::kTypePlace)->size(), 3u);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  const auto record = KyDatabaseManager::sharedDB().objectForKey(albums[1]->uuid());
  EXPECT_EQ(record.valueForKey("models").asArray()->size(), 0u);

  // Faces: asked once per album without them; an answer of nothing becomes an empty list.
  albums[0]->setFaceInfo(std::make_shared<const std::vector<KyFaceLabelItem>>());
  op<KyAlbumOperation_FillFace>()->run(albums);
  // Three albums but two queries: the list given to the first one is empty, yet it counts as
  // present and is not asked for again.
  EXPECT_EQ(faceQueries_, 2);
  for (const auto& a : albums) {
    ASSERT_TRUE(a->faceInfo());
    EXPECT_TRUE(a->faceInfo()->empty());
  }
}

TEST_F(KyAlbumOperationTest, ChainIsRepeatable) {
  // Two runs over the same files in another order give the same albums in the same order.
  places_ = {{10, "北京"}, {20, "上海"}};
  KyAlbumOperation::Files files;
  // Ten files a day just meet both the day and the period minimum. Days 1 and 20 lie at latitude
  // 10 and day 2 at latitude 20.
  for (int date : {1, 2, 20}) {
    auto dc = locatedDay(day(date), date == 2 ? 20 : 10, 10);
    files.insert(files.end(), dc->dataArray().begin(), dc->dataArray().end());
  }
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  auto runChain = [&](KyAlbumOperation::Files input) {
    KyAlbumOperation::Albums result;
    platform::OperationQueue queue;
    // One operation at a time, as the steps hand their data from one to the next.
    queue.setMaxConcurrentOperationCount(1);
    queue.addOperations(KyAlbumOperation::makeChain(input, env_, [&](KyAlbumOperation::Albums a) { result = a; }),
                        true);
    std::vector<std::string> ids;
    for (const auto& a : result) ids.push_back(a->uuid() + "|" + a->title());
    return ids;
  };
  const auto once = runChain(files);
  // Reversal changes the order in which days are met and the first file of each day. The second
  // run also finds the places already in the placemark cache, so it must give the same names
  // without the geocoder.
  std::reverse(files.begin(), files.end());
  // Beijing's two periods add up to two days against Shanghai's one, which makes it the permanent
  // location and gives its albums date titles.
  EXPECT_EQ(runChain(files), once);
  // Beijing again after 19 days opens a new period; the closed one comes first, then those still open.
  EXPECT_EQ(once, (std::vector<std::string>{"20260601_北京|2026年6月1日", "20260602_上海|行走上海",
                                            "20260620_北京|2026年6月20日"}));
}

}  // namespace
