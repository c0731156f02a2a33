/*
 * Checks the Redis side of a link from end to end: raw bytes pass through a socket pair into a
 * real Link, and the tests compare the converted command or the bytes of the answer. The
 * conversion tests run over tables of cases and build a new Fed for each, so no buffer or
 * remembered request carries over. Each input begins with '*', the byte by which a link recognises
 * a Redis peer. The last test looks at the command table itself.
 */
#include "Lumarch/Components/SSDB/RedisLink.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include "Lumarch/Components/SSDB/Link.h"

namespace {

using ssdb::Bytes;
using ssdb::Link;

// A link that has read `bytes` from its peer.
struct Fed {
  // Stays null when the socket pair cannot be made.
  std::unique_ptr<Link> link;
  int peer = -1;
  explicit Fed(const std::string& bytes) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    link = Link::adopt(fds[0]);
    peer = fds[1];
    // The write comes first and must take all the bytes, so that read() finds the whole input
    // waiting for it.
    if (::write(peer, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) link->read();
  }
  ~Fed() {
    // Closes the test's own end only; the other descriptor was handed to Link::adopt().
    if (peer >= 0) ::close(peer);
  }
  // Takes what send() left in the output buffer, without passing it through the socket.
  std::string output() const { return std::string(link->output()->data(), link->output()->size()); }
};

// Encodes a request as a Redis client would, with lengths in bytes: redis({"GET", "k"}) gives
// "*2\r\n$3\r\nGET\r\n$1\r\nk\r\n". It can only build well-formed requests, so the malformed ones
// are spelled out by hand.
std::string redis(std::initializer_list<std::string> parts) {
  std::string out = "*" + std::to_string(parts.size()) + "\r\n";
  for (const std::string& p : parts) out += "$" + std::to_string(p.size()) + "\r\n" + p + "\r\n";
  return out;
}

// Copies the blocks, which are valid only until the next recv(). A null list comes out empty, just
// like an incomplete request, so the test that has to tell these two apart looks at the pointer
// instead.
std::vector<std::string> strings(const std::vector<Bytes>* blocks) {
  std::vector<std::string> out;
  if (blocks) {
    for (const Bytes& b : *blocks) out.push_back(b.String());
  }
  return out;
}

// Each request is paired with the exact words the server should get. GET, LIMIT and WITHSCORES
// show that command and option words are taken in any case, while the argument X of FooBar keeps
// its own. The bounds at both ends of the 64-bit range show that stepping past an exclusive bound
// stops there and does not wrap around.
TEST(RedisLinkTest, ConvertsRequestsIntoSSDBCommands) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string request;
    V converted;
  } cases[] = {
      {"same word, lower-cased", redis({"GET", "k"}), V{"get", "k"}},
      {"renamed", redis({"del", "a", "b"}), V{"multi_del", "a", "b"}},
      {"incrby", redis({"incrby", "n", "5"}), V{"incr", "n", "5"}},
      {"unknown word passes", redis({"FooBar", "X"}), V{"foobar", "X"}},
      {"setex reorders", redis({"setex", "k", "60", "v"}), V{"setx", "k", "v", "60"}},
      {"setex with other count", redis({"setex", "k", "v"}), V{"setx"}},
      {"hkeys", redis({"hkeys", "h"}), V{"hkeys", "h", "", "", "2000000000"}},
      {"zrange withscores", redis({"zrevrange", "z", "0", "9", "WITHSCORES"}),
       V{"redis_zrrange", "z", "0", "9", "withscores"}},
      // The server's scans take name, key start, score start, score end and a limit: offset + count entries are
      // asked for, and the offset is dropped from the reply.
      {"zrangebyscore", redis({"zrangebyscore", "z", "(5", "+inf", "LIMIT", "2", "3"}),
       V{"zscan", "z", "", "6", "", "5"}},
      {"zrevrangebyscore", redis({"zrevrangebyscore", "z", "(9", "-inf", "withscores"}),
       V{"zrscan", "z", "", "8", "", "2000000000"}},
      {"exclusive bounds saturate", redis({"zrangebyscore", "z", "(9223372036854775807", "(-9223372036854775808"}),
       V{"zscan", "z", "", "9223372036854775807", "-9223372036854775808", "2000000000"}},
      {"reverse bounds saturate", redis({"zrevrangebyscore", "z", "(-9223372036854775808", "(9223372036854775807"}),
       V{"zrscan", "z", "", "-9223372036854775808", "9223372036854775807", "2000000000"}},
      {"bounds past the range pass on", redis({"zrangebyscore", "z", "(99999999999999999999", "(x"}),
       V{"zscan", "z", "", "99999999999999999999", "x", "2000000000"}},
      {"keys lists all, the pattern applies to the reply", redis({"keys", "a*"}), V{"keys", "", "", "2000000000"}},
      {"zadd", redis({"zadd", "z", "1", "a", "2.5", "b"}), V{"multi_zset", "z", "a", "1", "b", "2"}},
      {"zincrby", redis({"zincrby", "z", "3", "m"}), V{"zincr", "z", "m", "3"}},
      {"zremrangebyscore", redis({"zremrangebyscore", "z", "1", "5"}), V{"zremrangebyscore", "z", "1", "5"}},
      {"lpush", redis({"lpush", "q", "a"}), V{"qpush_front", "q", "a"}},
  };
  for (const Case& c : cases) {
    Fed f(c.request);
    ASSERT_TRUE(f.link);
    EXPECT_EQ(strings(f.link->recv()), c.converted) << c.name;
  }
}

