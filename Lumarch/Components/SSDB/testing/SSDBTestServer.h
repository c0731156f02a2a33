#pragma once
// For tests: runs the stand-in SSDB server from the build tree in a temporary folder of its own, on a free
// loopback port, and stops it again. The folder (with the database) survives restart() and goes with the object.
// Use from one test thread.
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>

namespace platform {
class Process;
}

namespace ssdb {

class Client;

class SSDBTestServer {
 public:
  struct Options {
    std::string authToken;    // written as the "auth" key when not empty
    std::string extraConfig;  // appended after the generated lines, as the supervisor appends its resource text
    int maxOpenFiles = 0;     // > 0: the server runs with this descriptor limit (soft and hard), through prlimit
  };

  SSDBTestServer();
  SSDBTestServer(const SSDBTestServer&) = delete;
  SSDBTestServer& operator=(const SSDBTestServer&) = delete;
  ~SSDBTestServer();  // stops the server if it runs, removes the folder

  // The program that sets a descriptor limit for the server (util-linux prlimit); empty when there is none.
  static std::filesystem::path limitProgram();
  // The executable under test: the compile-time path, else $HALCYRA_BUILD_DIR/libexec/halcyra/ssdb-server.
  static std::filesystem::path executable();
  // A loopback port that nothing listened on a moment ago.
  static int freePort();

  // Writes the configuration and launches the server; true once it serves (its pid file is there). False, with the
  // server's own messages in `error`, when it exits or does not come up in time.
  bool start(const Options& options, std::string* error);
  bool start(std::string* error = nullptr) { return start(Options{}, error); }
  // Starts again on the same folder and port (after stop() or kill()).
  bool restart(std::string* error = nullptr);
  // SIGTERM, then waits for the exit: true when it exited with status 0.
  bool stop();
  // SIGKILL, then waits for the exit.
  void kill();

  // Launches with an arbitrary configuration text and waits for the exit: the exit status, or -1 when it was
  // still running after the bound (it is then killed). The server's messages go to `messages`.
  int runToExit(const std::string& configText, std::string* messages);

  std::unique_ptr<Client> connect(const std::string& authToken = {}) const;
  // A connected, blocking plain socket to the server (caller closes), or -1.
  int rawConnect() const;

  int port() const { return port_; }
  pid_t pid() const;
  bool isRunning() const;
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path configPath() const { return dir_ / "ssdb.conf"; }
  std::filesystem::path pidFile() const { return dir_ / "ssdb.pid"; }
  std::string serverMessages() const;  // standard error of the last run that has ended

 private:
  bool launch(std::string* error);

  std::filesystem::path dir_;
  int port_ = 0;
  Options options_;
  std::shared_ptr<platform::Process> process_;
};

}  // namespace ssdb
