#pragma once
// A stand-in for udisks2 on a private D-Bus (its own dbus-daemon, started and ended with the object): the
// org.freedesktop.UDisks2 name, the object manager's GetManagedObjects, and one Filesystem object per mounted
// volume whose Unmount succeeds (the volume leaves the fake's list, as the mount table would lose it) or, for a
// volume marked busy, fails with udisks2's "target is busy". Tests only.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::volumes::testing {

class FakeUDisks2 {
 public:
  FakeUDisks2();
  ~FakeUDisks2();
  FakeUDisks2(const FakeUDisks2&) = delete;
  FakeUDisks2& operator=(const FakeUDisks2&) = delete;

  // Empty when the bus or the name could not be set up (no dbus-daemon).
  const std::string& busAddress() const { return address_; }

  // A file system `device` ("sdb1") mounted at `mountPoint`.
  void addMount(const std::string& device, const std::string& mountPoint);
  void setBusy(const std::string& device, bool busy);
  // The mount points still mounted, and the devices whose Unmount was called.
  std::vector<std::string> mountPoints() const;
  std::vector<std::string> unmountCalls() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
  std::string address_;
};

}  // namespace platform::volumes::testing
