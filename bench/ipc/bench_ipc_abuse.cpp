// The service channel under a hostile or busy peer, measured on the tests' echo service and on the face service
// (both started through the client's own launch path, in a private runtime folder):
//  - Flood: a raw peer writes 50,000 small one-way calls and never reads. Reported: the frames the service took
//    in ("frames_taken"), the growth of its peak memory ("service_peak_mb"), and its CPU time per second once the
//    peer has gone ("idle_cpu", 1.0 = a full core).
//  - OutOfDescriptors: the service's descriptor limit is lowered to 32 and 200 peers connect. Reported: its CPU
//    time per second while they wait ("server_cpu"); a listener that spins on a refused accept shows a full core.
//  - Burst: 20 connections to the face service at once; the time until each has heard the service's state (the
//    benchmark's time), which the listener's per-connection set-up lengthens.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Lumarch/Components/FaceTransfer/FaceClusterProtocol.h"
#include "Lumarch/Components/FaceTransfer/FaceTransObject.h"
#include "platform/ipc/Connection.h"
#include "platform/ipc/ServiceEndpoint.h"
#include "platform/ipc/testsupport/EchoProtocol.h"

namespace {

using namespace platform;
using namespace platform::ipc;
using namespace std::chrono_literals;

double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A line of /proc/<pid>/status in kB ("VmHWM", "VmRSS").
double statusKb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1));
  return 0;
}

double cpuPerSecond(pid_t pid, std::chrono::milliseconds span) {
  const double before = cpuSeconds(pid);
  std::this_thread::sleep_for(span);
  return (cpuSeconds(pid) - before) / (static_cast<double>(span.count()) / 1000.0);
}

