// A stand-in face service for the protocol test: it serves `FaceCluster` to the peer its environment allows and
// answers every call through the callbacks, so the test sees each argument as the service decoded it.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "platform/ipc/Listener.h"

namespace {

// Answers each call at once through the callbacks, using a number that belongs to the call, so the
// test can tell which call arrived and with which flag. It keeps no state besides the callback
// object.
class Echo : public FaceCluster {
 public:
  explicit Echo(std::shared_ptr<FaceClusterCallBack> back) : back_(std::move(back)) {}
  void loadPreviousFaceClusterData(bool loading, std::shared_ptr<FaceTransObject> o) override {
    // The bool counts as 0 or 1, giving 1000 or 1001. It is reported before the null check, so a
    // call without an object still gets an answer.
    back_->stateChanged(1000 + loading);
    if (!o) return;
    back_->imageFilesCountChanged(static_cast<std::int64_t>(o->fsImages.size()));
    back_->resolveCountChanged(static_cast<std::int64_t>(o->infaceModels.size()));
    // The callbacks serve only as carriers here: the number of untreated files travels as the
    // people number, so three files arrive as "maxPeople 3".
    back_->maxPeoleNumberChanged(static_cast<std::int64_t>(o->inUntreatedFiles.size()));
    back_->needFixDataChanged(!o->inDataErrorFiles.empty());
    // Compares with the count the test sends, so a lost or altered value shows up as "pending 0".
    back_->pendingChanged(o->excludeFileCount == 7);
  }
  void fileSystemFinishLoading(bool loading, std::shared_ptr<FaceTransObject>) override {
    back_->stateChanged(2000 + loading);
  }
  void startFaceClusterIfFileSystemLoaded(bool loading, std::shared_ptr<FaceTransObject>) override {
    back_->stateChanged(3000 + loading);
  }
  void updateClusterImages(FaceClusterResult images) override { back_->clusterImagesChanged(std::move(images)); }
  void suspendFaceCluster() override { back_->stateChanged(5000); }
  void resumeFaceCluster(bool loading, std::shared_ptr<FaceTransObject>) override { back_->stateChanged(6000 + loading); }
  void cleanFaceClusterResult(bool, std::shared_ptr<FaceTransObject>, std::function<void()> finish) override {
    // The callback goes out before the reply, so the test sees both ways of reporting the end of
    // one call.
    back_->imageModelsClusterFinished();
    if (finish) finish();
  }
  void testme(std::shared_ptr<FaceTransObject> o) override {
    // Without an object or without models this is null, and both callbacks are still sent.
    auto m = o && !o->infaceModels.empty() ? o->infaceModels[0] : nullptr;
    back_->imageFaceFeatureExtracted(m);
    back_->imageModelsFaceModified(m);
  }
  void updatePathAuth() override { back_->stateChanged(9000); }

 private:
  std::shared_ptr<FaceClusterCallBack> back_;
};

// Sets up each accepted connection with its own Echo. Calls come in through the exporter, and the
// answers leave through a callback proxy on the same connection. The interfaces and the object are
// in place before resume lets messages through.
class Delegate : public platform::ipc::ListenerDelegate {
 public:
  bool shouldAcceptNewConnection(platform::ipc::Listener&, const std::shared_ptr<platform::ipc::Connection>& c) override {
    c->setExportedInterface(FaceClusterServiceExportedInterface());
    c->setRemoteObjectInterface(FaceClusterCallBackInterface());
    c->setExportedObject(std::make_shared<FaceClusterExporter>(
        std::make_shared<Echo>(std::make_shared<FaceClusterCallBackRemote>(c))));
    c->resume();
    return true;
  }
};

}  // namespace

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  // SIGTERM is blocked before the listener exists, because new threads inherit the mask. Otherwise
  // the signal could end the process instead of being picked up by sigwait below.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  KyDatabaseManager::disableSharedStore();
  KyFaceTransferRegisterClasses();
  const char* name = std::getenv("HALCYRA_FACECLUSTER_TEST_NAME");
  const char* allowed = std::getenv("HALCYRA_FACECLUSTER_TEST_ALLOWED");
  // The exit codes tell the causes apart: 2 for a missing variable, 3 for a listener that could
  // not be created.
  if (!name || !allowed) return 2;
  auto listener = platform::ipc::Listener::createForService(name);
  if (!listener) return 3;
  listener->setAllowedPeerExecutables({allowed});
  // The listener is handed a plain pointer to this local, which stays valid because main remains
  // in sigwait while connections are served.
  Delegate delegate;
  listener->setDelegate(&delegate);
  listener->resume();
  // Written once the listener runs. The test's TearDown searches this directory for the ".pid"
  // extension and ends the process whose number it reads.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
    std::ofstream(std::string(runtime) + "/service." + std::to_string(::getpid()) + ".pid") << ::getpid();
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
