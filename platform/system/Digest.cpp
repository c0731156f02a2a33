#include "platform/system/Digest.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr std::size_t kChunkBytes = 16384;

struct CtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxDeleter>;

Ctx newMd5() {
  Ctx ctx(EVP_MD_CTX_new());
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) ctx.reset();
  return ctx;
}

std::string finish(EVP_MD_CTX* ctx) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, md, &len) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 0xf];
  }
  return out;
}

}  // namespace

void prepareOpenSSL() {
  static const bool prepared = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  (void)prepared;
}

std::string md5Hex(const void* bytes, std::size_t length) {
  prepareOpenSSL();
  Ctx ctx = newMd5();
  if (!ctx || EVP_DigestUpdate(ctx.get(), bytes, length) != 1) return {};
  return finish(ctx.get());
}

struct Md5Digest::State {
  Ctx ctx;
};

Md5Digest::Md5Digest() : state_(std::make_unique<State>()) {
  prepareOpenSSL();
  state_->ctx = newMd5();
  failed_ = !state_->ctx;
}

Md5Digest::Md5Digest(const Md5Digest& other) : state_(std::make_unique<State>()), failed_(other.failed_) {
  if (failed_) return;
  state_->ctx.reset(EVP_MD_CTX_new());
  failed_ = !state_->ctx || EVP_MD_CTX_copy_ex(state_->ctx.get(), other.state_->ctx.get()) != 1;
}

Md5Digest::~Md5Digest() = default;

void Md5Digest::update(const void* bytes, std::size_t length) {
  if (failed_ || length == 0) return;
  if (EVP_DigestUpdate(state_->ctx.get(), bytes, length) != 1) failed_ = true;
}

void Md5Digest::updateTogether(const Feed* feeds, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) feeds[i].digest->update(feeds[i].bytes, feeds[i].length);
}

std::string Md5Digest::hexDigest() {
  std::string out = failed_ ? std::string() : finish(state_->ctx.get());
  state_->ctx = newMd5();
  failed_ = !state_->ctx;
  return out;
}

std::optional<std::string> md5HexOfFile(const std::filesystem::path& path, Error* error) {
  prepareOpenSSL();
  // Non-blocking open: a pipe named like a photo must not hang the caller; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error != nullptr) *error = Error::posix(errno, path.string());
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    if (error != nullptr) *error = Error::posix(err, path.string());
    return std::nullopt;
  }
  Ctx ctx = newMd5();
  unsigned char buf[kChunkBytes];
  bool ok = static_cast<bool>(ctx);
  int readError = 0;
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      readError = errno;
      ok = false;
      break;
    }
    ok = EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(n)) == 1;
  }
  ::close(fd);
  if (!ok) {
    if (error != nullptr) *error = Error::posix(readError != 0 ? readError : EIO, path.string());
    return std::nullopt;
  }
  return finish(ctx.get());
}

// SHA-256's own functions, deprecated in OpenSSL 3 but kept: unlike EVP they need no provider fetch, the first of
// which costs milliseconds (the launch's device id is an HMAC).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
std::array<std::uint8_t, 32> hmacSha256(const void* key, std::size_t keyLength, const void* message,
                                        std::size_t messageLength) {
  // RFC 2104 over SHA-256's 64-byte block: a longer key is hashed first, a shorter one padded with zeros.
  constexpr std::size_t kBlock = 64;
  std::array<std::uint8_t, kBlock> block{};
  SHA256_CTX ctx;
  if (keyLength > kBlock) {
    SHA256_Init(&ctx);  // not the one-shot SHA256(), which goes through EVP
    SHA256_Update(&ctx, key, keyLength);
    SHA256_Final(block.data(), &ctx);
  } else if (keyLength > 0) {
    std::memcpy(block.data(), key, keyLength);
  }
  std::array<std::uint8_t, kBlock> pad;
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x36;
  std::array<std::uint8_t, 32> inner{};
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, pad.data(), kBlock);
  if (messageLength > 0) SHA256_Update(&ctx, message, messageLength);
  SHA256_Final(inner.data(), &ctx);
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x5c;
  std::array<std::uint8_t, 32> out{};
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, pad.data(), kBlock);
  SHA256_Update(&ctx, inner.data(), inner.size());
  SHA256_Final(out.data(), &ctx);
  OPENSSL_cleanse(block.data(), block.size());
  OPENSSL_cleanse(pad.data(), pad.size());
  OPENSSL_cleanse(&ctx, sizeof ctx);
  return out;
}
#pragma GCC diagnostic pop

}  // namespace platform
