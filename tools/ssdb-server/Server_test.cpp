// The stand-in server as a process: bad input on the wire, authentication, signals, durability, configuration.
#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "Lumarch/Components/SSDB/Client.h"
#include "Lumarch/Components/SSDB/RedisLink.h"
#include "Lumarch/Components/SSDB/SSDBConfig.h"
#include "Lumarch/Components/SSDB/testing/SSDBTestServer.h"
#include "tools/ssdb-server/Server.h"

namespace {

namespace fs = std::filesystem;
using ssdb::Client;
using ssdb::SSDBTestServer;

// Caps a wait, in milliseconds, in two ways: closedByServer spends it as one total, while
// readReply and readRedisReply give it to each poll, so a chunk that arrives starts a fresh ten
// seconds there.
constexpr int kBoundMs = 10000;

// One length-prefixed block: "get" becomes "3\nget\n". The length counts bytes, so the content may
// itself hold newlines.
std::string block(const std::string& s) { return std::to_string(s.size()) + "\n" + s + "\n"; }

// Joins blocks and ends them with an empty line: {"get", "k"} becomes "3\nget\n1\nk\n\n". Requests
// and replies share this form, so the tests build both their input and the expected answers with
// it.
std::string message(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += block(p);
  return out + "\n";
}

// Sends everything it can (the server may close the connection part way).
void sendAll(int fd, const std::string& bytes) {
  // A blocking send may still take only part of the bytes, so the loop goes on from where the last
  // call stopped.
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the server has already closed would raise
    // SIGPIPE and end the whole test process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // Gives up silently: callers judge by the reply or the closure that follows, not by how much
    // was sent.
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Reads until the server closes the connection: true when it did so within the bound. `got` receives the bytes.
bool closedByServer(int fd, std::string* got = nullptr) {
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  // The deadline is fixed once, so a server that keeps sending without closing cannot stretch the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // Short slices let the loop look at the deadline about ten times a second. Poll also reports a
    // hangup or an error that was not asked for, so a closed connection wakes it and recv then
    // returns 0 or less.
    if (::poll(&p, 1, 100) != 1) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;  // end of stream or reset
    if (got) got->append(buf, static_cast<std::size_t>(n));
  }
  return false;
}

// One reply, read from a raw socket.
std::string readReply(int fd) {
  // Stops as soon as the bytes so far end in an empty line. Replies to pipelined requests may
  // therefore come back together in one string. On a timeout or a closed connection it returns
  // what it has, possibly nothing, and the caller's comparison then fails.
  std::string got;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (got.size() < 2 || got.compare(got.size() - 2, 2, "\n\n") != 0) {
    if (::poll(&p, 1, kBoundMs) != 1) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(SSDBServerTest, AFreshStoreTakesLittleDisk) {
  SSDBTestServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  auto client = server.connect();
  ASSERT_TRUE(client);
  // One write makes sure the store is measured in use and not merely created.
  ASSERT_TRUE(client->set("k", "v").ok());
  std::uintmax_t allocated = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(server.dir())) {
    struct stat st {};
    // Adds up the space the file system has set aside, not the file lengths: st_blocks counts
    // units of 512 bytes, so room reserved ahead of the data counts too. A file that disappears
    // between the listing and the stat is skipped.
    if (::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) allocated += std::uintmax_t(st.st_blocks) * 512;
  }
  // 2u << 20 is 2097152 bytes, or 2 MiB.
  EXPECT_LT(allocated, 2u << 20);
}

// Starts that write nothing leave no empty log behind each (the next open would read them all again), and what was
// written survives every restart.
TEST(SSDBServerTest, StartsThatWriteNothingLeaveNoLogsBehind) {
  SSDBTestServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  {
    // The inner scope ends this client before the first stop, so the restarts below begin with no
    // connection of the test's own.
    auto client = server.connect();
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->set("k", "v").ok());
  }
  // Six stops and starts without a write between them: a log left behind by each would take the
  // count far past the bound checked at the end.
  for (int start = 0; start < 6; ++start) {
    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(server.restart(&error)) << error;
  }
  auto client = server.connect();
  ASSERT_TRUE(client);
  std::string value;
  ASSERT_TRUE(client->get("k", &value).ok());
  EXPECT_EQ(value, "v");
  int logs = 0;
  // RocksDB names its write-ahead logs by number, such as 000012.log. The condition binds tighter
  // than the ?: so a file adds 1 only when both the extension and the first letter fit.
  for (const auto& e : std::filesystem::recursive_directory_iterator(server.dir()))
    logs += e.path().extension() == ".log" && e.path().filename().string().front() != 'L' ? 1 : 0;
  EXPECT_LE(logs, 2) << "one log in use, at most one holding the first start's write";
}

TEST(SSDBServerTest, BadInputClosesThatConnectionOnly) {
  SSDBTestServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  // Connected before the bad input and used again after each case, so it would show damage
  // reaching beyond the connection that sent it.
  auto bystander = server.connect();
  ASSERT_TRUE(bystander);
  ASSERT_TRUE(bystander->set("before", "1").ok());

  // One byte more than allowed, the smallest declared length that must be refused. Only the length
  // line is sent, so the refusal has to come from the declaration and not from received content.
  const std::string limit = std::to_string(ssdb::kMaxMessageBytes + 1);
  // 31457280 bytes. The case that sends three of these carries 94371840 bytes of content and is
  // expected to break the limit by their sum, which a check of single blocks would not notice.
  const std::string thirtyMiB(30u << 20, 'x');
  // Compared as a whole with what the server sends, so the wording must match to the letter. The
  // same text is expected in both protocols, as a client_error message and after "-ERR ".
  const std::string overLimit = "request over the limit of " + std::to_string(ssdb::kMaxMessageBytes) + " bytes";
  // Broken framing leaves no way to tell where the next request starts, so these inputs must end
  // the connection. An empty reply means it closes without a word. The binary case passes its
  // length, 4, explicitly because a plain literal would end at the zero byte.
  struct Case {
    const char* name;
    std::string bytes;
    std::string reply;  // what the server says before it closes: requests over the limits are told why
  } cases[] = {
      {"length not a number", "abc\nget\n\n", ""},
      {"digits then junk", "3z\nget\n\n", ""},
      {"negative length", "-3\nget\n\n", ""},
      {"length line too long", std::string(30, '9') + "\n", ""},
      {"declared block over the limit", limit + "\n", message({"client_error", overLimit})},
      {"block not ended", "3\ngetXY\n\n", ""},
      {"message over the limit in parts", block(thirtyMiB) + block(thirtyMiB) + block(thirtyMiB),
       message({"client_error", overLimit})},
      {"redis count not a number", "*x\r\n", ""},
      {"redis part over the limit", "*1\r\n$" + limit + "\r\n", "-ERR " + overLimit + "\r\n"},
      {"binary garbage", std::string("\x01\x02\xff\x00", 4), ""},
  };
  for (const Case& c : cases) {
    // A new connection for each case, as the one before it has been closed by the server.
    const int fd = server.rawConnect();
    ASSERT_GE(fd, 0) << c.name;
    sendAll(fd, c.bytes);
    std::string got;
    EXPECT_TRUE(closedByServer(fd, &got)) << c.name;
    // Compares all bytes received up to the close, so an unexpected answer fails the case as much
    // as a missing one.
    EXPECT_EQ(got, c.reply) << c.name;
    ::close(fd);
    std::string v;
    EXPECT_TRUE(bystander->get("before", &v).ok()) << "after " << c.name;
  }
  // A half-sent request with its sender gone costs nothing either.
  const int fd = server.rawConnect();
  // Announces 100 bytes, delivers 3 and then closes, leaving the server with a request that can no
  // longer complete.
  sendAll(fd, "100\nabc");
  ::close(fd);
  EXPECT_TRUE(bystander->set("after", "2").ok());
  EXPECT_TRUE(server.isRunning());
}

TEST(SSDBServerTest, ProtocolErrorsAnswerAndKeepTheConnection) {
  SSDBTestServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  // The cases share this one socket. That is the point of the test: a request that is well framed
  // but wrong must be answered without closing, or the cases after it would get no reply.
  const int fd = server.rawConnect();
  ASSERT_GE(fd, 0);
  // The last two rows concern framing, not errors: empty lines ahead of a request are skipped, and
  // lines may end in "\r\n" as well as "\n". The replies still use plain "\n".
  struct Case {
    std::string request;
    std::string reply;
  } cases[] = {
      {message({"nosuchcommand"}), message({"client_error", "unknown command"})},
      {message({"get"}), message({"client_error", "wrong number of arguments"})},
      {message({"multi_set", "a"}), message({"client_error", "wrong number of arguments"})},
      {message({"zset", "z", "m", "12x"}), message({"client_error", "invalid score"})},
      {message({"keys", "", "", "-1"}), message({"client_error", "invalid limit"})},
      {"\r\n\r\n" + message({"ping"}), message({"ok"})},
      {"4\r\nping\r\n\r\n", message({"ok"})},
  };
  for (const Case& c : cases) {
    sendAll(fd, c.request);
    // Reading the reply before the next request goes out keeps replies and cases paired, since
    // readReply may return more than one when several are waiting.
    EXPECT_EQ(readReply(fd), c.reply) << c.request;
  }
  // Pipelined requests are answered in order.
  sendAll(fd, message({"set", "p", "1"}) + message({"incr", "p", "1"}) + message({"get", "p"}));
  std::string got;
  // Each of the three expected replies has 10 bytes: "2\nok\n1\n1\n\n" is 2 + 3 + 2 + 2 + 1.
  // Counting bytes instead of reads works however the replies are split or merged on the way. An
  // empty part means a timeout or a closed connection, and ends the loop.
  while (got.size() < 3 * 10) {
    const std::string part = readReply(fd);
    if (part.empty()) break;
    got += part;
  }
  // The values prove the order: set stores 1, incr makes it 2, and get must then see 2.
  EXPECT_EQ(got, message({"ok", "1"}) + message({"ok", "2"}) + message({"ok", "2"}));
  ::close(fd);
}

TEST(SSDBServerTest, AnswersWhatArrivedBeforeThePeerEndedItsSide) {
  SSDBTestServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  // Whether the request and the end of the stream reach the server together or apart depends on
  // timing, so many rounds give both a chance to occur.
  for (int i = 0; i < 50; ++i) {
    const int fd = server.rawConnect();
    ASSERT_GE(fd, 0);
    // Pipelined, and in Redis form on every other round.
    if (i % 2 == 0) {
      sendAll(fd, message({"set", "h", std::to_string(i)}) + message({"get", "h"}));
    } else {
      sendAll(fd, "*1\r\n$4\r\nping\r\n");
    }
    // Ends only the sending direction. The server sees the end of the stream, yet this socket can
    // still receive the answers.
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
    std::string got;
    EXPECT_TRUE(closedByServer(fd, &got)) << "closed once answered";
    // Round 4, for example, expects {"ok", "1"} for the set and {"ok", "4"} for the get; odd
    // rounds expect only the Redis answer to ping.
    EXPECT_EQ(got, i % 2 == 0 ? message({"ok", "1"}) + message({"ok", std::to_string(i)}) : "+PONG\r\n") << i;
    ::close(fd);
  }
}

// Enough descriptors for `n` more sockets in this process, when the hard limit allows.
std::size_t descriptorsFor(std::size_t n) {
  // Raising the soft limit up to the hard one needs no privilege. The limit is read again
  // afterwards, so the result rests on what is really in force even if the change was refused.
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
  if (lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
    ::getrlimit(RLIMIT_NOFILE, &lim);
  }
  // Keeps 200 descriptors back for the rest of the process. With a limit of 1024 and n = 3000 the
  // result is 824; with a limit of 200 or less it is 0. The result can be smaller than n, so
  // callers check it against the number they need.
  return std::min<std::size_t>(n, lim.rlim_cur > 200 ? lim.rlim_cur - 200 : 0);
}

// Counts the entries of the process's fd folder under /proc. The error_code forms keep a process
// that ends meanwhile from throwing; the count then stops where it was, at 0 if the folder could
// not be opened.
std::size_t openDescriptors(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec); !ec && it != fs::end(it);
       it.increment(ec))
    ++n;
  return n;
}

