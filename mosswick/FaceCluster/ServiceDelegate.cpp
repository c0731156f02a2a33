#include "mosswick/FaceCluster/ServiceDelegate.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <utility>

#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/Components/FileSystem/KyPathAuthManager.h"
#include "mosswick/Common/ServiceCrashSetup.h"
#include "mosswick/FaceCluster/KyFaceClusterManager.h"
#include "platform/ipc/Connection.h"

namespace {

// False once `pid` has ended, also while it waits to be reaped (a killed program's parent may not have reaped it yet).
bool isProcessAlive(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || (text[close + 2] != 'Z' && text[close + 2] != 'X');
}

// Whether the program behind a connection that just ended has ended too. A killed program's sockets close on its
// way out, a moment before the kernel marks it ended, and on a loaded machine that moment can last: so wait for the
// mark (the process's pidfd turns readable) for up to a second. A program that is alive costs that second, only on
// the rare road where it drops its connection and stays.
bool hasProgramEnded(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH || !isProcessAlive(pid);
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, 1000);
  } while (ready < 0 && errno == EINTR);
  ::close(fd);
  return ready > 0 || !isProcessAlive(pid);
}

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
    : manager_(std::move(manager)), setUpQueue_(platform::DispatchQueue::serial(kSetUpQueueLabel)) {
  if (installCrashReporter) KyServiceInitCrashAnalyser();
}

ServiceDelegate::~ServiceDelegate() { setUpQueue_.sync([] {}); }

bool ServiceDelegate::shouldAcceptNewConnection(platform::ipc::Listener&,
                                                const std::shared_ptr<platform::ipc::Connection>& connection) {
  connection->setExportedInterface(FaceClusterServiceExportedInterface());
  auto callbacks = std::make_shared<FaceClusterCallBackRemote>(connection);
  connection->setExportedObject(std::make_shared<ConnectionExport>(manager_, callbacks));
  connection->setRemoteObjectInterface(FaceClusterCallBackInterface());
  ++live_;
  const pid_t peer = connection->processIdentifier();
  connection->setInvalidationHandler([this, peer] {
    if (--live_ == 0 && idleHandler_) idleHandler_(peer > 0 && hasProgramEnded(peer));
  });
  bool queuePass = false;
  {
    std::lock_guard lock(mu_);
    waiting_.push_back({connection, callbacks});
    queuePass = !std::exchange(passQueued_, true);
  }
  if (queuePass) setUpQueue_.async([this] { setUpWaitingConnections(); });
  return true;
}

void ServiceDelegate::setUpWaitingConnections() {
  std::vector<Waiting> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(waiting_);
    passQueued_ = false;  // a connection that arrives from now on queues the next pass
  }
  ++setUpPasses_;
  KyPathAuthManager::sharedInstance().loadAuthedPath();
  for (const auto& w : batch) manager_->addConnection(w.callbacks);
  // The stored state is reported before a connection's first call is served (the report waits in the
  // connection until it resumes), so the program always hears the restored state first.
  manager_->commonInit();
  for (const auto& w : batch) w.connection->resume();
  connectionsSetUp_ += static_cast<int>(batch.size());
}
