#include "platform/net/Reachability.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform::net {
namespace {

bool linkUp(const std::filesystem::path& sysNet, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "lo") return false;
  std::ifstream in(sysNet / name / "operstate");
  std::string state;
  in >> state;
  return state == "up" || state == "unknown";  // "unknown": links without carrier reporting (tunnels)
}

}  // namespace

Reachability& Reachability::shared() {
  static Reachability instance;
  return instance;
}

Reachability::~Reachability() { stop(); }

bool Reachability::hasDefaultRouteOnUpLink(const std::filesystem::path& proc, const std::filesystem::path& sysNet) {
  {
    std::ifstream in(proc / "net/route");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
      if (!(f >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
      const unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
      if (dest == "00000000" && mask == "00000000" && (fl & 0x1) && linkUp(sysNet, iface)) return true;
    }
  }
  std::ifstream in(proc / "net/ipv6_route");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string dest, destLen, src, srcLen, next, metric, ref, use, flags, iface;
    if (!(f >> dest >> destLen >> src >> srcLen >> next >> metric >> ref >> use >> flags >> iface)) continue;
    const unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
    if (dest == std::string(32, '0') && destLen == "00" && (fl & 0x1) && !(fl & 0x200) && linkUp(sysNet, iface))
      return true;  // 0x200: a reject route
  }
  return false;
}

void Reachability::start() {
  std::lock_guard lock(mu_);
  if (thread_.joinable()) return;
  reachable_ = hasDefaultRouteOnUpLink();
  const int netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (netlink < 0) return;
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  int pipes[2];
  if (::bind(netlink, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::pipe2(pipes, O_CLOEXEC) != 0) {
    ::close(netlink);
    return;
  }
  wakeWrite_ = pipes[1];
  thread_ = std::thread([this, netlink, wake = pipes[0]] { run(netlink, wake); });
}

void Reachability::stop() {
  std::thread t;
  {
    std::lock_guard lock(mu_);
    if (!thread_.joinable()) return;
    const char c = 0;
    [[maybe_unused]] const auto n = ::write(wakeWrite_, &c, 1);
    t = std::move(thread_);
  }
  t.join();
  std::lock_guard lock(mu_);
  ::close(wakeWrite_);
  wakeWrite_ = -1;
}

void Reachability::run(int netlink, int wake) {
  char buffer[8192];
  for (;;) {
    pollfd fds[2] = {{netlink, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) break;
    while (::recv(netlink, buffer, sizeof buffer, 0) > 0) {
    }  // the content is not needed: the tables are read again
    const bool now = hasDefaultRouteOnUpLink();
    if (now != reachable_.exchange(now))
      DispatchQueue::main().async([] { NotificationCenter::defaultCenter().post(kReachabilityChangedNotification); });
  }
  ::close(netlink);
  ::close(wake);
}

}  // namespace platform::net
