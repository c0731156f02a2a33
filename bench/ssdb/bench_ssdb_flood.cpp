// The program's own client against the stand-in server while a local stranger floods it: 10,000 connections that
// never authenticate (held open, or reopened as fast as the server closes them) and 200 slow clients that dribble a
// byte at a time, next to the same round trips without a flood (the baseline). Reported: the round trip of the
// program's client (the benchmark's time) and the server's CPU time per second of wall time ("server_cpu", 1.0 = one
// core busy): a server that spins on a refused accept shows a full core here. The cases with a limit of 64
// descriptors (through prlimit, below what 64 strangers and the database need) run the server out of descriptors,
// where accepting fails with EMFILE.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Lumarch/Components/SSDB/Client.h"
#include "Lumarch/Components/SSDB/SSDBConfig.h"
#include "Lumarch/Components/SSDB/testing/SSDBTestServer.h"

namespace {

// Seconds of CPU time (user and system) that process `pid` has used, from /proc/<pid>/stat.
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

std::size_t raiseOwnDescriptorLimit(std::size_t want) {
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);
  ::getrlimit(RLIMIT_NOFILE, &lim);
  return std::min<std::size_t>(want, lim.rlim_cur > 300 ? lim.rlim_cur - 300 : 0);
}

// Holds `count` connections open; a background thread reopens those that the server closed and feeds one byte at a
// time to the slow ones. Stops and closes everything on destruction.
class Flood {
 public:
  Flood(const ssdb::SSDBTestServer& server, std::size_t count, std::size_t slow, bool reopen)
      : server_(server), slow_(slow), reopen_(reopen) {
    fds_.resize(count, -1);
    for (int& fd : fds_) fd = server_.rawConnect();
    worker_ = std::thread([this] { run(); });
  }
  ~Flood() {
    stop_ = true;
    worker_.join();
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  std::size_t reopened() const { return reopened_; }

 private:
  void run() {
    const std::string request = "4\nauth\n64\n" + std::string(64, 'x') + "\n\n";
    std::vector<std::size_t> sent(slow_, 0);
    std::size_t next = 0;
    while (!stop_) {
      // Slow clients: one byte each per turn of a request that would take minutes to complete.
      for (std::size_t i = 0; i < slow_ && i < fds_.size(); ++i) {
        if (fds_[i] < 0) continue;
        if (::send(fds_[i], request.data() + sent[i] % request.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++sent[i];
      }
      // Reopen up to 200 closed connections per turn, walking round the whole set.
      std::size_t reopenedNow = 0;
      for (int n = 0; reopen_ && n < 2000 && reopenedNow < 200; ++n, next = (next + 1) % fds_.size()) {
        int& fd = fds_[next];
        char byte;
        const ssize_t r = fd >= 0 ? ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) : 0;
        if (r > 0 || (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;  // still open
        if (fd >= 0) ::close(fd);
        fd = server_.rawConnect();
        ++reopenedNow;
        ++reopened_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  const ssdb::SSDBTestServer& server_;
  const std::size_t slow_;
  const bool reopen_;
  std::vector<int> fds_;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> reopened_{0};
};

// Args: the number of flooding connections, the server's descriptor limit (0: the system's), and whether the
// program's client paces itself (one round trip every 10 ms, as an application mostly does: then server_cpu is
// what the flood costs) or runs round trips back to back (then the time shows how much the flood slows them), and
// whether the flood reopens the connections that the server closed (up to 20,000 a second) or just holds them.
void BM_OwnClientUnderFlood(benchmark::State& state) {
  const std::size_t want = static_cast<std::size_t>(state.range(0));
  const std::size_t count = raiseOwnDescriptorLimit(want);
  const std::string token = ssdb::makeAuthToken();
  ssdb::SSDBTestServer server;
  std::string error;
  if (!server.start({.authToken = token, .extraConfig = {}, .maxOpenFiles = static_cast<int>(state.range(1))},
                    &error)) {
    state.SkipWithError(("the server did not start: " + error).c_str());
    return;
  }
  auto client = server.connect(token);
  if (!client) {
    state.SkipWithError("cannot connect");
    return;
  }
  std::unique_ptr<Flood> flood;
  if (count > 0) flood = std::make_unique<Flood>(server, count, 200, state.range(3) != 0);

  const std::string value(100, 'v');
  std::string got;
  const double cpuBefore = cpuSeconds(server.pid());
  const auto wallBefore = std::chrono::steady_clock::now();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string key = "flood:" + std::to_string(i++ % 1000);
    if (!client->set(key, value).ok() || !client->get(key, &got).ok()) {
      state.SkipWithError("a request of the program's client failed");
      break;
    }
    if (state.range(2) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  state.counters["server_cpu"] = (cpuSeconds(server.pid()) - cpuBefore) / wall;
  state.counters["flood"] = static_cast<double>(count);
  state.counters["reopened"] = flood ? static_cast<double>(flood->reopened()) : 0;
  flood.reset();
}
BENCHMARK(BM_OwnClientUnderFlood)
    ->Args({0, 0, 0, 0})
    ->Args({10000, 0, 0, 1})
    ->Args({10000, 64, 0, 1})
    ->Args({0, 0, 1, 0})
    ->Args({10000, 0, 1, 0})
    ->Args({10000, 0, 1, 1})
    ->Args({10000, 64, 1, 0})
    ->Args({10000, 64, 1, 1})
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
