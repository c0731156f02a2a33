#include "crashreporter/testing/CrashKinds.h"

#include <fcntl.h>
#include <pthread.h>
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace fenlow::testing {
namespace {

struct Entry {
  CrashKind kind;
  const char* name;
  int signal;
};
constexpr Entry kKinds[] = {
    {CrashKind::Segv, "segv", SIGSEGV},         {CrashKind::Abort, "abort", SIGABRT},
    {CrashKind::Bus, "bus", SIGBUS},            {CrashKind::Fpe, "fpe", SIGFPE},
    {CrashKind::UncaughtException, "exception", SIGABRT}, {CrashKind::InsideMalloc, "malloc", SIGABRT},
    {CrashKind::NullCall, "nullcall", SIGSEGV},
};

__attribute__((noinline)) void writeThroughNull() {
  volatile int* volatile p = nullptr;  // the compiler can neither see that it is null nor drop the store
  *p = 42;
}

__attribute__((noinline)) void divideByZero() {
  volatile int zero = 0;
  volatile int x = 7 / zero;
  (void)x;
}

__attribute__((noinline)) void touchTruncatedMapping() {
  char path[] = "/tmp/fenlow-bus-XXXXXX";
  const int fd = mkstemp(path);
  unlink(path);
  const long page = sysconf(_SC_PAGESIZE);
  if (ftruncate(fd, page) != 0) abort();
  auto* p = static_cast<volatile char*>(mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (ftruncate(fd, 0) != 0) abort();
  p[0] = 1;  // beyond the end of the file: SIGBUS
}

__attribute__((noinline)) void throwUncaught() { throw std::runtime_error("boom from the crash test"); }

// On a thread of its own, so that no frame of the caller (a test framework's try block) can catch it.
void* throwingThread(void*) {
  throwUncaught();
  return nullptr;
}

void throwOnFreshThread() {
  pthread_t t;
  if (pthread_create(&t, nullptr, throwingThread, nullptr) == 0) pthread_join(t, nullptr);
}

__attribute__((noinline)) void corruptHeapThenAllocate() {
  // A second thread makes the process multi-threaded, as a real program is.
  std::thread([] {}).join();
  // Two freed chunks in the thread's cache; the link stored in the second one is overwritten so that the cache
  // hands out a misaligned chunk next. The second allocation below then aborts inside malloc.
  // Called through volatile pointers: the compiler may not drop or fold any of these heap calls.
  void* (*volatile allocate)(size_t) = malloc;
  void (*volatile release)(void*) = free;
  void* a = allocate(72);
  void* b = allocate(72);
  release(a);
  release(b);
  const auto slot = reinterpret_cast<std::uintptr_t>(b);
  *static_cast<volatile std::uintptr_t*>(b) = (slot >> 12) ^ std::uintptr_t{0x4141414141414141};
  allocate(72);
  allocate(72);
}

__attribute__((noinline)) void callThroughNull() {
  void (*volatile fn)() = nullptr;
  fn();
  asm volatile("" ::: "memory");  // not a tail call: the return address into this function stays on the stack
}

}  // namespace

bool crashKindFromName(const std::string& name, CrashKind* kind) {
  for (const auto& e : kKinds) {
    if (name == e.name) {
      *kind = e.kind;
      return true;
    }
  }
  return false;
}

const char* crashKindName(CrashKind kind) {
  for (const auto& e : kKinds)
    if (e.kind == kind) return e.name;
  return "?";
}

int crashKindSignal(CrashKind kind) {
  for (const auto& e : kKinds)
    if (e.kind == kind) return e.signal;
  return 0;
}

void crashNow(CrashKind kind) {
  switch (kind) {
    case CrashKind::Segv:
      writeThroughNull();
      break;
    case CrashKind::Abort:
      abort();
    case CrashKind::Bus:
      touchTruncatedMapping();
      break;
    case CrashKind::Fpe:
      divideByZero();
      break;
    case CrashKind::UncaughtException:
      throwOnFreshThread();
      break;
    case CrashKind::InsideMalloc:
      corruptHeapThenAllocate();
      break;
    case CrashKind::NullCall:
      callThroughNull();
      break;
  }
  abort();
}

}  // namespace fenlow::testing
