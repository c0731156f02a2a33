#pragma once
// One descriptor held in reserve, so that a server that has run out of descriptors can still accept (and close) the
// peer waiting on its listening socket instead of finding the socket ready again at once and spinning on it. The
// listener in platform/ipc and the store server (tools/ssdb-server) both use it, each followed by a pause of
// accepting. Not thread-safe: one owner, the accepting thread.
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace platform {

class DescriptorReserve {
 public:
  DescriptorReserve() { take(); }
  ~DescriptorReserve() { release(); }
  DescriptorReserve(const DescriptorReserve&) = delete;
  DescriptorReserve& operator=(const DescriptorReserve&) = delete;

  // Runs `use` with the reserve's descriptor free (typically: accept the waiting peer and close it), then takes
  // the reserve again.
  template <class F>
  void spend(F&& use) {
    release();
    std::forward<F>(use)();
    take();
  }
  bool held() const { return fd_ >= 0; }

 private:
  void take() {
    if (fd_ < 0) fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

}  // namespace platform
