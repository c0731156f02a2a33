/*
 * Checks KySetting through its public calls and through what it leaves in the user defaults, the
 * bookmarks, the posted notifications and the file system. The fixture gives each test a temporary
 * home with one defaults suite, shared by a KySetting and an HGBookmark. Cached values hide what
 * was really stored, so tests that care about persistence call reopen() and read through fresh
 * objects. Notification observers and the two static handlers belong to the process rather than to
 * the fixture, so they outlast reopen() and are taken down in the destructor.
 */
#include "Lumarch/Common/KySetting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Lumarch/Common/HGBookmark.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/Bundle.h"

namespace fs = std::filesystem;

namespace {

// Settings over a suite of their own in a temporary home; `reopen()` is a new launch over the same file.
class KySettingTest : public ::testing::Test {
 protected:
  KySettingTest() { reopen(); }
  ~KySettingTest() override {
    // The handlers a test installs capture its local variables by reference, so they must not stay
    // installed for the next test.
    KySetting::setBookmarkDataDictHandler(nullptr);
    KySetting::setUpdatePathAuthHandler(nullptr);
    for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
  }
  void reopen() {
    // The settings and the bookmarks borrow *defaults_, so they go first. The old defaults are
    // then synchronized, so that the new object over the same suite finds what was stored. On the
    // call from the constructor all three pointers are still null and only the creation below
    // takes effect.
    settings_.reset();
    bookmarks_.reset();
    if (defaults_) (void)defaults_->synchronize();
    defaults_.reset();
    defaults_ = std::make_unique<platform::UserDefaults>("lumarch.settings-test");
    bookmarks_ = std::make_unique<HGBookmark>(*defaults_);
    settings_ = std::make_unique<KySetting>(*defaults_, *bookmarks_);
  }
  // Records the "paths" of each notification of that name.
  std::shared_ptr<std::vector<std::vector<std::string>>> record(const char* name) {
    auto seen = std::make_shared<std::vector<std::vector<std::string>>>();
    tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [seen](const platform::Notification& n) {
          const auto* paths = n.value<std::vector<std::string>>("paths");
          seen->push_back(paths ? *paths : std::vector<std::string>{"<none>"});
        }));
    return seen;
  }
  std::string folder(const std::string& name) {
    const fs::path p = home_.home() / name;
    fs::create_directories(p);
    return p.string();
  }

  // Declared first, so the home exists before the constructor body opens the suite and is
  // destroyed after the objects that use it.
  kytest::TempHome home_;
  std::unique_ptr<platform::UserDefaults> defaults_;
  std::unique_ptr<HGBookmark> bookmarks_;
  std::unique_ptr<KySetting> settings_;
  std::vector<platform::NotificationCenter::Token> tokens_;
};

}  // namespace

TEST_F(KySettingTest, CachedIntegersFallBackAndSurviveARelaunch) {
  EXPECT_EQ(settings_->imageRowCount(), 10);
  EXPECT_EQ(settings_->locationRowItemCount(), 6);
  EXPECT_EQ(settings_->findDupsRowItemCount(), 6);
  EXPECT_EQ(settings_->imageSetOrderType(), 5u);
  EXPECT_EQ(settings_->deviceImageSetOrderType(), 5u);

  auto sortChanges = record(Ky_FileListSortTypeNotification);
  settings_->setImageRowCount(8);
  // Neither this nor the 0 below is rejected by its setter: the fallback is applied on reading, as
  // the checks after reopen() show.
  settings_->setLocationRowItemCount(-3);
  settings_->setImageSetOrderType(0);
  settings_->setDeviceImageSetOrderType(3);
  // The one entry comes from storing 0, which still posts. The device setter posts under its own
  // name and is not counted here.
  EXPECT_EQ(sortChanges->size(), 1u);
  EXPECT_EQ(settings_->imageSetOrderType(), 5u) << "0 means unread: read again, and 0 gives 5";

  reopen();
  EXPECT_EQ(settings_->imageRowCount(), 8);
  EXPECT_EQ(settings_->locationRowItemCount(), 6) << "a stored count that is not positive gives the default";
  EXPECT_EQ(defaults_->integerForKey(KySetting::kFileListSortTypeKey), 0) << "0 was stored as given";
  EXPECT_EQ(settings_->imageSetOrderType(), 5u);
  EXPECT_EQ(settings_->deviceImageSetOrderType(), 3u);

  EXPECT_EQ(settings_->dirSortDescriptor(), (KySortDescriptor{"relativePath", true}));
  settings_->setDirSortDescriptor({"name", false});
  reopen();
  EXPECT_EQ(settings_->dirSortDescriptor(), (KySortDescriptor{"name", false}));
  EXPECT_FALSE(settings_->showHiddenFiles());
  // This test never stores the key, so the true comes from the defaults registered by the
  // KySetting constructor.
  EXPECT_TRUE(defaults_->boolForKey(KySetting::kNeedCalculateFirstFigureCircleKey));
}