// Closes its sockets when the test leaves the scope, also when a failed ASSERT returns early. It
// must not be copied, since both copies would close the same descriptors, whose numbers may be in
// use again by then.
struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int fd : fds) ::close(fd);
  }
};

TEST(SSDBServerTest, IdleAndSlowStrangersCannotCrowdOutTheProgramsClients) {
  const std::string token = ssdb::makeAuthToken();
  SSDBTestServer server;
  std::string error;
  // A deadline far beyond the test, so that only the cap on strangers is at work here.
  ASSERT_TRUE(server.start({token, "server:\n\tauth_timeout_ms: 3600000\n"}, &error)) << error;
  // Authenticated before the flood starts, so it stands for a client that already has its place.
  auto trusted = server.connect(token);
  ASSERT_TRUE(trusted);

  const std::size_t want = descriptorsFor(3000);
  // More than twice the cap guarantees that the server has to close strangers, and gives the
  // descriptor count below its margin.
  ASSERT_GT(want, 2 * ssdbserver::Server::kMaxUnauthenticated);
  Sockets strangers;
  for (std::size_t i = 0; i < want; ++i) {
    const int fd = server.rawConnect();
    ASSERT_GE(fd, 0) << i;
    // Announces 4 bytes and sends 2. Half of the strangers do this, so both silent connections and
    // ones with a request under way are held against the cap.
    if (i % 2 == 1) sendAll(fd, "4\nau");  // slow: the start of a request that never completes
    strangers.fds.push_back(fd);
  }
  EXPECT_TRUE(trusted->set("k", "still served").ok());
  // This client starts out as a stranger too and has to get in and authenticate while the flood
  // holds its places.
  auto newcomer = server.connect(token);
  ASSERT_TRUE(newcomer) << "a client of the program still gets in";
  std::string v;
  EXPECT_TRUE(newcomer->get("k", &v).ok());
  EXPECT_EQ(v, "still served");
  // The server holds only the newest strangers; the oldest were closed to make room.
  EXPECT_LT(openDescriptors(server.pid()), want / 2);
  // The first socket opened is the oldest stranger, so it must be among those closed.
  EXPECT_TRUE(closedByServer(strangers.fds.front()));
}

