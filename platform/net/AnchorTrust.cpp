#include "platform/net/AnchorTrust.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace platform::net {
namespace {

struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct StackFree {
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::unique_ptr<X509, X509Free> fromDer(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  if (der.empty() || der.size() > (1u << 20)) return nullptr;
  std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // Trailing bytes after the certificate make it another one than the engine showed.
  if (cert && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return nullptr;
  return cert;
}

// The anchors as a store of their own: the system's certificates take no part.
std::unique_ptr<X509_STORE, StoreFree> anchorStore(const std::filesystem::path& anchorsFile) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(anchorsFile.c_str(), "rb"));
  if (!file) return nullptr;
  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  if (!store) return nullptr;
  int count = 0;
  while (X509* cert = PEM_read_X509(file.get(), nullptr, nullptr, nullptr)) {
    const int added = X509_STORE_add_cert(store.get(), cert);
    X509_free(cert);
    if (added == 1) ++count;
  }
  return count > 0 ? std::move(store) : nullptr;
}

}  // namespace

bool chainIsTrustedByAnchors(const std::vector<std::string>& derChain, const std::filesystem::path& anchorsFile,
                             const std::string& host) {
  if (derChain.empty() || host.empty() || anchorsFile.empty()) return false;
  auto store = anchorStore(anchorsFile);
  if (!store) return false;
  auto leaf = fromDer(derChain.front());
  if (!leaf) return false;
  std::unique_ptr<STACK_OF(X509), StackFree> others(sk_X509_new_null());
  if (!others) return false;
  for (std::size_t i = 1; i < derChain.size(); ++i) {
    auto cert = fromDer(derChain[i]);
    if (!cert || !sk_X509_push(others.get(), cert.get())) return false;
    cert.release();  // the stack owns it now
  }
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), others.get()) != 1) return false;
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  // An anchor need not be a root: a deployment may trust its intermediate or the server's own certificate.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An address is checked against the certificate's IP entries, a name against its DNS names.
  const std::string bare = host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2)
                                                                                       : host;
  if (X509_VERIFY_PARAM_set1_ip_asc(param, bare.c_str()) != 1 &&
      X509_VERIFY_PARAM_set1_host(param, bare.data(), bare.size()) != 1) {
    return false;
  }
  return X509_verify_cert(ctx.get()) == 1;
}

}  // namespace platform::net
