/*
 * Drives KyGeoIndexService from a list of files to the country and city list it publishes, with
 * the outside world replaced by fakes. The fixture passes in a placemark cache, a geocoder that
 * answers from a small latitude table, fails on demand or holds its answers back, and a scheduler
 * that records the delay and keeps the block. A test hands over adapters, lets the service go idle
 * and turns the main run loop until the delegate is called, then reads the published snapshot. The
 * fakes may run on other threads than the test, so the flags and lists they share with it are
 * atomic or behind mu_.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "Lumarch/Components/geo/KyGeoIndexService.h"
#include "Lumarch/Components/geo/KyGeocoder.h"
#include "Lumarch/Components/geo/KyOfflineGeocoder.h"
#include "Lumarch/Components/geo/KyPlacemark.h"
#include "Lumarch/Components/geo/testsupport/KyGeoTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

using kygeotest::adapter;

namespace {

// Counts calls and ignores their arguments; run() takes the sum of both counters to tell that a
// result or a failure has arrived.
class Delegate : public KyGeoIndexServiceDelegate {
 public:
  void geoserviceDidUpdatedLocationClusters(KyGeoIndexService&, const std::shared_ptr<const KyCountryList>&) override { ++updates; }
  void geoserviceDidFailReverseLocation(KyGeoIndexService&, const platform::Error&) override { ++failures; }
  int updates = 0;
  int failures = 0;
};

class KyGeoIndexServiceTest : public kyfstest::KyFSTest {
 protected:
  void SetUp() override {
    KyFSTest::SetUp();
    KyGeoIndexService::Environment env;
    env.cache = &cache_;
    env.geocode = [this](const std::shared_ptr<KyLocation>& l, auto answer) {
      ++requests_;
      std::shared_ptr<KyPlacemark> p;
      if (!failing_) p = namer_ ? namer_(l->latitude(), l->longitude()) : name(l->latitude(), l->longitude());
      // The namers give no position, so the placemark gets the one asked for, as KyGeocoder does
      // with its own answers.
      if (p) p->location = l;
      // A held answer is already decided here: clearing holding_ or changing namer_ later does not
      // alter it. The test has to call it itself, outside mu_.
      if (holding_) {
        std::lock_guard lock(mu_);
        held_.push_back([p, answer] { answer(p, std::nullopt); });
        return;
      }
      // failing_ is copied when the request is made, so a test that flips the flag afterwards does
      // not change answers under way. The answer comes from another thread, after this call has
      // returned.
      platform::DispatchQueue::global().async([p, answer, fail = failing_.load()] {
        if (fail) answer(nullptr, platform::Error(kKyReverseGeoErrorDomain, 1, "offline"));
        else answer(p, std::nullopt);
      });
    };
    // No time passes in these tests: the delay is noted and the block kept, and a test plays the
    // timer by calling retry_ itself.
    env.schedule = [this](double seconds, std::function<void()> block) {
      std::lock_guard lock(mu_);
      delays_.push_back(seconds);
      retry_ = std::move(block);
    };
    service_ = std::make_unique<KyGeoIndexService>(env);
    service_->setDelegate(delegate_);
    for (const char* n : {kKyGeoIndexClusterUpdate, kKyGeoIndexClusterGroupsChanged})
      platform::NotificationCenter::defaultCenter().addTargetObserver(this, n, nullptr,
                                                                      [this, n](const platform::Notification&) { ++posted_[n]; });
  }
  // The service must go while the members its fakes use still exist. mu_, delays_ and held_ are
  // declared after service_, so plain member destruction would remove them before it.
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    service_.reset();
    KyFSTest::TearDown();
  }

  // Names by latitude band alone: 39.91 gives Beijing and 48.85 Paris, while 85.2 or 10 gives
  // null. Chinese places fill city and foreign ones locality, so both ways of titling a city are
  // exercised.
  static std::shared_ptr<KyPlacemark> name(double lat, double lon) {
    auto p = std::make_shared<KyPlacemark>();
    if (lat > 39 && lat < 41) p->countryCode = "156", p->nation = "中国", p->city = "北京市", p->address = "北京市东城区";
    else if (lat > 31 && lat < 32) p->countryCode = "156", p->nation = "中国", p->city = "上海市", p->address = "上海市黄浦区";
    else if (lat > 48 && lat < 49) p->countryCode = "250", p->nation = "法国", p->locality = "Paris", p->address = "Abbey Road";
    else if (lat > 47 && lat < 48) p->countryCode = "250", p->nation = "法国", p->locality = "Orleans", p->address = "Orleans";
    else if (lat > 35 && lat < 36) p->countryCode = "392", p->nation = "日本", p->locality = "Tokyo", p->address = "Tokyo";
    else return nullptr;
    (void)lon;
    return p;
  }

  // Runs the index with the list and waits until its result (or failure) reached the main thread.
  void run(KyGeoIndexService::Adapters adapters) {
    // Taken before the hand-over, since a result that arrived first would be counted in and the
    // wait below would run out its 30 seconds. Both counters are summed so that a failing run ends
    // the wait too.
    const int before = delegate_->updates + delegate_->failures;
    service_->startBusiness(std::move(adapters));
    service_->waitUntilIdleForTesting();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return delegate_->updates + delegate_->failures > before; }, 30));
    platform::RunLoop::main().runUntil([] { return false; }, 0.01);  // the rest of the same hand-over
  }

  // Flattens the snapshot to one string per country, such as "法国:Paris=5 ", with a space after
  // each city. The order is kept, so comparisons check the sorting as well. A snapshot must have
  // been published and its cities must have titles, as both are dereferenced unchecked.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& c : *service_->clusterGroups()) {
      std::string s = c->countryName() + ":";
      for (const auto& city : c->cities()) s += *city->locationTitle() + "=" + std::to_string(city->annotations().size()) + " ";
      out.push_back(s);
    }
    return out;
  }

  KyDummyLocationPlacemarkCache cache_;
  std::function<std::shared_ptr<KyPlacemark>(double, double)> namer_;  // null: name()
  std::unique_ptr<KyGeoIndexService> service_;
  std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
  std::atomic<bool> failing_{false};
  std::atomic<bool> holding_{false};  // answers wait in held_ until the test gives them
  std::vector<std::function<void()>> held_;
  std::atomic<int> requests_{0};
  std::mutex mu_;
  std::vector<double> delays_;
  std::function<void()> retry_;
  std::map<std::string, int> posted_;
};

}  // namespace

TEST_F(KyGeoIndexServiceTest, ChinaComesFirstThenCountriesAndCitiesByCount) {
  EXPECT_TRUE(service_->allImageFiles().empty());
  KyGeoIndexService::Adapters list;
  std::uint64_t inode = 1;
  for (int i = 0; i < 5; ++i) list.push_back(adapter(inode++, 48.85, 2.35));    // Paris
  for (int i = 0; i < 2; ++i) list.push_back(adapter(inode++, 39.91, 116.40));  // Beijing
  for (int i = 0; i < 3; ++i) list.push_back(adapter(inode++, 31.23, 121.47));  // Shanghai
  list.push_back(adapter(inode++, 39.95, 116.60));  // Beijing, in the next cell east: merged by name
  run(list);
  // Beijing's two cells make 2 + 1 = 3 files, level with Shanghai. The tie leaves Shanghai first,
  // and the index 1 used for Beijing below relies on that.
  EXPECT_EQ(names(), (std::vector<std::string>{"中国:上海市=3 北京市=3 ", "法国:Paris=5 "}));
  EXPECT_EQ(posted_[kKyGeoIndexClusterUpdate], 1);
  const auto beijing = service_->clusterGroups()->front()->cities()[1];
  // The merged city's box spans both cells: the first gives the corner 39.91, 116.40 and the
  // eastern file the corner 39.95, 116.60.
  EXPECT_EQ(beijing->boundingBox(), KyBoundingBoxMake(39.91, 116.40, 39.95, 116.60));
  // 5 + 2 + 3 + 1 files: merging cells must neither lose nor repeat one.
  EXPECT_EQ(service_->allImageFiles().size(), 11u);
  EXPECT_EQ(KyGeoIndexService::locationNameFromArray(service_->clusterGroups()->front()->cities()),
            (std::vector<std::string>{"上海", "北京"}));

  // A new city in a known country: a new list, but the number of countries stays.
  list.push_back(adapter(inode++, 47.9, 1.9));
  run(list);
  // Orleans makes the second city of France, so there are still two countries: the count for
  // kKyGeoIndexClusterUpdate stays at 1 while the other notification is posted again. Tokyo then
  // brings a third country and raises it to 2.
  EXPECT_EQ(posted_[kKyGeoIndexClusterUpdate], 1);
  EXPECT_EQ(posted_[kKyGeoIndexClusterGroupsChanged], 2);
  list.push_back(adapter(inode++, 35.6, 139.7));
  run(list);
  EXPECT_EQ(posted_[kKyGeoIndexClusterUpdate], 2);

  // An empty hand-over changes nothing.
  service_->startBusiness({});
  // run() would not do here, because it waits for a delegate call.
  service_->waitUntilIdleForTesting();
  EXPECT_EQ(service_->clusterGroups()->size(), 3u);
}

TEST_F(KyGeoIndexServiceTest, FailedRunsKeepThePageBorrowNamesAndBackOff) {
  // Both files fall in one cell whose mean, 39.92, 116.42, is the position that gets named and
  // cached.
  KyGeoIndexService::Adapters list{adapter(1, 39.90, 116.40), adapter(2, 39.94, 116.44)};
  run(list);
  ASSERT_EQ(names(), (std::vector<std::string>{"中国:北京市=2 "}));
  const auto published = service_->clusterGroups();

  failing_ = true;
  // The cell's new mean lies inside Beijing's box but beyond the cache's reach: it borrows Beijing's name. The file
  // far away stays unnamed and is left out.
  list.push_back(adapter(3, 39.94, 116.44));
  list.push_back(adapter(4, 48.85, 2.35));
  run(list);
  EXPECT_EQ(delegate_->failures, 1);
  EXPECT_TRUE(service_->retryReverseGeo());
  EXPECT_EQ(names(), (std::vector<std::string>{"中国:北京市=3 "}));

  // Nothing nameable at all: the page keeps what it showed.
  run({adapter(9, 48.85, 2.35)});
  EXPECT_EQ(names(), (std::vector<std::string>{"中国:北京市=3 "}));
  {
    std::lock_guard lock(mu_);
    // The first failed run asks for a retry in 30 seconds, the second in twice that.
    EXPECT_EQ(delays_, (std::vector<double>{30, 60}));
  }
  // The retry timer re-runs the last list; still failing, the delay doubles on to 15 minutes at most.
  for (int i = 0; i < 6; ++i) {
    std::function<void()> retry;
    {
      std::lock_guard lock(mu_);
      // Copied under the lock and called outside it: the failing run schedules its next retry
      // through the fake, which takes mu_ and replaces retry_.
      retry = retry_;
    }
    retry();
    service_->waitUntilIdleForTesting();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return delegate_->failures >= 3 + i; }, 30));
  }
  {
    std::lock_guard lock(mu_);
    EXPECT_EQ(delays_.back(), 900);
    EXPECT_EQ(delays_[delays_.size() - 2], 900);
  }
  // A network change re-runs at once; success ends the retries and resets the delay.
  failing_ = false;
  const int before = delegate_->updates;
  service_->networkStateChanged();
  service_->waitUntilIdleForTesting();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return delegate_->updates > before; }, 30));
  EXPECT_FALSE(service_->retryReverseGeo());
  EXPECT_EQ(service_->nextRetryDelay(), 30);
  // The re-run takes the last list handed over, the single file near Paris, so Beijing is gone
  // from the page.
  EXPECT_EQ(names(), (std::vector<std::string>{"法国:Paris=1 "}));
}

TEST_F(KyGeoIndexServiceTest, OfflineNamesAreChineseCitiesAndSearchFindsThem) {
  kytest::TempDir data;
  kygeotest::writeOfflineData(data.path());
  const auto geocoder = KyOfflineGeocoder::load(data.path());
  // The lambda refers to a local of this test, so no run may ask for names once the test body has
  // ended.
  namer_ = [&](double lat, double lon) {
    return KyPlacemarkFactory::placemarkFromJSONObject(geocoder->replyForCoordinate(lat, lon));
  };
  run({adapter(1, 48.85, 2.35), adapter(2, 48.86, 2.36), adapter(3, 39.91, 116.40), adapter(4, 30.27, 120.15),
       adapter(5, 29.95, 120.45)});
  // Hangzhou's two cells (the city's and Xiaoshan's) are one city.
  EXPECT_EQ(names(), (std::vector<std::string>{"中国:杭州市=2 北京市=1 ", "法国:巴黎=2 "}));
  std::vector<std::string> described;
  for (const auto& country : *service_->clusterGroups())
    for (const auto& city : country->cities()) described.push_back(city->locationDescribe());
  EXPECT_EQ(described, (std::vector<std::string>{"杭州", "北京", "巴黎"}));  // memories' place names
  // Province and country match as well as the city: Zhejiang finds Hangzhou, and France finds
  // Paris. Each input must give one match holding one city.
  for (const auto& [typed, city] : {std::pair{"北京", "北京市"}, {"巴黎", "巴黎"}, {"浙江", "杭州市"}, {"法国", "巴黎"}}) {
    SCOPED_TRACE(typed);
    const auto found = service_->searchByKyGeoIndexServicewithInputStr(typed);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].second.size(), 1u);
    EXPECT_EQ(found[0].second[0]->locationTitle(), city);
  }
  EXPECT_TRUE(service_->searchByKyGeoIndexServicewithInputStr("Beijing").empty());
}

TEST_F(KyGeoIndexServiceTest, SearchIsCaseSensitiveAndRemovalMakesANewSnapshot) {
  run({adapter(1, 48.85, 2.35), adapter(2, 48.86, 2.36), adapter(3, 39.91, 116.40)});
  const auto found = service_->searchByKyGeoIndexServicewithInputStr("Road");
  ASSERT_EQ(found.size(), 1u);
  // The first half of a match is the text that was hit, here the address of both Paris files,
  // rather than what was typed.
  EXPECT_EQ(found[0].first, "Abbey Road");
  EXPECT_TRUE(service_->searchByKyGeoIndexServicewithInputStr("road").empty());

  // Trash file 2: its stored position puts it in Paris.
  KyDatabaseManager::sharedDB().syncSetObject(platform::Value(kygeotest::located(2, 48.86, 2.36)), KyExifInfoModel::databaseKeyByINode(2));
  const auto before = service_->clusterGroups();
  // File 99 was not in the list and must take nothing with it: only Paris drops, from 2 files to
  // 1.
  service_->removeAnnotations({kygeotest::file(99), before->at(1)->cities()[0]->annotations()[1]});
  // Comparing pointers is enough to see the change, because before keeps the old snapshot alive
  // and its address cannot be used again.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return service_->clusterGroups() != before; }, 30));
  EXPECT_EQ(names(), (std::vector<std::string>{"中国:北京市=1 ", "法国:Paris=1 "}));
  EXPECT_EQ(before->at(1)->cities()[0]->annotations().size(), 2u);  // the old snapshot is left alone
}

TEST_F(KyGeoIndexServiceTest, FilesOutsideTheWorldSquarePublishNothing) {
  service_->startBusiness({adapter(1, 85.2, 0)});
  service_->waitUntilIdleForTesting();
  // No delegate call is expected, so the loop is merely turned for a moment to let a wrongly
  // published result arrive. The snapshot must stay null, not become an empty list.
  platform::RunLoop::main().runUntil([] { return false; }, 0.05);
  EXPECT_FALSE(service_->clusterGroups());
  EXPECT_EQ(requests_.load(), 0);
}

// Runs the cache names entirely end without the naming queue; a run still geocoding when a newer one comes is
// cancelled, and its late answers never replace the newer result.
TEST_F(KyGeoIndexServiceTest, CachedRunsPublishAtOnceAndOlderRunsNeverReplaceNewer) {
  run({adapter(1, 39.90, 116.40), adapter(2, 48.85, 2.35)});
  ASSERT_EQ(requests_.load(), 2);
  run({adapter(1, 39.90, 116.40), adapter(2, 48.85, 2.35), adapter(3, 39.90, 116.40)});
  EXPECT_EQ(requests_.load(), 2);  // every cell named from the cache
  EXPECT_EQ(names(), (std::vector<std::string>{"中国:北京市=2 ", "法国:Paris=1 "}));

  // Tokyo is new: its run waits on the geocoder. Meanwhile a run of known places comes and is published.
  holding_ = true;
  service_->startBusiness({adapter(1, 39.90, 116.40), adapter(4, 35.6, 139.7)});
  // The older run must have reached the geocoder before the newer one starts, otherwise the test
  // would not show a run overtaken while it waits.
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
    std::lock_guard lock(mu_);
    return !held_.empty();
  }, 30));
  service_->startBusiness({adapter(2, 48.85, 2.35), adapter(5, 48.85, 2.35)});
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return names() == std::vector<std::string>{"法国:Paris=2 "}; }, 30));
  std::vector<std::function<void()>> answers;
  {
    std::lock_guard lock(mu_);
    // Swapped out so that the answers are called without holding mu_, which the fakes take
    // themselves.
    answers.swap(held_);
  }
  for (auto& answer : answers) answer();
  service_->waitUntilIdleForTesting();
  platform::RunLoop::main().runUntil([] { return false; }, 0.05);
  EXPECT_EQ(names(), (std::vector<std::string>{"法国:Paris=2 "}));
  // An overtaken run is not a failed one: it must leave no retry behind.
  EXPECT_FALSE(service_->retryReverseGeo());
}
