#include "platform/system/Digest.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/system/internal/Md5Lanes.h"

// MD5's own functions (MD5_Init, MD5_Update, MD5_Final), deprecated in OpenSSL 3 but kept: their state is a plain
// structure whose chaining words and byte count the lanes below read and advance, its block function is OpenSSL's
// assembly, and unlike EVP they need no context allocation and no provider fetch for each digest.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace platform {

namespace {

constexpr std::size_t kChunkBytes = 16384;
constexpr std::size_t kMd5Block = md5lanes::kBlockBytes;
static_assert(std::is_same_v<MD5_LONG, std::uint32_t>);

std::string hexOf(MD5_CTX& ctx) {
  unsigned char md[MD5_DIGEST_LENGTH];
  MD5_Final(md, &ctx);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * MD5_DIGEST_LENGTH, '\0');
  for (std::size_t i = 0; i < MD5_DIGEST_LENGTH; ++i) {
    out[2 * i] = kHex[md[i] >> 4];
    out[2 * i + 1] = kHex[md[i] & 0xf];
  }
  return out;
}

// What MD5_Update does to the message length (a count of bits in two words) when it digests `bytes`.
void addLength(MD5_CTX& ctx, std::size_t bytes) {
  const MD5_LONG low = ctx.Nl + (static_cast<MD5_LONG>(bytes) << 3);
  if (low < ctx.Nl) ++ctx.Nh;
  ctx.Nh += static_cast<MD5_LONG>(bytes >> 29);
  ctx.Nl = low;
}

// One digest's whole blocks waiting for a lane.
struct Stream {
  MD5_CTX* ctx;
  const unsigned char* at;
  std::size_t blocks;
};

constexpr std::size_t kMaxLanes = md5lanes::kMaxLanes;

// The kernel for `active` streams (two or more): the narrowest that has a lane for each, else the widest. A kernel
// wider than its streams digests the first one's bytes again in the lanes left over (a lane costs much less than
// a pass of its own).
const md5lanes::Kernel& kernelFor(std::size_t active) {
  const auto kernels = md5lanes::kernels();
  for (const md5lanes::Kernel& k : kernels)
    if (k.lanes >= active) return k;
  return kernels.back();
}

// Digests every stream's blocks, the longest streams side by side first; as streams run out, the rest go on in
// narrower lanes, and a last one alone through OpenSSL.
void digestInLanes(Stream* streams, std::size_t count) {
  std::uint32_t words[kMaxLanes][4];
  std::uint32_t* states[kMaxLanes];
  const unsigned char* data[kMaxLanes];
  for (std::size_t i = 0; i < kMaxLanes; ++i) states[i] = words[i];
  for (;;) {
    count = static_cast<std::size_t>(std::remove_if(streams, streams + count,
                                                    [](const Stream& s) { return s.blocks == 0; }) -
                                     streams);
    if (count == 0) return;
    if (count == 1) {
      MD5_Update(streams[0].ctx, streams[0].at, streams[0].blocks * kMd5Block);
      return;
    }
    std::sort(streams, streams + count, [](const Stream& a, const Stream& b) { return a.blocks > b.blocks; });
    const md5lanes::Kernel& kernel = kernelFor(count);
    const std::size_t lanes = kernel.lanes;
    const std::size_t used = std::min(lanes, count);
    const std::size_t blocks = streams[used - 1].blocks;
    for (std::size_t i = 0; i < lanes; ++i) {
      // A lane without a stream of its own digests the first stream's bytes into a state that is dropped.
      const Stream& s = streams[i < used ? i : 0];
      words[i][0] = s.ctx->A;
      words[i][1] = s.ctx->B;
      words[i][2] = s.ctx->C;
      words[i][3] = s.ctx->D;
      data[i] = s.at;
    }
    kernel.blocks(states, data, blocks);
    for (std::size_t i = 0; i < used; ++i) {
      Stream& s = streams[i];
      s.ctx->A = words[i][0];
      s.ctx->B = words[i][1];
      s.ctx->C = words[i][2];
      s.ctx->D = words[i][3];
      addLength(*s.ctx, blocks * kMd5Block);
      s.at += blocks * kMd5Block;
      s.blocks -= blocks;
    }
  }
}

}  // namespace