TEST_F(KySettingTest, FavouritesDefaultToTheUserFoldersInOrder) {
  const fs::path h = home_.home();
  EXPECT_EQ(settings_->favorPaths(), (std::vector<std::string>{(h / "Desktop").string(), (h / "Documents").string(),
                                                               (h / "Downloads").string(), (h / "Pictures").string()}));
  EXPECT_FALSE(settings_->isStoreVersion());
}

TEST_F(KySettingTest, FavouritesOfTheWrongKindGiveTheDefaultFolders) {
  const fs::path h = home_.home();
  const std::vector<std::string> defaults{(h / "Desktop").string(), (h / "Documents").string(),
                                          (h / "Downloads").string(), (h / "Pictures").string()};
  // A string, a number, an array with one element that is not a string, and a dictionary. In the
  // third, "/a" alone is usable, yet the whole list is given up rather than filtered.
  const Value wrong[] = {Value("/home/someone/Pictures"), Value(7), Value(Value::Array{Value("/a"), Value(1)}),
                         Value(Value::Dictionary{{"a", Value("/a")}})};
  for (const auto& value : wrong) {
    ASSERT_TRUE(defaults_->setObject(value, KySetting::kFavorPathsKey));
    EXPECT_EQ(settings_->favorPaths(), defaults) << value.debugDescription();
  }
  settings_->setFavorPaths({});
  EXPECT_TRUE(settings_->favorPaths().empty());  // an empty list is the user's choice, not damage
}

TEST_F(KySettingTest, AddingFavouritesBookmarksPostsAndRefreshesAccess) {
  // Starts from an empty list, as otherwise the four default folders would be favourites as well
  // and the exact comparisons below would fail.
  settings_->setFavorPaths({});
  auto added = record(Ky_DidAddFavorPathsNotification);
  int refreshes = 0;
  std::vector<KySetting::BookmarkDataDict> handedOver;
  KySetting::setUpdatePathAuthHandler([&] { ++refreshes; });
  KySetting::setBookmarkDataDictHandler([&](const KySetting::BookmarkDataDict& d) { handedOver.push_back(d); });

  const std::string photos = folder("My Photos");
  // The URL has no "//" and holds a bare blank, yet it ends up in the list as the plain path.
  EXPECT_TRUE(settings_->addFavorPaths({"file:" + photos}));
  EXPECT_EQ(settings_->favorPaths(), std::vector<std::string>{photos});
  ASSERT_EQ(added->size(), 1u);
  EXPECT_EQ(added->front(), std::vector<std::string>{photos});
  EXPECT_EQ(bookmarks_->BookmarkStartAccessingSecurityScopedResourceWithFilePath(photos), photos);
  ASSERT_EQ(handedOver.size(), 1u);
  const std::string url = "file://" + (home_.home() / "My%20Photos").string() + "/";
  ASSERT_EQ(handedOver.back().count(url), 1u) << "keyed by the folder's URL text";
  EXPECT_EQ(HGBookmark::pathFromBookmarkData(handedOver.back().at(url)), photos);
  EXPECT_EQ(refreshes, 1);

  // Already a favourite: nothing posted, yet access is refreshed and the face service told.
  EXPECT_TRUE(settings_->addFavorPaths({photos}));
  EXPECT_EQ(added->size(), 1u);
  EXPECT_EQ(handedOver.size(), 2u);
  EXPECT_EQ(refreshes, 2);

  // A favourite without a stored bookmark gets no entry.
  const std::string plain = folder("plain");
  // setFavorPaths only stores the list and bookmarks nothing, so of these two favourites only
  // photos, bookmarked by addFavorPaths earlier, is handed over.
  settings_->setFavorPaths({photos, plain});
  settings_->requestFileURLAuth();
  EXPECT_EQ(handedOver.back().size(), 1u);
}

