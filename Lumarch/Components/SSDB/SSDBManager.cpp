#include "Lumarch/Components/SSDB/SSDBManager.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Common/KyGroupsPathHelper.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KyUserDefaults.h"
#include "Lumarch/Components/SSDB/SSDBConfig.h"
#include "Lumarch/Components/SSDB/SSDBPeerCheck.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/Process.h"
#include "platform/system/Bundle.h"

namespace fs = std::filesystem;

namespace {

// How long the port probe waits for a connection to be accepted (loopback answers at once unless its backlog is full).
constexpr int kProbeTimeoutMs = 1000;
// How long stop() waits for the server to write out its data and exit, and how long start() waits for a server
// left behind by an earlier run to go after SIGTERM (then SIGKILL, which its write-ahead log survives).
constexpr double kStopWaitSeconds = 5.0;
constexpr double kLeftoverStopSeconds = 10.0;

// Non-blocking connect with a bound, so a wedged listener cannot hang start() or an exit callback.
bool probePort(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, ssdb::kServerHost, &addr.sin_addr);
  bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    while ((n = ::poll(&p, 1, kProbeTimeoutMs)) < 0 && errno == EINTR) {
    }
    if (n == 0) {
      connected = true;  // accepted by nobody yet, refused by nobody either: something holds the port
    } else if (n > 0) {
      int err = 0;
      socklen_t len = sizeof err;
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return connected;
}

// A loopback port that nothing listened on a moment ago (the system picks it), or 0.
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, ssdb::kServerHost, &addr.sin_addr);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

std::optional<std::string> readText(const fs::path& path, std::size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(maxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > maxBytes) return std::nullopt;
  return text;
}

// Owner-only from the first byte: a temporary file made by mkstemp (mode 0600), written, synced and renamed over
// the target, so no reader ever sees a partial file or a moment in which others may read the token.
bool writeOwnerOnlyAtomically(const fs::path& path, const std::string& text, std::string* error) {
  std::string tmp = (path.parent_path() / (path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    *error = std::string("cannot create a file in ") + path.parent_path().string() + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  const int savedErrno = errno;
  ::close(fd);
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  *error = "cannot write " + path.string() + ": " + std::strerror(ok ? errno : savedErrno);
  ::unlink(tmp.c_str());
  return false;
}

// True when `path` is already an owner-only file of ours holding exactly `text` (then writing it again would only
// cost a flush).
bool holdsOwnerOnly(const fs::path& path, const std::string& text) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 0777) != (S_IRUSR | S_IWUSR) || static_cast<std::size_t>(st.st_size) != text.size())
    return false;
  const auto held = readText(path, text.size());
  return held && *held == text;
}

// Ours, plus the variable that ties the server's life to this process.
std::map<std::string, std::string> serverEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string_view::npos) env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  env[ssdb::kSupervisorPidVariable] = std::to_string(::getpid());
  return env;
}

std::optional<pid_t> pidFromFile(const fs::path& path) {
  const auto text = readText(path, 64);
  if (!text) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text->c_str(), &end, 10);
  if (end == text->c_str() || v <= 0 || v > INT32_MAX) return std::nullopt;
  return static_cast<pid_t>(v);
}

}  // namespace

struct SSDBManager::State : std::enable_shared_from_this<State> {
  fs::path executable;
  fs::path folder;
  std::optional<fs::path> resourceConfig;
  platform::UserDefaults* defaults = nullptr;  // borrowed (see Options)

  mutable std::mutex mu;  // guards the members below
  std::shared_ptr<platform::Process> task;
  int restartCount = 0;
  int exitsNoticed = 0;
  std::uint64_t generation = 0;  // bumped by every launch and stop(); callbacks of an older one do nothing
  bool stopped = false;          // an intended stop: exits seen later are not restarted
  bool leftoversHandled = false; // servers of an earlier run were signalled once in this run
  std::string token;             // this run's; empty when none could be made (then no client could trust a server)
  ProcessIdObserver observer;

  fs::path configURL() const { return folder / kConfigFileName; }

  std::optional<std::string> bundleConfig() const {
    std::optional<fs::path> path = resourceConfig;
    if (!path) path = platform::Bundle::main().pathForResource("ssdb", "conf");
    if (!path) return std::nullopt;
    return readText(*path, ssdb::ConfigFile::kMaxFileBytes);
  }

