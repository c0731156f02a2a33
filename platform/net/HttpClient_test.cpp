#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "platform/foundation/testsupport/TempDir.h"
#include "platform/net/HttpsGet.h"
#include "platform/net/testsupport/HttpsTestServer.h"
#include "platform/system/OsRelease.h"

namespace {

using platform::net::HttpClient;
using platform::net::HttpOptions;
using platform::net::HttpRequest;
using platform::net::testing::HttpsTestServer;
using platform::net::testing::TestReply;
using platform::net::testing::TestRequest;

HttpRequest get(const std::string& url) {
  HttpRequest r;
  r.url = url;
  return r;
}

class HttpClientTest : public ::testing::Test {
 protected:
  platform::testing::TempDir certs_;
  HttpsTestServer server_{certs_.path()};
  HttpOptions trusting() const {
    HttpOptions o;
    o.trustAnchorsFile = server_.caFile();
    return o;
  }
};

}  // namespace

TEST_F(HttpClientTest, AnswersOverVerifiedHttpsWithTheProgramsIdentity) {
  ASSERT_TRUE(server_.running());
  server_.setHandler([](const TestRequest& r) {
    TestReply reply;
    reply.body = "{\"path\":\"" + r.path + "\"}";
    reply.contentType = "application/json; charset=utf-8";
    return reply;
  });
  platform::Error error;
  const auto response = HttpClient::send(get(server_.baseURL() + "/kyweb/ping?a=1"), trusting(), &error);
  ASSERT_TRUE(response) << error.description();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "{\"path\":\"/kyweb/ping\"}");
  EXPECT_EQ(response->header("content-type"), "application/json; charset=utf-8");
  ASSERT_EQ(server_.received().size(), 1u);
  const TestRequest seen = server_.received()[0];
  EXPECT_EQ(seen.params.at("a"), "1");
  const std::string agent = seen.header("User-Agent");
  EXPECT_NE(agent.find('/'), std::string::npos) << agent;
  EXPECT_NE(agent.find("(" + platform::OsRelease::current() + ")"), std::string::npos) << agent;
  EXPECT_FALSE(seen.header("Accept-Language").empty());
}

// Every way a service can fail the client: each ends in its own error, and nothing is followed or retried.
TEST_F(HttpClientTest, ServerFaultsEndInTheirOwnErrors) {
  platform::testing::TempDir otherCerts;
  HttpsTestServer foreign(otherCerts.path(), "foreign");
  httplib::Server plain;
  const int plainPort = plain.bind_to_any_port("127.0.0.1");
  std::thread plainThread([&] { plain.listen_after_bind(); });

  struct Case {
    const char* what;
    TestReply reply;
    std::function<void(HttpOptions&)> tune;
    std::string url;  // empty: the trusted server's /x
    int code;
    int requestsSeen;  // by the trusted server; -1: not checked (a slow handshake may use up the short timeout)
  };
  TestReply unavailable;
  unavailable.status = 503;
  unavailable.body = "down";
  TestReply cut;
  cut.kind = TestReply::Kind::kCut;
  cut.body = "{\"result\":tr";
  TestReply endless;
  endless.kind = TestReply::Kind::kEndless;
  TestReply stall;
  stall.kind = TestReply::Kind::kStall;
  TestReply redirect;
  redirect.kind = TestReply::Kind::kRedirect;
  redirect.location = server_.baseURL() + "/elsewhere";
  const auto none = [](HttpOptions&) {};
  const Case cases[] = {
      {"5xx", unavailable, none, "", platform::net::kHttpErrorBadServerResponse, 1},
      {"cut body", cut, none, "", platform::net::kHttpErrorConnectionLost, 1},
      {"huge body", endless, [](HttpOptions& o) { o.maxResponseBytes = 256 * 1024; }, "",
       platform::net::kHttpErrorTooLarge, 1},
      {"stall", stall, [](HttpOptions& o) { o.timeoutMs = 1000; }, "", platform::net::kHttpErrorTimedOut, -1},
      {"redirect", redirect, none, "", platform::net::kHttpErrorBadServerResponse, 1},
      {"foreign certificate", {}, none, foreign.baseURL() + "/x", platform::net::kHttpErrorUntrustedServer, 0},
      {"system store only", {}, [](HttpOptions& o) { o.trustAnchorsFile.clear(); }, "",
       platform::net::kHttpErrorUntrustedServer, 0},
      {"plain http", {}, none, "http://127.0.0.1:" + std::to_string(plainPort) + "/x",
       platform::net::kHttpErrorUnsupportedURL, 0},
      {"http upper case", {}, none, "HTTP://127.0.0.1:" + std::to_string(plainPort) + "/x",
       platform::net::kHttpErrorUnsupportedURL, 0},
  };
  std::size_t plainHits = 0;
  plain.Get(".*", [&](const httplib::Request&, httplib::Response&) { ++plainHits; });
  for (const Case& c : cases) {
    HttpsTestServer server(certs_.path(), "case");
    server.setHandler([&c](const TestRequest&) { return c.reply; });
    HttpOptions options;
    options.trustAnchorsFile = server.caFile();
    c.tune(options);
    platform::Error error;
    const std::string url = c.url.empty() ? server.baseURL() + "/x" : c.url;
    const auto response = HttpClient::send(get(url), options, &error);
    EXPECT_FALSE(response) << c.what;
    EXPECT_EQ(error.domain, platform::net::kHttpErrorDomain) << c.what;
    EXPECT_EQ(error.code, c.code) << c.what << ": " << error.description();
    server.releaseStalls();
    if (c.requestsSeen >= 0) {
      EXPECT_EQ(server.received().size(), static_cast<std::size_t>(c.requestsSeen)) << c.what;
    }
    for (const auto& r : server.received()) EXPECT_NE(r.path, "/elsewhere") << c.what << ": a redirect was followed";
  }
  EXPECT_EQ(plainHits, 0u);
  EXPECT_TRUE(foreign.received().empty());
  plain.stop();
  plainThread.join();
}

