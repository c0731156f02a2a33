#pragma once
// A caught exception or a custom error recorded as a crash record without ending the process. Its name is always
// "CaughtError". throwException() fills the crash data (walking every thread), stores the record on the calling
// thread and returns; the record goes up with the other stored crashes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "crashreporter/FenlowCrashData.h"

namespace fenlow {
class FenlowRuntime;
}

// A value made for one report and dropped after it; owns its texts. throwException() and uploadCrash() walk every
// thread (FenlowThreadCapture) and write to the runtime's storage, so they are called from an ordinary thread,
// never from a signal handler. A record the filters drop or the storage cannot write is not kept; nothing is
// reported back (the crash handler logs it).
class CaughtError {
 public:
  // A report of `exception`, with `message` appended to its reason when given.
  static std::shared_ptr<CaughtError> errorWithNSException(const FenlowException& exception,
                                                           std::optional<std::string> message);
  // A custom error: `callStack` is the stack text sent; `threads`, when given, replaces walking the other threads.
  static std::shared_ptr<CaughtError> errorWithName(std::string name, std::string reason, std::string callStack,
                                                    std::optional<std::string> threads);

  const std::string& name() const { return name_; }
  std::string reason;
  std::optional<FenlowException> exception;
  std::optional<std::string> message, errorName, errorStack, stacks, threads;
  // Always 0.
  std::int64_t errorType() const { return 0; }

  // Requires: the runtime's crash data is not being filled by another report at the same time.
  void throwException(fenlow::FenlowRuntime& runtime);
  // Turns the filled crash data into a stored record (the crash handler's usual path).
  void uploadCrash(fenlow::FenlowRuntime& runtime);
  // Fills `data` from the exception when there is one, else from the error's name and message; true once filled.
  bool packetCrashData(fenlow::FenlowRuntime& runtime, FenlowCrashData& data);
  bool packetNSException(fenlow::FenlowRuntime& runtime, FenlowCrashData& data);
  bool packetErrorMessage(fenlow::FenlowRuntime& runtime, FenlowCrashData& data);
  // The stack text: the given one, the exception's symbols joined by newlines, or the call stack; cached.
  std::string getErrorStack();

 private:
  std::string name_ = "CaughtError";
};