  // The configuration of this run. Checked again before every launch, and written when the file differs, so that a
  // restart never picks up what another instance of the program may have written meanwhile.
  void writeConfigLocked() {
    const std::string f = folder.string();
    std::string text = "work_dir = " + f + "\npidfile = " + f + "/" + kPidFileName + "\n\n\n";
    text += "server:\n";
    text += "\tip: " + std::string(ssdb::kServerHost) + "\n";
    text += "\tport: " + std::to_string(ssdb::serverPort()) + "\n";
    if (!token.empty()) text += std::string("\t") + ssdb::kAuthConfigKey + ": " + token + "\n";
    text += "\n";
    if (auto extra = bundleConfig()) text += *extra;
    std::string error;
    if (!folder.empty() && holdsOwnerOnly(configURL(), text)) return;
    if (folder.empty() || !writeOwnerOnlyAtomically(configURL(), text, &error))
      KyLogError("SSDB configuration not written: %s", error.empty() ? "no folder" : error.c_str());
  }

  std::int64_t lastPID() const {
    const auto v = defaults->objectForKey(kLastPidKey).asInt64();
    return v ? *v : -1;
  }

  void notify(pid_t pid) {
    ProcessIdObserver o;
    {
      std::lock_guard lock(mu);
      o = observer;
    }
    if (o) o(pid);
  }

  // The recorded pid goes only when it names `pid`, so a newer record is never dropped for an older child.
  void forgetRecordOf(pid_t pid) {
    if (pid > 0 && lastPID() == pid) defaults->removeObjectForKey(kLastPidKey);
  }

  // Ours to stop: our server on our configuration, launched by this process or left behind by a run that has
  // ended. A server whose parent is another running instance of the program belongs to that instance.
  bool isOursToStop(const ssdb::ProcessHandle& h) const {
    if (!h.isServer(executable, configURL())) return false;
    const pid_t parent = h.parentPid();
    if (parent <= 1 || parent == ::getpid()) return true;
    const fs::path parentExe = ssdb::executableOf(parent);
    return parentExe.empty() || parentExe != ssdb::executableOf(::getpid());
  }

  // SIGTERM to the recorded pid when it is our child or verifiably our server; anything else is left alone.
  void killPIDLocked() {
    const std::int64_t recorded = lastPID();
    if (recorded <= 0) return;
    if (recorded > INT32_MAX) {
      KyLogWarn("Recorded SSDB server pid %lld is not a process id; not signalled", static_cast<long long>(recorded));
      return;
    }
    const auto pid = static_cast<pid_t>(recorded);
    if (task && task->processIdentifier() == pid) {
      task->terminate();
      return;
    }
    const ssdb::ProcessHandle h = ssdb::ProcessHandle::open(pid);
    if (isOursToStop(h)) {
      h.signal(SIGTERM);
    } else {
      KyLogWarn("Recorded SSDB server pid %d is not our server (any more); not signalled", static_cast<int>(pid));
    }
  }

  // A server on our configuration that another running instance of the program launched (its pid file names it):
  // it holds the database, so a server of ours could not open it, on whatever port.
  bool serverOfAnotherInstanceLocked() const {
    const auto pid = pidFromFile(folder / kPidFileName);
    if (!pid) return false;
    const ssdb::ProcessHandle h = ssdb::ProcessHandle::open(*pid);
    return h.isServer(executable, configURL()) && !isOursToStop(h);
  }

  // A server that an earlier run left on our configuration holds that run's token, which the clients no longer
  // send: it must go so that a server with the current token can take the port. Candidates are the recorded pid
  // and the server's own pid file; only a process that proves to be our server is signalled. Sends SIGTERM and
  // answers the signalled servers; the wait for them is the caller's.
  std::vector<ssdb::ProcessHandle> signalLeftoverServersLocked() {
    std::set<pid_t> candidates;
    if (const auto recorded = lastPID(); recorded > 0 && recorded <= INT32_MAX)
      candidates.insert(static_cast<pid_t>(recorded));
    if (const auto fromFile = pidFromFile(folder / kPidFileName)) candidates.insert(*fromFile);
    std::vector<ssdb::ProcessHandle> signalled;
    for (pid_t pid : candidates) {
      ssdb::ProcessHandle h = ssdb::ProcessHandle::open(pid);
      if (!isOursToStop(h)) continue;
      KyLogInfo("Stopping the SSDB server %d left by an earlier run", static_cast<int>(pid));
      h.signal(SIGTERM);
      signalled.push_back(std::move(h));
    }
    return signalled;
  }

