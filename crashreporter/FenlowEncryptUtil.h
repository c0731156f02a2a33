#pragma once
// Digests and the body cipher of the crash reporter: MD5 texts for record identities, and DES (CBC, PKCS#7
// padding, the key's 8 bytes also as the IV) for request and reply payloads, as the server expects.
// OpenSSL does the work; DES comes from its legacy provider, loaded into a private library context so the rest of
// the process keeps its own OpenSSL configuration. Safe from any thread. Never used on the signal path.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fenlow {
using Bytes = std::vector<std::uint8_t>;
}

class FenlowEncrypt {
 public:
  virtual ~FenlowEncrypt() = default;
  // Both answer nothing on any failure (a key shorter than 8 bytes, bad padding, a cipher error).
  virtual std::optional<fenlow::Bytes> encrypt(const fenlow::Bytes& data, const std::string& key) = 0;
  virtual std::optional<fenlow::Bytes> decrypt(const fenlow::Bytes& data, const std::string& key) = 0;
};

class DESFenlowEncryptUtil : public FenlowEncrypt {
 public:
  std::optional<fenlow::Bytes> encrypt(const fenlow::Bytes& data, const std::string& key) override;
  std::optional<fenlow::Bytes> decrypt(const fenlow::Bytes& data, const std::string& key) override;
};

class FenlowEncryptUtil {
 public:
  static constexpr int kTypeDES = 1;
  // The shared DES cipher for type 1; anything else logs and gives null.
  static FenlowEncrypt* getEncrypt(int type);
  // MD5 of the text's UTF-8 bytes as 32 upper-case hexadecimal digits.
  static std::string MD5(const std::string& text);
  static std::optional<fenlow::Bytes> enCryptDES(const fenlow::Bytes& data, const std::string& key);
  static std::optional<fenlow::Bytes> deCryptDES(const fenlow::Bytes& data, const std::string& key);
};