TEST(SSDBServerTest, ABurstOfTheProgramsOwnConnectionsKeepsItsPlaces) {
  const std::string token = ssdb::makeAuthToken();
  SSDBTestServer server;
  std::string error;
  ASSERT_TRUE(server.start({token, "server:\n\tauth_timeout_ms: 3600000\n"}, &error)) << error;
  // Far more connections than strangers may hold, all made before any is served; each then authenticates.
  const std::size_t burst = 4 * ssdbserver::Server::kMaxUnauthenticated;
  Sockets fds;
  for (std::size_t i = 0; i < burst; ++i) {
    const int fd = server.rawConnect();
    ASSERT_GE(fd, 0);
    // The token follows the connection at once, while the replies are read only after the whole
    // burst is open. The server thus meets many connections that have sent a valid auth it has not
    // yet handled.
    sendAll(fd, message({"auth", token}));
    fds.fds.push_back(fd);
  }
  // A connection that was closed to make room would give an empty or partial reply here, and the
  // index tells which one it was.
  for (std::size_t i = 0; i < burst; ++i) EXPECT_EQ(readReply(fds.fds[i]), message({"ok", "1"})) << i;
}

TEST(SSDBServerTest, StrangersThatDoNotAuthenticateInTimeAreClosed) {
  const std::string token = ssdb::makeAuthToken();
  SSDBTestServer server;
  std::string error;
  ASSERT_TRUE(server.start({token, "server:\n\tauth_timeout_ms: 50\n"}, &error)) << error;
  auto trusted = server.connect(token);
  ASSERT_TRUE(trusted);
  // Connected after the trusted client, so by the time these two have been closed for lateness the
  // trusted one is older than the deadline as well. That is what gives the final write its
  // meaning.
  const int idle = server.rawConnect();
  const int slow = server.rawConnect();
  ASSERT_GE(idle, 0);
  ASSERT_GE(slow, 0);
  // Shows that sending part of a request does not buy a stranger more time.
  sendAll(slow, "4\nau");  // an auth request that never completes
  EXPECT_TRUE(closedByServer(idle));
  EXPECT_TRUE(closedByServer(slow));
  ::close(idle);
  ::close(slow);
  EXPECT_TRUE(trusted->set("k", "v").ok()) << "an authenticated connection has no deadline";
}

