#include "platform/net/AnchorTrust.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::net {
namespace {

namespace fs = std::filesystem;

// A certificate and its key, made for the test: a CA, or a server certificate naming 127.0.0.1 and localhost.
struct Cert {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> cert;
  std::string der() const {
    unsigned char* out = nullptr;
    const int n = i2d_X509(cert.get(), &out);
    std::string s(reinterpret_cast<char*>(out), n > 0 ? static_cast<std::size_t>(n) : 0);
    OPENSSL_free(out);
    return s;
  }
};

bool addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  const bool ok = ext && X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// `issuer` null: self-signed. `days` the validity from an hour ago (negative: expired). `names`: the certificate
// names 127.0.0.1 and localhost.
Cert makeCert(const char* cn, bool ca, const Cert* issuer, long serial, long days = 2, bool names = false) {
  Cert c{std::shared_ptr<EVP_PKEY>(EVP_EC_gen("P-256"), EVP_PKEY_free), std::shared_ptr<X509>(X509_new(), X509_free)};
  X509* x = c.cert.get();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), days > 0 ? -3600 : -10 * 24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(x), days * 24 * 3600);
  X509_set_pubkey(x, c.key.get());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509* signer = issuer ? issuer->cert.get() : x;
  X509_set_issuer_name(x, X509_get_subject_name(signer));
  EXPECT_TRUE(addExt(x, signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE"));
  if (ca) {
    EXPECT_TRUE(addExt(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature"));
  }
  if (!ca || names) {
    EXPECT_TRUE(addExt(x, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"));
  }
  EXPECT_GT(X509_sign(x, issuer ? issuer->key.get() : c.key.get(), EVP_sha256()), 0);
  return c;
}

void writePem(const fs::path& path, const std::vector<const Cert*>& certs) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (const Cert* c : certs) PEM_write_X509(f, c->cert.get());
  std::fclose(f);
}

class AnchorTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("anchortrust-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(AnchorTrustTest, TheServersCertificateMustChainToAnAnchorAndNameTheHost) {
  const Cert ca = makeCert("Deployment CA", true, nullptr, 1);
  const Cert server = makeCert("127.0.0.1", false, &ca, 2);
  const Cert rogue = makeCert("127.0.0.1", false, nullptr, 3);  // self-signed, not by the CA
  const Cert otherCa = makeCert("Other CA", true, nullptr, 4);
  const Cert byOther = makeCert("127.0.0.1", false, &otherCa, 5);
  const Cert expired = makeCert("127.0.0.1", false, &ca, 6, -1);
  const Cert selfSigned = makeCert("127.0.0.1", true, nullptr, 7, 2, true);  // a test service's own certificate
  const fs::path caFile = dir_ / "ca.pem", selfFile = dir_ / "self.pem";
  writePem(caFile, {&otherCa, &ca});  // a file of several anchors
  writePem(selfFile, {&selfSigned});

  struct Case {
    const char* what;
    std::vector<std::string> chain;
    fs::path anchors;
    std::string host;
    bool trusted;
  };
  const Case cases[] = {
      {"signed by an anchor, sent with it", {server.der(), ca.der()}, caFile, "127.0.0.1", true},
      {"signed by an anchor, sent alone", {server.der()}, caFile, "127.0.0.1", true},
      {"by its DNS name", {server.der()}, caFile, "localhost", true},
      {"by the other anchor", {byOther.der(), otherCa.der()}, caFile, "127.0.0.1", true},
      {"the anchor is the server's own certificate", {selfSigned.der()}, selfFile, "127.0.0.1", true},
      {"another host", {server.der(), ca.der()}, caFile, "example.org", false},
      {"another address", {server.der()}, caFile, "127.0.0.2", false},
      {"a bracketed address", {server.der()}, caFile, "[127.0.0.1]", true},
      {"an anchor sent beside a certificate it did not sign", {rogue.der(), ca.der()}, caFile, "127.0.0.1", false},
      {"an anchor sent first", {ca.der(), server.der()}, caFile, "127.0.0.1", false},
      {"expired", {expired.der(), ca.der()}, caFile, "127.0.0.1", false},
      {"signed by a CA the file does not hold", {byOther.der()}, selfFile, "127.0.0.1", false},
      {"no chain", {}, caFile, "127.0.0.1", false},
      {"not a certificate", {std::string("\x30\x03\x02\x01\x01", 5)}, caFile, "127.0.0.1", false},
      {"trailing bytes", {server.der() + "x"}, caFile, "127.0.0.1", false},
      {"no host", {server.der()}, caFile, "", false},
      {"no anchors file", {server.der()}, dir_ / "missing.pem", "127.0.0.1", false},
      {"an anchors file without certificates", {server.der()}, dir_, "127.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(chainIsTrustedByAnchors(c.chain, c.anchors, c.host), c.trusted) << c.what;
}

}  // namespace
}  // namespace platform::net
