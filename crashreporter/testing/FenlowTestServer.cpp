#include "crashreporter/testing/FenlowTestServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

#include "crashreporter/testing/FenlowServerCodec.h"

namespace fenlow::testing {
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

ServerReply defaultReply(const ReceivedRequest& r) {
  ServerReply reply;
  if (r.decoded && r.request.cmd != 520) {
    reply.response.cmd = 510;
    reply.payload = strategyPayload(StrategyPkg{});  // everything on, no keys named
  }
  return reply;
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
    ok = c && k && PEM_write_X509(c, cert) == 1 && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (c) std::fclose(c);
    if (k) std::fclose(k);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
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
      replyFn = reply_;
    }
    const ServerReply reply = replyFn ? replyFn(r) : defaultReply(r);
    {
      std::lock_guard<std::mutex> lock(mu_);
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
      res.set_chunked_content_provider("application/octet-stream", [text](size_t, httplib::DataSink& sink) {
        sink.write(text.data(), text.size());
        sink.done();
        return true;
      });
    } else {
      res.set_content(text, "application/octet-stream");
    }
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Connections wait in the backlog already; this only makes stop() in the destructor reliable.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FenlowTestServer::~FenlowTestServer() {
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

bool FenlowTestServer::waitForRequests(std::size_t n, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, bound, [&] { return received_.size() >= n; });
}

}  // namespace fenlow::testing