TEST(SSDBServerTest, RunningOutOfDescriptorsNeitherSpinsNorLocksOutTheProgram) {
  // The server's descriptor limit is set through this helper program, so the test has nothing to
  // work with where it is absent.
  if (SSDBTestServer::limitProgram().empty()) GTEST_SKIP() << "no prlimit";
  // About four times the 96 descriptors the server is given below. At least 300 are needed for the
  // flood to exceed that limit clearly.
  const std::size_t want = descriptorsFor(400);
  ASSERT_GE(want, 300u);
  // The two modes must cope differently. With a token, unauthenticated connections can be closed
  // to make room; without one there are no strangers to give up, so the server has to leave
  // connections waiting and say so.
  for (const bool withToken : {true, false}) {
    SCOPED_TRACE(withToken);
    const std::string token = withToken ? ssdb::makeAuthToken() : std::string();
    SSDBTestServer server;
    std::string error;
    ASSERT_TRUE(server.start({.authToken = token,
                              .extraConfig = "server:\n\tauth_timeout_ms: 3600000\n",
                              .maxOpenFiles = 96},
                             &error))
        << error;
    auto trusted = server.connect(token);
    ASSERT_TRUE(trusted);
    Sockets flood;
    for (std::size_t i = 0; i < want; ++i) {
      // A failed connection is tolerated here, unlike in the tests above: a server that has
      // stopped accepting may leave the system's queue full.
      const int fd = server.rawConnect();
      if (fd >= 0) flood.fds.push_back(fd);
    }
    // Whatever the server could not take, its own client is served meanwhile.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(trusted->set("k", std::to_string(i)).ok()) << i << server.serverMessages();
    if (withToken) {
      EXPECT_TRUE(server.connect(token)) << "strangers make room for a client that authenticates";
    }
    EXPECT_LE(openDescriptors(server.pid()), 96u);
    // Stopping must work in this state too. The messages are searched only after the stop, when
    // the server has finished writing them.
    EXPECT_TRUE(server.stop());
    if (!withToken) {
      EXPECT_NE(server.serverMessages().find("cannot accept"), std::string::npos) << server.serverMessages();
    }
  }
}

