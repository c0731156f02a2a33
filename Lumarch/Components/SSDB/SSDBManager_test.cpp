#include "Lumarch/Components/SSDB/SSDBManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/SSDB/Client.h"
#include "Lumarch/Components/SSDB/SSDBClient.h"
#include "Lumarch/Components/SSDB/Link.h"
#include "Lumarch/Components/SSDB/SSDBConfig.h"
#include "Lumarch/Components/SSDB/SSDBPeerCheck.h"
#include "Lumarch/Components/SSDB/testing/SSDBTestServer.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/Process.h"
#include "platform/system/FileLogger.h"
#include "platform/system/Log.h"

namespace {

namespace fs = std::filesystem;
using ssdb::SSDBTestServer;

// Bounds of the waits below: generous, since a loaded machine may take a while to start a server.
constexpr double kWaitSeconds = 60.0;

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// One supervisor per test, over a temporary home, a folder of its own, a free port and a suite of its own.
class SSDBManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPort_ = ssdb::serverPort();
    ssdb::setServerPort(SSDBTestServer::freePort());
    ASSERT_FALSE(SSDBTestServer::executable().empty());
    folder_ = home_.home() / "SSDBRocks";
    fs::create_directories(folder_);
    defaults_ = std::make_unique<platform::UserDefaults>("ssdb-manager-test");
  }
  void TearDown() override {
    manager_.reset();
    ssdb::setServerPort(savedPort_);
  }

  SSDBManager::Options options(fs::path executable = SSDBTestServer::executable()) {
    SSDBManager::Options o;
    o.executable = std::move(executable);
    o.folder = folder_;
    o.resourceConfig = home_.home() / "resource-ssdb.conf";
    o.defaults = defaults_.get();
    return o;
  }

  // Makes the supervisor and records every process id it launches.
  SSDBManager& make(SSDBManager::Options o) {
    manager_ = std::make_unique<SSDBManager>(std::move(o));
    manager_->setProcessIdObserver([this](pid_t pid) {
      if (pid <= 0) return;
      std::lock_guard lock(mu_);
      launched_.insert(pid);
    });
    return *manager_;
  }
  std::size_t launches() {
    std::lock_guard lock(mu_);
    return launched_.size();
  }

  // Waits until a child other than `previous` serves on the port; its pid, or 0.
  pid_t waitForServer(pid_t previous = 0) {
    pid_t pid = 0;
    kytest::waitFor(
        [&] {
          auto t = manager_->task();
          pid = t ? t->processIdentifier() : 0;
          return pid > 0 && pid != previous && t->isRunning() && manager_->portUsed();
        },
        kWaitSeconds);
    return pid != previous && manager_->portUsed() ? pid : 0;
  }

  // With `held` taken by something that is not our server: start() says so, launches on another port, names it in
  // the configuration for other processes, and the clients of this process reach the server there.
  void expectMovesAwayFrom(int held) {
    SSDBManager& m = make(options());
    testing::internal::CaptureStdout();
    m.start();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), SSDBManager::kAlreadyRunningText);
    EXPECT_NE(ssdb::serverPort(), held);
    ASSERT_GT(waitForServer(), 0);
    EXPECT_EQ(m.lastPID(), m.task()->processIdentifier());
    const auto config = ssdb::ConfigFile::load(folder_ / "ssdb.conf");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->value("server.port"), std::to_string(ssdb::serverPort()));
    auto client = connect();
    ASSERT_TRUE(client) << "our server answers our token on the new port";
    EXPECT_TRUE(client->set("moved", "1").ok());
    m.stop();
  }

  std::unique_ptr<ssdb::Client> connect() const {
    return ssdb::Client::connect(ssdb::kServerHost, ssdb::serverPort(), ssdb::authToken());
  }

  kytest::TempHome home_;
  fs::path folder_;
  std::unique_ptr<platform::UserDefaults> defaults_;
  std::unique_ptr<SSDBManager> manager_;
  int savedPort_ = 0;
  std::mutex mu_;  // guards launched_
  std::set<pid_t> launched_;
};

