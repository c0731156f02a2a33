// The channel between two processes: the test is the client, build/tests/ipc_test_service the service, started
// by the client's own launch path on the first message.
#include "platform/ipc/Connection.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "platform/foundation/testsupport/TempDir.h"
#include "platform/ipc/ServiceEndpoint.h"
#include "platform/ipc/testsupport/EchoProtocol.h"

namespace platform::ipc {
namespace {

using namespace std::chrono_literals;
namespace ts = testsupport;

// Collects values handed over from other threads; waits are bounded so a lost message fails, never hangs.
template <class T>
class Inbox {
 public:
  void put(T v) {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(v));
    cv_.notify_all();
  }
  bool waitForCount(std::size_t n, std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return items_.size() >= n; });
  }
  std::vector<T> items() {
    std::lock_guard lock(mu_);
    return items_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<T> items_;
};

class EchoBack : public ExportedObject {
 public:
  void handleCall(IncomingCall& call) override { echoed.put(call.arguments.at(0)); }
  Inbox<Value> echoed;
};

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    static int counter = 0;
    name_ = "test.echo" + std::to_string(::getpid()) + "." + std::to_string(++counter);
    ::setenv(ts::kEnvName, name_.c_str(), 1);
    ::setenv(ts::kEnvAllowed, currentExecutable().c_str(), 1);
    ::setenv(ts::kEnvStore, (runtime_.path() / "store.txt").c_str(), 1);
  }
  void TearDown() override {
    // Every instance started for this test wrote its pid beside the socket.
    for (const auto& e : std::filesystem::directory_iterator(runtime_.path()))
      if (e.path().extension() == ".pid") started_.insert(static_cast<pid_t>(std::stol(readFile(e.path()))));
    for (pid_t pid : started_) ::kill(pid, SIGKILL);
  }
  static std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s.empty() ? "0" : s;
  }

  std::shared_ptr<Connection> connect(Interface remote = ts::echoInterface(),
                                      std::chrono::milliseconds firstAnswerTimeout = 0ms) {
    Connection::ServiceOptions options;
    options.firstAnswerTimeout = firstAnswerTimeout;
    const char* exe = std::getenv("HALCYRA_IPC_TEST_SERVICE");
    options.executable = exe ? exe : "";
    auto c = Connection::createWithServiceName(name_, options);
    c->setRemoteObjectInterface(std::move(remote));
    c->setExportedInterface(ts::echoBackInterface());
    c->setExportedObject(back_);
    // The handlers own what they fill: TearDown's kills can still interrupt a connection after the test body.
    c->setInterruptionHandler([inbox = interruptionsBox_] { inbox->put(1); });
    c->setInvalidationHandler([inbox = invalidationsBox_] { inbox->put(1); });
    c->resume();
    return c;
  }

  // The service's pid through a ping round trip; 0 when no reply comes.
  pid_t ping(const std::shared_ptr<Connection>& c, std::int64_t value = 1) {
    Inbox<std::vector<Value>> replies;
    c->send("ping:reply:", {Value(value)}, [&](const std::vector<Value>& args) { replies.put(args); });
    if (!replies.waitForCount(1)) return 0;
    const auto args = replies.items()[0];
    EXPECT_EQ(args.at(0).int64Value(), value + 1);
    const auto pid = static_cast<pid_t>(args.at(1).int64Value());
    std::lock_guard lock(startedMu_);
    started_.insert(pid);
    return pid;
  }

  bool put(const std::shared_ptr<Connection>& c, const std::string& value) {
    Inbox<int> done;
    c->send("put:reply:", {Value(value)}, [&](const std::vector<Value>&) { done.put(1); });
    return done.waitForCount(1);
  }

  platform::testing::TempDir runtime_;
  std::string name_;
  std::mutex startedMu_;  // guards started_ (pings run on several threads)
  std::set<pid_t> started_;
  std::shared_ptr<EchoBack> back_ = std::make_shared<EchoBack>();
  std::shared_ptr<Inbox<int>> interruptionsBox_ = std::make_shared<Inbox<int>>();
  std::shared_ptr<Inbox<int>> invalidationsBox_ = std::make_shared<Inbox<int>>();
  Inbox<int>& interruptions_ = *interruptionsBox_;
  Inbox<int>& invalidations_ = *invalidationsBox_;
};