// Without the 2xx rule the status and body are handed back as they are: a redirect is seen, not taken.
TEST_F(HttpClientTest, PerformHandsBackAnyStatusWithoutFollowing) {
  server_.setHandler([this](const TestRequest& r) {
    TestReply reply;
    if (r.path == "/moved") {
      reply.kind = TestReply::Kind::kRedirect;
      reply.location = server_.baseURL() + "/target";
    } else {
      reply.status = 500;
      reply.body = "broken";
    }
    return reply;
  });
  platform::Error error;
  auto moved = HttpClient::perform(get(server_.baseURL() + "/moved"), trusting(), &error);
  ASSERT_TRUE(moved) << error.description();
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->header("location"), server_.baseURL() + "/target");
  auto broken = HttpClient::perform(get(server_.baseURL() + "/broken"), trusting(), &error);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 500);
  EXPECT_EQ(broken->body, "broken");
  EXPECT_FALSE(HttpClient::send(get(server_.baseURL() + "/broken"), trusting(), &error));
  EXPECT_EQ(error.userInfo["status"], "500");
  EXPECT_EQ(server_.received().size(), 3u);
}

TEST_F(HttpClientTest, MultipartFormGoesUpWithProgress) {
  platform::net::MultipartForm form;
  EXPECT_EQ(form.boundary().rfind("Boundary+", 0), 0u);
  EXPECT_EQ(form.boundary().size(), 9u + 16u);
  const std::string bytes(3 * 1024 * 1024 + 17, '\xab');
  form.addField("control", "{\"uin\":\"x\"}");
  form.addFile("file", "photo \"1\".jpg", "image/jpeg", bytes);
  const HttpRequest request = HttpRequest::multipartPost(server_.baseURL() + "/nimbo/upload?pf=nimbo", form);
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  HttpOptions options = trusting();
  options.uploadProgress = [&](std::int64_t sent, std::int64_t total) { progress.emplace_back(sent, total); };
  platform::Error error;
  ASSERT_TRUE(HttpClient::send(request, options, &error)) << error.description();
  ASSERT_EQ(server_.received().size(), 1u);
  const TestRequest seen = server_.received()[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.header("Content-Type"), form.contentType());
  ASSERT_EQ(seen.parts.count("control"), 1u);
  EXPECT_EQ(seen.parts.at("control").content, "{\"uin\":\"x\"}");
  ASSERT_EQ(seen.parts.count("file"), 1u);
  EXPECT_EQ(seen.parts.at("file").content, bytes);
  EXPECT_EQ(seen.parts.at("file").contentType, "image/jpeg");
  EXPECT_EQ(seen.parts.at("file").fileName, "photo %221%22.jpg");
  ASSERT_FALSE(progress.empty());
  // Rising, every 256 KB or so and once at the end, not at every turn of libcurl's loop.
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1].first, progress[i].first);
  EXPECT_LE(progress.size(), request.bodySize() / (256 * 1024) + 2);
  EXPECT_EQ(progress.back().first, static_cast<std::int64_t>(request.bodySize()));
  EXPECT_EQ(progress.back().second, static_cast<std::int64_t>(request.bodySize()));
  EXPECT_EQ(request.bodySize(), form.body().size());
}

