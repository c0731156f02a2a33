#pragma once
// The face service's listener delegate: makes the crash reporter ready once, and configures each accepted
// connection: the connection exports `FaceCluster` served by the one cluster manager and calls back through
// `FaceClusterCallBack`; the manager reports to every live connection.
//
// The slow part of taking a connection (re-reading the folder bookmarks, the manager's commonInit(), which waits
// for queued work and reports the stored state) runs on the delegate's own serial set-up queue, never on the
// listener's thread, and once for all the connections that arrived meanwhile. A connection is resumed only after
// that, so the program always hears the restored state before its first call is served.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/ipc/Listener.h"

class FaceClusterCallBack;
class KyFaceClusterManager;

class ServiceDelegate : public platform::ipc::ListenerDelegate {
 public:
  static constexpr const char* kSetUpQueueLabel = "mosswick.connectionSetUp";

  // Installs the crash reporter unless `installCrashReporter` is false (tests).
  explicit ServiceDelegate(std::shared_ptr<KyFaceClusterManager> manager, bool installCrashReporter = true);
  // Waits for a set-up pass under way or queued.
  ~ServiceDelegate() override;
  bool shouldAcceptNewConnection(platform::ipc::Listener& listener,
                                 const std::shared_ptr<platform::ipc::Connection>& connection) override;

  // Runs (on a connection's queue) each time the last open connection ends, with whether that connection's program
  // has ended (killed or crashed: it will not replace the connection). Set before the listener resumes.
  void setIdleHandler(std::function<void(bool programEnded)> handler) { idleHandler_ = std::move(handler); }
  int liveConnections() const { return live_.load(); }
  // Set-up passes run so far (each serves every connection that waited for it).
  int setUpPasses() const { return setUpPasses_.load(); }
  // Connections set up and resumed so far.
  int connectionsSetUp() const { return connectionsSetUp_.load(); }

 private:
  void setUpWaitingConnections();

  const std::shared_ptr<KyFaceClusterManager> manager_;
  const platform::DispatchQueue setUpQueue_;
  std::function<void(bool programEnded)> idleHandler_;
  std::atomic<int> live_{0};
  std::atomic<int> setUpPasses_{0};
  std::atomic<int> connectionsSetUp_{0};

  std::mutex mu_;  // guards the members below
  struct Waiting {
    std::shared_ptr<platform::ipc::Connection> connection;
    std::weak_ptr<FaceClusterCallBack> callbacks;
  };
  std::vector<Waiting> waiting_;
  bool passQueued_ = false;
};
