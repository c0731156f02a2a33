/*
 * Provides memory probing, clocks, number formatting, small /proc readers and buffered output on
 * top of plain system calls and caller-supplied or fixed buffers. Memory probing asks the kernel
 * to do the copy, so a bad address comes back as an error rather than a fault. It tries
 * process_vm_readv first and moves to a process-wide pipe once that call proves unavailable; the
 * pipe must exist by then. The /proc readers load text into a stack buffer and parse it by hand.
 */
#include "crashreporter/internal/SignalSafe.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace fenlow::sigsafe {
namespace {

// Fallback for kernels or sandboxes that refuse process_vm_readv: write() into a pipe reports EFAULT for
// unreadable memory instead of faulting. Descriptors made once, outside any handler.
std::atomic<int> gPipeRead{-1};
std::atomic<int> gPipeWrite{-1};
// Goes from 1 to 0 once and never back, so a refused call is not retried on each read.
std::atomic<int> gVmReadWorks{1};

bool pipeRead(const void* addr, void* dst, std::size_t n) {
  const int w = gPipeWrite.load(std::memory_order_relaxed);
  const int r = gPipeRead.load(std::memory_order_relaxed);
  if (w < 0 || r < 0) return false;
  auto* out = static_cast<char*>(dst);
  auto* in = static_cast<const char*>(addr);
  while (n > 0) {
    // Each chunk is drained before the next is written, so the pipe never has to hold more than
    // 4096 bytes. If written whole, 10000 bytes go as 4096, 4096 and 1808.
    const std::size_t chunk = n > 4096 ? 4096 : n;
    const ssize_t wn = ::write(w, in, chunk);
    if (wn <= 0) return false;
    ssize_t got = 0;
    while (got < wn) {
      const ssize_t rn = ::read(r, out + got, static_cast<std::size_t>(wn - got));
      if (rn <= 0) return false;
      got += rn;
    }
    in += wn;
    out += wn;
    n -= static_cast<std::size_t>(wn);
  }
  return true;
}

}  // namespace

pid_t currentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

void prepareSafeRead() {
  if (gPipeRead.load() >= 0) return;
  int fds[2];
  // Non-blocking, so an empty or full pipe gives an error instead of hanging a signal handler.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  int expected = -1;
  // When two threads get here together, one pair wins and the loser closes its own. Until the
  // write end is stored below, pipeRead sees -1 and answers false.
  if (!gPipeRead.compare_exchange_strong(expected, fds[0])) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  gPipeWrite.store(fds[1]);
}

bool safeRead(const void* addr, void* dst, std::size_t n) {
  if (n == 0) return true;
  if (gVmReadWorks.load(std::memory_order_relaxed)) {
    struct iovec local = {dst, n};
    struct iovec remote = {const_cast<void*>(addr), n};
    const ssize_t got = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (got == static_cast<ssize_t>(n)) return true;
    // A short count means the range runs into unreadable memory, which counts as failure. errno
    // may change here, so a signal handler has to save and restore it, as onCaptureSignal does.
    if (got >= 0 || errno == EFAULT) return false;
    gVmReadWorks.store(0, std::memory_order_relaxed);  // ENOSYS or EPERM: use the pipe from now on
  }
  return pipeRead(addr, dst, n);
}

