#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Lumarch/Common/KyUserDefaults.h"
#include "Lumarch/Components/FaceCluster/testsupport/FaceClusterTestSupport.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/MainThread.h"

using namespace facetest;

namespace {

TEST(FaceClusterSplit, SortsFilesByTheirStoredFaces) {
  world();
  struct Row {
    const char* name;
    std::uint64_t state;
    std::size_t features;
    std::vector<std::int64_t> labels;
    const char* outcome;  // faces, excluded, error, untreated
  } rows[] = {
      {"analysed with faces", 1, 2, {3, 4}, "faces"},
      {"analysed without faces", 2, 0, {}, "excluded"},
      {"three features two labels", 1, 3, {3, 4}, "error"},
      {"labels without features", 1, 0, {3}, "untreated"},
      {"features without labels", 1, 3, {}, "untreated"},
      {"not analysed", 0, 2, {3, 4}, "untreated"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto file = makeFile(std::string("split-") + row.name + ".jpg");
    file->setImageFaceInfo(faces(row.labels, row.features, row.state));
    KyXPCConnectionFaceCluster::Images withFaces;
    KyXPCConnectionFaceCluster::ImageFiles untreated, tracked;
    auto errors = KyXPCConnectionFaceCluster::FaceClusterSplitImageFiles({file}, &withFaces, &untreated, &tracked);
    const std::string outcome = row.outcome;
    EXPECT_EQ(withFaces.size(), outcome == "faces" ? 1u : 0u);
    EXPECT_EQ(errors.size(), outcome == "error" ? 1u : 0u);
    EXPECT_EQ(untreated.size(), outcome == "untreated" ? 1u : 0u);
    EXPECT_EQ(tracked.size(), outcome == "excluded" ? 0u : 1u);
  }
  // A file without a record in memory reads the stored one.
  auto stored = makeFile("split-stored.jpg");
  KyDatabaseManager::sharedDB().syncSetObject(platform::Value(faces({7}, 1)), "f_info_v2_" + std::to_string(stored->iNodeNumber()));
  KyXPCConnectionFaceCluster::Images withFaces;
  KyXPCConnectionFaceCluster::FaceClusterSplitImageFiles({stored}, &withFaces, nullptr, nullptr);
  EXPECT_EQ(withFaces.size(), 1u);
}

TEST(FaceClusterClient, MovesTheStateToTheSharedSuiteOnce) {
  world();
  auto& standard = platform::UserDefaults::standardUserDefaults();
  auto& shared = KyUserDefaults::standardUserDefaults();
  struct Row {
    const char* name;
    std::optional<std::int64_t> standardValue;
    std::int64_t sharedValue;
    bool enabled;
    std::int64_t state;
    std::int64_t sharedAfter;
  } rows[] = {
      {"old value 3 moves", 3, 4, false, 3, 3},
      {"moved already", -100, 4, false, 4, 4},
      {"nothing anywhere, analysis on", std::nullopt, -100, true, 3, 0},
      {"first start with analysis on", std::nullopt, 0, true, 3, 0},
      {"never set in the shared suite", -100, -100, false, 0, -100},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.standardValue)
      standard.setInteger(*row.standardValue, KyPrefFaceClusterState);
    else
      standard.removeObjectForKey(KyPrefFaceClusterState);
    shared.setInteger(row.sharedValue, KyPrefFaceClusterState);
    standard.setBool(row.enabled, Preference_FaceClusterEnabled);
    KyXPCConnectionFaceCluster::Environment env;
    env.serviceName = "com.orvane.test.unused";
    KyXPCConnectionFaceCluster client(env);
    EXPECT_EQ(client.state(), row.state);
    EXPECT_TRUE(client.isPending());
    EXPECT_EQ(shared.integerForKey(KyPrefFaceClusterState), row.sharedAfter);
    EXPECT_EQ(standard.integerForKey(KyPrefFaceClusterState), -100);
    EXPECT_EQ(shared.boolForKey(Preference_FaceClusterEnabled), row.enabled);
  }
  standard.setBool(false, Preference_FaceClusterEnabled);
}

TEST(FaceClusterClient, NewAnalysisClearsWholeFamiliesAndKeepsTheirNeighbours) {
  auto& w = world();
  auto& db = KyDatabaseManager::sharedDB();
  const std::vector<std::string> gone = {"f_info_v2_0",        "f_info_v2_123",   "f_info_v2_99999999",
                                         "f_info_v2_999999999", "f_info_v2_-1",   "familiar_key_5",
                                         "face_cluster_key_photo_-1", "face_cluster_label_displayname_100000"};
  const std::vector<std::string> kept = {"f_info_v1_5", "f_info_v2", "face_cluster_key_photo", "familiar_kez",
                                         "Ky_FACE_CLUSTER_RESULT_VERSION_KEX"};
  for (const auto& k : gone) db.syncSetObject(platform::Value("x"), k);
  for (const auto& k : kept) db.syncSetObject(platform::Value("x"), k);
  bool finished = false;
  w.client->cleanFaceClusterResultFinish([&] { finished = true; });
  EXPECT_EQ(w.client->clusterImages(), nullptr);
  EXPECT_TRUE(runUntil([&] { return finished && w.client->version() != 0; }));
  for (const auto& k : gone) EXPECT_TRUE(db.objectForKey(k).isNull()) << k;
  for (const auto& k : kept) EXPECT_FALSE(db.objectForKey(k).isNull()) << k;
  // The version is the local yyyyMMddHHmmss of the clean, also stored.
  EXPECT_EQ(std::to_string(w.client->version()).size(), 14u);
  db.waitForQueuedWrites();
  EXPECT_EQ(db.objectForKey(KyXPCConnectionFaceCluster::kResultVersionKey).uint64Value(), w.client->version());
}

TEST(FaceClusterClient, MirrorsTheServiceOnTheMainThreadAndResyncsAfterAnInterruption) {
  auto& w = world();
  std::vector<std::int64_t> seen;
  bool offMain = false;
  auto token = w.client->stateObservable().addObserver([&](const std::int64_t& s) {
    seen.push_back(s);
    if (!platform::isMainThread()) offMain = true;
  });
  // The observer goes with this test, also when an assertion ends it early.
  struct Unobserve {
    std::function<void()> f;
    ~Unobserve() { f(); }
  } unobserve{[&] { w.client->stateObservable().removeObserver(token); }};
  w.service->reportState = KyFaceClusterInProcess;
  w.service->dropConnection();
  // A message connects again (one sent while the client was still rebuilding is lost, as on the platform); the
  // service reports its state to the new connection.
  ASSERT_TRUE(runUntil([&] {
    w.client->suspendFaceCluster();
    return w.client->state() == KyFaceClusterInProcess;
  }));
  // Sent again until they arrive: the service may still hold the callback of a connection the client replaced.
  ASSERT_TRUE(runUntil([&] {
    w.client->suspendFaceCluster();  // connects the client's current connection if the last one was replaced
    if (auto cb = w.service->callback()) {
      cb->pendingChanged(false);
      cb->maxPeoleNumberChanged(7);
      cb->resolveCountChanged(12);
    }
    return w.client->maxPeopelNumber() == 7 && !w.client->isPending();
  }));
  EXPECT_TRUE(runUntil([&] { return w.client->extractedImageCountInQueue() == 12; }));

  // The service goes away in the middle of an analysis: the mirror shows paused until it reports again. A message
  // the client sends by itself may connect it again at once, and the service then reports at once: the pause may
  // last a moment only, so it is looked for among the states seen since the drop.
  const int before = w.service->accepted();
  const std::size_t seenBeforeDrop = seen.size();
  w.service->reportState = KyFaceClusterDone;
  w.service->dropConnection();
  ASSERT_TRUE(runUntil([&] {
    return std::find(seen.begin() + static_cast<std::ptrdiff_t>(seenBeforeDrop), seen.end(), KyFaceClusterPause) !=
           seen.end();
  }));
  EXPECT_TRUE(runUntil([&] {
    w.client->updatePathAuth();
    return w.client->state() == KyFaceClusterDone && w.service->accepted() > before;
  }));
  EXPECT_FALSE(offMain);
  EXPECT_GE(seen.size(), 3u);
  w.client->stateObservable().removeObserver(token);
}

// A service that accepts the connection but never answers (hung in its set-up) must not leave the page waiting:
// the client counts it as an interruption, shows the analysis paused and connects anew on the next message.
TEST(FaceClusterClient, ASilentServiceCountsAsAnInterruptionAndTheMirrorShowsThePause) {
  auto& w = world();
  KyXPCConnectionFaceCluster::Environment env;
  env.serviceOptions.firstAnswerTimeout = std::chrono::milliseconds(100);
  env.imageFiles = [] { return testFiles(); };
  env.isLoading = [] { return false; };
  env.totalImageCount = [] { return testFiles().size(); };
  auto client = std::make_shared<KyXPCConnectionFaceCluster>(env);
  client->start();
  const auto first = client->connectionForTesting();
  ASSERT_TRUE(first);

  w.service->silent = true;
  client->resumeFaceCluster();  // state 2 at once; the service never hears it
  EXPECT_TRUE(runUntil([&] { return client->state() == KyFaceClusterPause; }, 20))
      << "the client waits for ever on a service that does not answer";
  EXPECT_NE(client->connectionForTesting().get(), first.get()) << "the connection is built again";

  w.service->silent = false;
  w.service->reportState = KyFaceClusterDone;
  EXPECT_TRUE(runUntil([&] {
    client->updatePathAuth();  // connects the new connection; the service answers it with its state
    return client->state() == KyFaceClusterDone;
  }, 20));
  w.service->reportState = KyFaceClusterPause;
  client->terminalXPC();
}

TEST(FaceClusterClient, StoresReportedFaceRecordsAndAnswersGroupPhotos) {
  auto& w = world();
  auto file = makeFile("reported.jpg");
  auto model = image(file, faces({1, 2}, 2), 1);
  w.service->callback();  // connected by now
  w.client->imageFaceFeatureExtracted(model);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  auto stored = KyDatabaseManager::sharedDB().objectForKey("f_info_v2_" + std::to_string(file->iNodeNumber())).object<KyImageFaceInfo>();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(*stored->faceIDs(), (KyImageFaceInfo::Labels{1, 2}));

  // Persons 1 (three images) and 2 (two images); the query walks the smaller person.
  auto both1 = makeFile("both1.jpg"), both2 = makeFile("both2.jpg"), only1 = makeFile("only1.jpg");
  auto fb1 = faces({1, 2}, 2), fb2 = faces({2, 1, 9}, 3), fo = faces({1}, 1);
  both1->setLastModifyTime(platform::Date::fromTimeIntervalSince1970(100));
  both2->setLastModifyTime(platform::Date::fromTimeIntervalSince1970(200));
  setResult(std::vector<KyPersonImages>{{image(both1, fb1, 1), image(both2, fb2, 1), image(only1, fo, 1)},
                                        {image(both1, fb1, 2), image(both2, fb2, 2)}});
  auto photos = w.client->queryGroupPhotoWithLabelArray({1, 2});
  ASSERT_EQ(photos.size(), 2u);
  EXPECT_EQ(photos[0]->fileNode(), both2);  // newest modification first
  EXPECT_EQ(photos[0]->usingFaceIndex(), 0);  // person 2's own record
  EXPECT_TRUE(w.client->queryGroupPhotoWithLabelArray({1, 2, 9, 4}).empty());
  EXPECT_TRUE(w.client->queryGroupPhotoWithLabelArray({42}).empty());
  EXPECT_EQ(w.client->getImageModelsWithLabel(2)->size(), 2u);
  EXPECT_FALSE(w.client->getImageModelsWithLabel(42).has_value());
  // A person whose stored label lies beyond 32 bits is no person 9 (which its narrowed value would be).
  auto stray = makeFile("stray.jpg");
  const std::int64_t beyond = (std::int64_t{1} << 32) + 9;
  setResult(std::vector<KyPersonImages>{{image(stray, faces({beyond}, 1), beyond)}});
  EXPECT_FALSE(w.client->getImageModelsWithLabel(9).has_value());
  EXPECT_TRUE(w.client->queryGroupPhotoWithLabelArray({9}).empty());
  setResult(std::vector<KyPersonImages>{{image(both1, fb1, 1), image(both2, fb2, 1), image(only1, fo, 1)},
                                        {image(both1, fb1, 2), image(both2, fb2, 2)}});

  // Familiar marks: only the marked persons come back, largest first, and clearing removes the marks.
  w.client->addFamiliarWithLabels({2, 1});
  w.client->removeFamiliarWithLabel(2);
  auto familiar = w.client->oldFamiliarImages();
  ASSERT_EQ(familiar.size(), 1u);
  EXPECT_EQ(familiar[0].size(), 3u);
  w.client->clearOldFamiliarImages();
  EXPECT_TRUE(w.client->oldFamiliarImages().empty());
}

TEST(FaceClusterClient, TrashingRemovesEachImageFromThePersonsOnItsOwnFaces) {
  auto& w = world();
  w.client->setState(KyFaceClusterDone);
  auto a = makeFile("trash-a.jpg"), b = makeFile("trash-b.jpg"), keep = makeFile("trash-keep.jpg");
  auto fa = faces({1}, 1), fb = faces({2, 3}, 2), fk = faces({1, 2, 3}, 3);
  setResult(std::vector<KyPersonImages>{{image(a, fa, 1), image(keep, fk, 1)},
                                        {image(b, fb, 2), image(keep, fk, 2)},
                                        {image(b, fb, 3), image(keep, fk, 3)}});
  // The first image shows only person 1; the second must still leave persons 2 and 3.
  w.client->removeImageModels({image(a, fa, 1), image(b, fb, 2)});
  auto r = *w.client->clusterImages();
  for (const auto& person : r) {
    ASSERT_EQ(person.size(), 1u);
    EXPECT_EQ(person[0]->fileNode(), keep);
  }
  EXPECT_TRUE(runUntil([&] {
    auto calls = w.service->calls();
    return std::find(calls.begin(), calls.end(), "update") != calls.end();
  }));
  // Outside the finished state the edit is refused and nothing changes.
  w.client->setState(KyFaceClusterPause);
  w.client->removeImageModels({image(keep, fk, 1)});
  EXPECT_EQ(w.client->clusterImages()->at(0).size(), 1u);
}

}  // namespace

