#include "platform/capture/HotplugMonitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/capture/internal/UdevLibrary.h"

namespace platform::capture {

struct HotplugMonitor::State {
  Callback callback;
  const UdevFunctions* lib = udevLibrary();
  udev* u = nullptr;
  udev_monitor* monitor = nullptr;
  int stopFd = -1;
  std::thread thread;
};

HotplugMonitor::HotplugMonitor(Callback callback) : d_(std::make_unique<State>()) {
  d_->callback = std::move(callback);
  if (!d_->lib) return;
  d_->u = d_->lib->udev_new();
  if (!d_->u) return;
  d_->monitor = d_->lib->udev_monitor_new_from_netlink(d_->u, "udev");
  if (!d_->monitor) return;
  d_->lib->udev_monitor_filter_add_match_subsystem_devtype(d_->monitor, "usb", "usb_device");
  if (d_->lib->udev_monitor_enable_receiving(d_->monitor) < 0) return;
  d_->stopFd = ::eventfd(0, EFD_CLOEXEC);
  if (d_->stopFd < 0) return;
  State* s = d_.get();
  d_->thread = std::thread([s] {
    pollfd fds[2] = {{s->lib->udev_monitor_get_fd(s->monitor), POLLIN, 0}, {s->stopFd, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      if (fds[0].revents & POLLIN) {
        udev_device* dev = s->lib->udev_monitor_receive_device(s->monitor);
        if (!dev) continue;
        const char* action = s->lib->udev_device_get_action(dev);
        const bool added = action && std::strcmp(action, "add") == 0;
        const bool removed = action && std::strcmp(action, "remove") == 0;
        s->lib->udev_device_unref(dev);
        if ((added || removed) && s->callback) s->callback(added);
      }
    }
  });
}

HotplugMonitor::~HotplugMonitor() {
  stop();
  if (d_->monitor) d_->lib->udev_monitor_unref(d_->monitor);
  if (d_->u) d_->lib->udev_unref(d_->u);
  if (d_->stopFd >= 0) ::close(d_->stopFd);
}

bool HotplugMonitor::isRunning() const { return d_->thread.joinable(); }

void HotplugMonitor::stop() {
  if (!d_->thread.joinable()) return;
  const std::uint64_t one = 1;
  (void)!::write(d_->stopFd, &one, sizeof one);
  d_->thread.join();
}

}  // namespace platform::capture