std::int64_t realtimeMs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Suited to deadlines, as in captureAllThreads: setting the wall clock does not move it.
std::int64_t monotonicMs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(int ms) {
  struct timespec ts {ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep stores the time left in ts, so an interrupted sleep continues with the remainder
  // instead of starting over.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::size_t formatDec(char* buf, std::size_t cap, std::int64_t v) {
  char tmp[24];
  std::size_t n = 0;
  const bool neg = v < 0;
  // Negating the smallest int64 directly would overflow, hence the detour by one: -42 becomes -41,
  // 41, then 42.
  std::uint64_t u = neg ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  do {
    tmp[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u && n < sizeof tmp);
  std::size_t out = 0;
  if (neg && out < cap) buf[out++] = '-';
  while (n > 0 && out < cap) buf[out++] = tmp[--n];
  return out;
}

std::size_t formatHex(char* buf, std::size_t cap, std::uint64_t v) {
  static const char* digits = "0123456789abcdef";
  // Sixteen digits hold any 64-bit value, and the do loop makes zero come out as "0".
  char tmp[16];
  std::size_t n = 0;
  do {
    tmp[n++] = digits[v & 15];
    v >>= 4;
  } while (v && n < sizeof tmp);
  std::size_t out = 0;
  while (n > 0 && out < cap) buf[out++] = tmp[--n];
  return out;
}

std::size_t length(const char* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

void copy(char* dst, std::size_t cap, const char* src) {
  if (cap == 0) return;
  std::size_t i = 0;
  // Leaves room for the terminator: "hello" with cap 4 becomes "hel".
  for (; i + 1 < cap && src[i]; ++i) dst[i] = src[i];
  dst[i] = '\0';
}

bool startsWith(const char* s, const char* prefix) {
  for (; *prefix; ++s, ++prefix)
    if (*s != *prefix) return false;
  return true;
}

long readSmallFile(const char* path, char* buf, std::size_t cap) {
  if (cap == 0) return -1;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t got = 0;
  // One read may return only part of the file, so reading goes on until end of file, an error or a
  // full buffer. An error after the open is not reported as -1; the bytes read so far are
  // returned.
  while (got + 1 < cap) {
    const ssize_t n = ::read(fd, buf + got, cap - 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buf[got] = '\0';
  return static_cast<long>(got);
}

namespace {

// The number after `key` in a text, or -1.
std::int64_t numberAfter(const char* text, const char* key) {
  for (const char* p = text; *p; ++p) {
    if (!startsWith(p, key)) continue;
    p += length(key);
    while (*p == ' ' || *p == '\t') ++p;
    std::int64_t v = 0;
    bool any = false;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + (*p - '0');
      any = true;
      ++p;
    }
    // The first occurrence of the key decides; without digits after it, later ones are not tried.
    return any ? v : -1;
  }
  return -1;
}

}  // namespace

std::int64_t freeMemoryBytes() {
  char buf[4096];
  if (readSmallFile("/proc/meminfo", buf, sizeof buf) <= 0) return -1;
  const std::int64_t kb = numberAfter(buf, "MemFree:");
  // The file counts in units of 1024 bytes: "MemFree: 1000 kB" gives 1024000.
  return kb < 0 ? -1 : kb * 1024;
}

std::int64_t freeDiskBytes(const char* path) {
  struct statfs s {};
  if (::statfs(path, &s) != 0) return -1;
  return static_cast<std::int64_t>(s.f_bsize) * static_cast<std::int64_t>(s.f_bfree);
}

bool processorTicks(unsigned ticks[4]) {
  char buf[512];
  // The space after "cpu" selects the total over all processors, not a row such as "cpu0".
  if (readSmallFile("/proc/stat", buf, sizeof buf) <= 0 || !startsWith(buf, "cpu ")) return false;
  const char* p = buf + 4;
  unsigned long long v[4] = {0, 0, 0, 0};  // user nice system idle
  for (int i = 0; i < 4; ++i) {
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') v[i] = v[i] * 10 + static_cast<unsigned>(*p++ - '0');
  }
  // Reorders the kernel's columns, and only once all four have parsed, so a failure leaves ticks
  // untouched. "cpu  10 2 5 80" gives 10, 5, 80, 2.
  ticks[0] = static_cast<unsigned>(v[0]);
  ticks[1] = static_cast<unsigned>(v[2]);
  ticks[2] = static_cast<unsigned>(v[3]);
  ticks[3] = static_cast<unsigned>(v[1]);
  return true;
}

void FdWriter::write(const void* p, std::size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    // Flushes only when more bytes are waiting, so the tail stays in the buffer until the caller
    // calls flush(). Of 10000 bytes written to an empty buffer, 8192 go out and 1808 remain.
    if (len_ == sizeof buf_) flush();
    const std::size_t room = sizeof buf_ - len_;
    const std::size_t take = n < room ? n : room;
    for (std::size_t i = 0; i < take; ++i) buf_[len_ + i] = c[i];
    len_ += take;
    c += take;
    n -= take;
  }
}

void FdWriter::flush() {
  std::size_t off = 0;
  while (off < len_) {
    const ssize_t w = ::write(fd_, buf_ + off, len_ - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // Never set back to true, so one check of ok() after the last flush() covers the whole
      // output.
      ok_ = false;
      break;
    }
    off += static_cast<std::size_t>(w);
  }
  // Also discards what a failed write left over, so that write() always finds room and cannot loop
  // forever.
  len_ = 0;
}

void writeStderr(const char* s) {
  const std::size_t n = length(s);
  std::size_t off = 0;
  while (off < n) {
    const ssize_t w = ::write(2, s + off, n - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    off += static_cast<std::size_t>(w);
  }
}

}  // namespace fenlow::sigsafe
