#pragma once
// The raw crash file: what the crash handler writes from inside the signal handler, before the process dies. The
// record, its crash log and the upload record are made from it at the next start (FenlowCrashHandler).
//
// Format note. File name ".fenlow_raw_<ms>_<pid>.data" in the storage folder (".tmp" while being written; renamed
// when complete). Host byte order (the file never leaves the machine). An 8-byte magic "FNLRAW01", then records:
// a header {uint16 type, uint16 zero, uint32 length} and `length` payload bytes. Types:
//   1 crash: CrashInfo            2 first entry: FirstEntryInfo (when the handler was entered again)
//   3 registers: capture::Registers of the crashed thread
//   4 exception type (mangled name bytes)   5 exception reason (bytes)   6 exception stack (uint64 each)
//   7 thread: ThreadHeader, then frameCount uint64 frames
//   8 image: ImageHeader, then pathLen path bytes
//   9 snapshot (the crashed process's values, an archive)   10 log tail (bytes)   11 machine: MachineInfo
//   0xFFFF end (length 0)
// A reader checks every length against what is left and every count against its limit; a file cut short yields
// the records before the cut (a record needs at least the crash record).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crashreporter/internal/ThreadCaptureEngine.h"

namespace fenlow::raw {

inline constexpr char kMagic[8] = {'F', 'N', 'L', 'R', 'A', 'W', '0', '1'};
inline constexpr const char* kFilePrefix = ".fenlow_raw_";

enum RecordType : std::uint16_t {
  kCrash = 1,
  kFirstEntry = 2,
  kRegisters = 3,
  kExceptionType = 4,
  kExceptionReason = 5,
  kExceptionStack = 6,
  kThread = 7,
  kImage = 8,
  kSnapshot = 9,
  kLogTail = 10,
  kMachine = 11,
  kEnd = 0xFFFF,
};

// The structs below are written as their bytes, so their layout is the file's: change none without a new magic.
struct RecordHeader {
  std::uint16_t type;
  std::uint16_t zero;
  std::uint32_t length;
};

// signo, code and errnoValue come from the signal's siginfo (0 when none was given); entry counts every entry of
// the signal handler in the process; faultAddress is si_addr; timeMs the wall clock in ms since 1970; tid the
// thread that faulted; crashOnceMore is 1 when the handler was entered again while recording.
struct CrashInfo {
  std::int32_t signo, code, errnoValue, entry;
  std::uint64_t faultAddress;
  std::int64_t timeMs;
  std::int32_t pid, tid;
  std::int32_t crashOnceMore, reserved;
};

// The signal of the first entry, kept when a second one (a fault while recording) writes the file.
struct FirstEntryInfo {
  std::int32_t signo, code, errnoValue, reserved;
  std::uint64_t faultAddress;
};

// isCrashed: the faulting thread; captured: its registers and frames are valid (frameCount is 0 otherwise);
// name is NUL-terminated, cut at the kernel's 15 characters.
struct ThreadHeader {
  std::int32_t index, tid;
  std::uint8_t isCrashed, captured, hasRegisters, reserved;
  char name[capture::kThreadNameBytes];
  std::int32_t frameCount;
};

// base and size cover the image's executable segment; machine is the ELF e_machine; buildIdLen bytes of buildId
// are valid (at most 32).
struct ImageHeader {
  std::uint64_t base, size;
  std::uint16_t machine;
  std::uint8_t buildIdLen;
  std::uint8_t reserved[5];
  std::uint8_t buildId[32];
  std::uint32_t pathLen;
};

struct MachineInfo {
  // Bytes, -1 when unknown; freeDisk is of the file system holding "/".
  std::int64_t freeMemory, freeDisk;
  std::uint32_t ticksValid, reserved;
  std::uint32_t ticks[4];  // user, system, idle, nice
};

struct RawThread {
  ThreadHeader header;
  std::vector<std::uint64_t> frames;
};

struct RawImage {
  ImageHeader header;
  std::string path;
};

// The parsed file, owning copies of every payload. Counts beyond the reader's limits are cut, not refused.
struct RawCrash {
  CrashInfo crash{};
  // Present only when the handler was entered twice.
  std::optional<FirstEntryInfo> firstEntry;
  std::optional<capture::Registers> registers;
  std::optional<std::string> exceptionType;
  std::string exceptionReason;
  std::vector<std::uint64_t> exceptionStack;
  std::vector<RawThread> threads;
  std::vector<RawImage> images;
  // Archive bytes for decodeSnapshot (internal/CrashSnapshot.h); empty when none was published.
  std::vector<std::uint8_t> snapshot;
  // The end of the application's log at the crash; empty when none.
  std::vector<std::uint8_t> logTail;
  std::optional<MachineInfo> machine;
  bool complete = false;  // the end record was found
};

// Nothing when the bytes do not start with the magic or hold no crash record.
// Pure: safe from any thread, never throws for bad input.
std::optional<RawCrash> parseRawCrash(const std::vector<std::uint8_t>& bytes);

}  // namespace fenlow::raw
