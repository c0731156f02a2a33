// Kernel interfaces used:
//   /proc/pressure/memory  writing "some <stall us> <window us>" arms a trigger; poll() then reports POLLPRI each
//                          time tasks stalled on memory that long within a window. Unprivileged processes may arm
//                          triggers whose window is a multiple of 2 s.
//   <cgroup>/memory.events "low N", "high N", "max N", "oom N", "oom_kill N" lines; the kernel signals a change
//                          to inotify (IN_MODIFY). The process's cgroup v2 path is the "0::<path>" line of
//                          /proc/self/cgroup, below /sys/fs/cgroup.
#include "platform/imageio/MemoryPressureSource.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {
namespace {

constexpr const char* kPressureFile = "/proc/pressure/memory";
constexpr const char* kPressureTrigger = "some 150000 2000000";

// The counters of memory.events that mean the group ran short: high, max, oom, oom_kill.
std::uint64_t shortageCount(const std::string& path) {
  std::ifstream in(path);
  std::string name;
  std::uint64_t value = 0, sum = 0;
  while (in >> name >> value) {
    if (name == "high" || name == "max" || name == "oom" || name == "oom_kill") sum += value;
  }
  return sum;
}

std::string cgroupEventsPath() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("0::", 0) == 0) {
      const std::string rel = line.substr(3);
      if (rel.find("..") != std::string::npos) return {};
      return "/sys/fs/cgroup" + rel + (rel == "/" ? "" : "/") + "memory.events";
    }
  }
  return {};
}

}  // namespace

struct MemoryPressureSource::Impl {
  Handler handler;
  Options options;
  Kind kind = Kind::None;
  int watchFd = -1;  // PSI trigger fd or inotify fd
  int wakeFd = -1;   // eventfd that ends the thread
  std::string eventsPath;
  std::thread thread;
  std::mutex mu;  // guards lastWarning
  std::chrono::steady_clock::time_point lastWarning{};
  bool warnedOnce = false;

  void deliver() {
    {
      std::lock_guard<std::mutex> lock(mu);
      const auto now = std::chrono::steady_clock::now();
      if (warnedOnce && now - lastWarning < std::chrono::milliseconds(options.minimumIntervalMs)) return;
      warnedOnce = true;
      lastWarning = now;
    }
    Handler h = handler;
    if (h) DispatchQueue::main().async(std::move(h));
  }

  void startWatching() {
    int fd = ::open(kPressureFile, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && ::write(fd, kPressureTrigger, std::strlen(kPressureTrigger) + 1) >= 0) {
      watchFd = fd;
      kind = Kind::PressureStall;
    } else {
      if (fd >= 0) ::close(fd);
      eventsPath = cgroupEventsPath();
      if (!eventsPath.empty() && ::access(eventsPath.c_str(), R_OK) == 0) {
        const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (in >= 0 && ::inotify_add_watch(in, eventsPath.c_str(), IN_MODIFY) >= 0) {
          watchFd = in;
          kind = Kind::CgroupEvents;
        } else if (in >= 0) {
          ::close(in);
        }
      }
    }
    if (kind == Kind::None) return;
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
      ::close(watchFd);
      watchFd = -1;
      kind = Kind::None;
      return;
    }
    thread = std::thread([this] { run(); });
  }

  void run() {
    std::uint64_t shortages = kind == Kind::CgroupEvents ? shortageCount(eventsPath) : 0;
    for (;;) {
      pollfd fds[2] = {{watchFd, static_cast<short>(kind == Kind::PressureStall ? POLLPRI : POLLIN), 0},
                       {wakeFd, POLLIN, 0}};
      const int n = ::poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if ((fds[1].revents & POLLIN) != 0) return;
      if (kind == Kind::PressureStall) {
        if ((fds[0].revents & POLLERR) != 0) return;  // the pressure file went away
        if ((fds[0].revents & POLLPRI) != 0) deliver();
      } else if ((fds[0].revents & POLLIN) != 0) {
        char buf[4096];
        while (::read(watchFd, buf, sizeof buf) > 0) {
        }
        const std::uint64_t now = shortageCount(eventsPath);
        if (now > shortages) deliver();
        shortages = now;
      }
    }
  }

  ~Impl() {
    if (thread.joinable()) {
      const std::uint64_t one = 1;
      if (::write(wakeFd, &one, sizeof one) < 0) {
        // cannot happen for a fresh eventfd; the join below would then wait for the next kernel event
      }
      thread.join();
    }
    if (watchFd >= 0) ::close(watchFd);
    if (wakeFd >= 0) ::close(wakeFd);
  }
};

MemoryPressureSource::MemoryPressureSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MemoryPressureSource::~MemoryPressureSource() = default;

std::unique_ptr<MemoryPressureSource> MemoryPressureSource::create(Handler handler, Options options) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->options = options;
  if (options.watchKernel) impl->startWatching();
  return std::unique_ptr<MemoryPressureSource>(new MemoryPressureSource(std::move(impl)));
}

std::unique_ptr<MemoryPressureSource> MemoryPressureSource::createPostingNotification(std::string notificationName,
                                                                                      Options options) {
  return create([name = std::move(notificationName)] { NotificationCenter::defaultCenter().post(name); }, options);
}

MemoryPressureSource::Kind MemoryPressureSource::kind() const { return impl_->kind; }
void MemoryPressureSource::simulateWarning() { impl_->deliver(); }

}  // namespace platform
