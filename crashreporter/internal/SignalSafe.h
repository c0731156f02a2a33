#pragma once
// Building blocks for code that runs inside a signal handler of a faulted process: raw system calls only, no
// allocation, no locks, no stdio. Everything here is async-signal-safe unless its comment says otherwise.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace fenlow::sigsafe {

pid_t currentTid();

// Copies n bytes from `addr` of this process into `dst`; false (nothing trusted in `dst`) when any of it is not
// readable. Never faults. prepareSafeRead() must have run once before, outside a signal handler.
bool safeRead(const void* addr, void* dst, std::size_t n);
void prepareSafeRead();  // not signal-safe; idempotent

std::int64_t realtimeMs();
std::int64_t monotonicMs();
void sleepMs(int ms);

// Decimal and hexadecimal texts into `buf`; they answer the length written (no terminator).
std::size_t formatDec(char* buf, std::size_t cap, std::int64_t v);
std::size_t formatHex(char* buf, std::size_t cap, std::uint64_t v);
// strlen / strncpy without locale or allocation; copy always terminates within cap.
std::size_t length(const char* s);
void copy(char* dst, std::size_t cap, const char* src);
bool startsWith(const char* s, const char* prefix);

// The whole (small) file into buf, at most cap-1 bytes, terminated; the byte count or -1.
long readSmallFile(const char* path, char* buf, std::size_t cap);
// Free memory (MemAvailable is not used: the record reports free pages as the platform does), -1 when unknown.
std::int64_t freeMemoryBytes();
// Free bytes (blocks reserved for the superuser included) of the file system holding `path`, -1 when unknown.
std::int64_t freeDiskBytes(const char* path);
// The four processor counters user, system, idle, nice from /proc/stat; false when unreadable.
bool processorTicks(unsigned ticks[4]);

// Writes through a fixed buffer to a file descriptor; remembers whether every write succeeded.
class FdWriter {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  void write(const void* p, std::size_t n);
  void flush();
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = true;
  std::size_t len_ = 0;
  char buf_[8192];
};

// Writes a text to standard error in one call.
void writeStderr(const char* s);

}  // namespace fenlow::sigsafe
