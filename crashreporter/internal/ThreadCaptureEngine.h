#pragma once
// Captures every thread of the process: id, name, registers and call stack. The calling thread is walked in
// place (from a signal context when one is given); every other thread is sent the capture signal and walks itself
// in its handler, writing into a slot prepared here, while the caller waits with a bound. Nothing allocates: the
// arena is prepared by the caller, so this also runs inside the crash handler.
#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include <cstdint>

namespace fenlow::capture {

constexpr int kMaxFrames = 256;
constexpr int kMaxThreads = 256;
constexpr int kThreadNameBytes = 16;

struct Registers {
  std::uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
  std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  std::uint64_t rip, rflags, cs, fs, gs;
};

struct ThreadSlot {
  pid_t tid;
  std::int32_t index;  // position in /proc/self/task
  bool isCurrent;      // the thread that captured (and, in a crash, the one that faulted)
  bool captured;       // registers and stack are valid
  bool hasRegisters;
  char name[kThreadNameBytes];
  Registers regs;
  std::int32_t frameCount;
  std::uintptr_t frames[kMaxFrames];  // innermost first: the instruction pointer, then return addresses
};

struct Arena {
  std::int32_t threadCount;
  std::int32_t omittedThreads;  // threads beyond kMaxThreads
  ThreadSlot threads[kMaxThreads];
};

// The signal used to reach other threads (a real-time signal). Installs its handler once; not signal-safe.
bool prepareCapture();
int captureSignal();

void registersFromContext(const ucontext_t* uc, Registers* out);
// The stack of the interrupted code of `uc` (its instruction pointer first). Async-signal-safe.
int unwindContext(const ucontext_t* uc, std::uintptr_t* out, int max);
// The frame-pointer walk, for code without unwind tables: `rip`, then the return address of each frame record
// (saved rbp, return address) from `rbp` up the stack. Nothing for a zero `rip`; only `rip` for a zero `rbp`. Stops
// at an unreadable record, a zero return address, a record that does not move up the stack, or `max` entries.
// Async-signal-safe.
int walkFramePointers(std::uintptr_t rip, std::uintptr_t rbp, std::uintptr_t* out, int max);
// The caller's stack, skipping `skip` frames above the caller. Async-signal-safe once prepareCapture() has run.
int unwindHere(std::uintptr_t* out, int max, int skip);

// Fills the arena. `crashContext`: the calling thread's interrupted context (null: walk from here). Threads that
// do not answer within `perThreadTimeoutMs` keep captured = false. Async-signal-safe; one capture at a time per
// process (a crash takes over from a live capture of another thread after a bounded wait).
void captureAllThreads(Arena* arena, const ucontext_t* crashContext, int perThreadTimeoutMs);

}  // namespace fenlow::capture
