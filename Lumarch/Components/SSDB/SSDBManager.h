#pragma once
// Supervises the local SSDB server that ships beside the program (<exe dir>/../libexec/halcyra/ssdb-server): writes
// its configuration with a fresh auth token once per run, launches it as a child process, launches it again when it
// exits on its own (at most kMaxRestarts times per run) and stops it when the program ends. The only clients of the
// server are the SSDB clients of this library, which connect with the same port and token.
//
// Safe from any thread. The entry point calls start() on the main thread before the main loop runs; the shell calls
// stop() at termination. A server that an earlier run left on our configuration is sent SIGTERM by start(), which
// then returns: the wait for it and the launch run on the low-priority global queue. Exits are noticed on a global queue and restarts run on the low-priority global queue.
//
// States:
//   idle      (no child)     --start()-->          running
//   running   (child, pid recorded) --child exits, port free--> restart queued --> running (restartCount + 1)
//                                                   ... after kMaxRestarts restarts: idle for the rest of the run
//   any       --stop()-->    stopped (no child, no record; an exit seen later never restarts) --start()--> running
//
// Signals go only to processes that are verifiably ours: the current child through its process object, or a
// server that an earlier run left behind, recognised through /proc (this user, our server executable, our
// configuration file, and no other running instance of the program as its parent). A recorded process id that
// fails that check is dropped, never signalled.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class Process;
class UserDefaults;
}  // namespace platform

class SSDBManager {
 public:
  static constexpr int kMaxRestarts = 10;
  static constexpr const char* kLastPidKey = "last-ssdb-rocks-pid";
  static constexpr const char* kExecutableName = "ssdb-server";
  static constexpr const char* kConfigFileName = "ssdb.conf";
  static constexpr const char* kPidFileName = "ssdb.pid";
  // Printed on standard output when the port is taken at start.
  static constexpr const char* kAlreadyRunningText = "\nssdb already running\n\n";

  struct Options {
    std::filesystem::path executable;  // empty: defaultExecutablePath()
    std::filesystem::path folder;      // the server's folder; empty: the app group's "SSDBRocks" folder
    // The text appended to the generated configuration; nothing: the bundle's resource "ssdb.conf".
    std::optional<std::filesystem::path> resourceConfig;
    // Where the server's process id is recorded; borrowed, must outlive the supervisor. Null: the app group's
    // shared suite.
    platform::UserDefaults* defaults = nullptr;
  };
  // Told the server's process id after each launch and 0 once it has exited or been stopped (for the crash
  // reporter, which stops the server after a crash). Runs on the thread that saw the change, with no lock held.
  using ProcessIdObserver = std::function<void(pid_t)>;

  // The one supervisor, made on first use (once, thread-safely). Making it writes the configuration file.
  static SSDBManager& sharedInstance();
  // A supervisor of its own (tests, tools). Writes the configuration file.
  explicit SSDBManager(Options options);
  SSDBManager(const SSDBManager&) = delete;
  SSDBManager& operator=(const SSDBManager&) = delete;
  // Stops the server if this supervisor runs one.
  ~SSDBManager();

  // <directory of /proc/self/exe>/../libexec/halcyra/ssdb-server.
  static std::filesystem::path defaultExecutablePath();

  // Makes a new auth token, the one the clients of this process send, and writes the configuration file with it
  // (owner-only, atomically). The file is written again, with the same token, before every launch. A write failure
  // is logged; start() still launches the server with the path.
  void makeConfig();
  // Launches the server unless it runs already or has used up its restarts. When the port is taken by a server that
  // an earlier run left behind, that server is stopped first (it holds the old token). When it is taken by anything
  // else (another user's server, another instance, any listener), the line kAlreadyRunningText goes to standard
  // output, and the server is launched on a free loopback port instead: ssdb::setServerPort() and the configuration
  // file name it, and a warning in the log says so. Unless it is the server of another running instance of the
  // program on this same folder: that one holds the database, so nothing is launched (logged). The server ends with this process, however it ends. A missing
  // or unlaunchable executable is logged; nothing else happens.
  void start();
  // Stops the server: terminates the child, sends SIGTERM to the recorded process id only when it is verifiably our
  // server, and removes the record. No restart follows, until start() is called again.
  void stop();
  // stop(), then start().
  void reStart();

  // True when a TCP connection to the server port on the loopback address succeeds.
  bool portUsed() const;
  // The server port (ssdb::serverPort()) as decimal text.
  std::string listenPort() const;
  std::filesystem::path executePath() const;
  std::filesystem::path configURL() const;
  // The text of the resource configuration, or nothing when it cannot be read.
  std::optional<std::string> bundleConfig() const;
  // The process id recorded under kLastPidKey, or -1 when there is none.
  std::int64_t lastPID() const;
  // SIGTERM to the recorded process id when it is our current child or verifiably our server; otherwise nothing
  // (logged). The record stays.
  void killPID();
  // Writes "Singleton" to the log at debug level.
  void operation() const;

  // The running child, or null before the first start, after stop() and once restarts are used up.
  std::shared_ptr<platform::Process> task() const;
  // Restarts decided after the server exited on its own (the launch follows on the low-priority queue); never
  // lowered. Past kMaxRestarts the supervisor gives up for the rest of the run.
  int restartCount() const;
  // Exits of a child handled so far, ignored ones included; by then the restart decision has been counted.
  int exitsNoticed() const;
  void setProcessIdObserver(ProcessIdObserver observer);

  struct State;  // opaque; shared with the exit callbacks, which hold it weakly

 private:
  std::shared_ptr<State> state_;
};
