#pragma once
// Test helpers of the face-cluster library: one temporary home for the whole test program (the stores and the
// user-defaults suites are opened once per process), a fake face service listening on the service's socket in
// this process, a client registered as the shared one, and small builders of image records with faces.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceCluster/KyXPCConnectionFaceCluster.h"
#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/Listener.h"

namespace facetest {

inline kytest::TempHome& home() {
  static kytest::TempHome h;  // the whole run's home, removed at exit (the store's files may stay open till then)
  return h;
}

inline bool runUntil(const std::function<bool()>& condition, double seconds = 60) {
  return platform::RunLoop::main().runUntil(condition, seconds);
}

// Receives the program's calls on the service's socket and answers with callbacks.
class FakeService : public FaceCluster,
                    public platform::ipc::ListenerDelegate,
                    public std::enable_shared_from_this<FakeService> {
 public:
  std::atomic<std::int64_t> reportState{KyFaceClusterPause};  // reported to every new connection (set by the test thread)
  // While set, a new connection is kept but never set up: no state report, no call served (a hung service).
  std::atomic<bool> silent{false};

  bool listen() {
    listener_ = platform::ipc::Listener::createForService(kFaceClusterServiceName);
    if (!listener_) return false;
    listener_->setDelegate(this);
    listener_->resume();
    return true;
  }
  ~FakeService() override {
    if (listener_) listener_->invalidate();
  }
  bool shouldAcceptNewConnection(platform::ipc::Listener&, const std::shared_ptr<platform::ipc::Connection>& c) override {
    if (silent.load()) {
      std::lock_guard lock(mu_);
      stuck_.push_back(c);
      return true;
    }
    c->setExportedInterface(FaceClusterServiceExportedInterface());
    c->setExportedObject(std::make_shared<FaceClusterExporter>(shared_from_this()));
    c->setRemoteObjectInterface(FaceClusterCallBackInterface());
    c->resume();
    auto cb = std::make_shared<FaceClusterCallBackRemote>(c);
    {
      std::lock_guard lock(mu_);
      connection_ = c;
      callback_ = cb;
      ++accepted_;
    }
    cb->stateChanged(reportState.load());
    return true;
  }
  std::shared_ptr<FaceClusterCallBack> callback() {
    std::lock_guard lock(mu_);
    return callback_;
  }
  void dropConnection() {
    std::shared_ptr<platform::ipc::Connection> c;
    {
      std::lock_guard lock(mu_);
      c = connection_;
    }
    if (c) c->invalidate();
  }
  int accepted() {
    std::lock_guard lock(mu_);
    return accepted_;
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::shared_ptr<FaceTransObject> lastObject() {
    std::lock_guard lock(mu_);
    return lastObject_;
  }
  FaceClusterResult lastResult() {
    std::lock_guard lock(mu_);
    return lastResult_;
  }

  void loadPreviousFaceClusterData(bool, std::shared_ptr<FaceTransObject> o) override { record("load", o); }
  void fileSystemFinishLoading(bool, std::shared_ptr<FaceTransObject> o) override { record("finish", o); }
  void startFaceClusterIfFileSystemLoaded(bool, std::shared_ptr<FaceTransObject> o) override { record("start", o); }
  void updateClusterImages(FaceClusterResult images) override {
    std::lock_guard lock(mu_);
    calls_.push_back("update");
    lastResult_ = std::move(images);
  }
  void suspendFaceCluster() override { record("suspend", nullptr); }
  void resumeFaceCluster(bool, std::shared_ptr<FaceTransObject> o) override { record("resume", o); }
  void cleanFaceClusterResult(bool, std::shared_ptr<FaceTransObject> o, std::function<void()> finish) override {
    record("clean", o);
    if (finish) finish();
  }
  void testme(std::shared_ptr<FaceTransObject> o) override { record("testme", o); }
  void updatePathAuth() override { record("pathAuth", nullptr); }

 private:
  void record(const char* what, std::shared_ptr<FaceTransObject> o) {
    std::lock_guard lock(mu_);
    calls_.push_back(what);
    if (o) lastObject_ = std::move(o);
  }

  std::unique_ptr<platform::ipc::Listener> listener_;
  std::mutex mu_;  // guards the members below
  std::shared_ptr<platform::ipc::Connection> connection_;
  std::shared_ptr<FaceClusterCallBack> callback_;
  std::vector<std::string> calls_;
  std::shared_ptr<FaceTransObject> lastObject_;
  FaceClusterResult lastResult_;
  int accepted_ = 0;
  std::vector<std::shared_ptr<platform::ipc::Connection>> stuck_;  // accepted while silent, never resumed
};

// The files the test client sends, settable by the tests.
inline std::vector<std::shared_ptr<KyFSImageItem>>& testFiles() {
  static auto* files = new std::vector<std::shared_ptr<KyFSImageItem>>();
  return *files;
}

// One fake service and one client for the run, the client registered as the shared one.
struct World {
  std::shared_ptr<FakeService> service;
  std::shared_ptr<KyXPCConnectionFaceCluster> client;
};

inline World& world() {
  static World* w = [] {
    home();
    KyFileSystemRegisterClasses();
    KyFaceTransferRegisterClasses();
    KyDatabaseManager::sharedDB().reopenForTesting();
    auto* w = new World();
    w->service = std::make_shared<FakeService>();
    EXPECT_TRUE(w->service->listen());
    KyXPCConnectionFaceCluster::Environment env;
    env.imageFiles = [] { return testFiles(); };
    env.isLoading = [] { return false; };
    env.totalImageCount = [] { return testFiles().size(); };
    w->client = std::make_shared<KyXPCConnectionFaceCluster>(env);
    KyXPCKit::queue().sync([&] { KyXPCKit::regXPCConnection(w->client); });
    w->client->start();
    return w;
  }();
  return *w;
}

// A real file (so existence checks pass) with a node.
inline std::shared_ptr<KyFSImageItem> makeFile(const std::string& name, std::size_t bytes = 16) {
  const auto dir = home().home() / "pictures";
  std::filesystem::create_directories(dir);
  const auto p = dir / name;
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << std::string(bytes, 'x');
  }
  return std::make_shared<KyFSImageItem>(p);
}

inline std::shared_ptr<KyImageFaceInfo> faces(std::vector<std::int64_t> labels, std::size_t features, std::uint64_t state = 1) {
  auto info = std::make_shared<KyImageFaceInfo>();
  std::vector<std::shared_ptr<KyFaceRect>> rects;
  for (std::size_t i = 0; i < labels.size(); ++i) rects.push_back(std::make_shared<KyFaceRect>(10.0 * i, 10, 40, 40, 0.9));
  info->setFaceRects(rects);
  std::vector<std::shared_ptr<KyFaceFeature>> f;
  for (std::size_t i = 0; i < features; ++i) f.push_back(KyFaceFeature::KyFaceFeatureWithFeatures({1.0f}));
  info->setFaceFeatures(f);
  if (!labels.empty()) info->setFaceIDs(std::make_shared<KyImageFaceInfo::Labels>(labels));
  info->setFaceInfo(state);
  return info;
}

// An image record of `file` standing for the face with `label`.
inline std::shared_ptr<KyImageItemModel> image(const std::shared_ptr<KyFSImageItem>& file,
                                               const std::shared_ptr<KyImageFaceInfo>& info, std::int64_t label) {
  auto m = std::make_shared<KyImageItemModel>(file);
  m->setImageFaceInfo(info);
  const auto i = info->indexWithLabel(label);
  m->setUsingFaceIndex(i == KyImageFaceInfo::kNotFound ? -1 : i);
  return m;
}

// Sets the client's result on the main thread (the test thread).
inline void setResult(FaceClusterResult r) { world().client->setClusterImages(std::move(r)); }

}  // namespace facetest