// A request in Redis form, a count and then sized parts: {"get", "k"} becomes
// "*2\r\n$3\r\nget\r\n$1\r\nk\r\n".
std::string redis(const std::vector<std::string>& parts) {
  std::string out = "*" + std::to_string(parts.size()) + "\r\n";
  for (const std::string& p : parts) out += "$" + std::to_string(p.size()) + "\r\n" + p + "\r\n";
  return out;
}

// The expected reply for a list of values, in the same encoding as a request; an empty list gives
// "*0\r\n". It cannot express a missing value, so cases with "$-1" spell out their reply.
std::string bulks(const std::vector<std::string>& values) {
  std::string out = "*" + std::to_string(values.size()) + "\r\n";
  for (const std::string& v : values) out += "$" + std::to_string(v.size()) + "\r\n" + v + "\r\n";
  return out;
}

// One Redis reply: a line, or a bulk item, or a count line and its items.
std::string readRedisReply(int fd) {
  std::string got;
  // Parses what has arrived from the beginning after each read and says whether a whole reply is
  // there. Bytes behind the first reply are not looked at, so callers must read each reply before
  // they send the next request.
  auto complete = [&] {
    std::size_t pos = 0;
    // A std::function and not a plain lambda because it calls itself for the items of a list. All
    // levels share pos, which moves on past each finished part.
    std::function<bool()> item = [&]() -> bool {
      const auto eol = got.find("\r\n", pos);
      if (eol == std::string::npos) return false;
      const char kind = got[pos];
      // The number after the kind byte is a size or a count. For "+" and "-" lines it means
      // nothing and is not used.
      const long n = std::strtol(got.c_str() + pos + 1, nullptr, 10);
      pos = eol + 2;
      // "$1\r\nv\r\n" has its body at offset 4 and needs 4 + 1 + 2 = 7 bytes. "$-1" is a missing
      // value without a body, so it is complete with its line.
      if (kind == '$' && n >= 0) {
        if (got.size() < pos + static_cast<std::size_t>(n) + 2) return false;
        pos += static_cast<std::size_t>(n) + 2;
      } else if (kind == '*') {
        // A count of 0 or less has no items, so the reply ends with the count line.
        for (long i = 0; i < n; ++i)
          if (!item()) return false;
      }
      return true;
    };
    return !got.empty() && item();
  };
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (!complete()) {
    if (::poll(&p, 1, kBoundMs) != 1) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Every word that the Redis converter maps either works on this server or is refused with a message that names it.
TEST(SSDBServerTest, EveryMappedRedisWordWorksOrIsRefusedClearly) {
  SSDBTestServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  const int fd = server.rawConnect();
  ASSERT_GE(fd, 0);
  using V = std::vector<std::string>;
  // The rows share one connection and one store and run in order, so inserting or moving one can
  // change later replies. Key n goes 1, 2, 1, 11, 6. In z, a rises from 1 to 11, which puts the
  // order at b, c, a: hence rank 2 from the front and 0 from the back. Pushing a and then b to the
  // front of q, then c to the back, gives b, a, c.
  struct Case {
    V request;
    // Some rows sit at the edge of 64-bit integers. Decrementing by -9223372036854775808 is
    // refused because its negation does not fit. An exclusive bound just at the largest or
    // smallest value must give an empty list, where stepping the bound by one would wrap round.
    std::string reply;
  } cases[] = {
      {{"AUTH", "secret"}, "-ERR authentication is not enabled\r\n"},
      {{"ping"}, "+PONG\r\n"},
      {{"set", "k", "v"}, "+OK\r\n"},
      {{"get", "k"}, "$1\r\nv\r\n"},
      {{"getset", "k", "w"}, "$1\r\nv\r\n"},
      {{"getset", "fresh", "1"}, "$-1\r\n"},
      {{"setnx", "k", "x"}, ":0\r\n"},
      {{"setnx", "n", "1"}, ":1\r\n"},
      {{"exists", "k"}, ":1\r\n"},
      {{"incr", "n"}, ":2\r\n"},
      {{"decr", "n"}, ":1\r\n"},
      {{"incrby", "n", "10"}, ":11\r\n"},
      {{"decrby", "n", "5"}, ":6\r\n"},
      {{"decrby", "n", "-9223372036854775808"}, "-ERR invalid decrement\r\n"},
      {{"ttl", "k"}, ":-1\r\n"},
      {{"ttl", "missing"}, ":-2\r\n"},
      {{"expire", "missing", "100"}, ":0\r\n"},
      {{"setex", "e", "100", "v"}, "+OK\r\n"},
      {{"strlen", "k"}, ":1\r\n"},
      {{"strlen", "missing"}, ":0\r\n"},
      {{"getbit", "k", "0"}, "-ERR not supported: getbit\r\n"},
      {{"setbit", "k", "0", "1"}, "-ERR not supported: setbit\r\n"},
      {{"bitcount", "k"}, "-ERR not supported: bitcount\r\n"},
      {{"getrange", "k", "0", "1"}, "-ERR not supported: getrange\r\n"},
      {{"substr", "k", "0", "1"}, "-ERR not supported: getrange\r\n"},
      {{"keys", "*"}, bulks({"e", "fresh", "k", "n"})},
      {{"keys", "?"}, bulks({"e", "k", "n"})},
      {{"del", "fresh", "n"}, ":2\r\n"},
      {{"mset", "a", "1", "b", "2"}, "+OK\r\n"},
      {{"mget", "a", "x", "b"}, "*3\r\n$1\r\n1\r\n$-1\r\n$1\r\n2\r\n"},
      {{"hset", "h", "f", "1"}, ":1\r\n"},
      {{"hget", "h", "f"}, "$1\r\n1\r\n"},
      {{"hexists", "h", "f"}, ":1\r\n"},
      {{"hmset", "h", "g", "2", "i", "3"}, "+OK\r\n"},
      {{"hlen", "h"}, ":3\r\n"},
      {{"hincrby", "h", "f", "5"}, ":6\r\n"},
      {{"hmget", "h", "f", "zz", "g"}, "*3\r\n$1\r\n6\r\n$-1\r\n$1\r\n2\r\n"},
      {{"hgetall", "h"}, bulks({"f", "6", "g", "2", "i", "3"})},
      {{"hkeys", "h"}, bulks({"f", "g", "i"})},
      {{"hvals", "h"}, bulks({"6", "2", "3"})},
      {{"hdel", "h", "i"}, ":1\r\n"},
      {{"hmdel", "h", "g"}, ":1\r\n"},
      {{"zadd", "z", "1", "a", "2", "b", "3", "c"}, ":3\r\n"},
      {{"zcard", "z"}, ":3\r\n"},
      {{"zscore", "z", "b"}, "$1\r\n2\r\n"},
      {{"zincrby", "z", "10", "a"}, "$2\r\n11\r\n"},
      {{"zrank", "z", "a"}, ":2\r\n"},
      {{"zrevrank", "z", "a"}, ":0\r\n"},
      {{"zcount", "z", "2", "3"}, ":2\r\n"},
      {{"zrange", "z", "0", "-1"}, bulks({"b", "c", "a"})},
      {{"zrange", "z", "-2", "100"}, bulks({"c", "a"})},
      {{"zrevrange", "z", "0", "0", "WITHSCORES"}, bulks({"a", "11"})},
      {{"zrangebyscore", "z", "(2", "+inf"}, bulks({"c", "a"})},
      {{"zrangebyscore", "z", "(9223372036854775807", "+inf"}, bulks({})},
      {{"zrangebyscore", "z", "-inf", "(-9223372036854775808"}, bulks({})},
      {{"zrevrangebyscore", "z", "+inf", "-inf", "limit", "1", "1"}, bulks({"c"})},
      {{"zrem", "z", "c"}, ":1\r\n"},
      {{"zremrangebyscore", "z", "0", "5"}, ":1\r\n"},
      {{"zadd", "z", "5", "x", "6", "y"}, ":2\r\n"},
      {{"zremrangebyrank", "z", "0", "0"}, ":1\r\n"},
      {{"zrange", "z", "0", "-1", "withscores"}, bulks({"y", "6", "a", "11"})},
      {{"lpush", "q", "a", "b"}, ":2\r\n"},
      {{"rpush", "q", "c"}, ":3\r\n"},
      {{"llen", "q"}, ":3\r\n"},
      {{"lsize", "q"}, ":3\r\n"},
      {{"lindex", "q", "0"}, "$1\r\nb\r\n"},
      {{"lset", "q", "0", "B"}, "+OK\r\n"},
      {{"lrange", "q", "0", "-1"}, bulks({"B", "a", "c"})},
      {{"lpop", "q"}, "$1\r\nB\r\n"},
      {{"rpop", "q"}, "$1\r\nc\r\n"},
      {{"set", "k", "v", "EX", "10"}, "-ERR wrong number of arguments\r\n"},
  };
  for (const Case& c : cases) {
    sendAll(fd, redis(c.request));
    // On failure only the command word is printed, so rows that repeat a word are told apart by
    // their expected reply.
    EXPECT_EQ(readRedisReply(fd), c.reply) << c.request[0];
  }
  // A time to live counts down from what was set (whole seconds, rounded up).
  sendAll(fd, redis({"expire", "k", "100"}));
  EXPECT_EQ(readRedisReply(fd), ":1\r\n");
  sendAll(fd, redis({"ttl", "k"}));
  const std::string ttl = readRedisReply(fd);
  const long left = std::strtol(ttl.c_str() + 1, nullptr, 10);
  // A range and not exactly 100, because time may pass between the two requests.
  EXPECT_TRUE(ttl[0] == ':' && left > 0 && left <= 100) << ttl;
  ::close(fd);

  // Checks the other way round, from the converter's table to the cases: a word added to the table
  // without a row above fails here. Rows for words outside the table are allowed.
  for (const auto& row : ssdb::RedisLink::table()) {
    const bool covered = std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) {
      std::string word = c.request[0];
      // The table's words are compared in lower case, which the "AUTH" row needs. Taking the
      // character as unsigned keeps tolower defined for bytes above 127.
      std::transform(word.begin(), word.end(), word.begin(), [](unsigned char ch) { return std::tolower(ch); });
      return word == row.redis;
    });
    EXPECT_TRUE(covered) << row.redis;
  }
}