TEST_F(KySettingTest, MissingFavouritesAreDroppedAtTheNextAuthorisation) {
  const std::string kept = folder("kept");
  const std::string gone = folder("gone");
  settings_->setFavorPaths({});
  settings_->addFavorPaths({kept, gone});
  auto removed = record(Ky_DidRemoveFavorPathsNotification);
  // Deleted only after addFavorPaths has bookmarked it, so the favourite and its bookmark are both
  // stored while the folder is gone.
  fs::remove_all(gone);

  reopen();
  settings_->requestFileURLAuth();
  EXPECT_EQ(settings_->favorPaths(), std::vector<std::string>{kept});
  ASSERT_EQ(removed->size(), 1u);
  EXPECT_EQ(removed->front(), std::vector<std::string>{gone});
  // The first call returns true because the bookmark was still there, and takes it away; the
  // second therefore returns false.
  EXPECT_TRUE(bookmarks_->removeFileBookmarkInfoWithFilePath(gone)) << "removal keeps the bookmark";
  EXPECT_FALSE(bookmarks_->removeFileBookmarkInfoWithFilePath(gone));

  settings_->removeFavorPaths({"/not/a/favourite"});
  EXPECT_EQ(removed->size(), 1u) << "nothing to remove: nothing posted";
}

TEST_F(KySettingTest, PermissionRootsCompareWholeComponents) {
  // "/data/b/inner" is dropped although its parent comes later in the list, "/data/bc" stays
  // because it shares only leading characters with "/data/b", and the empty path vanishes. The
  // result is not in the given order: "/data/b" now precedes "/data/bc".
  settings_->setFavorPaths({"/data/b/inner", "/data/bc", "/data/b", "", "/other"});
  EXPECT_EQ(settings_->getPermissionAllowedDirectories(),
            (std::vector<std::string>{"/data/b", "/data/bc", "/other"}));
}

TEST_F(KySettingTest, DataPathsAndBundleValues) {
  const fs::path app = home_.dataHome() / "com.orvane.halcyra";
  EXPECT_EQ(KySetting::logsPath(), (app / "Logs").string());
  EXPECT_EQ(KySetting::deviceVideoTrashPath(), (app / "trash" / "device_video").string());
  EXPECT_EQ(KySetting::reportTmpFilePath(), (app / "report_event.txt").string());
  EXPECT_EQ(KySetting::pullResourcesPath(), (app / "PullResources" / "CMSConfig").string());
  EXPECT_TRUE(fs::is_directory(app / "PullResources" / "CMSConfig"));
  // The trash folder needs an existing parent, which pullResourcesPath() above has already created
  // along with its own folder.
  KySetting::makeAppDataPath();
  EXPECT_TRUE(fs::is_directory(app / "trash"));
  EXPECT_FALSE(KySetting::userDataPathWithSubPath("../outside"));
  EXPECT_FALSE(KySetting::userDataPathWithSubPath("/etc"));

  auto& bundle = platform::Bundle::main();
  // Has to come before the loop, which sets the key on the main bundle.
  EXPECT_EQ(settings_->publicationType(), 0) << "no key";
  const struct {
    const char* value;
    int type;
  } types[] = {{"beta", 0}, {"stable", 1}, {"appstore", 2}, {"nightly", 0}};
  for (const auto& t : types) {
    bundle.setInfoValue("PeloraPublicationType", t.value);
    EXPECT_EQ(settings_->publicationType(), t.type) << t.value;
  }
  EXPECT_EQ(settings_->systemScrollbarWidth(), 10);
  (void)defaults_->setObject(platform::Value("Always"), "AppleShowScrollBars");
  // The same settings object now gives 32 after 10, so the width is worked out from the defaults
  // on each call and not cached.
  EXPECT_EQ(settings_->systemScrollbarWidth(), 32);
}
