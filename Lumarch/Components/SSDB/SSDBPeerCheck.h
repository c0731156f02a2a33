#pragma once
// Is that process, or that listening socket, this user's own SSDB server? The supervisor asks before it signals a
// recorded process id (a pid outlives its process and may name a stranger); the object client asks before it talks
// to whatever listens on the server port (another user may have taken the port first). Both read /proc.
// Stateless helpers; safe from any thread.
#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <vector>

namespace ssdb {

// A handle bound to one process (a pidfd): once that process has exited, its pid may be reused, but the handle
// then refers to nothing and signalling through it fails. Move-only; closes on destruction.
class ProcessHandle {
 public:
  // Invalid when there is no such process (or the system has no process handles).
  static ProcessHandle open(pid_t pid);

  ProcessHandle() = default;
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle();

  bool valid() const { return fd_ >= 0; }
  pid_t pid() const { return pid_; }

  // True while the process runs as this user from `executable` (also when that file has been replaced since it
  // started) with exactly one argument, `configPath`: the server that a supervisor of ours launched on that
  // configuration. False for anything else, and once the process has exited.
  bool isServer(const std::filesystem::path& executable, const std::filesystem::path& configPath) const;
  // The process's parent (1, or a reaper's pid, once the parent has ended); 0 when it cannot be read or the
  // process has exited.
  pid_t parentPid() const;
  // Sends `signal` to the process itself, never to a later owner of its pid. False when it has exited.
  bool signal(int signal) const;
  // True once the process has exited; waits at most `timeoutSeconds` (0: just looks).
  bool waitForExit(double timeoutSeconds) const;

 private:
  int fd_ = -1;
  pid_t pid_ = 0;
};

// The executable file of a running process (its path as started, also when the file has since been replaced);
// empty when it cannot be read.
std::filesystem::path executableOf(pid_t pid);

// The owners (user ids) of the sockets in state LISTEN on TCP `port`, read from the text of /proc/net/tcp or
// /proc/net/tcp6. Lines that do not parse are skipped.
std::vector<uid_t> listenerUids(std::string_view procNetTcpText, int port);

// True when something listens on TCP `port` (IPv4 or IPv6, any address) and every such listener belongs to
// `uid`. A listener of another user on the port means a connection to the port may reach that user's program.
bool listenersOwnedBy(int port, uid_t uid);

}  // namespace ssdb
