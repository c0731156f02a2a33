#pragma once
// The face service's listener delegate: makes the crash reporter ready once, and configures each accepted
// connection: the folder bookmarks are re-read, the connection exports `FaceCluster` served by the one cluster
// manager and calls back through `FaceClusterCallBack`, the manager's callbacks move to it (the connection
// accepted last), and the manager's commonInit() reports the stored state to it.
// Runs on the listener's thread.
#include <atomic>
#include <functional>
#include <memory>

#include "platform/ipc/Listener.h"

class KyFaceClusterManager;

class ServiceDelegate : public platform::ipc::ListenerDelegate {
 public:
  // Installs the crash reporter unless `installCrashReporter` is false (tests).
  explicit ServiceDelegate(std::shared_ptr<KyFaceClusterManager> manager, bool installCrashReporter = true);
  bool shouldAcceptNewConnection(platform::ipc::Listener& listener,
                                 const std::shared_ptr<platform::ipc::Connection>& connection) override;

  // Runs (on a connection's queue) each time the last open connection ends. Set before the listener resumes.
  void setIdleHandler(std::function<void()> handler) { idleHandler_ = std::move(handler); }
  int liveConnections() const { return live_.load(); }

 private:
  const std::shared_ptr<KyFaceClusterManager> manager_;
  std::function<void()> idleHandler_;
  std::atomic<int> live_{0};
};
