#pragma once
// Captures and prints the calling thread's stack for the assertion report. Fixed buffers only.
#include <cstdint>

namespace velk {
class CGlobalMutex;
namespace uapple {

struct SymbolInfo {
  char function[1024];
  char file[1024];
  char module[1024];
  uint64_t line;
};

class CAppleCallStacktracer {
 public:
  CAppleCallStacktracer();
  virtual ~CAppleCallStacktracer() = default;

  // Keeps at most `max` (and at most 64) return addresses above the `skip` innermost ones; returns how many.
  uint64_t Capture(uint64_t skip, uint64_t max);
  void* GetFrame(uint64_t index) const;
  void PrintFrame(uint64_t index);
  static bool ResolveSymbol(void* address, SymbolInfo& out);

 protected:
  // Writes the formatted line and a newline to standard output; a null line does nothing.
  virtual void OnFrame(void* address, const SymbolInfo& symbol, const char* line);

 private:
  CGlobalMutex* mMutexHolder;
  void* mFrames[64];
  uint64_t mCount;
};

}  // namespace uapple
}  // namespace velk