  // The rest of a start that found leftover servers: waits for them (killing one that ignores SIGTERM), then
  // launches, unless the program stopped the store or launched a server meanwhile. On a global queue, never the
  // main thread: a server that ignores SIGTERM would hold it for the whole wait.
  void startAfterLeftovers(std::vector<ssdb::ProcessHandle> leftovers) {
    for (const auto& h : leftovers) {
      if (h.waitForExit(kLeftoverStopSeconds)) continue;
      KyLogWarn("The SSDB server %d did not stop after SIGTERM; killing it", static_cast<int>(h.pid()));
      h.signal(SIGKILL);
      h.waitForExit(kLeftoverStopSeconds);
    }
    pid_t launched = 0;
    {
      std::lock_guard lock(mu);
      if (stopped || (task && task->isRunning())) return;
      launched = startLocked();
    }
    if (launched > 0) notify(launched);
  }

  // The launch steps of start(). Returns the new child's pid (0 when nothing was launched) for the observer.
  pid_t startLocked() {
    if (restartCount > kMaxRestarts) {
      KyLogWarn("The SSDB server exited %d times; not starting it again in this run", restartCount);
      return 0;
    }
    if (task && task->isRunning()) return 0;
    if (token.empty()) {
      KyLogError("No auth token for the SSDB server; not starting it");
      return 0;
    }
    int port = ssdb::serverPort();
    if (probePort(port) && !leftoversHandled) {
      auto leftovers = signalLeftoverServersLocked();
      if (!leftovers.empty()) {
        leftoversHandled = true;  // once a run: a server still there after the wait is treated as a stranger
        KyDispatch::global().low().async(
            [weak = weak_from_this(), handles = std::make_shared<std::vector<ssdb::ProcessHandle>>(std::move(leftovers))] {
              if (auto self = weak.lock()) self->startAfterLeftovers(std::move(*handles));
            });
        return 0;
      }
    }
    if (probePort(port)) {
      std::fputs(kAlreadyRunningText, stdout);
      std::fflush(stdout);
      if (serverOfAnotherInstanceLocked()) {
        KyLogWarn("Another running instance of the program serves this SSDB folder; not launching");
        return 0;
      }
      // Another user's server, a stranger or a server of another instance holds the port: the store moves to a
      // free port, which the configuration file and the port setting tell every client.
      const int other = freeLoopbackPort();
      if (other <= 0) {
        KyLogError("Port %d is taken by a process that is not our SSDB server and no free port is left; not "
                   "launching",
                   port);
        return 0;
      }
      KyLogWarn("Port %d is taken by a process that is not our SSDB server; the SSDB server listens on port %d "
                "instead",
                port, other);
      ssdb::setServerPort(other);
      port = other;
    }
    if (task) task->terminate();  // has exited already; "never to a reaped pid" is the process object's rule
    writeConfigLocked();

    auto process = platform::Process::create();
    process->setExecutable(executable);
    process->setArguments({configURL().string()});
    process->setEnvironment(serverEnvironment());
    process->setStandardOutput(platform::Process::Output::Null);
    process->setStandardErrorHandler([](std::string_view text) {
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
      if (!text.empty()) KyLogInfo("%.*s", static_cast<int>(text.size()), text.data());
    });
    const std::uint64_t gen = ++generation;
    process->setTerminationHandler([weak = weak_from_this(), gen](platform::Process& p) {
      if (auto self = weak.lock()) self->onExit(gen, p);
    });
    platform::Error error;
    if (!process->launch(&error)) {
      KyLogError("Cannot launch the SSDB server %s: %s", executable.c_str(), error.description().c_str());
      task.reset();
      return 0;
    }
    task = process;
    const pid_t pid = process->processIdentifier();
    if (pid > 0) defaults->setInteger(pid, kLastPidKey);
    KyLogInfo("Launched the SSDB server %d on port %d", static_cast<int>(pid), port);
    return pid;
  }

  // Decides, under the lock and before counting the exit as noticed, whether a restart follows: a stopped or replaced
  // server is not restarted, nor one whose port another process holds now, nor one past the restart cap.
  void onExit(std::uint64_t gen, platform::Process& p) {
    {
      std::lock_guard lock(mu);
      if (gen != generation || stopped) {  // stopped on purpose, or replaced meanwhile
        ++exitsNoticed;
        return;
      }
    }
    KyLogWarn("The SSDB server %d exited (%s %d)", static_cast<int>(p.processIdentifier()),
              p.terminationReason() == platform::Process::TerminationReason::Exit ? "status" : "signal",
              p.terminationStatus());
    notify(0);
    const bool portTaken = probePort(ssdb::serverPort());
    {
      std::lock_guard lock(mu);
      ++exitsNoticed;
      if (gen != generation || stopped) return;
      if (portTaken) {
        KyLogWarn("The SSDB port still answers after the server exited; not restarting it");
        return;
      }
      ++restartCount;
      if (restartCount > kMaxRestarts) {
        KyLogError("The SSDB server exited %d times; not restarting it again in this run", restartCount);
        if (task) forgetRecordOf(task->processIdentifier());
        task.reset();
        return;
      }
    }
    KyDispatch::global().low().async([weak = weak_from_this(), gen] {
      if (auto self = weak.lock()) self->restartAfterExit(gen);
    });
  }

