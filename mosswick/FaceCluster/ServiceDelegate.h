#pragma once
// The face service's listener delegate: makes the crash reporter ready once, and configures each accepted
// connection: the folder bookmarks are re-read, the connection exports `FaceCluster` served by the one cluster
// manager and calls back through `FaceClusterCallBack`, the manager's callbacks move to it (the connection
// accepted last), and the manager's commonInit() reports the stored state to it.
// Runs on the listener's thread.
#include <memory>

#include "platform/ipc/Listener.h"

class KyFaceClusterManager;

class ServiceDelegate : public platform::ipc::ListenerDelegate {
 public:
  // Installs the crash reporter unless `installCrashReporter` is false (tests).
  explicit ServiceDelegate(std::shared_ptr<KyFaceClusterManager> manager, bool installCrashReporter = true);
  bool shouldAcceptNewConnection(platform::ipc::Listener& listener,
                                 const std::shared_ptr<platform::ipc::Connection>& connection) override;

 private:
  const std::shared_ptr<KyFaceClusterManager> manager_;
};
