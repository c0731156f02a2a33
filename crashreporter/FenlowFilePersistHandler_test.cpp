#include "crashreporter/FenlowFilePersistHandler.h"

#include <gtest/gtest.h>

#include "crashreporter/FenlowDeviceUtil.h"
#include "crashreporter/FenlowLocalStrategy.h"
#include "crashreporter/FenlowModelBase.h"
#include "crashreporter/FenlowSettings.h"
#include "crashreporter/internal/FenlowArchive.h"
#include "crashreporter/internal/FenlowClock.h"
#include "crashreporter/testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class StorageTest : public ::testing::Test {
 protected:
  StorageTest() {
    settings_.storageRoot = tmp_.path();
    settings_.secretStore = makeMemorySecretStore();
    bundle_.identifier = "com.orvane.test";
    bundle_.shortVersion = "1.0";
    bundle_.version = "7";
    // A first model marks the version as seen, so the storages below load what is stored.
    FenlowModelBase first(bundle_, tmp_.path());
    first.checkVer();
  }

  std::unique_ptr<FenlowModelBase> newModel() {
    auto m = std::make_unique<FenlowModelBase>(bundle_, tmp_.path());
    m->checkVer();
    return m;
  }

  static FenlowExpObj record(const std::string& hash, const std::string& uid, std::int64_t timeMs) {
    FenlowExpObj r;
    r.hash = hash;
    r.expUid = uid;
    r.time = timeMs;
    r.cashTime = timeMs;
    r.crashType = "100";
    return r;
  }

  static std::vector<std::string> uids(const std::vector<std::shared_ptr<FenlowExpObj>>& v) {
    std::vector<std::string> out;
    for (const auto& r : v) out.push_back(r->expUid);
    return out;
  }

  fenlow::testing::TempFolder tmp_;
  FenlowSettings settings_;
  FenlowBundleInfo bundle_;
};

TEST_F(StorageTest, KeepsEveryOccurrenceOfTheSameCrash) {
  auto model = newModel();
  {
    FenlowFilePersistHandler store(*model, settings_);
    store.loadAllDatas();
    auto a = record("HASH", "A", 1000);
    auto b = record("HASH", "B", 1000);  // same identity and second
    ASSERT_TRUE(store.saveOneCrash(a));
    ASSERT_TRUE(store.saveOneCrash(b));
    EXPECT_NE(a.storageKey, b.storageKey);
  }
  auto model2 = newModel();
  FenlowFilePersistHandler again(*model2, settings_);
  again.loadAllDatas();
  again.deleteAllInvalidCrashes();
  EXPECT_EQ(uids(again.getAllCrashed(10)), (std::vector<std::string>{"A", "B"}));
  auto latest = again.getCrashWithMd5("HASH");
  ASSERT_TRUE(latest);
  EXPECT_TRUE(latest->expUid == "A" || latest->expUid == "B");
}

TEST_F(StorageTest, SavingBeforeTheStartUpLoadKeepsWhatWasStored) {
  auto model = newModel();
  {
    FenlowFilePersistHandler store(*model, settings_);
    auto a = record("H1", "A", 1000);
    ASSERT_TRUE(store.saveOneCrash(a));
  }
  FenlowFilePersistHandler store(*model, settings_);
  auto b = record("H2", "B", 2000);
  ASSERT_TRUE(store.saveOneCrash(b));  // no loadAllDatas yet
  FenlowFilePersistHandler reader(*model, settings_);
  reader.loadAllDatas();
  EXPECT_EQ(uids(reader.getAllCrashed(10)), (std::vector<std::string>{"A", "B"}));
}