TEST_F(SSDBManagerTest, WritesAnOwnerOnlyConfigurationWithAFreshTokenEachRun) {
  kytest::writeFile(home_.home() / "resource-ssdb.conf", "# shipped settings\nlogger:\n\tlevel: info\n");
  make(options());
  const std::string first = kytest::readFile(folder_ / "ssdb.conf");
  const std::string token = ssdb::authToken();
  ASSERT_TRUE(ssdb::isValidAuthToken(token));
  const std::string f = folder_.string();
  EXPECT_EQ(first, "work_dir = " + f + "\npidfile = " + f + "/ssdb.pid\n\n\nserver:\n\tip: 127.0.0.1\n\tport: " +
                       std::to_string(ssdb::serverPort()) + "\n\tauth: " + token +
                       "\n\n# shipped settings\nlogger:\n\tlevel: info\n");
  struct stat st {};
  ASSERT_EQ(::stat((folder_ / "ssdb.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The server reads what we wrote: port and token where the server looks for them.
  const auto parsed = ssdb::ConfigFile::parse(first);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->value("server.port"), std::to_string(ssdb::serverPort()));
  EXPECT_EQ(parsed->value("server.auth"), token);

  make(options());  // the next run
  EXPECT_NE(ssdb::authToken(), token);
  EXPECT_NE(kytest::readFile(folder_ / "ssdb.conf").find(ssdb::authToken()), std::string::npos);
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename(), "ssdb.conf") << "no temporary file is left behind";
}

// A launch writes the configuration again only when the file no longer holds this run's (another instance of the
// program may have written its own meanwhile); the same text is not written and flushed a second time.
TEST_F(SSDBManagerTest, ALaunchRewritesTheConfigurationOnlyWhenItDiffers) {
  SSDBManager& m = make(options());
  const fs::path path = folder_ / "ssdb.conf";
  const std::string ours = kytest::readFile(path);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  m.start();
  ASSERT_GT(waitForServer(), 0);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the same text is not written again";
  m.stop();

  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"another instance's text", [&] { kytest::writeFile(path, "work_dir = /elsewhere\n"); }},
      {"our text, readable by others", [&] { ASSERT_EQ(::chmod(path.c_str(), 0644), 0); }},
      {"our text cut short", [&] { kytest::writeFile(path, ours.substr(0, ours.size() - 1)); }},
  };
  pid_t previous = 0;
  for (const Case& c : cases) {
    c.change();
    m.start();
    const pid_t pid = waitForServer(previous);
    ASSERT_GT(pid, 0) << c.what;
    previous = pid;
    EXPECT_EQ(kytest::readFile(path), ours) << c.what;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
    m.stop();
  }
}

TEST_F(SSDBManagerTest, StartsTheServerAndAnIntendedStopIsNeverFollowedByARestart) {
  SSDBManager& m = make(options());
  m.start();
  const pid_t pid = waitForServer();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(m.lastPID(), pid);
  auto client = connect();
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->set("k", "v").ok());
  client.reset();

  m.start();  // already running: nothing more is launched
  EXPECT_EQ(m.task()->processIdentifier(), pid);

  auto child = m.task();
  const int exitsBefore = m.exitsNoticed();
  m.stop();
  EXPECT_FALSE(child->isRunning());
  EXPECT_EQ(child->terminationReason(), platform::Process::TerminationReason::Exit) << "a clean SIGTERM exit";
  EXPECT_EQ(m.task(), nullptr);
  EXPECT_EQ(m.lastPID(), -1);
  ASSERT_TRUE(kytest::waitFor([&] { return m.exitsNoticed() > exitsBefore; }, kWaitSeconds));
  EXPECT_EQ(m.task(), nullptr) << "the exit of a stopped server is not restarted";
  EXPECT_EQ(m.restartCount(), 0);
  EXPECT_FALSE(m.portUsed());

  m.stop();  // stopping again signals nothing and keeps the record empty
  EXPECT_EQ(m.lastPID(), -1);

  // An explicit start after the stop runs the server again, on the data it had.
  m.start();
  ASSERT_GT(waitForServer(pid), 0);
  client = connect();
  ASSERT_TRUE(client);
  std::string value;
  EXPECT_TRUE(client->get("k", &value).ok());
  EXPECT_EQ(value, "v");
}

