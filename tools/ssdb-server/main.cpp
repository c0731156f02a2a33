// ssdb-server: the stand-in key-value server that the program starts beside itself. Usage: ssdb-server <config>.
// Reads the configuration (format in Lumarch/Components/SSDB/SSDBConfig.h), opens its RocksDB database in
// <work_dir>/data, listens on a loopback address, writes its pid file and serves until SIGTERM, SIGINT or SIGHUP;
// then it writes out its data, closes and removes the pid file. Protocol and limits: PROTOCOL.md.
// Started by the supervisor with ssdb::kSupervisorPidVariable set to the supervisor's process id, it also stops
// when that process ends, however it ends (SIGKILL included).
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Lumarch/Components/SSDB/SSDBConfig.h"
#include "tools/ssdb-server/Database.h"
#include "tools/ssdb-server/Server.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "ssdb-server: %s\n", message.c_str());
  return 1;
}

// Only loopback addresses: the server holds one user's data and answers anyone who can connect.
bool isLoopback(const std::string& ip) {
  in_addr addr{};
  return inet_pton(AF_INET, ip.c_str(), &addr) == 1 && (ntohl(addr.s_addr) >> 24) == 127;
}

// The death signal of the parent. Not a stop signal of its own: it also comes when the thread that launched the
// server ends while the rest of the parent lives on, so it only stops the server once the parent has gone.
constexpr int kParentDeathSignal = SIGUSR1;

pid_t expectedParent() {
  const char* text = std::getenv(ssdb::kSupervisorPidVariable);
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return *end == '\0' && v > 1 && v <= INT32_MAX ? static_cast<pid_t>(v) : 0;
}

// As many descriptors as the system lets this user have: every connection and every database file takes one.
void raiseDescriptorLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
  lim.rlim_cur = lim.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &lim) != 0)
    std::fprintf(stderr, "ssdb-server: cannot raise the descriptor limit: %s\n", std::strerror(errno));
}

bool parseAuthTimeout(const std::string& text, int* ms) {
  if (text.empty() || text.size() > 7) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1) return false;
  *ms = v;
  return true;
}

bool parsePort(const std::string& text, int* port) {
  if (text.empty() || text.size() > 5) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535) return false;
  *port = v;
  return true;
}

fs::path resolve(const fs::path& base, const std::string& value) {
  const fs::path p(value);
  return p.is_absolute() ? p : base / p;
}

bool writePidFile(const fs::path& path, std::string* error) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << ::getpid() << '\n';
    out.close();
    if (!out) {
      *error = "cannot write " + tmp.string();
      return false;
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    *error = "cannot write " + path.string() + ": " + ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

// Removes the pid file only while it still names this process, so a successor's file is left alone.
void removePidFile(const fs::path& path) {
  std::ifstream in(path);
  long pid = 0;
  if (in >> pid && pid == ::getpid()) {
    std::error_code ec;
    fs::remove(path, ec);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ssdb-server <config file>\n");
    return 2;
  }
  // Every thread (RocksDB starts its own) inherits the blocked stop signals, so they only arrive through the
  // descriptor that the loop polls.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  sigaddset(&stops, kParentDeathSignal);
  if (pthread_sigmask(SIG_BLOCK, &stops, nullptr) != 0) return fail("cannot block the stop signals");
  const int signalFd = signalfd(-1, &stops, SFD_CLOEXEC);
  if (signalFd < 0) return fail(std::string("signalfd: ") + std::strerror(errno));
  std::signal(SIGPIPE, SIG_IGN);

  const pid_t parent = expectedParent();
  if (parent > 0) {
    if (::prctl(PR_SET_PDEATHSIG, kParentDeathSignal) != 0) return fail("cannot ask for the parent's death signal");
    // The parent may have ended before the request above: then no signal will ever come.
    if (::getppid() != parent) return fail("the supervisor has already ended");
  }
  raiseDescriptorLimit();

  const fs::path configPath = fs::absolute(argv[1]);
  std::string error;
  const auto config = ssdb::ConfigFile::load(configPath, &error);
  if (!config) return fail("bad configuration " + configPath.string() + ": " + error);
  const fs::path base = configPath.parent_path();

  const auto workDir = config->value("work_dir");
  if (!workDir || workDir->empty()) return fail("the configuration has no work_dir");
  const fs::path work = resolve(base, *workDir);
  const auto pidValue = config->value("pidfile");
  const fs::path pidFile = pidValue && !pidValue->empty() ? resolve(base, *pidValue) : fs::path();

  ssdbserver::Server::Options options;
  options.ip = config->value("server.ip").value_or("127.0.0.1");
  if (options.ip == "localhost") options.ip = "127.0.0.1";
  if (!isLoopback(options.ip)) return fail("refusing to listen on " + options.ip + ": only loopback addresses");
  if (!parsePort(config->value("server.port").value_or(""), &options.port)) {
    return fail("the configuration needs server.port between 1 and 65535");
  }
  options.authToken = config->value(std::string("server.") + ssdb::kAuthConfigKey).value_or("");
  if (const auto timeout = config->value("server.auth_timeout_ms");
      timeout && !parseAuthTimeout(*timeout, &options.authTimeoutMs)) {
    return fail("server.auth_timeout_ms must be 1 to 9999999 milliseconds");
  }
  if (!options.authToken.empty()) {
    if (!ssdb::isValidAuthToken(options.authToken)) {
      return fail("the auth token must be 16 to 1024 visible ASCII characters");
    }
    struct stat st {};
    if (::stat(configPath.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
      std::fprintf(stderr, "ssdb-server: warning: %s holds the auth token but others may read it\n",
                   configPath.c_str());
    }
  }

  std::error_code ec;
  fs::create_directories(work / "data", ec);
  if (ec) return fail("cannot create " + (work / "data").string() + ": " + ec.message());
  fs::permissions(work / "data", fs::perms::owner_all, fs::perm_options::replace, ec);

  auto db = ssdbserver::Database::open(work / "data", &error);
  if (!db) return fail("cannot open the database in " + (work / "data").string() + ": " + error);

  ssdbserver::Server server(*db, options);
  if (!server.listen(&error)) {
    db->close();
    return fail(error);
  }
  if (!pidFile.empty() && !writePidFile(pidFile, &error)) {
    db->close();
    return fail(error);
  }
  std::fprintf(stderr, "ssdb-server: serving %s on %s:%d\n", work.c_str(), options.ip.c_str(), options.port);

  server.run(signalFd, [parent](unsigned signo) {
    if (static_cast<int>(signo) != kParentDeathSignal) return true;
    return parent > 0 && ::getppid() != parent;  // a launching thread ended, not the parent: serve on
  });

  int status = 0;
  if (!db->close(&error)) {
    std::fprintf(stderr, "ssdb-server: closing the database failed: %s\n", error.c_str());
    status = 1;
  }
  if (!pidFile.empty()) removePidFile(pidFile);
  ::close(signalFd);
  return status;
}