// A file part can share its bytes with their owner; the pieces sent make up the same body as the one text.
TEST_F(HttpClientTest, SharedFileBytesGoUpUncopied) {
  auto photo = std::make_shared<std::string>(2 * 1024 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < photo->size(); ++i) (*photo)[i] = static_cast<char>(i * 31 % 251);
  platform::net::MultipartForm form("Boundary+0123456789ABCDEF");
  form.addField("control", "{\"checksum\":\"x\"}");
  form.addFile("file", "a.jpg", "image/jpeg", platform::net::SharedBytes{photo, photo->data(), photo->size()});
  form.addField("after", "tail");
  std::string joined;
  for (const auto& piece : form.pieces()) {
    if (piece.size == photo->size()) {
      EXPECT_EQ(piece.data, photo->data());  // the owner's bytes, not a copy
    }
    joined.append(piece.data, piece.size);
  }
  EXPECT_EQ(joined, form.body());
  EXPECT_EQ(joined.rfind("--Boundary+0123456789ABCDEF\r\nContent-Disposition: form-data; name=\"control\"\r\n\r\n", 0),
            0u);
  const std::string end = "\r\n--Boundary+0123456789ABCDEF--\r\n";
  EXPECT_EQ(joined.substr(joined.size() - end.size()), end);

  HttpRequest request = HttpRequest::multipartPost(server_.baseURL() + "/up", form);
  form = platform::net::MultipartForm();  // the request keeps what it sends
  platform::Error error;
  ASSERT_TRUE(HttpClient::send(request, trusting(), &error)) << error.description();
  const TestRequest seen = server_.received().at(0);
  EXPECT_EQ(seen.header("Content-Length"), std::to_string(joined.size()));
  EXPECT_EQ(seen.parts.at("control").content, "{\"checksum\":\"x\"}");
  EXPECT_EQ(seen.parts.at("file").content, *photo);
  EXPECT_EQ(seen.parts.at("after").content, "tail");
}

