/*
 * Tests the client from two sides. The ClientTest fixture runs commands against one server started
 * for the whole suite, with a new connection per test, so data stays behind between tests and each
 * test uses names of its own. The ClientWireTest cases mostly talk to FakeServer, which records
 * the blocks it receives and answers with canned bytes, so they can pin down exact requests and
 * replies a healthy server would not send. Within a fixture test the steps build on each other, so
 * moving one changes the results expected later.
 */
#include "Lumarch/Components/SSDB/ClientImpl.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Lumarch/Components/SSDB/Link.h"
#include "Lumarch/Components/SSDB/SSDBConfig.h"
#include "Lumarch/Components/SSDB/testing/SSDBTestServer.h"

namespace {

using ssdb::Client;
using ssdb::ReplyStatus;
using ssdb::SSDBTestServer;
using V = std::vector<std::string>;

// ---- against the real server ----

class ClientTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. On failure the pointer goes back to null, which
  // makes SetUp() stop each test and leaves TearDownTestSuite() a harmless delete of null.
  static void SetUpTestSuite() {
    server_ = new SSDBTestServer();
    std::string error;
    if (!server_->start(&error)) {
      delete server_;
      server_ = nullptr;
      FAIL() << "the stand-in server (" << SSDBTestServer::executable() << ") did not start: " << error;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A fatal failure here keeps the test body from running, so the bodies can dereference c_
  // without a check.
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    c_ = server_->connect();
    ASSERT_TRUE(c_);
  }

  // Static because the suite-level hooks are static and the instance is shared; googletest builds
  // a new fixture object for each test.
  static SSDBTestServer* server_;
  std::unique_ptr<Client> c_;
};

SSDBTestServer* ClientTest::server_ = nullptr;

TEST_F(ClientTest, KeyValueCommands) {
  Client& c = *c_;
  // The odd starting values show whether a failed call wrote to its output.
  std::string val = "untouched";
  int64_t n = -7;
  EXPECT_EQ(c.get("kv:missing", &val).code(), "not_found");
  EXPECT_EQ(val, "untouched");
  EXPECT_TRUE(c.set("kv:a", "1").ok());
  EXPECT_TRUE(c.set("kv:empty", "").ok());
  EXPECT_TRUE(c.get("kv:empty", &val).ok());
  EXPECT_EQ(val, "");
  EXPECT_TRUE(c.exists("kv:a", &n).ok());
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(c.exists("kv:missing", &n).ok());
  EXPECT_EQ(n, 0);
  // Continues from the "1" stored above: 1 + 41 = 42. The scan further down relies on this value.
  EXPECT_TRUE(c.incr("kv:a", 41, &n).ok());
  EXPECT_EQ(n, 42);
  EXPECT_TRUE(c.incr("kv:counter", -3, &n).ok());
  EXPECT_EQ(n, -3);
  EXPECT_EQ(c.incr("kv:empty", 1, &n).code(), "error") << "not a number";
  EXPECT_EQ(c.set("", "v").code(), "client_error");

  EXPECT_TRUE(c.multi_set({{"kv:b", "2"}, {"kv:c", "3"}, {"kv:d", "4"}}).ok());
  // The element already there shows that results are appended. kv:nope yields no entry at all, not
  // an empty value.
  V out{"kept"};
  EXPECT_TRUE(c.multi_get({"kv:b", "kv:nope", "kv:d"}, &out).ok());
  EXPECT_EQ(out, (V{"kept", "kv:b", "2", "kv:d", "4"}));

  out.clear();
  // Byte order puts "kv:counter" after its prefix "kv:c" and before "kv:d". "kv:a" is the excluded
  // start, and "kv:empty" lies past the end.
  EXPECT_TRUE(c.keys("kv:a", "kv:d", 10, &out).ok());
  EXPECT_EQ(out, (V{"kv:b", "kv:c", "kv:counter", "kv:d"})) << "after the start, up to and with the end";
  out.clear();
  // "kv:" is not a stored key but sorts before those that begin with it, so kv:a comes first. The
  // limit counts pairs, so 2 gives four strings.
  EXPECT_TRUE(c.scan("kv:", "kv:c", 2, &out).ok());
  EXPECT_EQ(out, (V{"kv:a", "42", "kv:b", "2"}));
  out.clear();
  EXPECT_TRUE(c.rscan("kv:d", "kv:b", 10, &out).ok());
  EXPECT_EQ(out, (V{"kv:counter", "-3", "kv:c", "3", "kv:b", "2"}));

  EXPECT_TRUE(c.del("kv:a").ok());
  EXPECT_TRUE(c.multi_del({"kv:b", "kv:c"}).ok());
  out.clear();
  // '~' sorts after the letters used in these keys, so the range covers what is left under the
  // prefix.
  EXPECT_TRUE(c.keys("kv:", "kv:~", 100, &out).ok());
  EXPECT_EQ(out, (V{"kv:counter", "kv:d", "kv:empty"}));

  std::string start, end;
  EXPECT_TRUE(c.set_kv_range("a", "m").ok());
  EXPECT_TRUE(c.get_kv_range(&start, &end).ok());
  EXPECT_EQ(start + "|" + end, "a|m");
  EXPECT_TRUE(c.dbsize(&n).ok());
  EXPECT_GT(n, 0);
}

TEST_F(ClientTest, ExpiringValuesGoAway) {
  Client& c = *c_;
  std::string val;
  int64_t n = 0;
  ASSERT_TRUE(c.setx("ttl:a", "soon", 1).ok());
  ASSERT_TRUE(c.setx("ttl:b", "later", 3600).ok());
  ASSERT_TRUE(c.setx("ttl:n", "5", 1).ok());
  ASSERT_TRUE(c.setx("ttl:d", "v", 1).ok());
  ASSERT_TRUE(c.set("ttl:d", "kept").ok()) << "a plain set drops the time to live";
  EXPECT_TRUE(c.get("ttl:a", &val).ok());
  EXPECT_EQ(c.setx("ttl:c", "v", -1).code(), "client_error");

  // Both waiting loops share this one limit, so a value that never expires ends in failed checks
  // below and not in a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // An expired counter (most likely not swept yet) starts again from zero and keeps its new value.
  while (c.get("ttl:n", &val).ok() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The old value was 5, so a result of 6 would mean the expired number was still counted.
  EXPECT_TRUE(c.incr("ttl:n", 1, &n).ok());
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(c.get("ttl:n", &val).ok());
  EXPECT_EQ(val, "1");

  // Reads stop seeing a value once it expires; the key itself goes with the next sweep.
  auto listed = [&c](const std::string& key) {
    V keys;
    // The status is dropped: a failed call leaves the list empty and reads as "not listed". The
    // exact not_found check after the loop tells a lost connection apart.
    c.keys("ttl:", "ttl:~", 100, &keys);
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  // Waits for two separate events: get() no longer finds the value, and the sweep removes the key
  // from listings.
  while ((c.get("ttl:a", &val).ok() || listed("ttl:a")) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(c.get("ttl:a", &val).code(), "not_found");
  EXPECT_FALSE(listed("ttl:a"));
  EXPECT_TRUE(c.get("ttl:b", &val).ok());
  EXPECT_TRUE(c.get("ttl:d", &val).ok());
  EXPECT_EQ(val, "kept");
  // ttl:a has left the listing by now, so a sweep has run since ttl:n was written anew.
  EXPECT_TRUE(c.get("ttl:n", &val).ok()) << "the sweep left the new counter alone";
}

TEST_F(ClientTest, HashCommands) {
  Client& c = *c_;
  std::string val;
  int64_t n = 0;
  EXPECT_TRUE(c.hset("h1", "b", "2").ok());
  EXPECT_TRUE(c.hset("h1", "a", "1").ok());
  // Overwriting adds no field, hence the size of 2 below.
  EXPECT_TRUE(c.hset("h1", "a", "one").ok()) << "an update";
  EXPECT_TRUE(c.hset("h2", "a", "other hash").ok());
  EXPECT_TRUE(c.hget("h1", "a", &val).ok());
  EXPECT_EQ(val, "one");
  EXPECT_EQ(c.hget("h1", "zz", &val).code(), "not_found");
  EXPECT_TRUE(c.hsize("h1", &n).ok());
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(c.hexists("h1", "b", &n).ok());
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(c.hincr("h1", "n", 5, &n).ok());
  EXPECT_EQ(n, 5);
  EXPECT_TRUE(c.multi_hset("h1", {{"c", "3"}, {"d", "4"}}).ok());

  V out;
  // Fields come back sorted by name, not in the order written: b was set before a.
  EXPECT_TRUE(c.hgetall("h1", &out).ok());
  EXPECT_EQ(out, (V{"a", "one", "b", "2", "c", "3", "d", "4", "n", "5"}));
  out.clear();
  EXPECT_TRUE(c.hkeys("h1", "a", "c", 10, &out).ok());
  EXPECT_EQ(out, (V{"b", "c"}));
  out.clear();
  EXPECT_TRUE(c.hscan("h1", "", "", 2, &out).ok());
  EXPECT_EQ(out, (V{"a", "one", "b", "2"}));
  out.clear();
  // An empty start means from the very end; going down, the end field c is still included.
  EXPECT_TRUE(c.hrscan("h1", "", "c", 10, &out).ok());
  EXPECT_EQ(out, (V{"n", "5", "d", "4", "c", "3"}));
  out.clear();
  // The answer follows the order asked for, d before a, and drops the unknown x.
  EXPECT_TRUE(c.multi_hget("h1", {"d", "x", "a"}, &out).ok());
  EXPECT_EQ(out, (V{"d", "4", "a", "one"}));

  EXPECT_TRUE(c.hdel("h1", "a").ok());
  // A name that does not exist does not fail the call. Of the five fields a, b, c, d and n, the
  // last two remain.
  EXPECT_TRUE(c.multi_hdel("h1", {"b", "c", "missing"}).ok());
  EXPECT_TRUE(c.hsize("h1", &n).ok());
  EXPECT_EQ(n, 2);
  // Reports how many fields were removed.
  EXPECT_TRUE(c.hclear("h1", &n).ok());
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(c.hsize("h1", &n).ok());
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(c.hget("h2", "a", &val).ok()) << "clearing one hash leaves the others";
}

TEST_F(ClientTest, SortedSetCommands) {
  Client& c = *c_;
  int64_t n = 0;
  EXPECT_TRUE(c.zset("z", "b", 20).ok());
  EXPECT_TRUE(c.zset("z", "a", 10).ok());
  EXPECT_TRUE(c.zset("z", "c", 20).ok());
  EXPECT_TRUE(c.zset("z", "neg", -5).ok());
  EXPECT_TRUE(c.zset("other", "a", 1).ok());
  EXPECT_TRUE(c.zget("z", "a", &n).ok());
  EXPECT_EQ(n, 10);
  EXPECT_EQ(c.zget("z", "nope", &n).code(), "not_found");
  EXPECT_TRUE(c.zexists("z", "c", &n).ok());
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(c.zexists("z", "nope", &n).ok());
  EXPECT_EQ(n, 0);
  // 10 + 15 = 25 moves a behind the others. The order from here on is neg -5, b 20, c 20, a 25,
  // with equal scores sorted by key.
  EXPECT_TRUE(c.zincr("z", "a", 15, &n).ok());
  EXPECT_EQ(n, 25);
  EXPECT_TRUE(c.zsize("z", &n).ok());
  EXPECT_EQ(n, 4);
  // Ranks start at 0: from the front neg is 0 and b is 1; from the back a is 0, c is 1 and b is 2.
  EXPECT_TRUE(c.zrank("z", "b", &n).ok());
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(c.zrrank("z", "b", &n).ok());
  EXPECT_EQ(n, 2);
  EXPECT_EQ(c.zrank("z", "nope", &n).code(), "not_found");

  V out;
  EXPECT_TRUE(c.zrange("z", 1, 2, &out).ok());
  EXPECT_EQ(out, (V{"b", "20", "c", "20"}));
  out.clear();
  // Going backwards also reverses the tie, so c comes before b and the limit cuts b off.
  EXPECT_TRUE(c.zrrange("z", 0, 2, &out).ok());
  EXPECT_EQ(out, (V{"a", "25", "c", "20"}));
  out.clear();
  EXPECT_TRUE(c.zkeys("z", "", nullptr, nullptr, 10, &out).ok());
  EXPECT_EQ(out, (V{"neg", "b", "c", "a"}));
  int64_t lo = 20, hi = 25;
  out.clear();
  EXPECT_TRUE(c.zscan("z", "b", &lo, &hi, 10, &out).ok());
  EXPECT_EQ(out, (V{"c", "20", "a", "25"})) << "after (20, b)";
  out.clear();
  // Without a key the start score itself is included, so b at 20 is back in the result.
  EXPECT_TRUE(c.zscan("z", "", &lo, nullptr, 10, &out).ok());
  EXPECT_EQ(out, (V{"b", "20", "c", "20", "a", "25"}));
  int64_t top = 20, bottom = -100;
  out.clear();
  // The scan begins below (20, c), which leaves out a at 25 and c itself, and runs down to -100.
  EXPECT_TRUE(c.zrscan("z", "c", &top, &bottom, 10, &out).ok());
  EXPECT_EQ(out, (V{"b", "20", "neg", "-5"})) << "before (20, c)";
  out.clear();
  EXPECT_TRUE(c.zrscan("z", "", nullptr, nullptr, 2, &out).ok());
  EXPECT_EQ(out, (V{"a", "25", "c", "20"}));

  // d is new, while a drops from 25 to 2.
  EXPECT_TRUE(c.multi_zset("z", {{"d", 1}, {"a", 2}}).ok());
  out.clear();
  EXPECT_TRUE(c.multi_zget("z", {"a", "x", "d"}, &out).ok());
  EXPECT_EQ(out, (V{"a", "2", "d", "1"}));
  EXPECT_TRUE(c.zdel("z", "neg").ok());
  EXPECT_TRUE(c.multi_zdel("z", {"a", "d", "x"}).ok());
  out.clear();
  EXPECT_TRUE(c.zkeys("z", "", nullptr, nullptr, 10, &out).ok());
  EXPECT_EQ(out, (V{"b", "c"}));
  EXPECT_TRUE(c.zclear("z", &n).ok());
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(c.zsize("z", &n).ok());
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(c.zget("other", "a", &n).ok());
}

TEST_F(ClientTest, QueueCommands) {
  Client& c = *c_;
  int64_t n = 0;
  std::string item;
  // A single pop from a queue that does not exist is not_found; compare the list form at the end
  // of this test.
  EXPECT_EQ(c.qpop("q", &item).code(), "not_found");
  EXPECT_TRUE(c.qpush("q", "b", &n).ok());
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(c.qpush("q", V{"c", "d", "e"}, &n).ok());
  EXPECT_EQ(n, 4);
  EXPECT_TRUE(c.qpush_front("q", "a").ok());
  // Items are pushed to the front one at a time, y and then x, so the list ends up reversed with x
  // at the head.
  EXPECT_TRUE(c.qpush_front("q", V{"y", "x"}, &n).ok());
  EXPECT_EQ(n, 7);  // x y a b c d e
  EXPECT_TRUE(c.qfront("q", &item).ok());
  EXPECT_EQ(item, "x");
  EXPECT_TRUE(c.qback("q", &item).ok());
  EXPECT_EQ(item, "e");
  // Indexes start at 0, and -1 is the last item: in x y a b c d e, 2 is a and -2 is d.
  EXPECT_TRUE(c.qget("q", 2, &item).ok());
  EXPECT_EQ(item, "a");
  EXPECT_TRUE(c.qget("q", -2, &item).ok());
  EXPECT_EQ(item, "d");
  // Seven items have the indexes 0 to 6, so 7 is just past the end.
  EXPECT_EQ(c.qget("q", 7, &item).code(), "not_found");
  EXPECT_TRUE(c.qset("q", 1, "Y").ok());
  EXPECT_EQ(c.qset("q", 9, "no").code(), "error");

  V out;
  // Both ends are included. -3 is index 4 of the seven, so 1 to 4 gives Y a b c.
  EXPECT_TRUE(c.qslice("q", 1, -3, &out).ok());
  EXPECT_EQ(out, (V{"Y", "a", "b", "c"}));
  out.clear();
  // Here the last number is a count: two items from index 4 on.
  EXPECT_TRUE(c.qrange("q", -3, 2, &out).ok());
  EXPECT_EQ(out, (V{"c", "d"}));

  EXPECT_TRUE(c.qpop("q", &item).ok());
  EXPECT_EQ(item, "x");
  EXPECT_TRUE(c.qpop_back("q", &item).ok());
  EXPECT_EQ(item, "e");
  out.clear();
  EXPECT_TRUE(c.qpop("q", 2, &out).ok());
  EXPECT_EQ(out, (V{"Y", "a"}));
  out.clear();
  EXPECT_TRUE(c.qpop_back("q", 1, &out).ok());
  EXPECT_EQ(out, (V{"d"}));
  EXPECT_TRUE(c.qsize("q", &n).ok());
  EXPECT_EQ(n, 2);  // b c

  // The queue is now b c 1 2 3 4. Trimming two in front and one at the back leaves 1 2 3, and each
  // trim reports how many it removed.
  EXPECT_TRUE(c.qpush("q", V{"1", "2", "3", "4"}).ok());
  EXPECT_TRUE(c.qtrim_front("q", 2, &n).ok());
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(c.qtrim_back("q", 1, &n).ok());
  EXPECT_EQ(n, 1);
  out.clear();
  EXPECT_TRUE(c.qslice("q", 0, -1, &out).ok());
  EXPECT_EQ(out, (V{"1", "2", "3"}));
  EXPECT_TRUE(c.qclear("q", &n).ok());
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(c.qsize("q", &n).ok());
  EXPECT_EQ(n, 0);
  out.clear();
  // An empty queue gives ok and no items when a limit is passed.
  EXPECT_TRUE(c.qpop("q", 5, &out).ok());
  EXPECT_TRUE(out.empty());
}

TEST_F(ClientTest, ValuesAreBinarySafeAndLargeOnesPass) {
  Client& c = *c_;
  // The explicit length of 9 is needed because the constructor for a plain literal would stop at
  // the zero byte and keep just "a". The newlines would break a reader that split on lines and
  // ignored the block lengths.
  const std::string tricky("a\0b\nc\r\n\n\xff", 9);
  std::string val;
  ASSERT_TRUE(c.set(tricky, tricky).ok());
  ASSERT_TRUE(c.get(tricky, &val).ok());
  EXPECT_EQ(val, tricky);
  ASSERT_TRUE(c.hset(tricky, tricky, tricky).ok());
  ASSERT_TRUE(c.hget(tricky, tricky, &val).ok());
  EXPECT_EQ(val, tricky);

  std::string big(5 * 1024 * 1024, '\0');
  // 131 is odd, so its multiples modulo 256 run through all byte values before repeating: 0, 131,
  // 6, 137 and so on.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131);
  ASSERT_TRUE(c.qpush("bigq", big).ok());
  ASSERT_TRUE(c.qpop("bigq", &val).ok());
  // A plain comparison inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
  EXPECT_TRUE(val == big);
}

TEST_F(ClientTest, RequestTooLargeIsRefusedAndTheConnectionStays) {
  Client& c = *c_;
  // The value alone is as long as the limit, so the command word and key push the request over it.
  const std::string huge(static_cast<std::size_t>(ssdb::kMaxMessageBytes), 'x');
  EXPECT_EQ(c.set("too-large", huge).code(), "client_error");
  EXPECT_TRUE(c.set("after-too-large", "fine").ok());
}

TEST_F(ClientTest, ManyClientsAtOnce) {
  constexpr int kClients = 24, kRounds = 100;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kClients; ++t) {
    // t is copied because the loop goes on changing it. failures can be a reference because the
    // threads are joined before it goes out of scope.
    threads.emplace_back([t, &failures] {
      auto c = server_->connect();
      if (!c) {
        ++failures;
        return;
      }
      for (int i = 0; i < kRounds; ++i) {
        const std::string key = "many:" + std::to_string(t) + ":" + std::to_string(i);
        std::string val;
        if (!c->set(key, key).ok() || !c->get(key, &val).ok() || val != key) ++failures;
        if (!c->hset("many", key, "1").ok()) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  int64_t n = 0;
  EXPECT_TRUE(c_->hsize("many", &n).ok());
  // Each thread and round makes a different field name, so the size must be exactly 24 * 100 =
  // 2400.
  EXPECT_EQ(n, kClients * kRounds);
}

// ---- against a fake server with canned replies ----

// Accepts one connection, reads requests and answers each with the next canned bytes; after the last reply it
// either closes or waits for the client to go.
class FakeServer {
 public:
  // Listening starts before the constructor returns, so a client can connect even if the thread
  // has not reached accept() yet. closeAfter is captured by value because the thread outlives this
  // call. If listen() fails no thread starts, and the test's connect() reports it.
  explicit FakeServer(std::vector<std::string> replies, bool closeAfter = false) : replies_(std::move(replies)) {
    port_ = SSDBTestServer::freePort();
    listener_ = ssdb::Link::listen("127.0.0.1", port_);
    if (!listener_) return;
    thread_ = std::thread([this, closeAfter] { serve(closeAfter); });
  }
  // Destroying a std::thread that is still joinable ends the program. The check is needed because
  // requests() may have joined it already.
  ~FakeServer() {
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  // The requests received; call after the client is gone.
  std::vector<V> requests() {
    // Joining first means the thread has finished writing requests_, so no lock is needed.
    if (thread_.joinable()) thread_.join();
    return requests_;
  }

 private:
  // Runs on the thread. Each early return drops the connection, which the client sees as a closed
  // peer.
  void serve(bool closeAfter) {
    pollfd p{listener_->fd(), POLLIN, 0};
    // The ten second limit lets the join finish even when no client ever connects.
    if (::poll(&p, 1, 10000) != 1) return;
    auto link = listener_->accept();
    if (!link) return;
    for (const std::string& reply : replies_) {
      // Requests and replies share one block format, so the reading side of Link can parse what
      // the client sends.
      const std::vector<ssdb::Bytes>* req = link->response();
      if (req == nullptr) return;
      V r;
      for (const ssdb::Bytes& b : *req) r.push_back(b.String());
      // Stored before the reply goes out, so a request counts as received even if sending then
      // fails.
      requests_.push_back(r);
      // MSG_NOSIGNAL turns a write to a departed client into an error result instead of a SIGPIPE
      // that would kill the test. An empty reply sends 0 bytes and passes this check.
      if (::send(link->fd(), reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) return;
    }
    if (closeAfter) return;
    // Hold the connection until the client closes it (bounded).
    pollfd q{link->fd(), POLLIN, 0};
    char buf[4096];
    // Discards further input. The loop ends when read() returns 0 for a closed connection, on an
    // error, or after ten silent seconds.
    while (::poll(&q, 1, 10000) == 1 && ::read(link->fd(), buf, sizeof buf) > 0) {
    }
  }

  std::vector<std::string> replies_;
  int port_ = 0;
  std::unique_ptr<ssdb::Link> listener_;
  std::vector<V> requests_;
  std::thread thread_;
};

// Each row makes one call on a new connection and compares the blocks the server received. The
// reply is a bare ok, so statuses and outputs are ignored here.
TEST(ClientWireTest, SendsTheBlocksOfEachCommand) {
  using Call = std::function<void(Client&)>;
  int64_t lo = -5;
  struct Case {
    const char* name;
    Call call;
    V sent;
  } cases[] = {
      {"zexists sends its own word", [](Client& c) { int64_t n; c.zexists("z", "k", &n); }, V{"zexists", "z", "k"}},
      {"setx negative ttl", [](Client& c) { c.setx("k", "v", -1); }, V{"setx", "k", "v", "-1"}},
      {"keys limit", [](Client& c) { V o; c.keys("a", "b", 10, &o); }, V{"keys", "a", "b", "10"}},
      {"zkeys open bounds", [](Client& c) { V o; c.zkeys("z", "k", nullptr, nullptr, 5, &o); },
       V{"zkeys", "z", "k", "", "", "5"}},
      {"zscan bounds", [&lo](Client& c) { V o; c.zscan("z", "", &lo, nullptr, 5, &o); },
       V{"zscan", "z", "", "-5", "", "5"}},
      {"multi_set in key order", [](Client& c) { c.multi_set({{"b", "2"}, {"a", "1"}}); },
       V{"multi_set", "a", "1", "b", "2"}},
      {"multi_zset scores", [](Client& c) { c.multi_zset("z", {{"m", -9}}); }, V{"multi_zset", "z", "m", "-9"}},
      {"qpush list", [](Client& c) { c.qpush("q", V{"x", "y"}); }, V{"qpush", "q", "x", "y"}},
      {"qpop limit", [](Client& c) { V o; c.qpop_back("q", 3, &o); }, V{"qpop_back", "q", "3"}},
      {"qrange", [](Client& c) { V o; c.qrange("q", -2, 7, &o); }, V{"qrange", "q", "-2", "7"}},
      {"zrange unsigned", [](Client& c) { V o; c.zrange("z", 0, 18446744073709551615ull, &o); },
       V{"zrange", "z", "0", "18446744073709551615"}},
      {"binary argument", [](Client& c) { c.set(std::string("a\0b", 3), "v"); },
       V{"set", std::string("a\0b", 3), "v"}},
  };
  for (const Case& c : cases) {
    // One block, length 2 and then "ok"; the empty line ends the reply.
    FakeServer fake({"2\nok\n\n"});
    auto client = Client::connect("127.0.0.1", fake.port());
    ASSERT_TRUE(client) << c.name;
    c.call(*client);
    // Closing the client first lets the server thread finish at once; requests() joins it and
    // would otherwise wait for the poll to time out.
    client.reset();
    const std::vector<V> got = fake.requests();
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0], c.sent) << c.name;
  }
}

TEST(ClientWireTest, ReadsRepliesIntoStatusAndOutputs) {
  // Each row: one canned reply, the call, the status expected and the output it left.
  using Call = std::function<std::string(Client&, ReplyStatus*)>;
  // These callers preset their outputs and return them as text, so a row can tell "left alone"
  // (77) from "written" (12).
  const Call dbsize = [](Client& c, ReplyStatus* s) {
    int64_t n = 77;
    *s = c.dbsize(&n);
    return std::to_string(n);
  };
  const Call get = [](Client& c, ReplyStatus* s) {
    std::string v = "old";
    *s = c.get("k", &v);
    return v;
  };
  const Call keys = [](Client& c, ReplyStatus* s) {
    V v{"held"};
    *s = c.keys("", "", 10, &v);
    std::string joined;
    for (const auto& x : v) joined += x + ",";
    return joined;
  };
  const Call qpushNull = [](Client& c, ReplyStatus* s) {
    *s = c.qpush("q", "x", nullptr);
    return std::string();
  };
  // Differs from dbsize in one case: with the number missing, the status is error and not
  // server_error.
  const Call qpushCount = [](Client& c, ReplyStatus* s) {
    int64_t n = 5;
    *s = c.qpush("q", "x", &n);
    return std::to_string(n);
  };
  const Call range = [](Client& c, ReplyStatus* s) {
    std::string a = "a0", b = "b0";
    *s = c.get_kv_range(&a, &b);
    return a + "|" + b;
  };
  // Replies are written as length, newline, bytes, newline. "2\nok\n2\n12\n\n" is thus the block
  // ok and the block 12. In the junk row "12x" still reads as 12, since the leading digits count.
  struct Case {
    const char* name;
    std::string reply;
    Call call;
    std::string status;
    std::string output;
  } cases[] = {
      {"integer", "2\nok\n2\n12\n\n", dbsize, "ok", "12"},
      {"integer with junk", "2\nok\n3\n12x\n\n", dbsize, "ok", "12"},
      {"integer missing", "2\nok\n\n", dbsize, "server_error", "77"},
      {"integer not ok", "5\nerror\n\n", dbsize, "error", "77"},
      {"string", "2\nok\n3\nnew\n\n", get, "ok", "new"},
      {"string missing", "2\nok\n\n", get, "server_error", "old"},
      {"not found", "9\nnot_found\n\n", get, "not_found", "old"},
      {"list appends", "2\nok\n1\na\n1\nb\n\n", keys, "ok", "held,a,b,"},
      {"list on failure", "4\nfail\n1\na\n\n", keys, "fail", "held,"},
      {"count without output", "2\nok\n\n", qpushNull, "ok", ""},
      {"count missing", "2\nok\n\n", qpushCount, "error", "5"},
      {"count", "2\nok\n1\n9\n\n", qpushCount, "ok", "9"},
      {"range", "2\nok\n1\nx\n1\ny\n\n", range, "ok", "x|y"},
      {"range short", "2\nok\n1\nx\n\n", range, "server_error", "a0|b0"},
  };
  for (const Case& c : cases) {
    FakeServer fake({c.reply});
    // Declared after the server on purpose: locals are destroyed in reverse order, so the client
    // closes before ~FakeServer() waits for its thread.
    auto client = Client::connect("127.0.0.1", fake.port());
    ASSERT_TRUE(client) << c.name;
    ReplyStatus s;
    const std::string out = c.call(*client, &s);
    EXPECT_EQ(s.code(), c.status) << c.name;
    EXPECT_EQ(out, c.output) << c.name;
  }
}

TEST(ClientWireTest, BadRepliesEndInDisconnectedWithoutWaitingForMore) {
  // Where closeAfter is false the connection stays open, so the client has to act on the bytes
  // themselves: in "2\nokXY" an X stands where the newline after two bytes belongs. The rows with
  // true cover the end of the stream, once after two of five promised bytes and once before any.
  struct Case {
    const char* name;
    std::string reply;
    bool closeAfter;
  } cases[] = {
      {"length not a number", "xx\nok\n\n", false},
      {"digits then junk", "2x\nok\n\n", false},
      {"negative length", "-2\nok\n\n", false},
      {"length line too long", std::string(40, '1') + "\n", false},
      {"huge length, bytes never come", "999999999\n", false},
      {"block not ended", "2\nokXY", false},
      {"truncated then closed", "2\nok\n5\nab", true},
      {"nothing then closed", "", true},
  };
  for (const Case& c : cases) {
    FakeServer fake({c.reply}, c.closeAfter);
    auto client = Client::connect("127.0.0.1", fake.port());
    ASSERT_TRUE(client) << c.name;
    std::string v;
    EXPECT_EQ(client->get("k", &v).code(), "disconnected") << c.name;
  }
}

TEST(ClientWireTest, ServerGoneGivesDisconnected) {
  // A server of its own, because stopping the shared one would break the other tests.
  auto server = std::make_unique<SSDBTestServer>();
  std::string error;
  ASSERT_TRUE(server->start(&error)) << error;
  auto c = server->connect();
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->set("k", "v").ok());
  ASSERT_TRUE(server->stop());
  std::string v;
  // The client still holds its old connection, so the loss shows up as a status on the next
  // command.
  EXPECT_EQ(c->get("k", &v).code(), "disconnected");
  // With nobody listening, connect() returns a null pointer, which is why the tests check it
  // before use.
  EXPECT_EQ(Client::connect("127.0.0.1", server->port()), nullptr);
}

}  // namespace
