#pragma once
// What the crash handler needs at the moment of a crash, prepared beforehand so the handler itself only copies:
// the folder for the raw crash file, a snapshot of the process's values (model, application values, filters),
// the log file whose tail goes with the record, the child process to stop, and the uncaught exception noted by
// the terminate handler. Setters run in ordinary threads; the readers run in the signal handler.
#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fenlow::crashstate {

inline constexpr std::size_t kSnapshotCapacity = 512 * 1024;
inline constexpr std::size_t kLogTailBytes = 40960;  // enough for the last 10240 characters of UTF-8 text

// Allocates the capture arena and snapshot slots and prepares thread capture. Idempotent; not signal-safe.
bool prepare();
void setFolder(const std::string& folder);
// The file whose tail is attached to a crash record; empty: none. The file is opened here, never in the handler.
void setLogFile(const std::string& path);
// A child process to be sent SIGTERM after a crash is recorded (0: none).
void setStopPid(pid_t pid);
// Makes `bytes` the snapshot a crash will carry; too large: false and the previous one stays.
bool publishSnapshot(const std::vector<std::uint8_t>& bytes);

// The terminate handler notes the exception here (type's mangled name, reason, the throw site's stack).
void noteException(const char* mangledType, const char* reason, const std::uintptr_t* frames, int count);

struct EntryInfo {
  int signo, code, errnoValue;
  std::uint64_t faultAddress;
};

// Writes the raw crash file; async-signal-safe. `first` is the first entry's summary when this is a repeat.
bool writeRawCrash(const siginfo_t* info, const ucontext_t* uc, int entry, bool onceMore, const EntryInfo* first);
// Sends SIGTERM to the prepared child; async-signal-safe.
void stopChild();

// The previous processor counters the crash record's load figure is measured against.
void noteProcessorTicks(const unsigned ticks[4]);
void processorTicksAtSnapshot(unsigned ticks[4]);

}  // namespace fenlow::crashstate