TEST(SSDBServerTest, TokenIsRequiredBeforeAnythingElse) {
  const std::string token = ssdb::makeAuthToken();
  SSDBTestServer server;
  std::string error;
  ASSERT_TRUE(server.start({token, ""}, &error)) << error;

  // Connecting without a token succeeds, since no auth is attempted; the refusal comes with the
  // first command.
  auto anonymous = server.connect();
  ASSERT_TRUE(anonymous);
  std::string v;
  // Both a write and a read are tried, so neither can slip through without a token.
  EXPECT_EQ(anonymous->set("k", "v").code(), "noauth");
  EXPECT_EQ(anonymous->get("k", &v).code(), "noauth");

  auto trusted = server.connect(token);
  ASSERT_TRUE(trusted);
  EXPECT_TRUE(trusted->set("k", "v").ok());
  EXPECT_TRUE(trusted->get("k", &v).ok());
  // Drops the first character and adds one at the end, so the wrong token has the right length and
  // must be refused for its content.
  EXPECT_EQ(server.connect(token.substr(1) + "x"), nullptr) << "wrong token";

  // A wrong token gets its answer, then the connection is closed.
  int fd = server.rawConnect();
  // The raw socket shows what Client::connect hides behind a null result: the exact answer, and
  // that the close follows it.
  sendAll(fd, message({"auth", std::string(token.size(), 'a')}));
  std::string got;
  EXPECT_TRUE(closedByServer(fd, &got));
  EXPECT_EQ(got, message({"error", "invalid token"}));
  ::close(fd);

  // Before authentication, requests are kept small.
  fd = server.rawConnect();
  // A value of 204800 bytes, far less than the 1 MiB that the authenticated client may send below.
  // Only the close is checked, not a reply.
  sendAll(fd, message({"set", "k", std::string(200 * 1024, 'x')}));
  EXPECT_TRUE(closedByServer(fd));
  ::close(fd);

  // After it, the full size is allowed.
  EXPECT_TRUE(trusted->set("big", std::string(1 << 20, 'y')).ok());
}

