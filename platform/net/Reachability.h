#pragma once
// Network reachability: the machine counts as connected while it has a default route (IPv4 or IPv6) through a
// link that is up. A thread listens to the kernel's routing messages (rtnetlink) and, when the answer changes,
// posts kReachabilityChangedNotification (no object, no userInfo) on the main queue.
//
// Threads: safe from any thread. The listening thread ends with stop() or with the object.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

namespace platform::net {

inline constexpr const char* kReachabilityChangedNotification = "kReachabilityChangedNotification";

class Reachability {
 public:
  static Reachability& shared();
  Reachability() = default;
  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  void start();  // idempotent
  void stop();
  bool isReachable() const { return reachable_.load(); }

  // The answer from the routing tables under `proc` (/proc) and the link states under `sysNet` (/sys/class/net).
  static bool hasDefaultRouteOnUpLink(const std::filesystem::path& proc = "/proc",
                                      const std::filesystem::path& sysNet = "/sys/class/net");

 private:
  void run(int netlink, int wake);
  std::mutex mu_;  // guards thread_ and wakeWrite_
  std::thread thread_;
  int wakeWrite_ = -1;
  std::atomic<bool> reachable_{false};
};

}  // namespace platform::net
