#include "mosswick/FaceCluster/KyFaceClusterManager.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <thread>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "mosswick/FaceCluster/ServiceDelegate.h"
#include "mosswick/FaceCluster/Services/KyFaceDetectionWorker.h"
#include "platform/ipc/Connection.h"
#include "mosswick/testsupport/FaceFixtures.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/testsupport/TempHome.h"

namespace {

using namespace mosswick::testing;
using namespace std::chrono_literals;

// The program's side of the connection, as the manager sees it.
class FakeConnection : public FaceClusterCallBack {
 public:
  void stateChanged(std::int64_t s) override { add(states, s); }
  void pendingChanged(bool p) override { add<std::int64_t>(pending, p ? 1 : 0); }
  void needFixDataChanged(bool) override {}
  void maxPeoleNumberChanged(std::int64_t) override {}
  void imageFilesCountChanged(std::int64_t n) override { add(fileCounts, n); }
  void resolveCountChanged(std::int64_t n) override { add(resolveCounts, n); }
  void clusterImagesChanged(FaceClusterResult r) override {
    std::lock_guard lock(mu);
    results.push_back(std::move(r));
  }
  void imageModelsFaceModified(std::shared_ptr<KyImageItemModel>) override {}
  void imageModelsClusterFinished() override {}
  void imageFaceFeatureExtracted(std::shared_ptr<KyImageItemModel> m) override {
    std::lock_guard lock(mu);
    extracted.push_back(m);
  }
  template <class T>
  void add(std::vector<T>& v, T x) {
    std::lock_guard lock(mu);
    v.push_back(x);
  }
  std::int64_t lastState() {
    std::lock_guard lock(mu);
    return states.empty() ? -1 : states.back();
  }
  std::size_t resultCount() {
    std::lock_guard lock(mu);
    return results.size();
  }
  std::mutex mu;
  std::vector<std::int64_t> states, pending, fileCounts, resolveCounts;
  std::vector<FaceClusterResult> results;
  std::vector<std::shared_ptr<KyImageItemModel>> extracted;
};

// Finds one face in every image, with a complete vector.
class OneFaceWorker : public KyFaceDetectionWorker {
 public:
  bool detectionImageModel(KyImageItemModel& model) override {
    auto info = std::dynamic_pointer_cast<KyImageFaceInfo>(model.imageFaceInfo());
    info->setFaceRects({std::make_shared<KyFaceRect>(1, 2, 3, 4, 0.9)});
    info->setFaceFeatures({KyFaceFeature::KyFaceFeatureWithFeatures(std::vector<float>(257, 0.1f))});
    info->setFaceInfo(1);
    return true;
  }
};

class KyFaceClusterManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyDatabaseManager::disableSharedStore();
    KyFaceTransferRegisterClasses();
    KyFaceDetectionWorker::setWorkerFactory([] { return std::make_unique<OneFaceWorker>(); },
                                            [](std::string*) { return true; });
    defaults_ = std::make_unique<platform::UserDefaults>("group.test.facecluster");
    resolver_ = std::make_shared<KyFaceFeatureResolveService>(1);
    manager_ = std::make_shared<KyFaceClusterManager>(resolver_, *defaults_);
    manager_->addConnection(connection_);
  }
  void TearDown() override {
    // Passes report on the main thread: keep it turning until all work has left the queues.
    resolver_->cancelResolveWork();
    runMainUntil([&] { return !manager_->hasQueuedWork(); });
    manager_->waitForQueuedWork();
    KyFaceDetectionWorker::setWorkerFactory(nullptr, nullptr);
  }
  // commonInit as the listener runs it: off the main thread, which keeps turning (a pass reports there).
  void commonInit() {
    std::atomic<bool> done{false};
    std::thread t([&] {
      manager_->commonInit();
      done = true;
    });
    EXPECT_TRUE(runMainUntil([&] { return done.load(); }));
    t.join();
  }

  std::shared_ptr<FaceTransObject> files(std::uint64_t firstInode, std::size_t n, bool untreated = true) {
    auto t = std::make_shared<FaceTransObject>();
    for (std::size_t i = 0; i < n; ++i) {
      auto node = fileNode(firstInode + i, "/photos/f" + std::to_string(firstInode + i) + ".jpg");
      t->fsImages.push_back(node);
      if (untreated) t->inUntreatedFiles.push_back(node);
    }
    return t;
  }
  bool runMainUntil(const std::function<bool()>& condition) {
    return platform::RunLoop::main().runUntil(condition, 20);
  }

  platform::testing::TempHome home_;
  std::unique_ptr<platform::UserDefaults> defaults_;
  std::shared_ptr<KyFaceFeatureResolveService> resolver_;
  std::shared_ptr<KyFaceClusterManager> manager_;
  std::shared_ptr<FakeConnection> connection_ = std::make_shared<FakeConnection>();
  ScopedClusterFunction cluster_{[](const auto&, std::vector<std::int32_t>& labels) {
    for (auto& l : labels) l = 0;  // everyone is one person
    return 0;
  }};
};