TEST(SSDBServerTest, ClientWithTokenRefusesAServerThatNeverAnswers) {
  // A listener that accepts and stays silent is not our server: connecting gives up within its time bound.
  const int port = SSDBTestServer::freePort();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The system completes connections to a listening socket by itself, so the client connects
  // although accept is not called here. It then waits for an answer to its auth that does not
  // come.
  ASSERT_EQ(::listen(fd, 4), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Client::connect("127.0.0.1", port, ssdb::makeAuthToken()), nullptr);
  // Much looser than a normal wait, so that a slow machine does not fail the test while a client
  // that hangs still does.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  ::close(fd);
}

TEST(SSDBServerTest, TermSignalClosesCleanlyAndKeepsTheData) {
  SSDBTestServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  ASSERT_TRUE(fs::exists(server.pidFile()));
  {
    // One write for each kind of data: a plain value, a hash, a sorted set and a queue. The client
    // stays connected until after the stop.
    auto c = server.connect();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->set("kept", "yes").ok());
    ASSERT_TRUE(c->hset("h", "f", "v").ok());
    ASSERT_TRUE(c->zset("z", "m", 3).ok());
    ASSERT_TRUE(c->qpush("q", "item").ok());
    // A connection left open does not hold up the stop.
    ASSERT_TRUE(server.stop()) << server.serverMessages();
  }
  // The server's main removes the pid file after it has closed the database, so its absence shows
  // that the shutdown ran to that point.
  EXPECT_FALSE(fs::exists(server.pidFile()));

  ASSERT_TRUE(server.restart(&error)) << error;
  auto c = server.connect();
  ASSERT_TRUE(c);
  std::string v;
  int64_t n = 0;
  EXPECT_TRUE(c->get("kept", &v).ok());
  EXPECT_TRUE(c->hget("h", "f", &v).ok());
  EXPECT_TRUE(c->zget("z", "m", &n).ok());
  EXPECT_TRUE(c->qsize("q", &n).ok());
  // By now n holds the length of the queue, which had one item pushed before the stop.
  EXPECT_EQ(n, 1);
}

