#include "Velk/DNN/Base/Logging.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "Velk/DNN/Base/StackTracer.h"

namespace velk {

CGlobalMutex& GetGlobalMutex() {
  static CGlobalMutex holder;
  return holder;
}

void Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

void PrintStackTrace(uint64_t skip, uint64_t max) {
  uapple::CAppleCallStacktracer tracer;
  const uint64_t n = tracer.Capture(skip, max);
  for (uint64_t i = 0; i < n; ++i) tracer.PrintFrame(i);
}

void AssertFailed(const char* expression, const char* message, const char* file, int line) {
  // Never unlocked: the process ends here and other threads must not interleave their output.
  GetGlobalMutex().Get().lock();
  Printf("\n\nVelk Assert failed!\n");
  if (message) Printf("\nMessage: %s", message);
  Printf("\nFile: %s", file);
  Printf("\nLine: %d", line);
  Printf("\n\nExpression: %s", expression);
  Printf("\n\nProgram terminating!\n\n");
  Printf("Stack trace:\n");
  PrintStackTrace(3, 5);
  Printf("\n\n");
  std::fflush(stdout);
  std::abort();
}

uint32_t GetVelkRealAbbrevCommitHash() { return kVelkAbbrevCommitHash; }

std::string GetModuleBundleDir() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&GetModuleBundleDir), &info) == 0 || !info.dli_fname) return "/";
  std::string path = info.dli_fname;
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  return dir + "/../share/halcyra/";
}

namespace uapple {

CAppleCallStacktracer::CAppleCallStacktracer() : mMutexHolder(&GetGlobalMutex()), mFrames{}, mCount(0) {}

uint64_t CAppleCallStacktracer::Capture(uint64_t skip, uint64_t max) {
  mCount = 0;
  void* buffer[256];
  const uint64_t want = std::min<uint64_t>(skip + std::min<uint64_t>(max, 64), 256);
  const int got = backtrace(buffer, static_cast<int>(want));
  if (got <= 0 || static_cast<uint64_t>(got) <= skip) return 0;
  const uint64_t keep = std::min<uint64_t>(static_cast<uint64_t>(got) - skip, 64);
  for (uint64_t i = 0; i < keep; ++i) mFrames[i] = buffer[skip + i];
  mCount = keep;
  return mCount;
}

void* CAppleCallStacktracer::GetFrame(uint64_t index) const { return index < mCount ? mFrames[index] : nullptr; }

void CAppleCallStacktracer::PrintFrame(uint64_t index) {
  if (index >= mCount || !mFrames[index]) return;
  SymbolInfo symbol;
  if (!ResolveSymbol(mFrames[index], symbol)) return;
  // Longer lines are cut to the buffer.
  char line[1024];
  const int unused = std::snprintf(line, sizeof line, "[%3u#] %.500s in %.500s", static_cast<unsigned>(index),
                                   symbol.function, symbol.module);
  (void)unused;
  OnFrame(mFrames[index], symbol, line);
}

bool CAppleCallStacktracer::ResolveSymbol(void* address, SymbolInfo& out) {
  if (!address) return false;
  Dl_info info{};
  if (dladdr(address, &info) == 0) return false;
  out.function[0] = out.file[0] = out.module[0] = '\0';
  out.line = 0;
  if (!info.dli_sname) {
    std::snprintf(out.function, sizeof out.function, "%s", "[unknown function]");
  } else {
    int status = -1;
    // The demangler allocates its result with malloc; it is freed right after use.
    char* result = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    if (status == 0 && result) {
      std::snprintf(out.function, sizeof out.function, "%s ", result);
      std::free(result);
    } else if (std::strchr(info.dli_sname, ']')) {
      std::snprintf(out.function, sizeof out.function, "%s ", info.dli_sname);
    } else {
      std::snprintf(out.function, sizeof out.function, "%s() ", info.dli_sname);
    }
  }
  std::snprintf(out.file, sizeof out.file, "%s", "[unknown file]");
  const char* path = info.dli_fname ? info.dli_fname : "";
  const char* base = std::strrchr(path, '/');
  std::snprintf(out.module, sizeof out.module, "%s", base ? base + 1 : path);
  return true;
}

void CAppleCallStacktracer::OnFrame(void*, const SymbolInfo&, const char* line) {
  if (!line) return;
  std::fputs(line, stdout);
  std::fputs("\n", stdout);
}

}  // namespace uapple

namespace NLogging {
namespace {

const char* const kTags[LogLevelCount] = {"[VERBOSE]", "[INFO   ]", "[WARNING]", "[ERROR  ]", "[FATAL  ]"};
const char* const kColours[LogLevelCount] = {"\x1b[1;37m", "\x1b[1;36m", "\x1b[1;33m", "\x1b[1;31m", "\x1b[1;31m"};

bool ColourEnabled() {
  const char* term = std::getenv("TERM");
  if (!term) return false;
  static const char* const kTerms[] = {"xterm", "xterm-color", "xterm-256color", "linux", "cygwin"};
  for (const char* t : kTerms)
    if (std::strcmp(term, t) == 0) return true;
  return false;
}

struct Slots {
  CStdStreamLogger builtin[LogLevelCount] = {{0, &std::cout}, {1, &std::cout}, {2, &std::cout},
                                             {3, &std::cerr}, {4, &std::cerr}};
  CLogger* slot[LogLevelCount] = {&builtin[0], &builtin[1], &builtin[2], &builtin[3], &builtin[4]};
};

Slots& GetSlots() {
  static Slots* slots = new Slots();  // never destroyed: loggers may run during static destruction
  return *slots;
}

}  // namespace

const char* CStdStreamLogger::GetLevelTag() const {
  return mLevel >= 0 && mLevel < LogLevelCount ? kTags[mLevel] : "";
}

void CStdStreamLogger::Write(const char* text, bool flush) {
  if (!text) return;
  std::lock_guard<std::mutex> lock(GetGlobalMutex().Get());
  const bool levelOk = mLevel >= 0 && mLevel < LogLevelCount;
  if (levelOk && ColourEnabled()) mStream->write(kColours[mLevel], 7);
  const char* p = text;
  char line[1000];
  while (*p != '\0') {
    size_t n = 0;
    while (n < 999 && p[n] != '\0' && p[n] != '\n') {
      line[n] = p[n];
      ++n;
    }
    line[n] = '\0';
    *mStream << GetLevelTag() << ' ' << line << '\n';
    p += n;
    if (*p == '\n') ++p;
  }
  if (flush) mStream->flush();
  if (levelOk && ColourEnabled()) mStream->write("\x1b[0m", 4);
}

void CStdStreamLogger::Flush() {
  std::lock_guard<std::mutex> lock(GetGlobalMutex().Get());
  mStream->flush();
}

CLogger** LoggerSlot(int32_t level) { return &GetSlots().slot[level]; }
CLogger* GetLogger(int32_t level) { return level >= 0 && level < LogLevelCount ? *LoggerSlot(level) : nullptr; }
void SetLogger(int32_t level, CLogger* logger) {
  if (level >= 0 && level < LogLevelCount) *LoggerSlot(level) = logger;
}

void CLogMessage::Flush() {
  if (!mLogger) return;
  if (mFile) mStream << " at " << mFile << " (" << mLine << ")";
  mStream << "\n";
  const std::string text = mStream.str();
  mLogger->Write(text.c_str(), true);
}

}  // namespace NLogging
}  // namespace velk
