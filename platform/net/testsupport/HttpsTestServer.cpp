#include "platform/net/testsupport/HttpsTestServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>

#include "platform/net/HttpClient.h"

namespace platform::net::testing {
namespace {

bool addExt(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  return true;
}

}  // namespace

std::string TestRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return v;
  return {};
}

bool makeSelfSignedCertificate(const std::filesystem::path& certPath, const std::filesystem::path& keyPath) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  bool ok = key && cert;
  if (ok) {
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::time(nullptr)));
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    ok = addExt(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
         addExt(cert, NID_basic_constraints, "critical,CA:TRUE") &&
         addExt(cert, NID_key_usage, "critical,digitalSignature,keyEncipherment,keyCertSign") &&
         X509_sign(cert, key, EVP_sha256()) > 0;
  }
  if (ok) {
    FILE* c = std::fopen(certPath.c_str(), "wb");
    FILE* k = std::fopen(keyPath.c_str(), "wb");
    ok = c && k && PEM_write_X509(c, cert) == 1 &&
         PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (c) std::fclose(c);
    if (k) std::fclose(k);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

HttpsTestServer::HttpsTestServer(const std::filesystem::path& folder, const std::string& name, int port)
    : certPath_(folder / (name + "-cert.pem")), keyPath_(folder / (name + "-key.pem")) {
  if (!makeSelfSignedCertificate(certPath_, keyPath_)) return;
  server_ = std::make_unique<httplib::SSLServer>(certPath_.c_str(), keyPath_.c_str());
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    TestRequest r;
    r.method = req.method;
    r.path = req.path;
    r.body = req.body;
    r.remotePort = req.remote_port;
    for (const auto& [k, v] : req.params) r.params[k] = v;
    for (const auto& [k, v] : req.headers) r.headers[k] = v;
    for (const auto& [k, f] : req.files) r.parts[k] = TestRequest::Part{f.filename, f.content_type, f.content};
    const TestReply reply = answer(r);
    switch (reply.kind) {
      case TestReply::Kind::kNormal:
        res.status = reply.status;
        res.set_content(reply.body, reply.contentType);
        break;
      case TestReply::Kind::kStall:
        res.status = 200;
        break;
      case TestReply::Kind::kCut: {
        const std::string body = reply.body;
        res.set_content_provider(body.size() + 1000, reply.contentType,
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (offset == 0) sink.write(body.data(), body.size());
                                   return false;  // drops the connection short of the announced length
                                 });
        break;
      }
      case TestReply::Kind::kEndless: {
        const std::size_t total = reply.endlessBytes;
        auto sent = std::make_shared<std::size_t>(0);
        res.set_chunked_content_provider(reply.contentType, [total, sent](size_t, httplib::DataSink& sink) {
          static const std::string chunk(64 * 1024, 'x');
          if (*sent >= total) {
            sink.done();
            return true;
          }
          if (!sink.write(chunk.data(), chunk.size())) return false;
          *sent += chunk.size();
          return true;
        });
        break;
      }
      case TestReply::Kind::kRedirect:
        res.set_redirect(reply.location);
        break;
    }
  };
  // A kept connection that goes idle ends after a second: stop() waits for every open connection's idle time.
  server_->set_keep_alive_timeout(1);
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  port_ = port > 0 && server_->bind_to_port("127.0.0.1", port) ? port : server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Connections wait in the backlog already; this only makes stop() in the destructor reliable.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsTestServer::~HttpsTestServer() {
  // The program's client keeps connections for its next request; closing them lets the server end at once.
  if (running()) HttpClient::closeIdleConnections(baseURL());
  releaseStalls();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string HttpsTestServer::host() const { return "127.0.0.1:" + std::to_string(port_); }
std::string HttpsTestServer::baseURL() const { return "https://" + host(); }

void HttpsTestServer::setHandler(std::function<TestReply(const TestRequest&)> handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
}

void HttpsTestServer::setRecording(bool recording) {
  std::lock_guard lock(mu_);
  recording_ = recording;
}

std::vector<TestRequest> HttpsTestServer::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

bool HttpsTestServer::waitForRequests(std::size_t n, std::chrono::milliseconds bound) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, bound, [&] { return received_.size() >= n; });
}

void HttpsTestServer::releaseStalls() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

TestReply HttpsTestServer::answer(const TestRequest& request) {
  std::function<TestReply(const TestRequest&)> handler;
  {
    std::lock_guard lock(mu_);
    if (recording_) received_.push_back(request);
    handler = handler_;
  }
  cv_.notify_all();
  TestReply reply;
  if (handler) {
    reply = handler(request);
  } else {
    reply.body = "{}";
  }
  if (reply.kind == TestReply::Kind::kStall) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return released_; });
  }
  return reply;
}

}  // namespace platform::net::testing