// Connections are kept for the next request to the same origin with the same trust, from any thread; a request
// trusting less never gets a verified connection, and a failed one leaves nothing kept.
TEST_F(HttpClientTest, KeepsConnectionsOnlyForTheSameTrust) {
  server_.setHandler([](const TestRequest& r) {
    TestReply reply;
    if (r.path == "/cut") reply.kind = TestReply::Kind::kCut;
    reply.body = "{}";
    return reply;
  });
  platform::Error error;
  ASSERT_TRUE(HttpClient::send(get(server_.baseURL() + "/a"), trusting(), &error)) << error.description();
  ASSERT_TRUE(HttpClient::send(get(server_.baseURL() + "/b"), trusting(), &error)) << error.description();
  platform::net::MultipartForm form;
  form.addFile("file", "f.bin", "application/octet-stream", std::string(300 * 1024, 'f'));
  ASSERT_TRUE(HttpClient::send(HttpRequest::multipartPost(server_.baseURL() + "/c", form), trusting(), &error))
      << error.description();
  auto seen = server_.received();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].remotePort, seen[0].remotePort);
  EXPECT_EQ(seen[2].remotePort, seen[0].remotePort);
  EXPECT_EQ(seen[2].parts.at("file").content.size(), 300u * 1024);

  // The system's store alone does not trust the server, kept connection or not.
  EXPECT_FALSE(HttpClient::send(get(server_.baseURL() + "/untrusted"), HttpOptions(), &error));
  EXPECT_EQ(error.code, platform::net::kHttpErrorUntrustedServer) << error.description();
  // Nor do the anchors of another server.
  platform::testing::TempDir otherCerts;
  HttpsTestServer other(otherCerts.path(), "other");
  HttpOptions otherTrust;
  otherTrust.trustAnchorsFile = other.caFile();
  EXPECT_FALSE(HttpClient::send(get(server_.baseURL() + "/foreign"), otherTrust, &error));
  EXPECT_EQ(error.code, platform::net::kHttpErrorUntrustedServer) << error.description();
  EXPECT_EQ(server_.received().size(), 3u);

  // A cut reply drops its connection; the next request makes a new one. So does closing the idle ones.
  EXPECT_FALSE(HttpClient::send(get(server_.baseURL() + "/cut"), trusting(), &error));
  ASSERT_TRUE(HttpClient::send(get(server_.baseURL() + "/d"), trusting(), &error)) << error.description();
  HttpClient::closeIdleConnections(server_.baseURL());
  ASSERT_TRUE(HttpClient::send(get(server_.baseURL() + "/e"), trusting(), &error)) << error.description();
  seen = server_.received();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_NE(seen[4].remotePort, seen[3].remotePort);
  EXPECT_NE(seen[5].remotePort, seen[4].remotePort);

  // Three threads at once, each request whole.
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        platform::Error e;
        if (HttpClient::send(get(server_.baseURL() + "/t" + std::to_string(t)), trusting(), &e)) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 12);
  EXPECT_EQ(server_.received().size(), 18u);
}

// Trust follows what the anchors file holds now: libcurl keeps the certificates it read for later connections, but a
// file rewritten with other anchors is read again, kept connection or not; and any number of different anchors
// files verify alike.
TEST_F(HttpClientTest, TrustFollowsTheAnchorsFileAsItIsNow) {
  platform::testing::TempDir otherCerts;
  HttpsTestServer other(otherCerts.path(), "other");
  platform::testing::TempDir folder;
  const std::filesystem::path anchors = folder.path() / "anchors.pem";
  const auto fileText = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string ours = fileText(server_.caFile()), theirs = fileText(other.caFile());
  const auto writeAnchors = [&](const std::string& text) { std::ofstream(anchors, std::ios::binary) << text; };
  HttpOptions options;
  options.trustAnchorsFile = anchors.string();
  platform::Error error;

  writeAnchors(ours);
  ASSERT_TRUE(HttpClient::send(get(server_.baseURL() + "/a"), options, &error)) << error.description();
  ASSERT_TRUE(HttpClient::send(get(server_.baseURL() + "/b"), options, &error)) << error.description();
  writeAnchors(theirs);
  EXPECT_FALSE(HttpClient::send(get(server_.baseURL() + "/c"), options, &error));
  EXPECT_EQ(error.code, platform::net::kHttpErrorUntrustedServer) << error.description();
  EXPECT_TRUE(HttpClient::send(get(other.baseURL() + "/d"), options, &error)) << error.description();
  writeAnchors(ours);
  EXPECT_TRUE(HttpClient::send(get(server_.baseURL() + "/e"), options, &error)) << error.description();
  EXPECT_FALSE(HttpClient::send(get(other.baseURL() + "/f"), options, &error));
  EXPECT_EQ(server_.received().size(), 3u);

  // More different anchors than the client keeps files for: the rest go to libcurl in memory, verified the same.
  int good = 0;
  for (int i = 0; i < 36; ++i) {
    writeAnchors("# anchors " + std::to_string(i) + "\n" + ours);
    good += HttpClient::send(get(server_.baseURL() + "/n"), options, &error) ? 1 : 0;
  }
  EXPECT_EQ(good, 36) << error.description();
}

