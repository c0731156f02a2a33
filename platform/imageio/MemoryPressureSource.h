#pragma once
// Tells the program that the system is short of memory, so caches can empty themselves. Linux has no single
// memory-warning event; the source watches, in this order of preference:
//   - the kernel's pressure-stall information (/proc/pressure/memory) with a poll trigger: tasks stalled on memory
//     for at least 150 ms within a 2 s window (unprivileged triggers need a window of whole 2 s steps);
//   - the cgroup v2 "memory.events" file of the process's own cgroup: its "high" or "oom" counter grew;
//   - nothing (kind None): no warning is ever posted.
// Each warning calls the handler, at most once every `minimumIntervalMs`, on the main queue. One thread of its own
// waits for the kernel; it ends when the source is destroyed (the destructor waits for it).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

struct MemoryPressureOptions {
  int minimumIntervalMs = 5000;  // warnings closer together than this are merged into one
  bool watchKernel = true;       // false: only simulateWarning() posts (tests)
};

class MemoryPressureSource {
 public:
  enum class Kind { None, PressureStall, CgroupEvents };
  using Handler = std::function<void()>;
  using Options = MemoryPressureOptions;

  // Starts watching. `handler` runs on the main queue for each warning.
  static std::unique_ptr<MemoryPressureSource> create(Handler handler, Options options = {});
  // The usual set-up: each warning posts `notificationName` (no object, no user info) on the default
  // notification centre, from the main queue.
  static std::unique_ptr<MemoryPressureSource> createPostingNotification(std::string notificationName,
                                                                         Options options = {});

  MemoryPressureSource(const MemoryPressureSource&) = delete;
  MemoryPressureSource& operator=(const MemoryPressureSource&) = delete;
  ~MemoryPressureSource();

  // What is being watched.
  Kind kind() const;
  // Delivers a warning as the kernel would (same interval rule); for tests and the debug menu.
  void simulateWarning();

 private:
  struct Impl;
  explicit MemoryPressureSource(std::unique_ptr<Impl> impl);
  const std::unique_ptr<Impl> impl_;
};

}  // namespace platform
