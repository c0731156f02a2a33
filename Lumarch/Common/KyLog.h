#pragma once
// The application's log statements:
//   KyLogDebug("Folder loaded: %s", path.c_str());
// printf-style formats (checked by the compiler). Each statement tests its flag against the process-wide level
// mask before it builds the text, then hands the message to the logging back end together with the source file,
// function and line; the back end writes it on its own thread (never blocks on file I/O). Safe from any thread.
// Flags (the words in the files): error 1 "ERR", warning 2 "WAR", info 4 "INF", debug 8 and verbose 16 "VER".
// Most statements use debug. The loggers themselves are installed by VURLogger and KyLogger.
//
// Kept light on purpose: every subsystem includes it, so no logging library's header comes in through here.
#include <cstdint>

inline constexpr std::uint64_t KyLogFlagError = 1;
inline constexpr std::uint64_t KyLogFlagWarning = 2;
inline constexpr std::uint64_t KyLogFlagInfo = 4;
inline constexpr std::uint64_t KyLogFlagDebug = 8;
inline constexpr std::uint64_t KyLogFlagVerbose = 16;

// The process-wide mask of enabled flags; all bits set at start.
std::uint64_t KyLogLevelMask();
void KyLogSetLevelMask(std::uint64_t mask);

// Formats and hands over one message; statements go through the macros below, which skip it when the flag is off.
// `file` and `function` must be string literals (or otherwise live for the whole process).
void KyLogWrite(std::uint64_t flag, const char* file, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

#define KY_LOG_AT(flag, ...)                                           \
  do {                                                                 \
    if ((KyLogLevelMask() & (flag)) != 0)                              \
      KyLogWrite((flag), __FILE__, __func__, __LINE__, __VA_ARGS__);   \
  } while (0)

#define KyLogError(...) KY_LOG_AT(KyLogFlagError, __VA_ARGS__)
#define KyLogWarn(...) KY_LOG_AT(KyLogFlagWarning, __VA_ARGS__)
#define KyLogInfo(...) KY_LOG_AT(KyLogFlagInfo, __VA_ARGS__)
#define KyLogDebug(...) KY_LOG_AT(KyLogFlagDebug, __VA_ARGS__)
#define KyLogVerbose(...) KY_LOG_AT(KyLogFlagVerbose, __VA_ARGS__)
