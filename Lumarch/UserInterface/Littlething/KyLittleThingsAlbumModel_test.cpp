#include <gtest/gtest.h>

#include <algorithm>

#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "Lumarch/Components/MemoryAlbum/KyPickedLittleThing.h"
#include "Lumarch/UserInterface/Shared/testsupport/GridTestFixture.h"
#include "Lumarch/UserInterface/Littlething/KyLittleThingCollectionLayout.h"
#include "Lumarch/UserInterface/Littlething/KyLittleThingsAlbumModel.h"
#include "Lumarch/UserInterface/SlideShow/KySlideShowWindowManager.h"
#include "platform/data/UserDefaults.h"

namespace {

using Album = std::shared_ptr<KyPickedLittleThing>;
using Albums = std::vector<Album>;
using Model = KyLittleThingsAlbumModel;

// The memory-album manager as a test sets it.
class FakeSource : public KyLittleThingAlbumSource {
 public:
  Albums pickedCollectDataForType(std::uint64_t mask) const override {
    Albums out;
    for (const auto& a : albums)
      if (a->type() & mask) out.push_back(a);
    return out;
  }
  bool isPickedAlbumCalculating() const override { return calculating; }
  void removeLittleThing(const Album& album) override {
    removed.push_back(album->uuid());
    albums.erase(std::remove(albums.begin(), albums.end(), album), albums.end());
  }
  Albums albums;
  bool calculating = false;
  std::vector<std::string> removed;
};

// TEST: the tile layout.
TEST(KyLittleThingCollectionLayoutTest, PlacesTilesByWidthAndCount) {
  struct Row {
    const char* name;
    double width;
    int count;
    int item;
    platform::LayoutRect frame;
  };
  const Row rows[] = {
      {"one album never takes two columns", 2000, 1, 0, {600, 0, 800, 440}},
      {"two columns from 1850, left", 1850, 2, 0, {105, 0, 800, 440}},
      {"two columns from 1850, right", 1850, 2, 1, {945, 0, 800, 440}},
      {"two columns, second row", 2000, 3, 2, {180, 480, 800, 440}},
      {"just below two columns is one", 1849, 2, 1, {524.5, 480, 800, 440}},
      {"one centred column", 1200, 3, 2, {200, 960, 800, 440}},
      {"the narrow rule meets the column at 1010", 1010, 2, 1, {105, 480, 800, 440}},
      {"narrow view fills with 105 each side", 1009, 2, 1, {105, 479.45, 799, 439.45}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto f = KyLittleThingTileGeometry::itemFrame(r.width, r.count, r.item);
    EXPECT_DOUBLE_EQ(f.x, r.frame.x);
    EXPECT_NEAR(f.y, r.frame.y, 1e-9);
    EXPECT_DOUBLE_EQ(f.width, r.frame.width);
    EXPECT_NEAR(f.height, r.frame.height, 1e-9);
  }
  EXPECT_EQ(KyLittleThingTileGeometry::contentSize(1200, 0), (platform::LayoutSize{0, 0}));
  EXPECT_DOUBLE_EQ(KyLittleThingTileGeometry::contentSize(1850, 2).height, 480);
  EXPECT_DOUBLE_EQ(KyLittleThingTileGeometry::contentSize(1200, 3).height, 1440);
}

class KyLittleThingsAlbumModelTest : public GridTestFixture {
 protected:
  void SetUp() override {
    GridTestFixture::SetUp();
    KyReportManager::reportManager().clearPendingEventsForTesting();
    services_.isLogin = [this] { return loggedIn_; };
    services_.isWkAccountLogin = [] { return true; };
    services_.openid = [] { return std::string("user-1"); };
    services_.makeTask = [this](const std::string& path, const std::string& name) {
      const bool big = std::find(bigFiles_.begin(), bigFiles_.end(), path) != bigFiles_.end();
      return std::make_shared<KyFileUploadTask>(path, name, std::nullopt, big ? 20000000u : 1000u);
    };
    services_.excuteUploadTask = [this](const std::shared_ptr<KyFileBatchUploadTask>& b) { batches_.push_back(b); };
    services_.showUploadManager = [this] { ++managerShown_; };
    services_.showLoginPanel = [this] { ++loginShown_; };
    services_.chooseCompression = [this](const Model::CompressSets& sets,
                                         std::function<void(bool, const Model::CompressSets&)> done) {
      sheets_.push_back(sets);
      sheetDone_ = std::move(done);
    };
    services_.deleteStoredAlbum = [this](const Album& a) { deletedRecords_.push_back(a->uuid()); };
  }
  void TearDown() override {
    KySlideShowWindowManager::sharedManager().setAlbumEditor({});
    GridTestFixture::TearDown();
  }
  // An album the user made (type 2, 4 or 8) or a place memory (1), added at `addedAt`.
  Album album(const std::string& uuid, std::uint64_t type, double addedAt,
              std::vector<std::shared_ptr<KyImageItemModel>> items = {}) {
    auto a = std::make_shared<KyPickedLittleThing>(std::move(items), uuid, type,
                                                   KyPickedLittleThing::Info{{"title", platform::Value(uuid)}});
    a->setUserAddingTime(platform::Date::fromTimeIntervalSince1970(addedAt));
    return a;
  }
  std::unique_ptr<Model> makeModel() { return std::make_unique<Model>(source_, services_, defaults_); }
  std::vector<std::string> titles(const Model& m) const {
    std::vector<std::string> out;
    for (const auto& a : m.albumArray()) out.push_back(a->uuid());
    return out;
  }
  std::optional<platform::Value::Array> stored() { return defaults_.arrayForKey(Model::kFilterSelectedKey); }
  void store(std::vector<std::int64_t> numbers) {
    platform::Value::Array a;
    for (auto n : numbers) a.emplace_back(n);
    ASSERT_TRUE(defaults_.setObject(platform::Value(a), Model::kFilterSelectedKey));
  }

  platform::UserDefaults defaults_{"littlething-tests"};
  std::shared_ptr<FakeSource> source_ = std::make_shared<FakeSource>();
  Model::Services services_;
  bool loggedIn_ = true;
  std::vector<std::string> bigFiles_;
  std::vector<std::shared_ptr<KyFileBatchUploadTask>> batches_;
  std::vector<Model::CompressSets> sheets_;
  std::function<void(bool, const Model::CompressSets&)> sheetDone_;
  std::vector<std::string> deletedRecords_;
  int managerShown_ = 0;
  int loginShown_ = 0;
};

TEST_F(KyLittleThingsAlbumModelTest, StoredFilterChoosesTheAlbumTypesAndTheButtonTitle) {
  source_->albums = {album("place", 1, 10), album("group", 2, 20), album("person", 4, 30), album("good", 8, 40)};
  struct Row {
    const char* name;
    std::optional<std::vector<std::int64_t>> stored;
    std::vector<std::string> listed;  // newest first
    const char* button;
  };
  const Row rows[] = {
      {"nothing stored: every album", std::nullopt, {"good", "person", "group", "place"}, "全部精选集"},
      {"system and persons", std::vector<std::int64_t>{103, 104}, {"person", "place"}, "显示: 过滤"},
      {"made by the user", std::vector<std::int64_t>{102}, {"good", "person", "group"}, "我创建的"},
      {"unknown numbers fall back", std::vector<std::int64_t>{999}, {"good", "person", "group", "place"}, "全部精选集"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.stored)
      store(*r.stored);
    else
      defaults_.removeObjectForKey(Model::kFilterSelectedKey);
    auto m = makeModel();
    m->config();
    // The place memory is sorted by its cover's date, which an album without items does not have: drop it from
    // the order check and only ask that it is listed.
    auto got = titles(*m);
    auto want = r.listed;
    const bool placeListed = std::find(got.begin(), got.end(), "place") != got.end();
    EXPECT_EQ(placeListed, std::find(want.begin(), want.end(), "place") != want.end());
    got.erase(std::remove(got.begin(), got.end(), "place"), got.end());
    want.erase(std::remove(want.begin(), want.end(), "place"), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(m->filterButtonTitle(), r.button);
  }
}

TEST_F(KyLittleThingsAlbumModelTest, MenuClicksChangeTheListAndTheStoredChoice) {
  source_->albums = {album("group", 2, 20), album("person", 4, 30)};
  auto m = makeModel();
  m->config();
  // Choosing the only choice again changes nothing and writes nothing.
  EXPECT_FALSE(m->onMenuItemViewClicked("全部精选集"));
  EXPECT_FALSE(stored().has_value());

  EXPECT_TRUE(m->onMenuItemViewClicked("系统推荐"));
  EXPECT_TRUE(m->onMenuItemViewClicked("我创建的人物集"));
  EXPECT_EQ(m->dataFilterType(), 5u);
  EXPECT_EQ(titles(*m), std::vector<std::string>{"person"});
  EXPECT_EQ(m->filterButtonTitle(), "显示: 过滤");
  ASSERT_TRUE(stored());
  EXPECT_EQ(*stored(), (platform::Value::Array{platform::Value(std::int64_t{103}), platform::Value(std::int64_t{104})}));

  EXPECT_TRUE(m->onMenuItemViewClicked("系统推荐"));
  EXPECT_TRUE(m->onMenuItemViewClicked("我创建的人物集"));
  EXPECT_EQ(m->filterOptionsSelected(), std::vector<std::string>{"全部精选集"});
  EXPECT_EQ(*stored(), (platform::Value::Array{platform::Value(std::int64_t{101})}));
}

TEST_F(KyLittleThingsAlbumModelTest, LooksAndHeaderFollowTheManagerAndTheFilter) {
  auto m = makeModel();
  source_->calculating = true;
  m->config();
  EXPECT_EQ(m->look(), Model::Look::Computing);
  EXPECT_TRUE(m->headerHidden());

  source_->calculating = false;
  m->updateDataSource();
  EXPECT_EQ(m->look(), Model::Look::Empty);
  EXPECT_TRUE(m->headerHidden()) << "no album at all: nothing to filter";

  source_->albums = {album("group", 2, 20)};
  m->onMenuItemViewClicked("我创建的人物集");
  EXPECT_EQ(m->look(), Model::Look::Empty);
  EXPECT_FALSE(m->headerHidden()) << "the filter stays reachable when only it is empty";

  m->onMenuItemViewClicked("全部精选集");
  EXPECT_EQ(m->look(), Model::Look::List);
}

TEST_F(KyLittleThingsAlbumModelTest, ChangesInAlbumModeWaitForTheWayBack) {
  source_->albums = {album("a", 2, 20), album("b", 2, 10)};
  auto m = makeModel();
  int reloads = 0;
  m->reloadView = [&] { ++reloads; };
  m->config();
  ASSERT_EQ(reloads, 1);
  ASSERT_EQ(m->changeSelectedLittlething(1)->uuid(), "b");
  EXPECT_EQ(m->type(), 1u);
  EXPECT_TRUE(m->headerHidden());
  EXPECT_EQ(m->changeSelectedLittlething(5), nullptr) << "an index past the list opens nothing";

  source_->albums.push_back(album("c", 2, 30));
  m->updateDataSource();
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(m->isAlbumListNeedReloadData());
  m->goBack();
  EXPECT_EQ(reloads, 2);
  EXPECT_EQ(titles(*m), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(m->type(), 0u);
}

TEST_F(KyLittleThingsAlbumModelTest, SortIsNewestFirstAndKeepsTheOrderOfEqualTimes) {
  source_->albums = {album("x", 2, 10), album("y", 4, 10), album("z", 2, 50), album("w", 4, 10)};
  auto m = makeModel();
  m->config();
  EXPECT_EQ(titles(*m), (std::vector<std::string>{"z", "x", "y", "w"}));

  // Good-image albums sort by "now": however many there are, they tie and keep the manager's order, first.
  source_->albums.clear();
  for (int i = 0; i < 50; ++i) source_->albums.push_back(album("g" + std::to_string(i), 8, 0));
  source_->albums.push_back(album("old", 2, 10));
  m->updateDataSource();
  std::vector<std::string> want;
  for (int i = 0; i < 50; ++i) want.push_back("g" + std::to_string(i));
  want.push_back("old");
  EXPECT_EQ(titles(*m), want);
}

TEST_F(KyLittleThingsAlbumModelTest, ChoicesFollowTheirAlbumsWhileTheListResorts) {
  auto a = album("a", 2, 30, {picture("a.png")});
  auto b = album("b", 2, 20, {picture("b.png")});
  source_->albums = {a, b};
  auto m = makeModel();
  m->config();
  ASSERT_TRUE(m->enterUpdateSelectButtonClicked());
  EXPECT_FALSE(m->confirmEnabled());
  m->changeSelectedLittlething(0);  // "a", the newest
  EXPECT_TRUE(m->confirmEnabled());

  // "b" is added again by the people pages: it becomes the newest and the list re-sorts under the user.
  b->setUserAddingTime(platform::Date::fromTimeIntervalSince1970(40));
  m->updateDataSource();
  ASSERT_EQ(titles(*m), (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(b->isUploadSeleted());
  EXPECT_TRUE(a->isUploadSeleted());

  m->confirmUpdateButtonClicked();
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_EQ(batches_[0]->littleThing(), a);
  EXPECT_EQ(batches_[0]->uid(), "user-1");
  EXPECT_EQ(batches_[0]->accountType(), KyFileBatchUploadTask::kAccountMessaging);
  EXPECT_EQ(managerShown_, 1);
  EXPECT_FALSE(m->isEditing());
  EXPECT_FALSE(a->isUploadSeleted());
}

TEST_F(KyLittleThingsAlbumModelTest, ChoosingAndUploadingCases) {
  auto photo = picture("p.png");
  auto big = picture("big.png");
  auto clip = video("v.png", "00:05");
  bigFiles_ = {big->filePath().string()};

  // Only videos: cannot be chosen and shows no check box.
  source_->albums = {album("videos", 2, 30, {clip}), album("mixed", 4, 20, {photo, clip, big})};
  auto m = makeModel();
  m->config();
  m->enterEditState();
  EXPECT_FALSE(m->showsCheckBox(0));
  EXPECT_TRUE(m->showsCheckBox(1));
  m->changeSelectedLittlething(0);
  EXPECT_FALSE(m->confirmEnabled());
  m->changeSelectedLittlething(1);
  m->changeSelectedLittlething(1);
  EXPECT_FALSE(m->confirmEnabled()) << "undoing the last choice disables confirm again";
  m->changeSelectedLittlething(1);

  // A file that needs compression brings up the sheet; cancelling keeps the mode and the choice.
  m->confirmUpdateButtonClicked();
  ASSERT_EQ(sheets_.size(), 1u);
  ASSERT_EQ(sheets_[0].size(), 1u);
  EXPECT_EQ(sheets_[0][0].littleThingID, "mixed");
  EXPECT_EQ(sheets_[0][0].tasks.size(), 1u);
  sheetDone_(false, {});
  EXPECT_TRUE(batches_.empty());
  EXPECT_TRUE(m->isEditing());
  EXPECT_EQ(m->chosenAlbumIDs(), std::vector<std::string>{"mixed"});

  // Confirmed: the ready image, then the one kept in the sheet; the video is never sent.
  m->confirmUpdateButtonClicked();
  sheetDone_(true, sheets_.back());
  ASSERT_EQ(batches_.size(), 1u);
  ASSERT_EQ(batches_[0]->subTasks().size(), 2u);
  EXPECT_EQ(batches_[0]->subTasks()[0]->filePath(), photo->filePath().string());
  EXPECT_EQ(batches_[0]->subTasks()[1]->filePath(), big->filePath().string());
  EXPECT_FALSE(m->isEditing());
}

TEST_F(KyLittleThingsAlbumModelTest, AnAlbumWithEveryFileLeftOutGetsNoBatch) {
  auto big = picture("big.png");
  bigFiles_ = {big->filePath().string()};
  source_->albums = {album("big", 2, 30, {big}), album("small", 2, 20, {picture("s.png")})};
  auto m = makeModel();
  m->config();
  m->enterEditState();
  m->changeSelectedLittlething(0);
  m->changeSelectedLittlething(1);
  m->confirmUpdateButtonClicked();
  ASSERT_EQ(sheets_.size(), 1u);
  Model::CompressSets none = sheets_[0];
  none[0].tasks.clear();  // the user left every file out
  sheetDone_(true, none);
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_EQ(batches_[0]->littleThing()->uuid(), "small");
  EXPECT_EQ(managerShown_, 1);
}

TEST_F(KyLittleThingsAlbumModelTest, NoCompressionMeansNoSheetAndNoLoginMeansThePanel) {
  source_->albums = {album("a", 2, 30, {picture("a.png")})};
  auto m = makeModel();
  m->config();
  m->enterEditState();
  m->changeSelectedLittlething(0);
  m->confirmUpdateButtonClicked();
  EXPECT_TRUE(sheets_.empty());
  EXPECT_EQ(batches_.size(), 1u);

  loggedIn_ = false;
  EXPECT_FALSE(m->enterUpdateSelectButtonClicked());
  EXPECT_FALSE(m->isEditing());
  m->cloudAlbumButtonClicked();
  EXPECT_EQ(loginShown_, 2);
  EXPECT_EQ(managerShown_, 1);

  loggedIn_ = true;
  m->enterEditState();
  m->changeSelectedLittlething(0);
  m->onReceiveLogoutNotification();
  EXPECT_FALSE(m->isEditing());
  EXPECT_TRUE(m->chosenAlbumIDs().empty());
  EXPECT_FALSE(source_->albums[0]->isUploadSeleted());
}

TEST_F(KyLittleThingsAlbumModelTest, RemovalTakesTheAlbumFromTheManagerAndTheStore) {
  source_->albums = {album("a", 4, 30), album("b", 1, 20)};
  auto m = makeModel();
  m->config();
  EXPECT_FALSE(m->deleteSelectedItems(std::nullopt));
  EXPECT_FALSE(m->deleteSelectedItems(7));
  const std::string first = m->albumAt(0)->uuid();
  EXPECT_TRUE(m->deleteSelectedItems(0));
  EXPECT_EQ(source_->removed, std::vector<std::string>{first});
  EXPECT_EQ(deletedRecords_, std::vector<std::string>{first});
  EXPECT_TRUE(m->isEnableForRightMenu());
  m->enterEditState();
  EXPECT_FALSE(m->isEnableForRightMenu());
}

TEST_F(KyLittleThingsAlbumModelTest, RemovedPlaceMemoriesStayHiddenAndOtherAlbumsLoseTheirRecords) {
  auto& store = KyModifiedLittleThingCache::sharedCache();
  store.reloadForTesting();
  auto place = album("place", 1, 10, {picture("p.png")});
  auto person = album("person", 4, 20, {picture("q.png")});
  place->save();
  person->save();
  ASSERT_TRUE(store.isExistLittleThingID("person", 4));
  source_->albums = {place, person};
  services_.deleteStoredAlbum = Model::realServices().deleteStoredAlbum;
  auto m = makeModel();
  m->config();
  EXPECT_TRUE(m->deleteSelectedItems(0));
  m->updateDataSource();
  EXPECT_TRUE(m->deleteSelectedItems(0));
  EXPECT_TRUE(store.isExistLittleThingID("place", 1)) << "kept listed, so that no later run makes it again";
  EXPECT_FALSE(store.getLittleThing("place", 1));
  EXPECT_FALSE(store.isExistLittleThingID("person", 4));
  EXPECT_FALSE(store.getLittleThingInfo("person", 4));
}

TEST_F(KyLittleThingsAlbumModelTest, SlideShowOpensTheEditorAndReportsAfterIt) {
  source_->albums = {album("a", 2, 30, {picture("a.png")})};
  KySlideShowWindowManager::registerOpeners();
  auto real = Model::realServices();
  services_.canPlaySlideShow = real.canPlaySlideShow;
  services_.openSlideShow = real.openSlideShow;
  auto m = makeModel();
  m->config();

  // Without an editor there is nothing to play.
  EXPECT_FALSE(m->canPlaySlideShow());
  m->onSlideShowButtonClicked(0);
  EXPECT_TRUE(KyReportManager::reportManager().pendingEvents().empty());

  std::vector<std::string> opened;
  KySlideShowWindowManager::sharedManager().setAlbumEditor(
      [&](const KySlideShowWindowManager::Records& records, const Album& a) {
        opened.push_back(a->uuid());
        EXPECT_EQ(records.size(), 1u);
      });
  EXPECT_TRUE(m->canPlaySlideShow());
  m->onSlideShowButtonClicked(3);  // past the list: nothing
  m->onSlideShowButtonClicked(0);
  EXPECT_EQ(opened, std::vector<std::string>{"a"});
  const auto events = KyReportManager::reportManager().pendingEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].protocol, 9200);
  EXPECT_EQ(events[0].key, 800);
  EXPECT_EQ(events[1].protocol, 9200);
  EXPECT_EQ(events[1].key, 802);
}

}  // namespace