#include "Lumarch/Components/FileSystem/KyFSManager.h"

namespace {

TEST(FaceClusterClient, SendsTheSplitWhenTheFileSystemFinishedAndPassesOnFolderPermissions) {
  auto& w = world();
  auto withFaces = makeFile("send-faces.jpg"), none = makeFile("send-none.jpg"), fresh = makeFile("send-fresh.jpg"),
       broken = makeFile("send-broken.jpg");
  withFaces->setImageFaceInfo(faces({1}, 1));
  none->setImageFaceInfo(faces({}, 0, 2));
  broken->setImageFaceInfo(faces({1, 2}, 3));
  testFiles() = {withFaces, none, fresh, broken};
  platform::NotificationCenter::defaultCenter().post(Ky_FileSystemFinishLoadingNotification);
  ASSERT_TRUE(runUntil([&] {
    auto calls = w.service->calls();
    return std::find(calls.begin(), calls.end(), "finish") != calls.end();
  }));
  auto o = w.service->lastObject();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->fsImages.size(), 3u);
  EXPECT_EQ(o->infaceModels.size(), 1u);
  EXPECT_EQ(o->inUntreatedFiles.size(), 1u);
  EXPECT_EQ(o->inDataErrorFiles.size(), 1u);
  EXPECT_EQ(o->excludeFileCount, 1);
  testFiles().clear();