  void restartAfterExit(std::uint64_t gen) {
    pid_t launched = 0;
    {
      std::lock_guard lock(mu);
      if (gen != generation || stopped) return;
      // What stop() would do, without marking an intended stop: the child has exited, so nothing is signalled.
      if (task) forgetRecordOf(task->processIdentifier());
      task.reset();
      launched = startLocked();
    }
    if (launched > 0) notify(launched);
  }
};

SSDBManager& SSDBManager::sharedInstance() {
  static SSDBManager* shared = [] {
    auto* m = new SSDBManager(Options{});  // lives until exit: exit callbacks and the atexit stop use it
    std::atexit([] { sharedInstance().stop(); });
    return m;
  }();
  return *shared;
}

SSDBManager::SSDBManager(Options options) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.executable = options.executable.empty() ? defaultExecutablePath() : options.executable;
  if (!options.folder.empty()) {
    s.folder = options.folder;
  } else if (auto f = KyGroupsPathHelper::SSDBRocksPathURL()) {
    s.folder = *f;
  } else {
    KyLogError("No app-group folder for the SSDB server");
  }
  s.resourceConfig = options.resourceConfig;
  s.defaults = options.defaults ? options.defaults : &KyUserDefaults::standardUserDefaults();
  makeConfig();
}

SSDBManager::~SSDBManager() {
  bool running;
  {
    std::lock_guard lock(state_->mu);
    running = state_->task != nullptr;
  }
  if (running) stop();
}

fs::path SSDBManager::defaultExecutablePath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::path("../libexec/halcyra") / kExecutableName;
  return (self.parent_path() / ".." / "libexec" / "halcyra" / kExecutableName).lexically_normal();
}

void SSDBManager::makeConfig() {
  const std::string token = ssdb::makeAuthToken();
  if (token.empty()) KyLogError("Cannot make an auth token for the SSDB server (no system random source)");
  ssdb::setAuthToken(token);
  std::lock_guard lock(state_->mu);
  state_->token = token;
  state_->writeConfigLocked();
}

void SSDBManager::start() {
  pid_t launched;
  {
    std::lock_guard lock(state_->mu);
    state_->stopped = false;
    launched = state_->startLocked();
  }
  if (launched > 0) state_->notify(launched);
}

void SSDBManager::stop() {
  std::shared_ptr<platform::Process> old;
  {
    std::lock_guard lock(state_->mu);
    State& s = *state_;
    s.stopped = true;
    ++s.generation;
    old = std::move(s.task);
    s.task.reset();
    const pid_t oldPid = old ? old->processIdentifier() : 0;
    if (old) old->terminate();
    if (s.lastPID() != oldPid) s.killPIDLocked();
    s.defaults->removeObjectForKey(kLastPidKey);
  }
  // Outside the lock: the exit callback takes it. The server writes out its data and exits within moments; a
  // restart right after must not find it still holding the port or the database.
  if (old && !old->waitUntilExit(kStopWaitSeconds))
    KyLogWarn("The SSDB server %d is still running %.0f s after SIGTERM", static_cast<int>(old->processIdentifier()),
              kStopWaitSeconds);
  state_->notify(0);
}

void SSDBManager::reStart() {
  stop();
  start();
}

bool SSDBManager::portUsed() const { return probePort(ssdb::serverPort()); }

std::string SSDBManager::listenPort() const { return std::to_string(ssdb::serverPort()); }

fs::path SSDBManager::executePath() const { return state_->executable; }

fs::path SSDBManager::configURL() const { return state_->configURL(); }

std::optional<std::string> SSDBManager::bundleConfig() const { return state_->bundleConfig(); }

std::int64_t SSDBManager::lastPID() const { return state_->lastPID(); }

void SSDBManager::killPID() {
  std::lock_guard lock(state_->mu);
  state_->killPIDLocked();
}

void SSDBManager::operation() const { KyLogDebug("Singleton"); }

std::shared_ptr<platform::Process> SSDBManager::task() const {
  std::lock_guard lock(state_->mu);
  return state_->task;
}

int SSDBManager::restartCount() const {
  std::lock_guard lock(state_->mu);
  return state_->restartCount;
}

int SSDBManager::exitsNoticed() const {
  std::lock_guard lock(state_->mu);
  return state_->exitsNoticed;
}

void SSDBManager::setProcessIdObserver(ProcessIdObserver observer) {
  std::lock_guard lock(state_->mu);
  state_->observer = std::move(observer);
}
