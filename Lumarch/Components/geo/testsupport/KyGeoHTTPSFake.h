#pragma once
// A loopback HTTPS map service for tests: listens on 127.0.0.1 (a free port) with a self-signed certificate made on
// the spot (written into a folder the test owns) and answers each GET from a table of path-and-query fragments.
// Header-only; the test links OpenSSL.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <httplib.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kygeotest {

class HTTPSFake {
 public:
  // `replies`: the body for the first fragment the request's path and query contain; 404 otherwise.
  HTTPSFake(const std::filesystem::path& folder, std::map<std::string, std::string> replies)
      : cert_(folder / "fake-cert.pem"), key_(folder / "fake-key.pem"), replies_(std::move(replies)) {
    if (!makeCertificate()) return;
    server_ = std::make_unique<httplib::SSLServer>(cert_.c_str(), key_.c_str());
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::string target = req.path;
      std::string query;
      for (const auto& [k, v] : req.params) query += (query.empty() ? "?" : "&") + k + "=" + v;
      target += query;
      {
        std::lock_guard lock(mu_);
        requests_.push_back(target);
      }
      for (const auto& [fragment, body] : replies_) {
        if (target.find(fragment) != std::string::npos) {
          res.set_content(body, "application/json");
          return;
        }
      }
      res.status = 404;
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  ~HTTPSFake() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  bool running() const { return server_ && port_ > 0; }
  std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::string caFile() const { return cert_.string(); }
  // Each request's path and decoded query, in arrival order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  static bool addExt(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    return true;
  }
  bool makeCertificate() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
      X509_set_version(cert, 2);
      ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
      X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
      X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 24 * 3600);
      X509_set_pubkey(cert, key);
      X509_NAME* name = X509_get_subject_name(cert);
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
      X509_set_issuer_name(cert, name);
      ok = addExt(cert, NID_subject_alt_name, "IP:127.0.0.1") && addExt(cert, NID_basic_constraints, "critical,CA:TRUE") &&
           addExt(cert, NID_key_usage, "critical,digitalSignature,keyEncipherment,keyCertSign") &&
           X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
      FILE* c = std::fopen(cert_.c_str(), "wb");
      FILE* k = std::fopen(key_.c_str(), "wb");
      ok = c && k && PEM_write_X509(c, cert) == 1 &&
           PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
      if (c) std::fclose(c);
      if (k) std::fclose(k);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
  }

  const std::filesystem::path cert_, key_;
  const std::map<std::string, std::string> replies_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;  // guards requests_
  std::vector<std::string> requests_;
};

}  // namespace kygeotest