  KyXPCKit::updatePathAuth();
  EXPECT_TRUE(runUntil([&] {
    auto calls = w.service->calls();
    return std::find(calls.begin(), calls.end(), "pathAuth") != calls.end();
  }));
}

}  // namespace

namespace {

TEST(FaceClusterClient, EndsItsConnectionForGoodWhenTheProgramEnds) {
  auto& w = world();
  KyXPCConnectionFaceCluster::Environment env;
  env.imageFiles = [] { return testFiles(); };
  env.isLoading = [] { return false; };
  auto client = std::make_shared<KyXPCConnectionFaceCluster>(env);
  client->start();
  const int before = w.service->accepted();
  ASSERT_TRUE(runUntil([&] {
    client->updatePathAuth();
    return w.service->accepted() > before;
  }));
  std::weak_ptr<platform::ipc::Connection> used = client->connectionForTesting();
  // The fake service runs in this process: the end never signals the program itself.
  client->terminalXPC();
  EXPECT_EQ(client->connectionForTesting(), nullptr);
  // The closed connection's handlers run after it is gone, and rebuild nothing.
  ASSERT_TRUE(runUntil([&] {
    KyXPCConnectionBase::global_queue().sync([] {});
    return used.expired();
  }));
  KyXPCConnectionBase::global_queue().sync([] {});
  EXPECT_EQ(client->connectionForTesting(), nullptr);
  // Later calls are dropped rather than starting the service again.
  client->updatePathAuth();
  client->resetXPCConnection();
  client->startFaceClusterIfFileSystemLoaded();
  KyXPCConnectionBase::global_queue().sync([] {});
  EXPECT_EQ(client->connectionForTesting(), nullptr);
}

}  // namespace
