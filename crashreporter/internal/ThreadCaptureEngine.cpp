#include "crashreporter/internal/ThreadCaptureEngine.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unwind.h>

#include <time.h>

#include <atomic>
#include <cstring>

#include "crashreporter/internal/SignalSafe.h"

namespace fenlow::capture {
namespace {

enum : int { kIdle = 0, kPending = 1, kDone = 2 };

// The one request in flight: which thread should walk itself into which slot. `generation` keeps a late answer
// from a thread that already timed out from writing into a newer request's slot.
struct Request {
  std::atomic<pid_t> target{0};
  std::atomic<std::uint64_t> generation{0};
  std::atomic<int> state{kIdle};
  std::atomic<ThreadSlot*> slot{nullptr};
};
Request gRequest;
std::atomic<pid_t> gOwner{0};  // the thread running a capture, 0 when none
std::atomic<bool> gPrepared{false};
int gSignal = 0;

struct UnwindState {
  std::uintptr_t* out;
  int max;
  int count;
  int skip;
  std::uintptr_t startIp;  // record from the frame with this ip on (0: from the first after skip)
  bool started;
};

_Unwind_Reason_Code unwindStep(struct _Unwind_Context* ctx, void* arg) {
  auto* s = static_cast<UnwindState*>(arg);
  int beforeInsn = 0;
  const std::uintptr_t ip = _Unwind_GetIPInfo(ctx, &beforeInsn);
  if (!s->started) {
    if (s->startIp != 0 || s->skip < 0) {
      if (ip != s->startIp) return _URC_NO_REASON;
      s->started = true;
    } else {
      if (s->skip-- > 0) return _URC_NO_REASON;
      s->started = true;
    }
  }
  if (s->count >= s->max) return _URC_END_OF_STACK;
  if (ip == 0) return _URC_END_OF_STACK;
  s->out[s->count++] = ip;
  return _URC_NO_REASON;
}

// Whether `ret` looks like a return address: the bytes before it hold a call instruction.
bool followsCall(std::uintptr_t ret) {
  if (ret < 4096) return false;
  std::uint8_t code[7];
  if (!sigsafe::safeRead(reinterpret_cast<const void*>(ret - 7), code, sizeof code)) return false;
  if (code[2] == 0xE8) return true;  // call rel32
  // call through a register or memory: FF /2 with its ModRM (and an optional SIB and displacement)
  for (int len = 2; len <= 7; ++len) {
    const std::uint8_t op = code[7 - len];
    const std::uint8_t modrm = code[8 - len];
    if (op == 0xFF && ((modrm >> 3) & 7) == 2) return true;
  }
  return false;
}

// Last resort when neither unwind tables nor frame pointers lead anywhere: the stack words above `sp` that look
// like return addresses, in order.
int scanStack(std::uintptr_t sp, std::uintptr_t* out, int max) {
  int n = 0;
  constexpr int kWords = 4096;
  for (int i = 0; i < kWords && n < max; ++i) {
    std::uintptr_t word = 0;
    if (!sigsafe::safeRead(reinterpret_cast<const void*>(sp + i * sizeof word), &word, sizeof word)) break;
    if (followsCall(word)) out[n++] = word;
  }
  return n;
}

void readThreadName(pid_t tid, char* name) {
  char path[64];
  std::size_t n = 0;
  const char* prefix = "/proc/self/task/";
  for (const char* p = prefix; *p; ++p) path[n++] = *p;
  n += sigsafe::formatDec(path + n, 20, tid);
  for (const char* p = "/comm"; *p; ++p) path[n++] = *p;
  path[n] = '\0';
  char buf[kThreadNameBytes + 2];
  const long got = sigsafe::readSmallFile(path, buf, sizeof buf);
  name[0] = '\0';
  if (got <= 0) return;
  long len = got;
  if (buf[len - 1] == '\n') --len;
  if (len >= kThreadNameBytes) len = kThreadNameBytes - 1;
  std::memcpy(name, buf, static_cast<std::size_t>(len));
  name[len] = '\0';
}

void fillFromContext(ThreadSlot* slot, const ucontext_t* uc) {
  registersFromContext(uc, &slot->regs);
  slot->hasRegisters = true;
  slot->frameCount = unwindContext(uc, slot->frames, kMaxFrames);
  slot->captured = true;
}

void onCaptureSignal(int, siginfo_t* info, void* ucv) {
  const int savedErrno = errno;
  if (info && info->si_code == SI_TKILL && info->si_pid == ::getpid()) {
    const std::uint64_t gen = gRequest.generation.load(std::memory_order_acquire);
    ThreadSlot* slot = gRequest.slot.load(std::memory_order_acquire);
    if (gRequest.state.load(std::memory_order_acquire) == kPending &&
        gRequest.target.load(std::memory_order_acquire) == sigsafe::currentTid() && slot) {
      fillFromContext(slot, static_cast<const ucontext_t*>(ucv));
      if (gRequest.generation.load(std::memory_order_acquire) == gen) {
        int expected = kPending;
        gRequest.state.compare_exchange_strong(expected, kDone, std::memory_order_acq_rel);
      }
    }
  }
  errno = savedErrno;
}

// Takes the capture for this thread; a crash (force) waits a bounded time for another thread's live capture.
void acquire(bool force) {
  const pid_t self = sigsafe::currentTid();
  const std::int64_t deadline = sigsafe::monotonicMs() + 1000;
  for (;;) {
    pid_t expected = 0;
    if (gOwner.compare_exchange_strong(expected, self)) return;
    if (expected == self) return;  // re-entered (a fault during our own capture)
    if (force && sigsafe::monotonicMs() > deadline) {
      gOwner.store(self);
      return;
    }
    sigsafe::sleepMs(1);
  }
}

void release() { gOwner.store(0); }

}  // namespace

int walkFramePointers(std::uintptr_t rip, std::uintptr_t rbp, std::uintptr_t* out, int max) {
  int n = 0;
  if (rip == 0 || max <= 0) return 0;
  out[n++] = rip;
  std::uintptr_t fp = rbp;
  while (fp != 0 && n < max) {
    std::uintptr_t pair[2];
    if (!sigsafe::safeRead(reinterpret_cast<const void*>(fp), pair, sizeof pair)) break;
    if (pair[1] == 0) break;
    out[n++] = pair[1];
    if (pair[0] <= fp) break;  // frames move up the stack; anything else is a loop or garbage
    fp = pair[0];
  }
  return n;
}

bool prepareCapture() {
  if (gPrepared.load()) return true;
  sigsafe::prepareSafeRead();
  gSignal = SIGRTMAX - 4;
  struct sigaction sa {};
  sa.sa_sigaction = onCaptureSignal;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  if (::sigaction(gSignal, &sa, nullptr) != 0) return false;
  // Warm the unwinder up here, so its one-time set-up never first runs inside a signal handler.
  std::uintptr_t frames[4];
  unwindHere(frames, 4, 0);
  gPrepared.store(true);
  return true;
}

int captureSignal() { return gSignal; }

void registersFromContext(const ucontext_t* uc, Registers* r) {
  const greg_t* g = uc->uc_mcontext.gregs;
  r->rax = static_cast<std::uint64_t>(g[REG_RAX]);
  r->rbx = static_cast<std::uint64_t>(g[REG_RBX]);
  r->rcx = static_cast<std::uint64_t>(g[REG_RCX]);
  r->rdx = static_cast<std::uint64_t>(g[REG_RDX]);
  r->rsi = static_cast<std::uint64_t>(g[REG_RSI]);
  r->rdi = static_cast<std::uint64_t>(g[REG_RDI]);
  r->rbp = static_cast<std::uint64_t>(g[REG_RBP]);
  r->rsp = static_cast<std::uint64_t>(g[REG_RSP]);
  r->r8 = static_cast<std::uint64_t>(g[REG_R8]);
  r->r9 = static_cast<std::uint64_t>(g[REG_R9]);
  r->r10 = static_cast<std::uint64_t>(g[REG_R10]);
  r->r11 = static_cast<std::uint64_t>(g[REG_R11]);
  r->r12 = static_cast<std::uint64_t>(g[REG_R12]);
  r->r13 = static_cast<std::uint64_t>(g[REG_R13]);
  r->r14 = static_cast<std::uint64_t>(g[REG_R14]);
  r->r15 = static_cast<std::uint64_t>(g[REG_R15]);
  r->rip = static_cast<std::uint64_t>(g[REG_RIP]);
  r->rflags = static_cast<std::uint64_t>(g[REG_EFL]);
  const auto csgsfs = static_cast<std::uint64_t>(g[REG_CSGSFS]);
  r->cs = csgsfs & 0xFFFF;
  r->gs = (csgsfs >> 16) & 0xFFFF;
  r->fs = (csgsfs >> 32) & 0xFFFF;
}

int unwindContext(const ucontext_t* uc, std::uintptr_t* out, int max) {
  const greg_t* g = uc->uc_mcontext.gregs;
  const auto rip = static_cast<std::uintptr_t>(g[REG_RIP]);
  const auto rbp = static_cast<std::uintptr_t>(g[REG_RBP]);
  const auto rsp = static_cast<std::uintptr_t>(g[REG_RSP]);
  if (max <= 0) return 0;
  // The unwinder walks out of this handler through the signal frame; recording starts at the interrupted ip.
  UnwindState s{out, max, 0, -1, rip, false};
  _Unwind_Backtrace(unwindStep, &s);
  if (s.count >= 2) return s.count;
  if (rip == 0) {
    // A call through a null pointer: the return address is still on top of the stack, the callers above it.
    return scanStack(rsp, out, max);
  }
  int n = walkFramePointers(rip, rbp, out, max);
  if (s.count > n) {
    UnwindState again{out, max, 0, -1, rip, false};
    _Unwind_Backtrace(unwindStep, &again);
    n = again.count;
  }
  if (n <= 1 && max > 1) n = (n == 1 ? 1 : 0) + scanStack(rsp, out + n, max - n);
  return n;
}

int unwindHere(std::uintptr_t* out, int max, int skip) {
  // Skip this function's own frame as well as `skip` callers' frames above the caller.
  UnwindState s{out, max, 0, skip + 1, 0, false};
  _Unwind_Backtrace(unwindStep, &s);
  return s.count;
}

void captureAllThreads(Arena* arena, const ucontext_t* crashContext, int perThreadTimeoutMs) {
  acquire(crashContext != nullptr);
  arena->threadCount = 0;
  arena->omittedThreads = 0;
  const pid_t self = sigsafe::currentTid();
  const pid_t pid = ::getpid();

  // Enumerate /proc/self/task with getdents64 into a fixed buffer.
  static char dents[8192];
  pid_t tids[kMaxThreads];
  int tidCount = 0;
  const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dir, dents, sizeof dents);
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        struct linux_dirent64 {
          ino64_t d_ino;
          off64_t d_off;
          unsigned short d_reclen;
          unsigned char d_type;
          char d_name[1];
        };
        const auto* d = reinterpret_cast<const linux_dirent64*>(dents + off);
        if (d->d_reclen == 0) break;
        off += d->d_reclen;
        if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
        pid_t tid = 0;
        for (const char* c = d->d_name; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
        if (tidCount < kMaxThreads)
          tids[tidCount++] = tid;
        else
          ++arena->omittedThreads;
      }
    }
    ::close(dir);
  }
  if (tidCount == 0) tids[tidCount++] = self;

  for (int i = 0; i < tidCount; ++i) {
    ThreadSlot* slot = &arena->threads[arena->threadCount++];
    slot->tid = tids[i];
    slot->index = i;
    slot->isCurrent = tids[i] == self;
    slot->captured = false;
    slot->hasRegisters = false;
    slot->frameCount = 0;
    readThreadName(tids[i], slot->name);
    if (slot->isCurrent) {
      if (crashContext) {
        fillFromContext(slot, crashContext);
      } else {
        slot->frameCount = unwindHere(slot->frames, kMaxFrames, 1);
        slot->captured = true;
      }
      continue;
    }
    if (!gPrepared.load()) continue;
    gRequest.state.store(kIdle, std::memory_order_release);
    gRequest.generation.fetch_add(1, std::memory_order_acq_rel);
    gRequest.slot.store(slot, std::memory_order_release);
    gRequest.target.store(tids[i], std::memory_order_release);
    gRequest.state.store(kPending, std::memory_order_release);
    if (::syscall(SYS_tgkill, pid, tids[i], gSignal) != 0) {
      gRequest.state.store(kIdle, std::memory_order_release);
      continue;  // the thread has ended
    }
    const std::int64_t deadline = sigsafe::monotonicMs() + perThreadTimeoutMs;
    while (gRequest.state.load(std::memory_order_acquire) != kDone && sigsafe::monotonicMs() < deadline) {
      struct timespec pause {0, 100000};
      ::nanosleep(&pause, nullptr);
    }
    const bool answered = gRequest.state.load(std::memory_order_acquire) == kDone;
    gRequest.state.store(kIdle, std::memory_order_release);
    gRequest.slot.store(nullptr, std::memory_order_release);
    if (!answered) slot->captured = false;
  }
  release();
}

}  // namespace fenlow::capture
