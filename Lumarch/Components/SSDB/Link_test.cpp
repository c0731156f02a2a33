#include "Lumarch/Components/SSDB/Link.h"

#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Lumarch/Components/SSDB/testing/SSDBTestServer.h"

namespace {

using ssdb::Buffer;
using ssdb::Bytes;
using ssdb::Link;

std::vector<std::string> strings(const std::vector<Bytes>& blocks) {
  std::vector<std::string> out;
  for (const Bytes& b : blocks) out.push_back(b.String());
  return out;
}

// A link over one end of a socket pair; the test writes the peer's bytes through `peer`.
struct Pair {
  std::unique_ptr<Link> link;
  int peer = -1;
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      link = Link::adopt(fds[0]);
      peer = fds[1];
    }
  }
  ~Pair() {
    if (peer >= 0) ::close(peer);
  }
  void feed(const std::string& bytes) {
    ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_GT(link->read(), 0);
  }
};

TEST(BufferTest, GrowsEightfoldThenTwofoldAndReportsItsWindow) {
  Buffer b(1024);
  EXPECT_EQ(b.stats(), "total: 1024, data: 0, size: 0, slot: 0");
  EXPECT_EQ(b.grow(), 8192);
  EXPECT_EQ(b.grow(), 65536);
  EXPECT_EQ(b.grow(), 524288);
  EXPECT_EQ(b.grow(), 1048576);

  Buffer r(1024);
  EXPECT_EQ(r.append_record(Bytes("abc")), 6);
  EXPECT_EQ(std::string(r.data(), static_cast<std::size_t>(r.size())), "3\nabc\n");
  r.decr(2);
  EXPECT_EQ(r.stats(), "total: 1024, data: 2, size: 4, slot: 6");
  r.decr(4);
  r.nice();
  EXPECT_EQ(r.stats(), "total: 1024, data: 0, size: 0, slot: 0");
}

TEST(BufferTest, ReadRecordTakesOneBlockOrSaysWhy) {
  struct Case {
    const char* name;
    std::string bytes;
    int result;
    std::string block;
  } cases[] = {
      {"block", "3\nabc\nrest", 1, "abc"},
      {"crlf", "3\r\nabc\r\n", 1, "abc"},
      {"empty block", "0\n\n", 1, ""},
      {"no line end yet", "12", 0, ""},
      {"block cut short", "3\nab", 0, ""},
      {"cr cut short", "3\nabc\r", 0, ""},
      {"not a digit", "x\nabc\n", -1, ""},
      {"digits then junk", "3x\nabc\n", -1, ""},
      {"bad block end", "3\nabcd\n", -1, ""},
      {"length line too long", "00000000000000000003\nabc\n", -1, ""},
      {"length over the limit", "999999999\n", -1, ""},
  };
  for (const Case& c : cases) {
    Buffer b(64);
    b.append(c.bytes.data(), static_cast<int>(c.bytes.size()));
    Bytes out;
    EXPECT_EQ(b.read_record(&out), c.result) << c.name;
    if (c.result == 1) {
      EXPECT_EQ(out.String(), c.block) << c.name;
    }
  }
}