void prepareOpenSSL() {
  static const bool prepared = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  (void)prepared;
}

std::string md5Hex(const void* bytes, std::size_t length) {
  prepareOpenSSL();
  MD5_CTX ctx;
  MD5_Init(&ctx);
  if (length > 0) MD5_Update(&ctx, bytes, length);
  return hexOf(ctx);
}

struct Md5Digest::State {
  MD5_CTX ctx;
};

Md5Digest::Md5Digest() : state_(std::make_unique<State>()) {
  prepareOpenSSL();
  MD5_Init(&state_->ctx);
}

Md5Digest::Md5Digest(const Md5Digest& other) : state_(std::make_unique<State>(*other.state_)) {}

Md5Digest::~Md5Digest() = default;

void Md5Digest::update(const void* bytes, std::size_t length) {
  if (length > 0) MD5_Update(&state_->ctx, bytes, length);
}

void Md5Digest::updateTogether(const Feed* feeds, std::size_t count) {
  // Each piece in three parts: the bytes that complete its digest's buffered partial block, its whole blocks (in
  // lanes, beside the other pieces'), and the tail that MD5_Update buffers for the next call. Pieces are taken in
  // runs of up to kMaxLanes; a digest met again starts a new run, so that its pieces go in in their order.
  Stream streams[kMaxLanes];
  std::size_t untilTail[kMaxLanes];
  std::size_t first = 0;
  while (first < count) {
    std::size_t end = first;
    std::size_t lanes = 0;
    for (; end < count && end - first < kMaxLanes; ++end) {
      const Feed& feed = feeds[end];
      bool again = false;
      for (std::size_t i = first; i < end && !again; ++i) again = feeds[i].digest == feed.digest;
      if (again) break;
      std::size_t& taken = untilTail[end - first];
      taken = 0;
      if (feed.length == 0) continue;
      MD5_CTX& ctx = feed.digest->state_->ctx;
      const auto* bytes = static_cast<const unsigned char*>(feed.bytes);
      if (ctx.num != 0) {
        taken = std::min<std::size_t>(feed.length, kMd5Block - ctx.num);
        MD5_Update(&ctx, bytes, taken);  // a piece too short to complete it has no blocks below
      }
      const std::size_t blocks = (feed.length - taken) / kMd5Block;
      if (blocks > 0) streams[lanes++] = Stream{&ctx, bytes + taken, blocks};
      taken += blocks * kMd5Block;
    }
    digestInLanes(streams, lanes);
    for (std::size_t i = first; i < end; ++i) {
      const Feed& feed = feeds[i];
      const std::size_t taken = untilTail[i - first];
      if (feed.length > taken)
        MD5_Update(&feed.digest->state_->ctx, static_cast<const unsigned char*>(feed.bytes) + taken,
                   feed.length - taken);
    }
    first = end;
  }
}

std::string Md5Digest::hexDigest() {
  std::string out = hexOf(state_->ctx);
  MD5_Init(&state_->ctx);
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
  MD5_CTX ctx;
  MD5_Init(&ctx);
  unsigned char buf[kChunkBytes];
  int readError = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      readError = errno;
      break;
    }
    MD5_Update(&ctx, buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (readError != 0) {
    if (error != nullptr) *error = Error::posix(readError, path.string());
    return std::nullopt;
  }
  return hexOf(ctx);
}

// SHA-256's own functions, deprecated in OpenSSL 3 but kept: unlike EVP they need no provider fetch, the first of
// which costs milliseconds (the launch's device id is an HMAC).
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

}  // namespace platform

#pragma GCC diagnostic pop