// A cancelled request ends with -999: one cancelled while its answer is awaited, and one cancelled before it began
// (which never connects).
TEST_F(HttpClientTest, CancelEndsTheRequestWithMinus999) {
  server_.setHandler([](const TestRequest&) {
    TestReply stall;
    stall.kind = TestReply::Kind::kStall;
    return stall;
  });
  HttpOptions options = trusting();
  options.cancel = std::make_shared<platform::net::HttpCancel>();
  platform::Error error;
  std::thread request([&] { HttpClient::perform(get(server_.baseURL() + "/slow"), options, &error); });
  ASSERT_TRUE(server_.waitForRequests(1));
  options.cancel->cancel();
  request.join();
  EXPECT_EQ(error.code, platform::net::kHttpErrorCancelled) << error.description();

  platform::Error before;
  EXPECT_FALSE(HttpClient::perform(get(server_.baseURL() + "/never"), options, &before));
  EXPECT_EQ(before.code, platform::net::kHttpErrorCancelled);
  EXPECT_EQ(server_.received().size(), 1u);
}

// Work given to a request runs while it waits for the reply: only once the whole body is out, slice after slice
// until it says it is done, never for a request without a body; the server answers only after the last slice.
TEST_F(HttpClientTest, WhileWaitingWorkRunsAfterTheBodyUntilDone) {
  std::promise<void> workDone;
  std::shared_future<void> done = workDone.get_future().share();
  server_.setHandler([done](const TestRequest&) {
    done.wait_for(std::chrono::seconds(60));  // a hook never called fails below rather than hanging
    TestReply reply;
    reply.body = "{}";
    return reply;
  });
  platform::net::MultipartForm form;
  form.addFile("file", "a.jpg", "image/jpeg", std::string(1024 * 1024 + 3, 'x'));
  const HttpRequest request = HttpRequest::multipartPost(server_.baseURL() + "/up", form);
  HttpOptions options = trusting();
  std::int64_t lastSent = -1;
  std::int64_t sentAtFirstSlice = -1;
  int slices = 0;
  options.uploadProgress = [&](std::int64_t sent, std::int64_t) { lastSent = sent; };
  options.whileWaiting = [&] {
    if (++slices == 1) sentAtFirstSlice = lastSent;
    if (slices < 5) return true;
    workDone.set_value();
    return false;
  };
  platform::Error error;
  ASSERT_TRUE(HttpClient::send(request, options, &error)) << error.description();
  EXPECT_EQ(slices, 5);
  EXPECT_EQ(sentAtFirstSlice, static_cast<std::int64_t>(request.bodySize()));

  int getSlices = 0;
  options.uploadProgress = nullptr;
  options.whileWaiting = [&] { return ++getSlices < 3; };
  ASSERT_TRUE(HttpClient::send(get(server_.baseURL() + "/get"), options, &error)) << error.description();
  EXPECT_EQ(getSlices, 0);
}

// A cancel made while the waiting work runs ends the request as any cancel does, before the next slice.
TEST_F(HttpClientTest, CancelDuringWhileWaitingWorkEndsTheRequestWithMinus999) {
  server_.setHandler([](const TestRequest&) {
    TestReply stall;
    stall.kind = TestReply::Kind::kStall;
    return stall;
  });
  platform::net::MultipartForm form;
  form.addField("control", "{}");
  HttpOptions options = trusting();
  options.cancel = std::make_shared<platform::net::HttpCancel>();
  int slices = 0;
  options.whileWaiting = [&] {
    ++slices;
    options.cancel->cancel();
    return true;  // more to do, but the request is over
  };
  platform::Error error;
  EXPECT_FALSE(HttpClient::perform(HttpRequest::multipartPost(server_.baseURL() + "/up", form), options, &error));
  EXPECT_EQ(error.code, platform::net::kHttpErrorCancelled) << error.description();
  EXPECT_EQ(slices, 1);
}

// The map services' GET keeps its own error domain over the shared client.
TEST_F(HttpClientTest, HttpsGetUsesTheSameClient) {
  platform::net::HttpsGetOptions options;
  options.caFile = server_.caFile();
  platform::Error error;
  EXPECT_EQ(platform::net::httpsGet(server_.baseURL() + "/y", options, &error), "{}");
  options.caFile.clear();
  EXPECT_FALSE(platform::net::httpsGet(server_.baseURL() + "/y", options, &error));
  EXPECT_EQ(error.domain, "HttpsGet");
  EXPECT_EQ(error.code, platform::net::kHttpErrorUntrustedServer);
}
