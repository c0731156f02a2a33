/*
 * Runs an HTTPS server on its own thread, with one POST handler that records what a client sent
 * and answers it. Each body goes through decodeRequestBody, then the installed reply function or
 * defaultReply, then encodeReplyBody. Server threads and the test share the request key, reply
 * function and received list, so both sides take mu_ for them.
 */
#include "crashreporter/testing/FenlowTestServer.h"

#include <httplib.h>

#include <cstdio>

#include "crashreporter/testing/FenlowServerCodec.h"
#include "platform/net/testsupport/HttpsTestServer.h"

namespace fenlow::testing {

// A body that did not decode still gets status 200, with no payload, so a wrong key shows in
// ReceivedRequest::decoded and not in the HTTP status.
ServerReply defaultReply(const ReceivedRequest& r) {
  ServerReply reply;
  if (r.decoded && r.request.cmd != 520) {
    reply.response.cmd = 510;
    reply.payload = strategyPayload(StrategyPkg{});  // everything on, no keys named
  }
  return reply;
}

bool makeSelfSignedCertificate(const std::filesystem::path& certPath, const std::filesystem::path& keyPath) {
  return platform::net::testing::makeSelfSignedCertificate(certPath, keyPath);
}

FenlowTestServer::FenlowTestServer(const std::filesystem::path& folder, std::string requestKey, std::string replyKey)
    : certPath_(folder / "server-cert.pem"),
      keyPath_(folder / "server-key.pem"),
      replyKey_(std::move(replyKey)),
      requestKey_(std::move(requestKey)) {
  makeSelfSignedCertificate(certPath_, keyPath_);
  server_ = std::make_unique<httplib::SSLServer>(certPath_.c_str(), keyPath_.c_str());
  server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest r;
    r.path = req.path;
    for (const auto& [k, v] : req.headers) r.headers[k] = v;
    std::string key;
    {
      std::lock_guard<std::mutex> lock(mu_);
      key = requestKey_;
    }
    if (auto d = decodeRequestBody(Bytes(req.body.begin(), req.body.end()), key)) {
      r.decoded = true;
      r.request = d->request;
      r.payload = d->payload;
    }
    std::function<ServerReply(const ReceivedRequest&)> replyFn;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Copied so that it runs without mu_ held: a reply function may call setRequestKey or
      // received(), which would otherwise deadlock.
      replyFn = reply_;
    }
    const ServerReply reply = replyFn ? replyFn(r) : defaultReply(r);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Recorded after the reply function ran, so received() called from inside it does not list
      // the current request yet.
      received_.push_back(r);
    }
    cv_.notify_all();
    if (!reply.redirectTo.empty()) {
      res.set_redirect(reply.redirectTo);
      return;
    }
    res.status = reply.status;
    const Bytes body = encodeReplyBody(reply.response, reply.payload, replyKey_);
    const std::string text(body.begin(), body.end());
    if (reply.withoutContentLength) {
      // Captures the text by value because the provider runs after this handler has returned.
      res.set_chunked_content_provider("application/octet-stream", [text](size_t, httplib::DataSink& sink) {
        sink.write(text.data(), text.size());
        sink.done();
        return true;
      });
    } else {
      res.set_content(text, "application/octet-stream");
    }
  });
  // Bound before the thread starts, so port_ is final once the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Connections wait in the backlog already; this only makes stop() in the destructor reliable.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FenlowTestServer::~FenlowTestServer() {
  // Ends listen_after_bind; joining first would wait forever.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FenlowTestServer::endpoint() const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/analytics/fenlowsync";
}

void FenlowTestServer::setReply(std::function<ServerReply(const ReceivedRequest&)> reply) {
  std::lock_guard<std::mutex> lock(mu_);
  reply_ = std::move(reply);
}

void FenlowTestServer::setRequestKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  requestKey_ = key;
}

std::vector<ReceivedRequest> FenlowTestServer::received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

// Counts from construction, not from this call: after one request, waiting for the next takes n =
// 2.
bool FenlowTestServer::waitForRequests(std::size_t n, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, bound, [&] { return received_.size() >= n; });
}

}  // namespace fenlow::testing
