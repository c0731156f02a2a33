/*
 * Runs one server process per object on a generated configuration in a private temporary folder,
 * and takes the appearance of the pid file as the sign that it serves. start() picks the port and
 * keeps it with the options; restart() reuses both, so it needs an earlier start(). Both go
 * through launch(), which replaces the process object. That object is kept after the process ends,
 * so its messages and exit status can still be read.
 */
#include "Lumarch/Components/SSDB/testing/SSDBTestServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Lumarch/Components/SSDB/Client.h"
#include "Lumarch/Components/SSDB/SSDBConfig.h"
#include "platform/foundation/Process.h"

namespace ssdb {

namespace fs = std::filesystem;

namespace {

// Each bound covers one wait. A stop() that has to fall back to SIGKILL waits twice, so it can
// take up to 60 seconds.
constexpr double kStartBoundSeconds = 30.0;
constexpr double kStopBoundSeconds = 30.0;

// The pidfile path must stay the same as pidFile(), which launch() polls. The auth line is
// tab-indented and comes before the blank line, so it belongs to the server block with ip and
// port; extraConfig follows unindented and opens its own blocks.
std::string configText(const fs::path& dir, int port, const SSDBTestServer::Options& options) {
  std::string text = "work_dir = " + dir.string() + "\npidfile = " + dir.string() + "/ssdb.pid\n\n\n";
  text += "server:\n\tip: 127.0.0.1\n\tport: " + std::to_string(port) + "\n";
  if (!options.authToken.empty()) text += std::string("\t") + kAuthConfigKey + ": " + options.authToken + "\n";
  text += "\n" + options.extraConfig;
  return text;
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc | std::ios::binary);
  out << text;
  // Closing flushes the text before the server is launched to read it. The file then gets mode
  // 0600, as it can hold the auth token. permissions() throws when the file could not be created.
  out.close();
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

}  // namespace

SSDBTestServer::SSDBTestServer() {
  // mkdtemp() overwrites the six X characters in place, so it needs a writable string. If it
  // fails, dir_ stays empty and start() reports that.
  std::string pattern = (fs::temp_directory_path() / "ssdb-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
}

SSDBTestServer::~SSDBTestServer() {
  // The server works inside the folder, so it has to end before the folder is removed. The error
  // code keeps a failed removal from throwing out of the destructor.
  if (isRunning()) stop();
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

fs::path SSDBTestServer::executable() {
#ifdef HALCYRA_SSDB_SERVER_PATH
  // The compiled-in path counts only if the file exists; otherwise the environment variable
  // decides. That second path is not checked here, so a missing file shows up as a launch failure.
  if (fs::exists(HALCYRA_SSDB_SERVER_PATH)) return HALCYRA_SSDB_SERVER_PATH;
#endif
  if (const char* build = std::getenv("HALCYRA_BUILD_DIR")) return fs::path(build) / "libexec/halcyra/ssdb-server";
  return {};
}

fs::path SSDBTestServer::limitProgram() {
  for (const char* p : {"/usr/bin/prlimit", "/bin/prlimit"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return {};
}

int SSDBTestServer::freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  // sin_port is still 0 from the initialiser, so bind() lets the kernel choose a free port and
  // getsockname() reads it back. If either call fails, the result stays 0.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool SSDBTestServer::launch(std::string* error) {
  std::error_code ec;
  // A server ended by SIGKILL leaves its pid file behind. Without this removal the wait loop would
  // find the old file and report success at once.
  fs::remove(pidFile(), ec);
  process_ = platform::Process::create();
  if (options_.maxOpenFiles > 0) {
    // prlimit sets the limit, then becomes the server (same process id).
    const std::string n = std::to_string(options_.maxOpenFiles);
    process_->setExecutable(limitProgram());
    // For a limit of 64 this gives "--nofile=64:64", soft then hard. The server still receives the
    // configuration path as its only argument.
    process_->setArguments({"--nofile=" + n + ":" + n, executable().string(), configPath().string()});
  } else {
    process_->setExecutable(executable());
    process_->setArguments({configPath().string()});
  }
  process_->setStandardOutput(platform::Process::Output::Null);
  process_->setStandardError(platform::Process::Output::Capture);
  platform::Error launchError;
  if (!process_->launch(&launchError)) {
    if (error) *error = "cannot launch " + executable().string() + ": " + launchError.description();
    // With no process object, pid() returns 0 and isRunning() returns false after a failed launch.
    process_.reset();
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStartBoundSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(pidFile())) return true;
    // An early exit, such as on a bad configuration, ends the wait at once instead of using up the
    // 30 seconds.
    if (!process_->isRunning()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (process_->isRunning()) {
    process_->sendSignal(SIGKILL);
    process_->waitUntilExit(kStopBoundSeconds);
  } else {
    // The wait is needed even for a process that has already exited, because its error text is
    // read just below.
    process_->waitUntilExit(kStopBoundSeconds);
  }
  if (error) *error = "the server did not come up: " + process_->standardErrorString();
  return false;
}

bool SSDBTestServer::start(const Options& options, std::string* error) {
  if (dir_.empty()) {
    if (error) *error = "no temporary folder";
    return false;
  }
  options_ = options;
  // Another process may take the port between the probe and the bind: try a few.
  std::string last;
  // Each attempt probes a new port and rewrites the configuration, which contains it. Only a
  // server message containing "cannot listen" earns another attempt, so that wording must match
  // the server's; any other failure ends the loop at once.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = freePort();
    writeFile(configPath(), configText(dir_, port_, options_));
    if (launch(&last)) return true;
    if (last.find("cannot listen") == std::string::npos) break;
  }
  if (error) *error = last;
  return false;
}

bool SSDBTestServer::restart(std::string* error) {
  // runToExit() writes its own text to the same path, so the stored options are written again
  // before launching.
  writeFile(configPath(), configText(dir_, port_, options_));
  return launch(error);
}

bool SSDBTestServer::stop() {
  if (!process_) return false;
  process_->terminate();
  if (!process_->waitUntilExit(kStopBoundSeconds)) {
    process_->sendSignal(SIGKILL);
    process_->waitUntilExit(kStopBoundSeconds);
    // A server that had to be killed counts as a failed stop, whatever its status.
    return false;
  }
  return process_->terminationReason() == platform::Process::TerminationReason::Exit &&
         process_->terminationStatus() == 0;
}

void SSDBTestServer::kill() {
  if (!process_) return;
  process_->sendSignal(SIGKILL);
  process_->waitUntilExit(kStopBoundSeconds);
}

// Uses a local process object, so pid(), isRunning() and serverMessages() keep referring to the
// server from start(). It does overwrite the shared configuration file.
int SSDBTestServer::runToExit(const std::string& text, std::string* messages) {
  writeFile(configPath(), text);
  auto p = platform::Process::create();
  p->setExecutable(executable());
  p->setArguments({configPath().string()});
  p->setStandardOutput(platform::Process::Output::Null);
  p->setStandardError(platform::Process::Output::Capture);
  if (!p->launch()) return -1;
  if (!p->waitUntilExit(kStopBoundSeconds)) {
    p->sendSignal(SIGKILL);
    p->waitUntilExit(kStopBoundSeconds);
    if (messages) *messages = p->standardErrorString();
    return -1;
  }
  if (messages) *messages = p->standardErrorString();
  // A status exists only for a normal exit; a death by signal gives -1, as a failed launch does.
  return p->terminationReason() == platform::Process::TerminationReason::Exit ? p->terminationStatus() : -1;
}

std::unique_ptr<Client> SSDBTestServer::connect(const std::string& authToken) const {
  return Client::connect(kServerHost, port_, authToken);
}

int SSDBTestServer::rawConnect() const {
  // Close-on-exec keeps a server launched later from inheriting this connection and holding it
  // open.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

pid_t SSDBTestServer::pid() const { return process_ ? process_->processIdentifier() : 0; }

bool SSDBTestServer::isRunning() const { return process_ && process_->isRunning(); }

std::string SSDBTestServer::serverMessages() const { return process_ ? process_->standardErrorString() : ""; }

}  // namespace ssdb
