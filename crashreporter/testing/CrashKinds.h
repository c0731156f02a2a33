#pragma once
// Ways to end a process for the crash tests and the demo program.
#include <string>

namespace fenlow::testing {

enum class CrashKind { Segv, Abort, Bus, Fpe, UncaughtException, InsideMalloc, NullCall };

// "segv", "abort", "bus", "fpe", "exception", "malloc", "nullcall"; false for another name.
bool crashKindFromName(const std::string& name, CrashKind* kind);
const char* crashKindName(CrashKind kind);
// The signal the process dies by.
int crashKindSignal(CrashKind kind);
// Ends the process the chosen way (never returns).
[[noreturn]] void crashNow(CrashKind kind);

}  // namespace fenlow::testing