TEST_F(StorageTest, ListsCrashesToUploadAndToDeleteByDay) {
  const std::int64_t today = FenlowDeviceUtil::getTimeOfTodayStart();
  const std::int64_t yesterday = today - 3600 * 1000;
  auto model = newModel();
  FenlowFilePersistHandler store(*model, settings_);
  store.loadAllDatas();
  struct Row {
    const char* uid;
    std::int64_t time;
    bool uploaded;
    int dcount;
    bool toUpload;
    bool toDelete;
  };
  const Row rows[] = {
      {"never-uploaded", today + 1000, false, 0, true, false},
      {"uploaded-today", today + 2000, true, 0, false, false},
      {"uploaded-today-repeated", today + 3000, true, 1, false, false},
      {"uploaded-yesterday", yesterday, true, 0, false, true},
      {"uploaded-yesterday-repeated", yesterday + 1, true, 2, true, false},
  };
  std::vector<std::string> wantUpload, wantDelete;
  for (const auto& row : rows) {
    auto r = record(row.uid, row.uid, row.time);
    ASSERT_TRUE(store.saveOneCrash(r));
    r.dcount = row.dcount;
    ASSERT_TRUE(store.updateOneCrash(r, row.uploaded));
    if (row.toUpload) wantUpload.push_back(row.uid);
    if (row.toDelete) wantDelete.push_back(row.uid);
  }
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(uids(store.getCrashesNeedUpload(10))), sorted(wantUpload));
  EXPECT_EQ(sorted(uids(store.getCrashesNeedDel())), sorted(wantDelete));
  EXPECT_EQ(store.getCrashesNeedUpload(1).size(), 1u);
  EXPECT_TRUE(store.getCrashesNeedUpload(0).empty());
}

TEST_F(StorageTest, DropsDamagedFilesAndNeverTakesTheIndexForACrash) {
  auto model = newModel();
  FenlowFilePersistHandler store(*model, settings_);
  store.loadAllDatas();
  auto good = record("G", "good", 1000);
  auto bad = record("B", "bad", 2000);
  ASSERT_TRUE(store.saveOneCrash(good));
  ASSERT_TRUE(store.saveOneCrash(bad));
  fenlow::writeFileAtomically(store.folderPath() / bad.storageKey, {1, 2, 3});
  fenlow::writeFileAtomically(store.folderPath() / ".crash_stray.data", {4});
  EXPECT_EQ(uids(store.getAllCrashed(10)), (std::vector<std::string>{"good"}));
  store.deleteAllInvalidCrashes();
  EXPECT_TRUE(fs::exists(store.folderPath() / ".crash_meta.data"));
  EXPECT_FALSE(fs::exists(store.folderPath() / ".crash_stray.data"));
  EXPECT_TRUE(fs::exists(store.folderPath() / good.storageKey));
  store.deleteAllCrashes();
  EXPECT_FALSE(fs::exists(store.folderPath() / ".crash_meta.data"));
}

TEST_F(StorageTest, AChangedVersionDiscardsStoredCrashesAndSummaries) {
  {
    auto model = newModel();
    FenlowFilePersistHandler store(*model, settings_);
    store.loadAllDatas();
    auto r = record("H", "old", 1000);
    ASSERT_TRUE(store.saveOneCrash(r));
    store.saveOneData(std::make_shared<FenlowSummaryInfo>());
    store.persistAllUserInfoDatas();
  }
  bundle_.version = "8";
  auto model = newModel();
  ASSERT_TRUE(model->isVersionChanged());
  FenlowFilePersistHandler store(*model, settings_);
  store.loadAllDatas();
  EXPECT_FALSE(store.hasCrash());
  EXPECT_EQ(store.getCurrSize(), 0);
  EXPECT_FALSE(fs::exists(store.folderPath() / ".user_info.data"));
}

TEST_F(StorageTest, KeepsSummariesAcrossRunsUntilDeleted) {
  auto model = newModel();
  {
    FenlowFilePersistHandler store(*model, settings_);
    store.loadAllDatas();
    for (int type : {1, 3, 4}) {
      auto s = std::make_shared<FenlowSummaryInfo>();
      s->startType = type;
      store.saveOneData(s);
    }
    store.persistAllUserInfoDatas();
  }
  FenlowFilePersistHandler store(*model, settings_);
  store.loadAllDatas();
  auto all = store.getAllDatas();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2]->startType, 4);
  store.deleteDatas({all[0], all[1]});
  FenlowFilePersistHandler after(*model, settings_);
  after.loadAllDatas();
  ASSERT_EQ(after.getCurrSize(), 1);
  EXPECT_EQ(after.getAllDatas()[0]->startType, 4);
}