TEST_F(SSDBManagerTest, RestartsAKilledServerAtMostTenTimes) {
  SSDBManager& m = make(options());
  m.start();
  pid_t pid = waitForServer();
  ASSERT_GT(pid, 0);
  for (int restart = 1; restart <= SSDBManager::kMaxRestarts; ++restart) {
    ASSERT_TRUE(m.task()->sendSignal(SIGKILL));
    pid = waitForServer(pid);
    ASSERT_GT(pid, 0) << "restart " << restart;
    EXPECT_EQ(m.restartCount(), restart);
    EXPECT_EQ(m.lastPID(), pid) << "the record follows the new server";
  }
  auto last = m.task();
  ASSERT_TRUE(last->sendSignal(SIGKILL));
  ASSERT_TRUE(kytest::waitFor([&] { return m.restartCount() == SSDBManager::kMaxRestarts + 1; }, kWaitSeconds));
  EXPECT_EQ(m.task(), nullptr) << "no launch after the tenth restart";
  EXPECT_EQ(launches(), static_cast<std::size_t>(SSDBManager::kMaxRestarts + 1));
  EXPECT_EQ(m.lastPID(), -1) << "the dead server's record is dropped";
  last->waitUntilExit();
  EXPECT_FALSE(m.portUsed());
  m.start();
  EXPECT_EQ(m.task(), nullptr) << "the cap holds for the rest of the run";
}

TEST_F(SSDBManagerTest, AMissingExecutableIsHarmlessAndLogged) {
  kytest::TempDir logs;
  platform::FileLogger::Options lo;
  lo.directory = logs.path();
  lo.fileNamePrefix = "ssdb-test";
  auto logger = std::make_shared<platform::FileLogger>(lo);
  platform::Log::shared().addLogger(logger);

  SSDBManager& m = make(options(home_.home() / "no-such-dir" / "ssdb-server"));
  m.start();
  EXPECT_EQ(m.task(), nullptr);
  EXPECT_EQ(m.lastPID(), -1);
  EXPECT_EQ(launches(), 0u);
  m.stop();

  ASSERT_TRUE(platform::Log::shared().flush());
  platform::Log::shared().removeLogger(logger);
  std::string text;
  for (const auto& path : logger->logFilePaths()) text += kytest::readFile(path);
  EXPECT_NE(text.find("Cannot launch the SSDB server"), std::string::npos) << text;
  EXPECT_NE(text.find("no-such-dir"), std::string::npos) << text;
}

TEST_F(SSDBManagerTest, ARecordedPidThatIsNotOurServerIsNeverSignalled) {
  // A program of ours that is not the server, and the real server running on another configuration.
  auto sleeper = platform::Process::create();
  sleeper->setExecutable("/bin/sleep");
  sleeper->setArguments({"120"});
  ASSERT_TRUE(sleeper->launch());
  SSDBTestServer other;
  std::string error;
  ASSERT_TRUE(other.start(&error)) << error;

  struct Case {
    const char* name;
    std::int64_t pid;
  };
  const Case cases[] = {
      {"another program", sleeper->processIdentifier()},
      {"the server program on another configuration", other.pid()},
      {"a process id nobody has", 4194303},
      {"not a process id", std::int64_t{1} << 40},
  };
  SSDBManager& m = make(options());
  for (const Case& c : cases) {
    defaults_->setInteger(c.pid, SSDBManager::kLastPidKey);
    m.killPID();
    m.stop();
    EXPECT_EQ(m.lastPID(), -1) << c.name << ": the record goes";
  }
  EXPECT_TRUE(alive(sleeper->processIdentifier()));
  EXPECT_TRUE(sleeper->isRunning());
  EXPECT_TRUE(other.isRunning());
  sleeper->sendSignal(SIGKILL);
}

