#pragma once
// Engine logging and assertions. Five levels (0 verbose .. 4 fatal); levels 0-2 go to standard output and 3-4 to
// standard error through process-wide logger slots. One process-wide mutex serialises console output and the
// assertion report. Safe from any thread; the slots themselves are plain pointers, so set loggers before other
// threads log.
#include <cstdint>
#include <mutex>
#include <ostream>
#include <sstream>

namespace velk {

// The process-wide mutex holder; constructed on first use, destroyed at process exit.
class CGlobalMutex {
 public:
  // Held by the built-in loggers around each write and, never released, by a failing assertion.
  std::mutex& Get() { return mMutex; }

 private:
  std::mutex mMutex;
};
CGlobalMutex& GetGlobalMutex();

// Prints the report (expression, optional message, file, line and a short stack trace) and aborts.
[[noreturn]] void AssertFailed(const char* expression, const char* message, const char* file, int line);

// printf to standard output.
// Takes no lock: the assertion report calls it with the console mutex held.
void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints at most `max` frames of the calling thread's stack, skipping the `skip` innermost ones.
void PrintStackTrace(uint64_t skip, uint64_t max);

// Build identifier of the engine library; the label library's headers compare against kVelkAbbrevCommitHash.
inline constexpr uint32_t kVelkAbbrevCommitHash = 0x7e1c0a31u;
// The value compiled into the library, to catch a header and a library from different builds.
uint32_t GetVelkRealAbbrevCommitHash();

// Resource folder of the library, ending with "/": the shared-data folder beside the module's own folder.
// Found from the loaded module's own path ("<module folder>/../share/halcyra/"); "/" when the dynamic linker
// cannot tell it.
std::string GetModuleBundleDir();

namespace NLogging {

enum LogLevel : int32_t { LogVerbose = 0, LogInfo = 1, LogWarning = 2, LogError = 3, LogFatal = 4 };
inline constexpr int32_t LogLevelCount = 5;

// A sink for one level's lines. Write may be called from any thread; the console mutex serialises the built-in
// loggers, a logger of the caller's does its own locking. Write must not log (it would deadlock the console).
class CLogger {
 public:
  virtual ~CLogger() = default;
  virtual void Write(const char* text, bool flush) = 0;
  virtual void Flush() = 0;
};

// Writes tagged lines ("[ERROR  ] text") to a standard stream, with colours on known terminals.
class CStdStreamLogger : public CLogger {
 public:
  CStdStreamLogger(int32_t level, std::ostream* stream) : mLevel(level), mStream(stream) {}
  // Each line of `text` (cut at 999 characters) gets the level's tag; a null text writes nothing. Holds the
  // console mutex for the whole text, so lines of two threads never interleave.
  void Write(const char* text, bool flush) override;
  void Flush() override;
  // The tag of the level, or "" for a level outside 0..4.
  const char* GetLevelTag() const;

 private:
  int32_t mLevel;
  // Must outlive the logger: the built-in ones use std::cout and std::cerr.
  std::ostream* mStream;  // not owned
};

// Slot of a level (0..4); constructs the built-in loggers on first use.
// The slots live for the whole process (never destroyed, so logging during static destruction is safe).
// Requires: LoggerSlot's level in 0..4 (unchecked). GetLogger answers null outside that range or for a
// silenced level.
CLogger** LoggerSlot(int32_t level);
CLogger* GetLogger(int32_t level);
// The logger stays owned by the caller and must outlive its use; null silences the level.
// A level outside 0..4 is ignored. Not synchronised with logging threads: swap loggers before they start.
void SetLogger(int32_t level, CLogger* logger);

// A message under construction; its text reaches the logger when the message is destroyed.
class CLogMessage {
 public:
  // A null logger drops the message. With a file, " at file (line)" is appended; a newline ends every message.
  explicit CLogMessage(CLogger* logger, const char* file = nullptr, int32_t line = 0)
      : mLogger(logger), mFile(file), mLine(line) {}
  CLogMessage(const CLogMessage&) = delete;
  CLogMessage& operator=(const CLogMessage&) = delete;
  virtual ~CLogMessage() { Flush(); }
  std::ostream& Stream() { return mStream; }

 private:
  void Flush();
  std::stringstream mStream;
  CLogger* mLogger;
  const char* mFile;
  int32_t mLine;
};

}  // namespace NLogging
}  // namespace velk

#define VELK_LOG(level) ::velk::NLogging::CLogMessage(::velk::NLogging::GetLogger(level)).Stream()
#define VELK_LOG_VERBOSE VELK_LOG(::velk::NLogging::LogVerbose)
#define VELK_LOG_INFO VELK_LOG(::velk::NLogging::LogInfo)
#define VELK_LOG_WARNING VELK_LOG(::velk::NLogging::LogWarning)
#define VELK_LOG_ERROR VELK_LOG(::velk::NLogging::LogError)

// Internal invariants only: anything a model file or a caller's data can break is reported by a false result.
#define VELK_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : ::velk::AssertFailed(#expr, nullptr, __FILE__, __LINE__))
#define VELK_ASSERT_MSG(expr, msg) \
  ((expr) ? static_cast<void>(0) : ::velk::AssertFailed(#expr, msg, __FILE__, __LINE__))
