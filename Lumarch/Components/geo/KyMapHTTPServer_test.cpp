#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <httplib.h>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/geo/KyMapAnnotationMananger.h"
#include "Lumarch/Components/geo/KyMapHTTPServer.h"

namespace {

class Pictures : public KyMapHTTPServerDelegate {
 public:
  std::string annotationListJSONData() override { return annotations.annotationJSONString(); }
  std::string pinListJSONData() override { return annotations.pinListJSONString(); }
  std::optional<std::string> annotationImageDataForAnnotationID(const std::string& id) override {
    if (!annotations.annotationForAnnotationID(id)) return std::nullopt;
    return std::string("PNG:") + id;
  }
  KyMapAnnotationMananger annotations;
};

class KyMapHTTPServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "page.bundle";
    std::filesystem::create_directories(root_ / "js");
    std::ofstream(root_ / "map.html") << "<html>map</html>";
    std::ofstream(root_ / "js" / "app.js") << "app";
    std::ofstream(dir_.path() / "secret.txt") << "secret";
    std::filesystem::create_symlink(dir_.path() / "secret.txt", root_ / "link.txt");
    server_ = std::make_unique<KyMapHTTPServer>(root_);
    server_->setDelegate(pictures_);
    ASSERT_FALSE(server_->startServer());
    ASSERT_NE(server_->listeningPort(), 0);
  }
  httplib::Result get(const std::string& path, const std::string& host = {}) {
    httplib::Client client("127.0.0.1", server_->listeningPort());
    httplib::Headers headers;
    if (!host.empty()) headers.emplace("Host", host);
    return client.Get(path.c_str(), headers);
  }
  std::string base() const { return "/" + server_->token() + "/"; }

  kytest::TempDir dir_;
  std::filesystem::path root_;
  std::shared_ptr<Pictures> pictures_ = std::make_shared<Pictures>();
  std::unique_ptr<KyMapHTTPServer> server_;
};

}  // namespace

TEST_F(KyMapHTTPServerTest, ServesThePageListAndPicturesUnderTheTokenOnly) {
  EXPECT_EQ(server_->token().size(), 32u);
  auto a = std::make_shared<KyMapAnnotation>();
  a->hash = KyMapAnnotationMananger::hashOf("/p/a.jpg", 7);
  a->latitude = 39.9042;
  a->longitude = 116.4074;
  a->kind = 1;
  pictures_->annotations.addAnnotation(a);
  const std::string id = KyMapAnnotationMananger::annotationID(*a);
  EXPECT_NE(id.find("l_39.904200_116.407400"), std::string::npos);

  struct Case {
    std::string path;
    int status;
    std::string body;
  } cases[] = {
      {base() + "map.html", 200, "<html>map</html>"},
      {base() + "js/app.js", 200, "app"},
      {"/map.html", 404, ""},
      {"/" + std::string(32, '0') + "/map.html", 404, ""},
      {base() + "list", 200, R"([{"id":")" + id + R"(","lat":39.9042,"lon":116.4074,"title":"","subtitle":"","ext":"","kind":1}])"},
      // The page's own form: the same pins in columns.
      {base() + "list?form=pins", 200, R"({"id":[")" + id + R"("],"lat":[39.9042],"lon":[116.4074],"title":[""]})"},
      {base() + "thumbnail/list", 200, ""},  // "list" is tested first
      {base() + "thumbnail?annotationID=" + httplib::detail::encode_query_param(id), 200, "PNG:" + id},
      {base() + "thumbnail?annotationID=nope", 404, ""},
      {base() + "thumbnail", 404, ""},
      {base() + "../secret.txt", 404, ""},
      {base() + "%2e%2e/secret.txt", 404, ""},
      {base() + "js/%2e%2e/%2e%2e/secret.txt", 404, ""},
      {base() + "link.txt", 404, ""},  // a link out of the root
      {base() + "missing.html", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto res = get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.path.find("thumbnail/list") != std::string::npos) {
      EXPECT_EQ(res->body.front(), '[');
    } else if (c.status == 200) {
      EXPECT_EQ(res->body, c.body);
    }
  }
}