TEST_F(StorageTest, StoresTheStrategyWithItsKeysInTheSecretStore) {
  auto model = newModel();
  {
    FenlowFilePersistHandler store(*model, settings_);
    EXPECT_EQ(store.loadCommonStrategyFile(), nullptr);
    auto s = std::make_shared<FenlowLocalStrategy>(settings_.requestKey, settings_.replyKey, settings_.endpoint);
    s->enable = true;
    s->encKey = "SrvReqKy";
    s->encPubKey = "SrvRspKy";
    ASSERT_TRUE(store.saveCommonStrategy(s));
    auto file = fenlow::readWholeFile(store.folderPath() / ".new_strategy.data");
    ASSERT_TRUE(file);
    EXPECT_EQ(std::string(file->begin(), file->end()).find("SrvReqKy"), std::string::npos);
  }
  FenlowFilePersistHandler store(*model, settings_);
  auto back = store.loadCommonStrategyFile();
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->enable);
  EXPECT_EQ(back->encKey, "SrvReqKy");
  // Without the secret-store items the configured keys stand.
  settings_.secretStore = makeMemorySecretStore();
  FenlowFilePersistHandler fresh(*model, settings_);
  EXPECT_EQ(fresh.loadCommonStrategyFile()->encKey, settings_.requestKey);
}

TEST_F(StorageTest, RefusesAFolderThatCannotBeMade) {
  auto model = newModel();
  FenlowFilePersistHandler store(*model, settings_);
  const fs::path before = store.folderPath();
  fenlow::writeFileAtomically(tmp_.path() / "plainfile", {1});
  EXPECT_FALSE(store.changeDbPath((tmp_.path() / "plainfile" / "sub").string()));
  EXPECT_EQ(store.folderPath(), before);
  EXPECT_TRUE(store.changeDbPath((tmp_.path() / "elsewhere").string()));
  EXPECT_TRUE(fs::is_directory(tmp_.path() / "elsewhere"));
}

TEST(FenlowModelBase, ComposesTheVersionAndRemembersItAcrossRuns) {
  struct Row {
    const char* shortVersion;
    const char* build;
    const char* expected;
  };
  const Row rows[] = {{"3.1", "88", "3.1(88)"}, {"", "88", "88"}, {"3.1", "", "3.1"}};
  for (const auto& row : rows) {
    FenlowBundleInfo b;
    b.identifier = "x";
    b.shortVersion = row.shortVersion;
    b.version = row.build;
    fenlow::testing::TempFolder tmp;
    FenlowModelBase m(b, tmp.path());
    EXPECT_EQ(m.facts().appVersion, row.expected);
  }
  fenlow::testing::TempFolder tmp;
  FenlowBundleInfo b;
  b.identifier = "com.x";
  b.shortVersion = "1";
  {
    FenlowModelBase first(b, tmp.path());
    first.checkVer();
    EXPECT_TRUE(first.isVersionChanged());  // a first run counts as a change
    first.setKey("memory-only", std::string("v"));
  }
  FenlowModelBase second(b, tmp.path());
  second.checkVer();
  EXPECT_FALSE(second.isVersionChanged());
  EXPECT_FALSE(second.getKey("memory-only"));
  EXPECT_TRUE(fs::exists(tmp.path() / ".fenlow" / "com.x" / ".fenlowios.plist"));
}

// A stored record whose string holds a zero character (a damaged or hand-made file; here a UTF-16 string) is read
// up to that character, not a reason to abort.
TEST(FenlowArchive, ReadsAStoredStringThatHoldsAZeroCharacter) {
  // {"$archiver": "FenlowArchive", "root": {"name": "a\0b\u00e9"}} as a binary property list.
  const std::string file(
      "bplist00\xd2\x01\x02\x03\x04\x59$archiver\x54root\x5d" "FenlowArchive\xd1\x05\x06\x54name"
      "\x64\0a\0\0\0b\0\xe9"
      "\x08\x0d\x17\x1c\x2a\x2d\x32\0\0\0\0\0\0\x01\x01\0\0\0\0\0\0\0\x07\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x3b",
      98);
  const auto archive = fenlow::FenlowArchive::fromBytes(fenlow::Bytes(file.begin(), file.end()));
  ASSERT_TRUE(archive);
  std::string name;
  ASSERT_TRUE(archive->get("name", name));
  EXPECT_EQ(name, "a");
}

}  // namespace
