#pragma once
// Tells when a USB device comes or goes (a libudev monitor on the "usb" subsystem), so that the camera list is
// looked at again only then. The callback runs on the monitor's own thread; stop() (and destruction) ends the
// thread before returning. A machine without udev gives a monitor that never calls.
#include <functional>
#include <memory>

namespace platform::capture {

class HotplugMonitor {
 public:
  using Callback = std::function<void(bool added)>;
  explicit HotplugMonitor(Callback callback);
  ~HotplugMonitor();
  HotplugMonitor(const HotplugMonitor&) = delete;
  HotplugMonitor& operator=(const HotplugMonitor&) = delete;
  bool isRunning() const;
  void stop();

 private:
  struct State;
  std::unique_ptr<State> d_;
};

}  // namespace platform::capture