TEST_F(SSDBManagerTest, ReplacesAServerLeftByAnEarlierRunAndLeavesAStrangerAlone) {
  // An earlier run: its supervisor wrote the configuration and launched the server, then went away without stop.
  make(options());
  const std::string oldToken = ssdb::authToken();
  auto leftover = platform::Process::create();
  leftover->setExecutable(SSDBTestServer::executable());
  leftover->setArguments({(folder_ / "ssdb.conf").string()});
  leftover->setStandardError(platform::Process::Output::Null);
  ASSERT_TRUE(leftover->launch());
  ASSERT_TRUE(kytest::waitFor([&] { return fs::exists(folder_ / "ssdb.pid"); }, kWaitSeconds));
  defaults_->setInteger(leftover->processIdentifier(), SSDBManager::kLastPidKey);

  // This run: a new token, so the old server must go.
  SSDBManager& m = make(options());
  ASSERT_NE(ssdb::authToken(), oldToken);
  // Held still, the old server cannot act on SIGTERM: start() must not wait for it on the caller's thread.
  ASSERT_EQ(::kill(leftover->processIdentifier(), SIGSTOP), 0);
  m.start();
  EXPECT_TRUE(leftover->isRunning()) << "start() returned without waiting for the old server";
  ::kill(leftover->processIdentifier(), SIGCONT);
  leftover->waitUntilExit();
  EXPECT_EQ(leftover->terminationReason(), platform::Process::TerminationReason::Exit);
  const pid_t pid = waitForServer();
  ASSERT_GT(pid, 0);
  EXPECT_NE(pid, leftover->processIdentifier());
  EXPECT_TRUE(connect()) << "the new server knows the new token";
  m.stop();

  // A stranger on the port (the same server program, but not on our configuration and with its own token): it is
  // left alone, and our server moves to a free port that the configuration and the port setting name.
  SSDBTestServer stranger;
  std::string error;
  ASSERT_TRUE(stranger.start({.authToken = ssdb::makeAuthToken(), .extraConfig = {}}, &error)) << error;
  ssdb::setServerPort(stranger.port());
  expectMovesAwayFrom(stranger.port());
  EXPECT_TRUE(stranger.isRunning()) << "stop signals only what is ours";
}

TEST_F(SSDBManagerTest, MovesToAFreePortWhenAPlainListenerHoldsTheUsualOne) {
  const int held = SSDBTestServer::freePort();
  auto listener = ssdb::Link::listen(ssdb::kServerHost, held);
  ASSERT_TRUE(listener);
  ssdb::setServerPort(held);
  expectMovesAwayFrom(held);
}

// Standard output of a child, filled on its reader thread.
struct CapturedOutput {
  std::mutex mu;
  std::string text;
  std::string get() {
    std::lock_guard lock(mu);
    return text;
  }
};

// Runs the supervising child program on `folder` and `port`; its standard output collects in `out`.
std::shared_ptr<platform::Process> launchSupervisedChild(const fs::path& folder, int port,
                                                         std::shared_ptr<CapturedOutput> out) {
  auto child = platform::Process::create();
  child->setExecutable(HALCYRA_SSDB_SUPERVISED_CHILD_PATH);
  child->setArguments({SSDBTestServer::executable().string(), folder.string(), std::to_string(port)});
  child->setStandardError(platform::Process::Output::Null);
  child->setStandardOutputHandler([out](std::string_view text) {
    std::lock_guard lock(out->mu);
    out->text.append(text);
  });
  return child->launch() ? child : nullptr;
}

// The server process named by the pid file in `folder`, once there is one.
std::optional<pid_t> waitForPidFile(const fs::path& folder) {
  std::optional<pid_t> server;
  kytest::waitFor(
      [&] {
        std::ifstream in(folder / "ssdb.pid");
        long pid = 0;
        if (in >> pid && pid > 0) server = static_cast<pid_t>(pid);
        return server.has_value();
      },
      kWaitSeconds);
  return server;
}

TEST_F(SSDBManagerTest, TheServerEndsWithTheProgramHoweverItEnds) {
  for (const int signo : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signo);
    const fs::path folder = home_.home() / ("child-" + std::to_string(signo));
    fs::create_directories(folder);
    auto child = launchSupervisedChild(folder, SSDBTestServer::freePort(), std::make_shared<CapturedOutput>());
    ASSERT_TRUE(child);
    const std::optional<pid_t> server = waitForPidFile(folder);
    ASSERT_TRUE(server);
    const ssdb::ProcessHandle handle = ssdb::ProcessHandle::open(*server);
    ASSERT_TRUE(handle.valid());
    EXPECT_FALSE(handle.waitForExit(0));

    ASSERT_TRUE(child->sendSignal(signo));
    ASSERT_TRUE(child->waitUntilExit(kWaitSeconds));
    EXPECT_TRUE(handle.waitForExit(kWaitSeconds)) << "no server outlives the program that started it";
    if (!handle.waitForExit(0)) handle.signal(SIGKILL);  // leave no process behind a failure
    EXPECT_FALSE(fs::exists(folder / "ssdb.pid")) << "it stopped cleanly";
  }
}