TEST_F(ConnectionTest, StartsServiceOnFirstMessageAndCarriesCallsRepliesAndCallbacks) {
  auto c = connect();
  EXPECT_EQ(c->processIdentifier(), 0) << "nothing connects before the first message";
  const pid_t pid = ping(c, 41);
  ASSERT_GT(pid, 0) << c->lastError().description();
  EXPECT_EQ(c->processIdentifier(), pid);

  Value::Dictionary d{{"name", Value("人脸")}, {"count", Value(3)}, {"list", Value(Value::Array{Value(1.5)})}};
  ASSERT_TRUE(c->send("echo:", {Value(d)}));
  ASSERT_TRUE(back_->echoed.waitForCount(1));
  EXPECT_EQ(back_->echoed.items()[0], Value(d));

  // A second client reaches the same running service instead of starting another.
  auto other = connect();
  EXPECT_EQ(ping(other), pid);

  c->invalidate();
  ASSERT_TRUE(invalidations_.waitForCount(1));
  EXPECT_TRUE(c->send("echo:", {Value(1)})) << "declared calls are accepted and dropped after invalidation";
  EXPECT_FALSE(c->send("nosuch:", {})) << "undeclared calls are refused";
}

TEST_F(ConnectionTest, RefusesArgumentOfUnlistedClassAndClosesOnlyThatConnection) {
  auto good = connect();
  const pid_t pid = ping(good);
  ASSERT_GT(pid, 0);
  auto loose = connect(ts::echoInterfaceWithLooseNumbers());
  ASSERT_EQ(ping(loose), pid);

  ASSERT_TRUE(loose->send("onlyNumbers:", {Value("not a number")}));
  ASSERT_TRUE(interruptions_.waitForCount(1)) << "the service closes the connection that sent the bad argument";
  EXPECT_TRUE(back_->echoed.items().empty()) << "the refused call was never delivered";

  // The service lives on, serving the other connection, and the refused client may reconnect.
  EXPECT_EQ(ping(good), pid);
  ASSERT_TRUE(loose->send("onlyNumbers:", {Value("7")}) );
  ASSERT_TRUE(interruptions_.waitForCount(2));
  EXPECT_EQ(ping(loose), pid);
}

TEST_F(ConnectionTest, ServiceRefusesForeignPeer) {
  ::setenv(ts::kEnvAllowed, "/bin/true", 1);  // the service lets only another program connect
  auto c = connect();
  Inbox<int> replies;
  c->send("ping:reply:", {Value(1)}, [&](const std::vector<Value>&) { replies.put(1); });
  ASSERT_TRUE(interruptions_.waitForCount(1));
  EXPECT_FALSE(replies.waitForCount(1, 1s)) << "a refused peer gets no answer";
}

