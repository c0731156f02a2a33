#pragma once
// Counts the instructions this thread retires in user space (perf_event_open), for benchmarks run on a shared
// machine: the count does not move with the load the way time does. Unavailable (valid() false) where the kernel
// or its settings refuse the counter; benchmarks then report time alone.
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

namespace bench {

class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  InstructionCounter(const InstructionCounter&) = delete;
  InstructionCounter& operator=(const InstructionCounter&) = delete;
  ~InstructionCounter() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool valid() const { return fd_ >= 0; }
  void start() {
    if (fd_ < 0) return;
    ::ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ::ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  std::uint64_t stop() {
    if (fd_ < 0) return 0;
    ::ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    std::uint64_t count = 0;
    if (::read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return 0;
    return count;
  }

  // Runs around a benchmark's loop: sets the "instructions" counter to instructions per iteration.
  template <class Loop>
  static void measure(benchmark::State& state, Loop&& loop) {
    InstructionCounter counter;
    counter.start();
    const std::int64_t iterations = loop();
    const std::uint64_t count = counter.stop();
    if (counter.valid() && iterations > 0)
      state.counters["instructions"] = static_cast<double>(count) / static_cast<double>(iterations);
  }

 private:
  int fd_ = -1;
};

}  // namespace bench