TEST_F(KyFaceClusterManagerTest, CommonInitRestoresTheStoredStateAndReportsIt) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> stored;
    bool enabled;
    std::int64_t expected;
    bool suspended;
  };
  const Case cases[] = {
      {"never set", KyFaceClusterStateNeverSet, false, KyFaceClusterNotDetermined, false},
      {"never set, analysis switched on", KyFaceClusterStateNeverSet, true, KyFaceClusterPause, false},
      {"absent, analysis switched on", std::nullopt, true, KyFaceClusterPause, false},
      {"stopped while analysing", KyFaceClusterInProcess, false, KyFaceClusterPause, true},
      {"done", KyFaceClusterDone, true, KyFaceClusterDone, false},
      {"stopped", KyFaceClusterStopped, false, KyFaceClusterStopped, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resolver_->resumeResolveWork();
    if (c.stored) defaults_->setInteger(*c.stored, KyPrefFaceClusterState);
    else defaults_->removeObjectForKey(KyPrefFaceClusterState);
    defaults_->setBool(c.enabled, Preference_FaceClusterEnabled);
    commonInit();
    EXPECT_EQ(manager_->state(), c.expected);
    EXPECT_EQ(connection_->lastState(), c.expected) << "the new connection hears the state";
    EXPECT_EQ(defaults_->integerForKey(KyPrefFaceClusterState), c.expected);
    EXPECT_EQ(resolver_->isSuspended(), c.suspended);
  }
}

TEST_F(KyFaceClusterManagerTest, PartialPassThresholds) {
  struct Case {
    std::int64_t n;
    bool pass;
  };
  const Case cases[] = {{1, false}, {59, false}, {60, true}, {120, true}, {300, true}, {500, true},
                        {1000, true}, {1400, false}, {1500, true}, {2000, false}, {3000, true}, {4500, true}};
  for (const auto& c : cases) EXPECT_EQ(KyFaceClusterManager::isPartialPassCount(c.n), c.pass) << c.n;
}

TEST_F(KyFaceClusterManagerTest, ListTagTellsListsApartWhereAnXorWouldNot) {
  auto list = [](std::vector<std::uint64_t> inodes) {
    std::vector<std::shared_ptr<KyFSImageItem>> v;
    for (auto n : inodes) v.push_back(fileNode(n, "/p"));
    return v;
  };
  EXPECT_EQ(KyFaceClusterManager::imageListTag(list({})), "");
  EXPECT_EQ(KyFaceClusterManager::imageListTag(list({1, 2, 3})), KyFaceClusterManager::imageListTag(list({3, 1, 2})));
  // 1 ^ 2 ^ 3 == 0 ^ 4 ^ 4: the same XOR, different files.
  EXPECT_NE(KyFaceClusterManager::imageListTag(list({1, 2, 3})), KyFaceClusterManager::imageListTag(list({0, 4, 4})));
  EXPECT_NE(KyFaceClusterManager::imageListTag(list({5, 5})), KyFaceClusterManager::imageListTag(list({})));
}

TEST_F(KyFaceClusterManagerTest, StartAnalysesEveryFileAndTheFullPassEndsInDone) {
  commonInit();
  manager_->startFaceClusterIfFileSystemLoaded(false, files(10, 3));
  ASSERT_TRUE(runMainUntil([&] { return manager_->state() == KyFaceClusterDone && connection_->resultCount() > 0; }));
  EXPECT_EQ(manager_->extractedImageCountInQueue(), 3);
  EXPECT_EQ(manager_->imageModels().size(), 3u);
  auto result = manager_->clusterImages();
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].size(), 3u) << "one person in all three images";
  EXPECT_FALSE(manager_->isPending());
  EXPECT_EQ(connection_->extracted.size(), 3u);

  // The same list again queues nothing: nothing waits, so the state is done at once; the counts stay.
  manager_->startFaceClusterIfFileSystemLoaded(false, files(10, 3));  // ignored: state 4
  manager_->setState(KyFaceClusterPause);
  manager_->resumeFaceCluster(false, files(10, 3));
  manager_->waitForQueuedWork();
  EXPECT_EQ(manager_->state(), KyFaceClusterDone);
  EXPECT_EQ(manager_->extractedImageCountInQueue(), 3);
  EXPECT_EQ(manager_->imageModels().size(), 3u);
}

TEST_F(KyFaceClusterManagerTest, LoadingFlagOnlyMarksPendingAndCleanTakesTheSameListOverAgain) {
  commonInit();
  manager_->setIsPending(false);
  manager_->loadPreviousFaceClusterData(true, files(1, 2));
  EXPECT_TRUE(manager_->isPending());
  manager_->waitForQueuedWork();
  EXPECT_EQ(manager_->totalImageCountInQueue(), 0) << "nothing was taken over";

  manager_->startFaceClusterIfFileSystemLoaded(false, files(20, 2));
  ASSERT_TRUE(runMainUntil([&] { return manager_->state() == KyFaceClusterDone; }));
  bool finished = false;
  manager_->cleanFaceClusterResult(false, files(20, 2), [&] { finished = true; });
  EXPECT_TRUE(finished) << "on the main thread the finish block runs at once";
  EXPECT_EQ(manager_->state(), KyFaceClusterInProcess);
  EXPECT_FALSE(manager_->clusterImages());
  ASSERT_TRUE(runMainUntil([&] { return manager_->state() == KyFaceClusterDone; }));
  EXPECT_EQ(manager_->extractedImageCountInQueue(), 2) << "the list was analysed again from the start";

  manager_->updateClusterImages(std::vector<KyPersonImages>{{imageWithFaces(1, 1, {0})}});
  std::lock_guard lock(connection_->mu);
  ASSERT_TRUE(connection_->results.back());
  EXPECT_EQ(connection_->results.back()->size(), 1u) << "the edited result is reported straight back";
}

