#pragma once
// Captures and prints the calling thread's stack for the assertion report. Fixed buffers only.
#include <cstdint>

namespace velk {
class CGlobalMutex;
namespace uapple {

// What ResolveSymbol finds for one return address; each text is NUL-terminated and cut to its buffer. `file` is
// always "[unknown file]" and `line` 0: the dynamic linker's tables carry no source positions.
struct SymbolInfo {
  char function[1024];
  char file[1024];
  char module[1024];
  uint64_t line;
};

// Used by the assertion report on the failing thread, which already holds the console mutex; the tracer takes
// no lock of its own. Capture and print on one thread; the frames are the capturing thread's.
class CAppleCallStacktracer {
 public:
  CAppleCallStacktracer();
  virtual ~CAppleCallStacktracer() = default;

  // Keeps at most `max` (and at most 64) return addresses above the `skip` innermost ones; returns how many.
  uint64_t Capture(uint64_t skip, uint64_t max);
  // The return address of captured frame `index`, or null past the count.
  void* GetFrame(uint64_t index) const;
  // Resolves frame `index` and hands "[index#] function in module" to OnFrame; nothing for an index past the
  // count or an address the dynamic linker cannot place.
  void PrintFrame(uint64_t index);
  // Function (demangled where possible; the demangler's malloc'ed result is freed at once) and module file name
  // of an address; false, `out` untouched, for null or an address outside every loaded object.
  static bool ResolveSymbol(void* address, SymbolInfo& out);

 protected:
  // Writes the formatted line and a newline to standard output; a null line does nothing.
  virtual void OnFrame(void* address, const SymbolInfo& symbol, const char* line);

 private:
  // The console mutex, borrowed (process-wide); held by the caller, not locked here.
  CGlobalMutex* mMutexHolder;
  // mFrames[0..mCount) are the frames kept by the last Capture, innermost first.
  void* mFrames[64];
  uint64_t mCount;
};

}  // namespace uapple
}  // namespace velk