TEST_F(SSDBManagerTest, TheServerOutlivesTheThreadThatLaunchedIt) {
  // The parent-death signal also comes when only the launching thread ends (restarts launch from pool threads).
  SSDBManager& m = make(options());
  pid_t pid = 0;
  // The thread ends once the server serves, so it has asked for the signal by then.
  std::thread launcher([&] {
    m.start();
    pid = waitForServer();
  });
  launcher.join();
  ASSERT_GT(pid, 0);
  auto client = connect();
  ASSERT_TRUE(client);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(client->set("k", std::to_string(i)).ok()) << i;
  EXPECT_TRUE(alive(pid));
  m.stop();
}

TEST_F(SSDBManagerTest, ASecondInstanceOnTheSameFolderLeavesTheFirstOnesServerAlone) {
  const int port = SSDBTestServer::freePort();
  auto first = launchSupervisedChild(folder_, port, std::make_shared<CapturedOutput>());
  ASSERT_TRUE(first);
  const std::optional<pid_t> server = waitForPidFile(folder_);
  ASSERT_TRUE(server);
  const ssdb::ProcessHandle handle = ssdb::ProcessHandle::open(*server);

  // The second finds the port held by the first one's server: it neither stops it nor launches a server that could
  // not open the database anyway.
  auto secondOut = std::make_shared<CapturedOutput>();
  auto second = launchSupervisedChild(folder_, port, secondOut);
  ASSERT_TRUE(second);
  kytest::waitFor([&] { return secondOut->get().find("launched") != std::string::npos; }, kWaitSeconds);
  EXPECT_NE(secondOut->get().find("not launched"), std::string::npos) << secondOut->get();
  EXPECT_FALSE(handle.waitForExit(0)) << "the first one's server runs on";

  second->sendSignal(SIGKILL);
  first->sendSignal(SIGKILL);
  second->waitUntilExit(kWaitSeconds);
  first->waitUntilExit(kWaitSeconds);
  EXPECT_TRUE(handle.waitForExit(kWaitSeconds));
  if (!handle.waitForExit(0)) handle.signal(SIGKILL);
}

TEST_F(SSDBManagerTest, EveryAcknowledgedWriteSurvivesAKilledServer) {
  SSDBManager& m = make(options());
  m.start();
  const pid_t first = waitForServer();
  ASSERT_GT(first, 0);
  auto writer = SSDBClient::clientWithQueue();
  ASSERT_TRUE(writer);
  writer->setReconnect(true);

  // A stream of writes through the object client; each acknowledged one is remembered.
  std::atomic<bool> done{false};
  std::atomic<int> acknowledged{0};
  std::atomic<int> failed{0};
  std::vector<int> ids;  // written by the writer thread only, read after it has ended
  std::thread stream([&] {
    for (int i = 0; !done.load(); ++i) {
      if (writer->setString("rel:" + std::to_string(i), "value " + std::to_string(i))) {
        ids.push_back(i);
        ++acknowledged;
      } else {
        ++failed;
      }
    }
  });
  const auto finish = [&] {
    done = true;
    stream.join();
  };
  if (!kytest::waitFor([&] { return acknowledged.load() >= 300; }, kWaitSeconds)) {
    finish();
    FAIL() << "the writes did not get going";
  }
  ASSERT_TRUE(m.task()->sendSignal(SIGKILL));
  const int atKill = acknowledged.load();
  const pid_t second = waitForServer(first);
  const bool resumed = kytest::waitFor([&] { return acknowledged.load() >= atKill + 300; }, kWaitSeconds);
  finish();
  ASSERT_GT(second, 0) << "the supervisor restarted the server";
  ASSERT_TRUE(resumed) << "the client reconnected to the new server";
  EXPECT_EQ(m.restartCount(), 1);
  EXPECT_GT(failed.load(), 0) << "the kill fell in the middle of the stream";

  auto reader = SSDBClient::clientWithQueue();
  ASSERT_TRUE(reader);
  int lost = 0;
  for (int id : ids) {
    if (reader->getString("rel:" + std::to_string(id)) != "value " + std::to_string(id)) ++lost;
  }
  EXPECT_EQ(lost, 0) << "of " << ids.size() << " acknowledged writes";
}

}  // namespace