TEST_F(KyFaceClusterManagerTest, CommonInitWaitsForTheTakeoverQueuedBeforeIt) {
  commonInit();
  resolver_->suspendResolveWork();
  defaults_->setInteger(KyFaceClusterPause, KyPrefFaceClusterState);
  manager_->setState(KyFaceClusterPause);
  manager_->startFaceClusterIfFileSystemLoaded(false, files(100, 400));
  commonInit();  // a new connection arrives while the list is being taken over
  EXPECT_EQ(manager_->totalImageCountInQueue(), 400) << "the earlier takeover ended before the queues were replaced";
}

TEST_F(KyFaceClusterManagerTest, ImageThatCouldNotBeAnalysedStaysNotAnalysed) {
  KyFaceDetectionWorker::setWorkerFactory(nullptr, nullptr);  // no face libraries
  commonInit();
  manager_->startFaceClusterIfFileSystemLoaded(false, files(200, 1));
  ASSERT_TRUE(runMainUntil([&] {
    std::lock_guard lock(connection_->mu);
    return !connection_->extracted.empty();
  }));
  std::lock_guard lock(connection_->mu);
  EXPECT_EQ(faceInfo(connection_->extracted[0])->faceInfo(), 0u) << "retryable, never 'analysed, no faces'";
}

TEST_F(KyFaceClusterManagerTest, ReportsGoToEveryLiveConnection) {
  auto second = std::make_shared<FakeConnection>();
  manager_->addConnection(second);
  manager_->setState(KyFaceClusterPause);
  EXPECT_EQ(connection_->lastState(), KyFaceClusterPause);
  EXPECT_EQ(second->lastState(), KyFaceClusterPause) << "a second connection does not take the reports over";
  second.reset();  // that connection ended
  manager_->setState(KyFaceClusterDone);
  EXPECT_EQ(connection_->lastState(), KyFaceClusterDone);
}

// The listener delegate takes a burst of connections without waiting for the slow set-up (here a cluster pass
// that commonInit must wait for), and sets them up together afterwards.
TEST_F(KyFaceClusterManagerTest, ServiceDelegateSetsConnectionsUpOffTheListenerThreadOncePerBurst) {
  commonInit();
  std::mutex mu;
  std::condition_variable cv;
  bool clustering = false, release = false;
  KyFaceClusterOperation::setClusterFunction([&](const auto&, std::vector<std::int32_t>& labels) {
    std::unique_lock lock(mu);
    clustering = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    for (auto& l : labels) l = 0;
    return 0;
  });
  auto unblock = [&] {
    std::lock_guard lock(mu);
    release = true;
    cv.notify_all();
  };
  manager_->startFaceClusterIfFileSystemLoaded(false, files(300, 2));
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return clustering; })) << "the pass is under way";
  }

  std::filesystem::create_directories(home_.home() / "run");
  auto listener = platform::ipc::Listener::createForService("test.mosswick.delegate");
  ASSERT_TRUE(listener);
  ServiceDelegate delegate(manager_, false);
  std::vector<std::shared_ptr<platform::ipc::Connection>> accepted;
  std::vector<int> peers;
  for (int i = 0; i < 3; ++i) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    accepted.push_back(
        platform::ipc::Connection::createForAcceptedSocket(pair[0], "test.mosswick.delegate", {}));
    peers.push_back(pair[1]);
  }
  auto acceptAll = std::async(std::launch::async, [&] {
    for (auto& c : accepted) delegate.shouldAcceptNewConnection(*listener, c);
  });
  const bool prompt = acceptAll.wait_for(20s) == std::future_status::ready;
  unblock();
  EXPECT_TRUE(prompt) << "accepting waited for the set-up";
  EXPECT_TRUE(runMainUntil([&] { return delegate.connectionsSetUp() == 3; }));
  EXPECT_LT(delegate.setUpPasses(), 3) << "connections that arrived together are set up together";
  EXPECT_EQ(delegate.liveConnections(), 3);
  KyFaceClusterOperation::setClusterFunction([](const auto&, std::vector<std::int32_t>& labels) {
    for (auto& l : labels) l = 0;
    return 0;
  });
  for (auto& c : accepted) c->invalidate();
  for (int fd : peers) ::close(fd);
  EXPECT_TRUE(runMainUntil([&] { return delegate.liveConnections() == 0; }));  // their handlers have run
}

}  // namespace
