#pragma once
// A child process: launched from an executable path with arguments and an environment, watched until it exits.
//
// Make it with Process::create() and keep the pointer while you need it; a running process keeps itself alive
// until it has exited and its termination handler has been submitted. Safe from any thread once launched.
//
// The child starts with standard input from /dev/null, default signal dispositions, an empty signal mask and no
// descriptors of ours beyond 0-2. Standard output and error are inherited, sent to /dev/null or captured through a
// pipe: captured bytes go to an output handler (called on the process's reader thread, in order) or, without one,
// into a buffer readable after exit (at most kMaxCapturedBytes per stream; the rest is read and dropped).
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"

namespace platform {

class Process : public std::enable_shared_from_this<Process> {
 public:
  enum class Output { Inherit, Null, Capture };
  enum class TerminationReason { Exit = 1, UncaughtSignal = 2 };
  using TerminationHandler = std::function<void(Process&)>;
  using OutputHandler = std::function<void(std::string_view)>;
  static constexpr std::size_t kMaxCapturedBytes = 64u << 20;

  static std::shared_ptr<Process> create();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // --- Before launch() ---
  void setExecutable(std::filesystem::path path);  // used as given: no search of PATH
  void setArguments(std::vector<std::string> arguments);
  // The whole environment of the child. Not set: the child inherits ours.
  void setEnvironment(std::map<std::string, std::string> environment);
  void setCurrentDirectory(std::filesystem::path dir);
  // The child leads a process group of its own and the signals below go to that whole group, so the processes a
  // script starts end with it.
  void setOwnProcessGroup(bool own);
  void setStandardOutput(Output mode);
  void setStandardError(Output mode);
  void setStandardOutputHandler(OutputHandler handler);  // implies Capture
  void setStandardErrorHandler(OutputHandler handler);   // implies Capture
  // Submitted to `queue` (default: the default global queue) once the child has exited and its captured output
  // has been read. Runs once.
  void setTerminationHandler(TerminationHandler handler, DispatchQueue queue = DispatchQueue::global());

  // Starts the child. False, with `error` set when given, when it cannot be started (no such executable, not
  // executable, already launched); nothing is left running then.
  [[nodiscard]] bool launch(Error* error = nullptr);

  // --- After launch() ---
  pid_t processIdentifier() const;  // 0 before launch
  bool isRunning() const;
  // Sends SIGTERM / SIGINT / `signal` while the child runs (never to a reaped pid). False when it is not running.
  bool terminate();
  bool interrupt();
  bool sendSignal(int signal);
  // Waits until the child has exited and its output has been read. With a timeout: false when it is still
  // running then. Counts as blocking for the dispatch pool.
  void waitUntilExit();
  bool waitUntilExit(double timeoutSeconds);
  // After exit: the exit code, or the number of the signal that ended it.
  int terminationStatus() const;
  TerminationReason terminationReason() const;
  // Captured output (Capture without a handler), complete once the process has exited.
  std::string standardOutputString() const;
  std::string standardErrorString() const;

 private:
  Process() = default;
  void watch(int outFd, int errFd, int wakeFd);
  void readOutput(int outFd, int errFd, int wakeFd);

  std::filesystem::path executable_;
  std::vector<std::string> arguments_;
  bool hasEnvironment_ = false;
  std::map<std::string, std::string> environment_;
  std::filesystem::path currentDirectory_;
  bool ownProcessGroup_ = false;
  Output stdout_ = Output::Inherit;
  Output stderr_ = Output::Inherit;
  OutputHandler stdoutHandler_;
  OutputHandler stderrHandler_;
  TerminationHandler terminationHandler_;
  DispatchQueue terminationQueue_;

  mutable std::mutex mu_;  // guards the members below
  std::condition_variable exitedCv_;
  bool launched_ = false;
  pid_t pid_ = 0;
  bool exited_ = false;    // the child has exited (it may still be a zombie: its pid is not yet reusable)
  bool finished_ = false;  // reaped and its output read
  int status_ = 0;
  TerminationReason reason_ = TerminationReason::Exit;
  std::string outText_;
  std::string errText_;
};

}  // namespace platform
