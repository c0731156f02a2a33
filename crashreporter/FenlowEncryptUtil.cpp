#include "crashreporter/FenlowEncryptUtil.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <mutex>

#include "crashreporter/FenlowLog.h"

namespace {

// A private OpenSSL context holding the default and legacy providers and the fetched DES-CBC cipher.
struct DesContext {
  OSSL_LIB_CTX* lib = nullptr;
  EVP_CIPHER* des = nullptr;
  DesContext() {
    lib = OSSL_LIB_CTX_new();
    if (!lib) return;
    // Failures leave `des` null; every operation then answers nothing.
    OSSL_PROVIDER_load(lib, "default");
    OSSL_PROVIDER_load(lib, "legacy");
    des = EVP_CIPHER_fetch(lib, "DES-CBC", nullptr);
    if (!des) FENLOG_ERROR("DES cipher not available (OpenSSL legacy provider missing)");
  }
};

DesContext& desContext() {
  static DesContext* ctx = new DesContext();  // lives for the process; providers are never unloaded
  return *ctx;
}

std::optional<fenlow::Bytes> runDes(const fenlow::Bytes& data, const std::string& key, bool encrypt) {
  if (key.size() < 8) return std::nullopt;  // DES needs 8 key bytes; an empty or short key is a failure
  EVP_CIPHER* des = desContext().des;
  if (!des) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_CipherInit_ex2(ctx.get(), des, k, k, encrypt ? 1 : 0, nullptr) != 1) return std::nullopt;
  if (data.size() > static_cast<size_t>(INT32_MAX) - 16) return std::nullopt;
  fenlow::Bytes out(((data.size() + 8) & ~size_t{7}) + 8);
  int n1 = 0, n2 = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, data.data(), static_cast<int>(data.size())) != 1)
    return std::nullopt;
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) return std::nullopt;
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

}  // namespace

std::optional<fenlow::Bytes> DESFenlowEncryptUtil::encrypt(const fenlow::Bytes& data, const std::string& key) {
  return FenlowEncryptUtil::enCryptDES(data, key);
}

std::optional<fenlow::Bytes> DESFenlowEncryptUtil::decrypt(const fenlow::Bytes& data, const std::string& key) {
  return FenlowEncryptUtil::deCryptDES(data, key);
}

FenlowEncrypt* FenlowEncryptUtil::getEncrypt(int type) {
  static DESFenlowEncryptUtil* des = new DESFenlowEncryptUtil();  // lives for the process
  if (type == kTypeDES) return des;
  FENLOG_ERROR("unsupported enc type");
  return nullptr;
}

std::string FenlowEncryptUtil::MD5(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(text.data(), text.size(), md, &n, EVP_md5(), nullptr) != 1) return {};
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += digits[md[i] >> 4];
    out += digits[md[i] & 15];
  }
  return out;
}

std::optional<fenlow::Bytes> FenlowEncryptUtil::enCryptDES(const fenlow::Bytes& data, const std::string& key) {
  return runDes(data, key, true);
}

std::optional<fenlow::Bytes> FenlowEncryptUtil::deCryptDES(const fenlow::Bytes& data, const std::string& key) {
  return runDes(data, key, false);
}
