#pragma once
// A picture of every thread of this process at one moment: each thread's id and name (from /proc/self/task),
// registers and call stack. The calling thread walks its own stack; every other thread is interrupted by a
// real-time signal and walks its own stack inside that signal's handler, which neither allocates nor locks, while
// the caller waits for it with a bound. Used by the run-loop stall watchdog for its live report and by the crash
// reporter's caught reports.
//
// The signal is SIGRTMAX - 4 (its handler is installed on first use, with SA_RESTART, so interrupted system calls
// resume); nothing else in the program may use it.
// Call from any ordinary thread (not from a signal handler; the crash path has its own allocation-free route).
// One capture runs at a time per process; a second caller waits for the first. A thread that blocks the signal
// or does not answer within the bound is listed with `captured` false and no stack.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct FenlowThreadRegisters {
  std::uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
  std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  std::uint64_t rip, rflags, cs, fs, gs;
};

struct FenlowCapturedThread {
  std::int32_t index = 0;  // position in /proc/self/task
  pid_t tid = 0;
  std::string name;        // the thread's name (up to 15 bytes), may be empty
  bool isCurrent = false;  // the calling thread
  bool captured = false;   // registers (other threads only) and frames are valid
  bool hasRegisters = false;
  FenlowThreadRegisters registers{};
  std::vector<std::uintptr_t> frames;  // innermost first: instruction pointer, then return addresses
};

class FenlowThreadCapture {
 public:
  // Captures every thread; waits at most `perThreadTimeoutMs` for each other thread to answer.
  static std::vector<FenlowCapturedThread> captureAllThreads(int perThreadTimeoutMs = 200);

  // A readable report of a capture in the crash log's thread layout ("Thread %d Name: ...", one line per frame
  // with image, address and symbol), symbolicated in this process. The thread at `highlightIndex` (for the
  // watchdog: the main thread; -1 for none) gets `highlightLabel` after its number.
  static std::string formatReport(const std::vector<FenlowCapturedThread>& threads, std::int32_t highlightIndex = -1,
                                  const std::string& highlightLabel = "Blocked");
};