// A private runtime folder and a started echo service, ended on destruction.
struct EchoService {
  EchoService() {
    char tmpl[] = "/tmp/halcyra-bench-ipc-XXXXXX";
    runtime = ::mkdtemp(tmpl);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    name = "bench.echo" + std::to_string(::getpid());
    ::setenv(testsupport::kEnvName, name.c_str(), 1);
    ::setenv(testsupport::kEnvAllowed, "", 1);
    ::setenv(testsupport::kEnvStore, (runtime / "store").c_str(), 1);
    Connection::ServiceOptions options;
    options.executable = HALCYRA_IPC_TEST_SERVICE;
    client = Connection::createWithServiceName(name, options);
    client->setRemoteObjectInterface(testsupport::echoInterface());
    client->setExportedInterface(testsupport::echoBackInterface());
    client->resume();
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    client->send("ping:reply:", {Value(1)}, [&](const std::vector<Value>& a) {
      std::lock_guard lock(mu);
      pid = static_cast<pid_t>(a.at(1).int64Value());
      done = true;
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    cv.wait_for(lock, 20s, [&] { return done; });
  }
  ~EchoService() {
    client->invalidate();
    if (pid > 0) ::kill(pid, SIGKILL);
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
  }
  // Non-blocking: a listener that never accepts fills its backlog, and a blocking connect would then wait forever.
  int rawConnect() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, serviceSocketPath(name)->c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  std::filesystem::path runtime;
  std::string name;
  std::shared_ptr<Connection> client;
  pid_t pid = 0;
};

void Flood(benchmark::State& state) {
  for (auto _ : state) {
    EchoService service;
    if (service.pid <= 0) {
      state.SkipWithError("echo service did not start");
      return;
    }
    const double baseKb = statusKb(service.pid, "VmRSS");
    Invocation call;
    call.selector = "echo:";
    call.arguments = {Value("x")};
    const Data frame = *encodeFrame(call, kDefaultMaxFrameBytes);
    std::string all;
    for (int i = 0; i < 50000; ++i) all.append(reinterpret_cast<const char*>(frame.data()), frame.size());
    const int fd = service.rawConnect();
    std::size_t sent = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (sent < all.size() && std::chrono::steady_clock::now() < end) {
      const ssize_t n = ::send(fd, all.data() + sent, all.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<std::size_t>(n);
      else std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(2s);  // let the service take in what it will
    state.counters["frames_taken"] = static_cast<double>(sent / frame.size());
    state.counters["service_peak_mb"] = (statusKb(service.pid, "VmHWM") - baseKb) / 1024.0;
    ::close(fd);
    std::this_thread::sleep_for(1s);
    state.counters["idle_cpu"] = cpuPerSecond(service.pid, 2s);
  }
}
BENCHMARK(Flood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void OutOfDescriptors(benchmark::State& state) {
  for (auto _ : state) {
    EchoService service;
    if (service.pid <= 0) {
      state.SkipWithError("echo service did not start");
      return;
    }
    rlimit lim{32, 32};
    if (::prlimit(service.pid, RLIMIT_NOFILE, &lim, nullptr) != 0) {
      state.SkipWithError("cannot lower the service's descriptor limit");
      return;
    }
    std::vector<int> fds;
    // Peers keep coming for 3 s (a full backlog refuses a connect; the next try may find room).
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (fds.size() < 200 && std::chrono::steady_clock::now() < until) {
      if (const int fd = service.rawConnect(); fd >= 0) fds.push_back(fd);
      else std::this_thread::sleep_for(1ms);
    }
    state.counters["peers_connected"] = static_cast<double>(fds.size());
    std::this_thread::sleep_for(500ms);
    state.counters["server_cpu"] = cpuPerSecond(service.pid, 2s);
    for (int fd : fds) ::close(fd);
    state.counters["idle_cpu"] = cpuPerSecond(service.pid, 2s);
  }
}
BENCHMARK(OutOfDescriptors)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

class StateHeard : public FaceClusterCallBack {
 public:
  void stateChanged(std::int64_t) override {
    std::lock_guard lock(mu);
    heard = true;
    cv.notify_all();
  }
  void pendingChanged(bool) override {}
  void needFixDataChanged(bool) override {}
  void maxPeoleNumberChanged(std::int64_t) override {}
  void imageFilesCountChanged(std::int64_t) override {}
  void resolveCountChanged(std::int64_t) override {}
  void clusterImagesChanged(FaceClusterResult) override {}
  void imageModelsFaceModified(std::shared_ptr<KyImageItemModel>) override {}
  void imageModelsClusterFinished() override {}
  void imageFaceFeatureExtracted(std::shared_ptr<KyImageItemModel>) override {}
  std::mutex mu;
  std::condition_variable cv;
  bool heard = false;
};

void Burst(benchmark::State& state) {
  char tmpl[] = "/tmp/halcyra-bench-mosswick-XXXXXX";
  const std::filesystem::path home = ::mkdtemp(tmpl);
  std::filesystem::create_directories(home / "run");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  const std::string name = "bench.mosswick" + std::to_string(::getpid());
  ::setenv("HALCYRA_MOSSWICK_TEST_NAME", name.c_str(), 1);
  ::setenv("HALCYRA_MOSSWICK_TEST_ALLOWED_PEER", currentExecutable().c_str(), 1);
  KyFaceTransferRegisterClasses();
  auto open = [&](const std::shared_ptr<StateHeard>& heard) {
    Connection::ServiceOptions options;
    options.executable = HALCYRA_MOSSWICK_TEST_SERVICE;
    auto c = Connection::createWithServiceName(name, options);
    c->setRemoteObjectInterface(FaceClusterInterface());
    c->setExportedInterface(FaceClusterClientExportedInterface());
    c->setExportedObject(std::make_shared<FaceClusterCallBackExporter>(heard));
    c->resume();
    FaceClusterRemote(c).updatePathAuth();
    return c;
  };
  auto wait = [](StateHeard& h) {
    std::unique_lock lock(h.mu);
    return h.cv.wait_for(lock, 60s, [&] { return h.heard; });
  };
  auto first = std::make_shared<StateHeard>();
  auto keep = open(first);  // starts the service
  if (!wait(*first)) {
    state.SkipWithError("face service did not start");
    return;
  }
  for (auto _ : state) {
    std::vector<std::shared_ptr<StateHeard>> heard;
    std::vector<std::shared_ptr<Connection>> connections;
    for (int i = 0; i < 20; ++i) {
      heard.push_back(std::make_shared<StateHeard>());
      connections.push_back(open(heard.back()));
    }
    for (auto& h : heard) wait(*h);
    for (auto& c : connections) c->invalidate();
  }
  const pid_t pid = keep->processIdentifier();
  keep->invalidate();
  if (pid > 0) ::kill(pid, SIGKILL);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}
BENCHMARK(Burst)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
