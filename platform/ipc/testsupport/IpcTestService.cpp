// The tests' echo service: started by the client's own launch path, it serves the echo protocol to the peers
// its environment allows and keeps a small durable store. Ends on SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ipc/Connection.h"
#include "platform/ipc/Listener.h"
#include "platform/ipc/testsupport/EchoProtocol.h"

using namespace platform;
using namespace platform::ipc;

namespace {

std::mutex storeMu;  // guards the store file

class EchoObject : public ExportedObject {
 public:
  explicit EchoObject(std::weak_ptr<Connection> c) : connection_(std::move(c)) {}
  void handleCall(IncomingCall& call) override {
    auto c = connection_.lock();
    if (!c) return;
    if (call.selector == "echo:" || call.selector == "onlyNumbers:") {
      c->send("echoed:", {call.arguments[0]});
    } else if (call.selector == "ping:reply:") {
      call.reply({Value(call.arguments[0].int64Value() + 1), Value(static_cast<std::int64_t>(::getpid()))});
    } else if (call.selector == "put:reply:") {
      {
        std::lock_guard lock(storeMu);
        const char* path = std::getenv(testsupport::kEnvStore);
        const int fd = path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
        if (fd < 0) return;  // no reply: nothing was stored
        const std::string line = call.arguments[0].stringValue() + "\n";
        const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) return;
      }
      call.reply({});
    } else if (call.selector == "list:") {
      Value::Array lines;
      {
        std::lock_guard lock(storeMu);
        const char* path = std::getenv(testsupport::kEnvStore);
        std::ifstream in(path ? path : "");
        for (std::string line; std::getline(in, line);) lines.emplace_back(line);
      }
      call.reply({Value(std::move(lines))});
    }
    // hang: keeps its reply unanswered.
  }

 private:
  std::weak_ptr<Connection> connection_;
};

class Delegate : public ListenerDelegate {
 public:
  bool shouldAcceptNewConnection(Listener&, const std::shared_ptr<Connection>& c) override {
    c->setExportedInterface(testsupport::echoInterface());
    c->setRemoteObjectInterface(testsupport::echoBackInterface());
    c->setExportedObject(std::make_shared<EchoObject>(c));
    c->resume();
    return true;
  }
};

}  // namespace

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // before any thread starts, so only sigwait below sees them

  const char* name = std::getenv(testsupport::kEnvName);
  if (!name) return 2;
  auto listener = Listener::createForService(name);
  if (!listener) return 3;
  std::vector<std::filesystem::path> allowed;
  if (const char* list = std::getenv(testsupport::kEnvAllowed)) {
    std::stringstream ss(list);
    for (std::string item; std::getline(ss, item, ':');)
      if (!item.empty()) allowed.emplace_back(item);
  }
  listener->setAllowedPeerExecutables(std::move(allowed));
  listener->setRefusalHandler([](const std::string& reason) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
      std::ofstream(std::string(runtime) + "/refusals.log", std::ios::app) << reason << "\n";
  });
  Delegate delegate;
  listener->setDelegate(&delegate);
  listener->resume();
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    std::ofstream(std::string(runtime) + "/" + name + "." + std::to_string(::getpid()) + ".pid") << ::getpid();
  }
  int sig = 0;
  sigwait(&set, &sig);
  listener->invalidate();
  return 0;
}