TEST(LinkTest, RecvSplitsMessagesAndRefusesBadFraming) {
  const std::optional<std::vector<std::string>> kIncomplete = std::vector<std::string>{};
  const std::optional<std::vector<std::string>> kMalformed = std::nullopt;
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::vector<std::string>> blocks;
  } cases[] = {
      {"request", "3\nget\n1\nk\n\n", std::vector<std::string>{"get", "k"}},
      {"crlf", "3\r\nget\r\n1\r\nk\r\n\r\n", std::vector<std::string>{"get", "k"}},
      {"no closing line", "3\nget\n1\nk\n", kIncomplete},
      {"blank lines first", "\n\n2\nok\n\n", std::vector<std::string>{"ok"}},
      {"one empty block", "0\n\n\n", std::vector<std::string>{""}},
      {"binary block", std::string("3\na\0\n\n\n", 7), std::vector<std::string>{std::string("a\0\n", 3)}},
      {"length without its line end", "1234", kIncomplete},
      {"cr cut short", "3\r", kIncomplete},
      {"block and one stray byte", "1\nka", kIncomplete},
      {"not a digit", "x\n", kMalformed},
      {"negative length", "-1\nk\n\n", kMalformed},
      {"digits then junk", "1x\nk\n\n", kMalformed},
      {"cr then junk", "1\rx\nk\n\n", kMalformed},
      {"block followed by ab", "1\nkab", kMalformed},
      {"length line too long", "00000000000000000001\nk\n\n", kMalformed},
      {"endless digits", std::string(64, '7'), kMalformed},
      {"length over the limit", "200000000\n", kMalformed},
      {"bad message end", "1\nk\n\rx", kMalformed},
  };
  for (const Case& c : cases) {
    Pair p;
    ASSERT_TRUE(p.link);
    p.feed(c.bytes);
    const std::vector<Bytes>* r = p.link->recv();
    if (!c.blocks) {
      EXPECT_EQ(r, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(strings(*r), *c.blocks) << c.name;
  }
}

TEST(LinkTest, MessageLimitsCountTheWholeMessage) {
  Pair p;
  p.link->setMaxMessageBytes(100);
  // Each block fits; together they pass the limit, which is refused before the third block's bytes arrive.
  p.feed("40\n" + std::string(40, 'a') + "\n40\n" + std::string(40, 'b') + "\n40\n");
  EXPECT_EQ(p.link->recv(), nullptr);

  Pair q;
  q.link->setMaxMessageBytes(100);
  q.feed("40\n" + std::string(40, 'a') + "\n40\n" + std::string(40, 'b') + "\n\n");
  ASSERT_NE(q.link->recv(), nullptr);
  EXPECT_EQ(q.link->recv()->size(), 0u);
}

TEST(LinkTest, LargeMessagesGrowTheBufferAndShrinkItAfterwards) {
  Pair p;
  const std::string big(3 * 1024 * 1024 + 7, 'x');
  std::thread writer([&] {
    const std::string message = std::to_string(big.size()) + "\n" + big + "\n\n";
    std::size_t sent = 0;
    while (sent < message.size()) {
      const ssize_t n = ::write(p.peer, message.data() + sent, message.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  });
  const std::vector<Bytes>* r = p.link->response();
  writer.join();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].size(), static_cast<int>(big.size()));
  EXPECT_GT(p.link->input()->total(), static_cast<int>(big.size()));
  ASSERT_EQ(::write(p.peer, "2\nok\n\n", 6), 6);
  ASSERT_NE(p.link->response(), nullptr);
  EXPECT_EQ(p.link->input()->total(), Buffer::kShrinkTotal);
}

TEST(LinkTest, BytesBeforeTheEndOfTheStreamAreKept) {
  for (const bool nonBlocking : {false, true}) {
    Pair p;
    ASSERT_TRUE(p.link);
    p.link->noblock(nonBlocking);
    if (nonBlocking) {
      EXPECT_EQ(p.link->read(), 0) << "nothing waiting";
      EXPECT_FALSE(p.link->atEnd());
    }
    const std::string bytes = "4\nping\n\n";
    ASSERT_EQ(::write(p.peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::shutdown(p.peer, SHUT_WR), 0);
    int got = 0;
    while (got < static_cast<int>(bytes.size())) {
      const int n = p.link->read();
      ASSERT_GT(n, 0) << nonBlocking;
      got += n;
    }
    EXPECT_EQ(strings(*p.link->recv()), std::vector<std::string>{"ping"}) << nonBlocking;
    EXPECT_EQ(p.link->read(), 0);
    EXPECT_TRUE(p.link->atEnd());
    EXPECT_EQ(p.link->response(), nullptr) << "nothing more comes";
  }
}

TEST(LinkTest, ConnectsAcceptsAndCarriesRequestsBothWays) {
  const int port = ssdb::SSDBTestServer::freePort();
  auto listener = Link::listen("127.0.0.1", port);
  ASSERT_TRUE(listener);
  EXPECT_EQ(Link::listen("127.0.0.1", port), nullptr) << "the port is taken";
  EXPECT_EQ(Link::listen("not an address", port), nullptr);
  // While something listens here: an address that does not parse must not end up connecting to this machine.
  EXPECT_EQ(Link::connect("999.0.0.1", port), nullptr);

  for (const char* host : {"127.0.0.1", "localhost"}) {
    auto client = Link::connect(host, port);
    ASSERT_TRUE(client) << host;
    auto served = listener->accept();
    ASSERT_TRUE(served) << host;
    EXPECT_EQ(served->remoteIp(), "127.0.0.1");

    std::thread server([&] {
      const std::vector<Bytes>* req = served->response();
      if (req == nullptr || req->size() != 2) return;
      served->send(std::vector<std::string>{"ok", (*req)[1].String() + "!"});
      served->flush();
    });
    const std::vector<Bytes>* reply = client->request(Bytes("echo"), Bytes(host));
    server.join();
    ASSERT_NE(reply, nullptr) << host;
    EXPECT_EQ(strings(*reply), (std::vector<std::string>{"ok", std::string(host) + "!"}));

    served.reset();  // the peer goes away: the next request fails
    EXPECT_EQ(client->request(Bytes("get"), Bytes("k")), nullptr) << host;
  }
  listener.reset();
  EXPECT_EQ(Link::connect("127.0.0.1", port), nullptr) << "nothing listens any more";
}

}  // namespace