TEST_F(ConnectionTest, ServiceKilledMidCallInterruptsAndRestartsOnNextMessageWithoutLosingStoredValues) {
  auto c = connect();
  ASSERT_TRUE(put(c, "first"));
  ASSERT_TRUE(put(c, "second"));
  const pid_t pid = ping(c);
  ASSERT_GT(pid, 0);

  std::atomic<bool> hangAnswered{false};
  c->send("hang:", {}, [&](const std::vector<Value>&) { hangAnswered = true; });
  ASSERT_EQ(ping(c), pid);  // the hang call has surely arrived before the kill
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(interruptions_.waitForCount(1));
  EXPECT_EQ(invalidations_.items().size(), 0u) << "an interrupted connection stays usable";
  // A message sent while the dying service's socket still takes connections is lost with it (a second
  // interruption says so); this test wants the restart, so it waits until the process is gone (our child: reaped).
  for (int i = 0; i < 2000 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(10ms);

  const pid_t restarted = ping(c);
  ASSERT_GT(restarted, 0) << c->lastError().description();
  EXPECT_NE(restarted, pid);
  Inbox<std::vector<Value>> listed;
  c->send("list:", {}, [&](const std::vector<Value>& args) { listed.put(args); });
  ASSERT_TRUE(listed.waitForCount(1));
  EXPECT_EQ(listed.items()[0].at(0), Value(Value::Array{Value("first"), Value("second")}));
  EXPECT_FALSE(hangAnswered.load()) << "the reply of a call cut off by the crash never runs";
}

// A service that accepted us but never answers (hung, stuck in its set-up) must not keep the client waiting: the
// connection is interrupted, the service it started is ended, and the next start is a new service.
TEST_F(ConnectionTest, AServiceThatNeverAnswersInterruptsAndTheOneWeStartedIsEnded) {
  auto c = connect(ts::echoInterface(), 100ms);
  c->send("hang:", {}, [](const std::vector<Value>&) {});
  ASSERT_TRUE(interruptions_.waitForCount(1)) << "the client waits for ever on a silent service: "
                                              << c->lastError().description();
  EXPECT_EQ(c->lastError().code, kErrorTimedOut) << c->lastError().description();

  pid_t hung = 0;
  for (const auto& e : std::filesystem::directory_iterator(runtime_.path()))
    if (e.path().extension() == ".pid") hung = static_cast<pid_t>(std::stol(readFile(e.path())));
  ASSERT_GT(hung, 0);
  // Our child: killed, then reaped by the connection, so its pid goes away.
  for (int i = 0; i < 2000 && ::kill(hung, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_NE(::kill(hung, 0), 0) << "the hung service we started still runs";

  const pid_t next = ping(connect());
  EXPECT_GT(next, 0);
  EXPECT_NE(next, hung);
}

// A silent service this client did not start (here the test process itself holds the socket) is left alone.
TEST_F(ConnectionTest, ASilentServiceWeJoinedInterruptsButIsNotSignalled) {
  auto path = serviceSocketPath(name_);
  ASSERT_TRUE(path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path->c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << std::strerror(errno);
  ASSERT_EQ(::listen(fd, 4), 0);  // connects wait in the backlog; nothing is ever accepted or answered

  auto c = connect(ts::echoInterface(), 100ms);
  c->send("hang:", {}, [](const std::vector<Value>&) {});
  ASSERT_TRUE(interruptions_.waitForCount(1));
  EXPECT_EQ(c->lastError().code, kErrorTimedOut) << c->lastError().description();
  c->invalidate();
  ::close(fd);
  // Still here: a peer that is not our child (its pid is ours) got no signal.
}

TEST_F(ConnectionTest, ConcurrentFirstMessagesStartTheServiceOnce) {
  std::vector<std::shared_ptr<Connection>> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(connect());
  std::vector<pid_t> pids(clients.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < clients.size(); ++i) threads.emplace_back([&, i] { pids[i] = ping(clients[i]); });
  for (auto& t : threads) t.join();
  for (pid_t p : pids) EXPECT_EQ(p, pids[0]);
  EXPECT_GT(pids[0], 0);
}

TEST_F(ConnectionTest, MalformedFrameClosesThatSocketOnly) {
  auto c = connect();
  const pid_t pid = ping(c);
  ASSERT_GT(pid, 0);
  auto path = serviceSocketPath(name_);
  ASSERT_TRUE(path);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {"garbage archive", {0, 0, 0, 4, 'j', 'u', 'n', 'k'}},
      {"length above the cap", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}},
      {"zero length", {0, 0, 0, 0}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path->c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::send(fd, k.bytes.data(), k.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(k.bytes.size()));
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char b;
    EXPECT_EQ(::recv(fd, &b, 1, 0), 0) << "the service closes the socket";
    ::close(fd);
  }
  EXPECT_EQ(ping(c), pid) << "other connections are untouched";
  EXPECT_EQ(interruptions_.items().size(), 0u);
}

}  // namespace
}  // namespace platform::ipc
