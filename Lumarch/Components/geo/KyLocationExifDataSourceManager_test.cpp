#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "Lumarch/Components/FileSystem/testsupport/KyFSManagerTestSupport.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/geo/KyGeocoder.h"
#include "Lumarch/Components/geo/KyLocationExifDataSourceManager.h"
#include "Lumarch/Components/geo/testsupport/KyGeoTestSupport.h"
#include "platform/data/Value.h"
#include "platform/imageio/ImageProperties.h"

using kygeotest::file;
using kygeotest::located;

namespace {

class KyLocationExifDataSourceManagerTest : public kyfstest::KyFSTest {
 protected:
  void SetUp() override {
    KyFSTest::SetUp();
    KyGeoIndexService::Environment env;
    env.geocode = [](const std::shared_ptr<KyLocation>&, auto answer) {
      answer(nullptr, platform::Error(kKyReverseGeoErrorDomain, 1, "offline"));
    };
    env.schedule = [](double, std::function<void()>) {};
    env.cache = &cache_;
    index_ = std::make_unique<KyGeoIndexService>(env);
    KyLocationExifDataSourceManager::Environment m;
    m.geoService = index_.get();
    m.clock = [this] { return now_; };
    m.files = [this]() -> std::optional<KyLocationExifDataSourceManager::Files> { return files_; };
    m.fileSystemLoaded = [this] { return files_.has_value(); };
    manager_ = KyLocationExifDataSourceManager::create(m);
    manager_->setPickedBusiness([this](const KyLocationCluster::Adapters& a) {
      std::lock_guard lock(mu_);
      handed_.push_back(a.size());
      if (firstHandOver_.empty())
        for (const auto& adapter : a) firstHandOver_.push_back(adapter->fileItem()->iNodeNumber());
    });
  }
  void TearDown() override {
    manager_->waitUntilIdleForTesting();
    index_->waitUntilIdleForTesting();
    manager_.reset();
    index_.reset();
    KyFSTest::TearDown();
  }
  void store(const std::shared_ptr<KyExifInfoModel>& r) {
    KyDatabaseManager::sharedDB().syncSetObject(platform::Value(r), r->databaseKey());
  }
  std::vector<std::size_t> handed() {
    std::lock_guard lock(mu_);
    return handed_;
  }

  KyDummyLocationPlacemarkCache cache_;
  std::unique_ptr<KyGeoIndexService> index_;
  std::shared_ptr<KyLocationExifDataSourceManager> manager_;
  double now_ = 1000;
  std::optional<KyLocationExifDataSourceManager::Files> files_;
  std::mutex mu_;
  std::vector<std::size_t> handed_;
  std::vector<std::uint64_t> firstHandOver_;
};

}  // namespace

TEST_F(KyLocationExifDataSourceManagerTest, KnownPositionsAreHandedOverAtOnceAndTheRestIsSortedOut) {
  EXPECT_TRUE(manager_->isCollecting());  // the file system has not loaded yet
  auto noGps = located(2, 0, 0);
  noGps->location.reset();  // a shot date, no position: neither sent again nor located
  auto noRef = located(3, 10, 10);
  noRef->latRef.reset();  // written without references: read again
  auto nothing = std::make_shared<KyExifInfoModel>();
  nothing->iNode = 4;
  nothing->resolvedState = KyExifInfoModel::kResolvedNothing;
  nothing->setFileIdentity(0, std::nullopt);
  // Read before the file was changed (another size now): read again, its stored position not used.
  auto changed = located(7, 31.2, 121.5);
  changed->setFileIdentity(4096, std::nullopt);
  for (const auto& r : {located(1, 39.9, 116.4), noGps, noRef, nothing, located(6, 48.8, 2.3), changed}) store(r);
  const std::vector<std::string> names{"a.JPG", "b.jpeg", "c.jpg", "d.nef", "e.png", "f.mp4", "g.jpg"};
  KyLocationExifDataSourceManager::Files files;
  for (std::size_t i = 0; i < names.size(); ++i) files.push_back(file(i + 1, names[i]));
  EXPECT_TRUE(KyLocationExifDataSourceManager::isLocatableImage(*files[0]));
  EXPECT_FALSE(KyLocationExifDataSourceManager::isLocatableImage(*files[4]));

  manager_->updateGeoIndexWithImageFiles(files);
  // The known positions go over before the call returns; the resolver's reading of the rest runs on behind it
  // and may already have added to the ready list, so only the first hand-over is checked here.
  {
    std::lock_guard lock(mu_);
    ASSERT_FALSE(handed_.empty());
    EXPECT_EQ(handed_.front(), 2u);
    EXPECT_EQ(firstHandOver_, (std::vector<std::uint64_t>{1, 6}));
  }

  // A collection keeps only the located kinds: PNG is left out, videos always come.
  files_ = KyLocationExifDataSourceManager::Files{file(10, "x.png"), file(11, "y.jpg")};
  store(located(11, 1, 1));
  auto video = std::make_shared<KyFSVideoItem>(std::filesystem::path("/photos/v.mov"));
  video->setINodeNumber(12);
  files_->push_back(video);
  store(located(12, 2, 2));
  manager_->waitUntilIdleForTesting();  // the first pass's files are resolved (and found missing)
  manager_->fileSystemChanged();
  manager_->waitUntilIdleForTesting();
  EXPECT_EQ(handed().back(), 2u);
}

