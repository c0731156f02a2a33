#include "mosswick/FaceCluster/ServiceDelegate.h"

#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/Components/FileSystem/KyPathAuthManager.h"
#include "mosswick/Common/ServiceCrashSetup.h"
#include "mosswick/FaceCluster/KyFaceClusterManager.h"
#include "platform/ipc/Connection.h"

namespace {

// The exported object of one connection; it also keeps that connection's callback proxy alive, so the manager's
// weak reference empties when the connection ends (its exported object is let go at invalidation).
class ConnectionExport : public FaceClusterExporter {
 public:
  ConnectionExport(std::shared_ptr<FaceCluster> target, std::shared_ptr<FaceClusterCallBack> callbacks)
      : FaceClusterExporter(std::move(target)), callbacks_(std::move(callbacks)) {}

 private:
  const std::shared_ptr<FaceClusterCallBack> callbacks_;
};

}  // namespace

ServiceDelegate::ServiceDelegate(std::shared_ptr<KyFaceClusterManager> manager, bool installCrashReporter)
    : manager_(std::move(manager)) {
  if (installCrashReporter) KyServiceInitCrashAnalyser();
}

bool ServiceDelegate::shouldAcceptNewConnection(platform::ipc::Listener&,
                                                const std::shared_ptr<platform::ipc::Connection>& connection) {
  KyPathAuthManager::sharedInstance().loadAuthedPath();
  connection->setExportedInterface(FaceClusterServiceExportedInterface());
  auto callbacks = std::make_shared<FaceClusterCallBackRemote>(connection);
  connection->setExportedObject(std::make_shared<ConnectionExport>(manager_, callbacks));
  connection->setRemoteObjectInterface(FaceClusterCallBackInterface());
  manager_->setConnection(callbacks);
  ++live_;
  connection->setInvalidationHandler([this] {
    if (--live_ == 0 && idleHandler_) idleHandler_();
  });
  // The stored state is reported before the connection's first call is served (the report waits in the
  // connection until it resumes), so the program always hears the restored state first.
  manager_->commonInit();
  connection->resume();
  return true;
}
