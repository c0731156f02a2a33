#pragma once
// Capture of what ends the process: one handler for the fatal signals (SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV,
// SIGTRAP, SIGPIPE, SIGSYS) on an alternate signal stack, and a terminate handler for uncaught C++ exceptions.
//
// The signal handler is async-signal-safe: it only copies what was prepared beforehand (internal/CrashState.h),
// walks every thread into a preallocated arena and writes the raw crash file with plain system calls, so a crash
// inside malloc or while a lock is held still leaves a record. It then stops the prepared child process, calls
// `exp_call_back_func` (which must itself be async-signal-safe), restores the previous actions and lets the
// signal end the process as it would have without us. The record and its crash log are completed at the next
// start. A SIGPIPE that the process ignores is left alone.
// The terminate handler notes the exception (type, reason, the throw site's stack) and chains to the previous
// terminate handler; the abort that follows is recorded by the signal path with that exception.
#include <signal.h>

#include <atomic>

// Called inside the crash handler after the raw record is written; must be async-signal-safe. Null: none.
extern "C" {
extern long (*exp_call_back_func)(void);
}

void fenlowSignalHandler(int sig, siginfo_t* info, void* context);
void fenlowUncaughtExceptionHandler();

// Writes the decimal signal number at buf and the decimal code at buf + 15, then points the texts at the names
// of the two when known ("SIGSEGV", "SEGV_MAPERR"). `buf` holds at least 30 bytes. Async-signal-safe.
void fenlow_map_sig_name(const siginfo_t* info, char* buf, const char** sigText, const char** codeText);
// The same for numbers (used when a recorded crash is completed).
void fenlow_map_sig_name(int signo, int code, char* buf, const char** sigText, const char** codeText);

// Process-wide: owns the fatal-signal actions and the alternate signal stack of every thread that calls
// InitAltStack. install() answers false when disabled, already installed, or when the stack or an action cannot
// be set up (the actions set so far are put back); uninstall() puts back the actions found at install(). Safe
// from any thread except a signal handler.
class FenlowSigHandler {
 public:
  static FenlowSigHandler& sharedInstance();

  bool install();
  bool uninstall();
  // True while our handler is the SIGSEGV action; logs a warning otherwise.
  bool checkHandler();
  // Re-installs when another party replaced our handler.
  bool reset();
  void enableHandler(bool on) { handlerEnable_.store(on); }
  bool handlerEnable() const { return handlerEnable_.load(); }
  bool isInstalled() const;
  bool InitAltStack();
  bool UnInitAltStack();

 private:
  FenlowSigHandler() = default;
  std::atomic<bool> handlerEnable_{true};
};

// Process-wide: owns the terminate handler and chains to the one found at install().
class FenlowNSExpHandler {
 public:
  static FenlowNSExpHandler& sharedInstance();

  bool install();
  bool uninstall();
  bool checkHandler();
  void enableHandler(bool on) { handlerEnable_.store(on); }
  bool enableSignalHandlerCheck(bool on);
  bool isSignalHandlerCheckEnable() const { return signalHandlerResetable_.load(); }

 private:
  FenlowNSExpHandler() = default;
  std::atomic<bool> handlerEnable_{true};
  std::atomic<bool> signalHandlerResetable_{false};
};