TEST_F(KyLocationExifDataSourceManagerTest, ResolvedPositionsComeInBatchesAtMostEveryTenSeconds) {
  files_ = KyLocationExifDataSourceManager::Files{};
  auto report = [&](std::uint64_t inode, bool withPosition, bool more) {
    auto r = withPosition ? located(inode, 40, 116) : std::make_shared<KyExifInfoModel>();
    manager_->imageItemExifInfomationResolved(file(inode), r, more);
  };
  report(1, true, true);  // the clock starts: nothing yet
  EXPECT_TRUE(handed().empty());
  now_ += 5;
  report(2, true, true);
  now_ += 5;  // exactly 10 s: not yet
  report(3, false, true);
  EXPECT_TRUE(handed().empty());
  now_ += 0.5;
  report(4, true, true);
  EXPECT_EQ(handed(), (std::vector<std::size_t>{3}));
  now_ += 1;
  report(5, true, false);  // the pass ends: the rest goes at once
  EXPECT_EQ(handed(), (std::vector<std::size_t>{3, 4}));
  now_ += 1;
  report(6, false, false);  // nothing new: nothing handed over
  EXPECT_EQ(handed().size(), 2u);
}

// At launch the places start before the memory albums: a pass over stored positions can hand its list over before
// the albums set their consumer. The consumer then gets that list when it is set, once; a consumer set after a
// delivered hand-over gets nothing again.
TEST_F(KyLocationExifDataSourceManagerTest, AListHandedOverBeforeTheAlbumsStartReachesThemWhenTheyDo) {
  manager_->setPickedBusiness(nullptr);
  for (const auto& r : {located(1, 39.9, 116.4), located(2, 48.8, 2.3)}) store(r);
  const KyLocationExifDataSourceManager::Files files{file(1, "a.jpg"), file(2, "b.jpg")};
  manager_->updateGeoIndexWithImageFiles(files);  // every position is known: no resolver pass follows
  EXPECT_TRUE(handed().empty());

  std::vector<std::vector<std::uint64_t>> late;
  auto consumer = [&late](const KyLocationCluster::Adapters& a) {
    std::vector<std::uint64_t> inodes;
    for (const auto& adapter : a) inodes.push_back(adapter->fileItem()->iNodeNumber());
    late.push_back(inodes);
  };
  manager_->setPickedBusiness(consumer);
  EXPECT_EQ(late, (std::vector<std::vector<std::uint64_t>>{{1, 2}}));
  manager_->setPickedBusiness(consumer);
  EXPECT_EQ(late.size(), 1u);

  // Handed over while a consumer is set: delivered then, never again.
  manager_->updateGeoIndexWithImageFiles(files);
  EXPECT_EQ(late.size(), 2u);
  manager_->setPickedBusiness(nullptr);
  manager_->setPickedBusiness(consumer);
  EXPECT_EQ(late.size(), 2u);
  manager_->setPickedBusiness(nullptr);  // `late` goes out of scope before the fixture's manager
}