TEST(SSDBServerTest, AcknowledgedWritesSurviveAKill) {
  SSDBTestServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;

  // Written by the writer thread and read by the test thread while both run, hence atomic.
  std::atomic<int> acknowledged{0};
  std::thread writer([&] {
    auto c = server.connect();
    if (!c) return;
    // Has no end of its own: the writer leaves when a call fails, which the kill below brings
    // about.
    for (int i = 0;; ++i) {
      if (!c->set("w" + std::to_string(i), std::to_string(i)).ok()) return;
      if (!c->qpush("wq", std::to_string(i)).ok()) return;
      // Raised only after both writes of round i were answered. A value of 300 therefore promises
      // w0 to w299 and at least 300 queue items.
      acknowledged = i + 1;
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (acknowledged < 300 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The kill has to come before the join, as the writer would otherwise go on for ever. No ASSERT
  // stands between starting the thread and joining it, because returning with the thread unjoined
  // would terminate the process.
  server.kill();
  writer.join();
  const int acked = acknowledged;
  // Also catches a writer that could not connect or stopped early, which would leave too little to
  // check.
  ASSERT_GE(acked, 300);

  ASSERT_TRUE(server.restart(&error)) << error;
  auto c = server.connect();
  ASSERT_TRUE(c);
  int missing = 0;
  for (int i = 0; i < acked; ++i) {
    std::string v;
    if (!c->get("w" + std::to_string(i), &v).ok() || v != std::to_string(i)) ++missing;
  }
  EXPECT_EQ(missing, 0);
  int64_t n = 0;
  ASSERT_TRUE(c->qsize("wq", &n).ok());
  // At least, not exactly: the last push may have been stored while its answer was lost in the
  // kill. With 300 acknowledged, 301 items are right too.
  EXPECT_GE(n, acked);
}

TEST(SSDBServerTest, RefusesConfigurationsItMustNotServe) {
  SSDBTestServer server;  // only for its folder
  const std::string dir = server.dir().string();
  // Ends with the opened server section, so the cases only append its tab-indented lines.
  const std::string head = "work_dir = " + dir + "\npidfile = " + dir + "/ssdb.pid\n\n\nserver:\n";
  const std::string port = std::to_string(SSDBTestServer::freePort());
  // The server's main checks the work folder, the address, the port and then the token, and stops
  // at the first that fails. Each case is therefore valid up to the setting it is about. Port
  // 70000, for instance, passes the limit of five digits and is refused for exceeding 65535, and
  // the short token comes with a good address and port.
  struct Case {
    const char* name;
    std::string config;
    const char* message;
  } cases[] = {
      {"any address", head + "\tip: 0.0.0.0\n\tport: " + port + "\n", "only loopback"},
      {"outside address", head + "\tip: 192.168.1.10\n\tport: " + port + "\n", "only loopback"},
      {"no port", head + "\tip: 127.0.0.1\n", "server.port"},
      {"bad port", head + "\tip: 127.0.0.1\n\tport: 70000\n", "server.port"},
      {"short token", head + "\tip: 127.0.0.1\n\tport: " + port + "\n\tauth: abc\n", "auth token"},
      {"no work folder", "server:\n\tip: 127.0.0.1\n\tport: " + port + "\n", "work_dir"},
      {"malformed", "work_dir " + dir + "\n", "bad configuration"},
  };
  for (const Case& c : cases) {
    std::string messages;
    // Exit status 1 is what main returns for a refused configuration; 2 would mean wrong usage.
    EXPECT_EQ(server.runToExit(c.config, &messages), 1) << c.name;
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.name << ": " << messages;
    // The refusals come before the pid file is written, so none may be left naming a process that
    // has ended.
    EXPECT_FALSE(fs::exists(server.pidFile())) << c.name;
  }
}

TEST(SSDBServerTest, SecondServerOnTheSameFolderDoesNotStart) {
  SSDBTestServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  // Same folder, another port: the database lock turns it away and the running server is untouched.
  const std::string dir = server.dir().string();
  // A port and a pid file of its own leave the shared folder as the one point of conflict, so the
  // refusal cannot come from a busy port.
  const std::string config = "work_dir = " + dir + "\npidfile = " + dir + "/other.pid\n\nserver:\n\tip: 127.0.0.1\n"
                             "\tport: " + std::to_string(SSDBTestServer::freePort()) + "\n";
  std::string messages;
  EXPECT_EQ(server.runToExit(config, &messages), 1);
  // Main opens the database before it listens or writes a pid file, so the second server ends
  // without reaching either step.
  EXPECT_NE(messages.find("cannot open the database"), std::string::npos) << messages;
  // This is the running server's pid file. The write that follows shows that its database still
  // takes changes as well.
  EXPECT_TRUE(fs::exists(server.pidFile()));
  auto c = server.connect();
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->set("still", "serving").ok());
}

}  // namespace