// Malformed input must give a null list, and input that more bytes could complete an empty one.
// The two huge cases consist of a header alone: a null list there shows that the limit applies to
// the announced number, without waiting for the data. In "part not ended" the three bytes are
// present, but X stands where the line end belongs.
TEST(RedisLinkTest, RefusesMalformedRequestsAndWaitsForIncompleteOnes) {
  struct Case {
    const char* name;
    std::string bytes;
    bool malformed;
  } cases[] = {
      {"count not a number", "*x\r\n", true},
      {"zero parts", "*0\r\n", true},
      {"negative count", "*-1\r\n", true},
      {"part without $", "*1\r\n#3\r\nget\r\n", true},
      {"part length junk", "*1\r\n$3x\r\nget\r\n", true},
      {"part not ended", "*1\r\n$3\r\ngetXY", true},
      {"huge part", "*1\r\n$999999999\r\n", true},
      {"huge count", "*99999999999\r\n", true},
      {"header without line end", "*1\r\n$3", false},
      {"part cut short", "*2\r\n$3\r\nget\r\n$1\r\n", false},
  };
  for (const Case& c : cases) {
    Fed f(c.bytes);
    const std::vector<Bytes>* r = f.link->recv();
    if (c.malformed) {
      EXPECT_EQ(r, nullptr) << c.name;
    } else {
      ASSERT_NE(r, nullptr) << c.name;
      EXPECT_TRUE(r->empty()) << c.name;
    }
  }
}

// The replies play the server's part, status word first. The listing cases cover the work that
// conversion leaves to the reply: pattern, offset, scores and missing keys. With the pattern "a?"
// only "ab" is kept: "a" is too short, "b" begins differently, and the key with a NUL is passed
// over although it also has two bytes.
TEST(RedisLinkTest, AnswersInRedisFormByReplyKind) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string request;
    V reply;
    std::string expected;
  } cases[] = {
      {"ping", redis({"ping"}), V{"ok"}, "+PONG\r\n"},
      {"status kind", redis({"set", "k", "v"}), V{"ok", "1"}, "+OK\r\n"},
      {"bulk kind", redis({"get", "k"}), V{"ok", "v"}, "$1\r\nv\r\n"},
      {"bulk without value", redis({"get", "k"}), V{"ok"}, "$0\r\n\r\n"},
      {"integer kind", redis({"incr", "n"}), V{"ok", "5"}, ":5\r\n"},
      {"not found", redis({"get", "k"}), V{"not_found"}, "$-1\r\n"},
      {"mget fills the gaps", redis({"mget", "a", "b", "c"}), V{"ok", "a", "1", "c", "3"},
       "*3\r\n$1\r\n1\r\n$-1\r\n$1\r\n3\r\n"},
      {"mget with odd reply", redis({"mget", "a"}), V{"ok", "a"}, "*0\r\n"},
      {"hmget", redis({"hmget", "h", "x", "y"}), V{"ok", "y", "2"}, "*2\r\n$-1\r\n$1\r\n2\r\n"},
      {"zrange members only", redis({"zrange", "z", "0", "-1"}), V{"ok", "a", "1", "b", "2"},
       "*2\r\n$1\r\na\r\n$1\r\nb\r\n"},
      {"zrange withscores", redis({"zrange", "z", "0", "-1", "withscores"}), V{"ok", "a", "1"},
       "*2\r\n$1\r\na\r\n$1\r\n1\r\n"},
      {"keys by pattern", redis({"keys", "a?"}), V{"ok", "a", "ab", "b", std::string("a\0", 2)},
       "*1\r\n$2\r\nab\r\n"},
      {"keys star takes all", redis({"keys", "*"}), V{"ok", "a", "b"}, "*2\r\n$1\r\na\r\n$1\r\nb\r\n"},
      {"zrangebyscore drops the offset", redis({"zrangebyscore", "z", "-inf", "+inf", "limit", "1", "2"}),
       V{"ok", "a", "1", "b", "2", "c", "3"}, "*2\r\n$1\r\nb\r\n$1\r\nc\r\n"},
      {"zrangebyscore offset past the end", redis({"zrangebyscore", "z", "0", "9", "limit", "5", "1"}),
       V{"ok", "a", "1"}, "*0\r\n"},
      {"zrevrangebyscore withscores", redis({"zrevrangebyscore", "z", "9", "0", "withscores", "limit", "1", "1"}),
       V{"ok", "b", "2", "a", "1"}, "*2\r\n$1\r\na\r\n$1\r\n1\r\n"},
      {"unknown command", redis({"foo"}), V{"ok", "x"}, "*1\r\n$1\r\nx\r\n"},
      {"error with message", redis({"get", "k"}), V{"client_error", "bad\r\nthing"}, "-ERR bad  thing\r\n"},
      {"noauth", redis({"get", "k"}), V{"noauth", "authentication required"},
       "-NOAUTH authentication required\r\n"},
      {"other status", redis({"get", "k"}), V{"weird"}, "-ERR server error\r\n"},
  };
  for (const Case& c : cases) {
    Fed f(c.request);
    // recv() must run before send(): it stores the command, its row and its options, from which
    // the answer gets its shape.
    ASSERT_NE(f.link->recv(), nullptr) << c.name;
    f.link->send(c.reply);
    EXPECT_EQ(f.output(), c.expected) << c.name;
  }
}

TEST(RedisLinkTest, TableHoldsEveryRowOnce) {
  std::set<std::string> words;
  // insert() gives false for a word already seen, and the message then names it. A second row for
  // a word would never be used, since the lookup map keeps the first.
  for (const auto& row : ssdb::RedisLink::table()) EXPECT_TRUE(words.insert(row.redis).second) << row.redis;
  // The number has to be changed together with the table, so a row lost by accident is noticed.
  EXPECT_EQ(words.size(), 59u);
}

}  // namespace