namespace {

namespace prop = platform::imageprop;

// Every file with content carries a position in Tokyo; an empty one (a copy not written yet) holds no image.
class TokyoProbe : public kyfstest::FakeMediaProbe {
 public:
  std::optional<platform::Value> imageProperties(const std::filesystem::path& path) override {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0) return std::nullopt;
    platform::Value::Dictionary gps{{prop::kGPSLatitude, platform::Value(35.68)},
                                    {prop::kGPSLatitudeRef, platform::Value("N")},
                                    {prop::kGPSLongitude, platform::Value(139.76)},
                                    {prop::kGPSLongitudeRef, platform::Value("E")}};
    return platform::Value(platform::Value::Dictionary{{prop::kGPSDictionary, platform::Value(std::move(gps))}});
  }
};

// The places and the memories fed by the real file-system model over a watched folder.
class KyLocationFromWatchedFolderTest : public kyfstest::KyFSManagerTest {
 protected:
  void SetUp() override {
    KyFSManagerTest::SetUp();
    ky::internal::setMediaProbeForTesting(std::make_shared<TokyoProbe>());
    KyGeoIndexService::Environment env;
    env.geocode = [](const std::shared_ptr<KyLocation>&, auto answer) {
      answer(nullptr, platform::Error(kKyReverseGeoErrorDomain, 1, "offline"));
    };
    env.schedule = [](double, std::function<void()>) {};
    env.cache = &cache_;
    index_ = std::make_unique<KyGeoIndexService>(env);
    KyLocationExifDataSourceManager::Environment m;
    m.geoService = index_.get();
    m.files = [this]() -> std::optional<KyLocationExifDataSourceManager::Files> {
      const auto images = manager_ ? manager_->totalImages() : nullptr;
      if (!images) return std::nullopt;
      return KyLocationExifDataSourceManager::Files(images->begin(), images->end());
    };
    m.fileSystemLoaded = [this] { return manager_ && manager_->totalImages() != nullptr; };
    places_ = KyLocationExifDataSourceManager::create(m);
    places_->setPickedBusiness([this](const KyLocationCluster::Adapters& adapters) {
      std::set<std::filesystem::path> paths;
      for (const auto& adapter : adapters) paths.insert(adapter->fileItem()->fullPath());
      std::lock_guard lock(mu_);
      lastHandOver_ = std::move(paths);
    });
    places_->addObserveFileChangeNotification();
  }
  void TearDown() override {
    places_->waitUntilIdleForTesting();
    index_->waitUntilIdleForTesting();
    places_.reset();
    index_.reset();
    KyFSManagerTest::TearDown();
  }
  std::set<std::filesystem::path> lastHandOver() {
    std::lock_guard lock(mu_);
    return lastHandOver_;
  }

  KyDummyLocationPlacemarkCache cache_;
  std::unique_ptr<KyGeoIndexService> index_;
  std::shared_ptr<KyLocationExifDataSourceManager> places_;
  std::mutex mu_;
  std::set<std::filesystem::path> lastHandOver_;
};

}  // namespace

// A copy still being written when its folder is listed holds no position yet; once its last write is reported the
// model reloads, the file is read again and the memories get it with the others.
TEST_F(KyLocationFromWatchedFolderTest, AFileFinishedAfterItsFolderWasListedReachesTheMemories) {
  const auto a = write("tokyo/a.jpg", "a photo with its position");
  const auto b = write("tokyo/b.jpg", "");  // created by the copy, not written yet
  settings_->setFavorPaths({root().string()});
  makeManager(0.2)->preloadFileSystem();
  ASSERT_TRUE(runUntil([&] { return lastHandOver() == std::set<std::filesystem::path>{a}; }));
  ASSERT_TRUE(runUntil([&] { return !places_->isCollecting(); }));

  kytest::writeFile(b, "the rest of the copy");
  ASSERT_TRUE(runUntil([&] { return lastHandOver() == std::set<std::filesystem::path>{a, b}; }));
}