TEST_F(KyMapHTTPServerTest, RefusesOtherHostsAndMethods) {
  const std::string port = std::to_string(server_->listeningPort());
  for (const std::string& host :
       std::vector<std::string>{"localhost:" + port, "127.0.0.1:1", "evil.example:" + port, "127.0.0.1"}) {
    const auto res = get(base() + "map.html", host);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << host;
  }
  httplib::Client client("127.0.0.1", server_->listeningPort());
  const auto post = client.Post((base() + "list").c_str(), "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  const auto head = client.Head((base() + "map.html").c_str());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());

  const auto port0 = server_->listeningPort();
  server_->stopServer();
  EXPECT_EQ(server_->listeningPort(), 0);
  httplib::Client after("127.0.0.1", port0);
  EXPECT_FALSE(after.Get((base() + "map.html").c_str()));
}

// The page asks for brotli or gzip as every browser does; on the loopback interface the bodies go out as they are.
TEST_F(KyMapHTTPServerTest, SendsBodiesUncompressedToAClientAcceptingCompression) {
  std::string script;
  for (int i = 0; i < 20000; ++i) script += "var v" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
  std::ofstream(root_ / "big.js") << script;
  httplib::Client client("127.0.0.1", server_->listeningPort());
  client.set_decompress(false);
  const httplib::Headers headers{{"Accept-Encoding", "gzip, deflate, br"}};
  for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
           {"big.js", script}, {"map.html", "<html>map</html>"}, {"list", "[]"}}) {
    SCOPED_TRACE(path);
    const auto res = client.Get((base() + path).c_str(), headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->has_header("Content-Encoding"));
    EXPECT_EQ(res->body, body);
  }
}

// Two hundred peers that connected and sent half a request head, or nothing, must not keep the page waiting: its
// requests are answered at once, on connections that stay open between requests, and the half-sent ones are closed
// once their head takes too long.
TEST_F(KyMapHTTPServerTest, HalfSentConnectionsDoNotStallThePage) {
  std::vector<int> peers;
  for (int i = 0; i < 200; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server_->listeningPort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (i % 2 == 0) {
      const std::string half = "GET " + base() + "map.html HTTP/1.1\r\nHost: 127.0.0.1";
      ASSERT_EQ(::send(fd, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
    }
    peers.push_back(fd);
  }
  httplib::Client client("127.0.0.1", server_->listeningPort());
  client.set_keep_alive(true);
  client.set_read_timeout(std::chrono::seconds(4));  // a stalled server answered only after minutes
  for (int i = 0; i < 3; ++i) {
    const auto res = client.Get((base() + "map.html").c_str());
    ASSERT_TRUE(res) << "request " << i;
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "<html>map</html>");
  }
  // The server ends the half-sent head (EOF or reset), within far less than the wait above.
  pollfd p{peers[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1);
  char byte;
  EXPECT_LE(::recv(peers[0], &byte, 1, 0), 0);
  for (int fd : peers) ::close(fd);
}

TEST(KyMapAnnotationManangerTest, IdsAreStableAndRemovalUsesTheStoredId) {
  EXPECT_EQ(KyMapAnnotationMananger::hashOf("/a.jpg", 1), KyMapAnnotationMananger::hashOf("/a.jpg", 1));
  EXPECT_NE(KyMapAnnotationMananger::hashOf("/a.jpg", 1), KyMapAnnotationMananger::hashOf("/a.jpg", 2));
  KyMapAnnotationMananger m;
  EXPECT_EQ(m.annotationJSONString(), "[]");
  EXPECT_EQ(m.pinListJSONString(), R"({"id":[],"lat":[],"lon":[],"title":[]})");
  auto a = std::make_shared<KyMapAnnotation>();
  a->hash = 5;
  a->latitude = 1;
  m.addAnnotation(a);
  const auto id = KyMapAnnotationMananger::annotationID(*a);
  // The page's list joined from parts (an empty one among them) is the list made whole.
  auto c = std::make_shared<KyMapAnnotation>();
  c->hash = 6;
  c->latitude = -33.8688;
  c->longitude = 151.2093;
  c->title = "c \"1\".jpg";
  m.addAnnotation(c);
  const auto cid = KyMapAnnotationMananger::annotationID(*c);
  std::vector<KyMapAnnotationMananger::IdentifiedAnnotation> first{{&id, a.get()}}, second{{&cid, c.get()}};
  EXPECT_EQ(KyMapAnnotationMananger::pinListJSON({KyMapAnnotationMananger::pinColumns(first),
                                                  KyMapAnnotationMananger::pinColumns({}),
                                                  KyMapAnnotationMananger::pinColumns(second)}),
            m.pinListJSONString());
  EXPECT_EQ(m.pinListJSONString(), R"({"id":[")" + id + R"(",")" + cid +
                                       R"("],"lat":[1.0,-33.8688],"lon":[0.0,151.2093],"title":["","c \"1\".jpg"]})");
  m.removeAnnotation(c);
  const_cast<KyMapAnnotation&>(*a).latitude = 2;  // a moved annotation still leaves by its stored id
  m.removeAnnotation(a);
  EXPECT_FALSE(m.annotationForAnnotationID(id));
  EXPECT_TRUE(m.annotations().empty());
}
