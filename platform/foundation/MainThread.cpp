#include "platform/foundation/MainThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace platform {
namespace {

pid_t currentTid() {
  thread_local const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  return tid;
}

// 0 until setMainThread() names a thread: then the initial thread (tid == pid) is the main one.
std::atomic<pid_t> gMainTid{0};

}  // namespace

bool isMainThread() {
  const pid_t chosen = gMainTid.load(std::memory_order_acquire);
  if (chosen != 0) return currentTid() == chosen;
  return currentTid() == ::getpid();
}

void setMainThread() { gMainTid.store(currentTid(), std::memory_order_release); }

}  // namespace platform
