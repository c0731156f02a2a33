// Byte format of the framed cipher text (n input bytes, n >= 0):
//
//   offset     length  content
//   0          1       bits 3-7 random, bits 0-2 the pad count p
//   1          p       random bytes
//   1 + p      2       random bytes
//   3 + p      n       the input
//   3 + p + n  7       zero bytes
//
// p = 0 when (n + 10) % 8 == 0, else 8 - (n + 10) % 8, so the framed length n + 10 + p is a multiple of 8 (>= 16).
// The framed text is cut into 8-byte blocks P[i] and chained with X[-1] = C[-1] = 0:
//   X[i] = P[i] ^ C[i-1],  C[i] = E(X[i]) ^ X[i-1]
// A reader takes p from the first deciphered block, skips the random bytes, copies the input and checks the seven
// zeros; it interprets nothing else (the random bits of byte 0 may be anything). The cipher text has exactly the
// framed length. The plain-chaining variant differs only in C[i] = E(P[i] ^ C[i-1]).
#include "Lumarch/Common/KyTea.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr int kRounds = 16;
constexpr int kBlock = 8;
constexpr int kZeroTail = 7;
constexpr int kFrameOverhead = 10;  // first byte + two random bytes + seven zeros

std::uint32_t readBe32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void writeBe32(std::uint32_t v, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

std::uint8_t randomByte() { return static_cast<std::uint8_t>(KyTeaRandom() & 0xFF); }

int padCount(std::int32_t n) {
  const int r = static_cast<int>((static_cast<std::int64_t>(n) + kFrameOverhead) % kBlock);
  return r == 0 ? 0 : kBlock - r;
}

enum class Chaining { Framed, Plain };

// Writes framed bytes one at a time and enciphers each block as soon as it is full.
class BlockWriter {
 public:
  BlockWriter(const std::uint8_t* key, std::uint8_t* out, Chaining chaining)
      : key_(key), out_(out), chaining_(chaining) {}

  void put(std::uint8_t b) {
    plain_[fill_++] = b;
    if (fill_ < kBlock) return;
    std::uint8_t x[kBlock], c[kBlock];
    for (int i = 0; i < kBlock; ++i) x[i] = plain_[i] ^ prevCipher_[i];
    KyTeaEncipherBlock(x, key_, c);
    if (chaining_ == Chaining::Framed)
      for (int i = 0; i < kBlock; ++i) c[i] ^= prevX_[i];
    std::memcpy(out_ + written_, c, kBlock);
    std::memcpy(prevCipher_, c, kBlock);
    std::memcpy(prevX_, x, kBlock);
    written_ += kBlock;
    fill_ = 0;
  }
  std::int32_t written() const { return written_; }

 private:
  const std::uint8_t* const key_;
  std::uint8_t* const out_;
  const Chaining chaining_;
  std::uint8_t plain_[kBlock] = {};
  std::uint8_t prevCipher_[kBlock] = {};
  std::uint8_t prevX_[kBlock] = {};
  int fill_ = 0;
  std::int32_t written_ = 0;
};

// Reads deciphered framed bytes one at a time, deciphering a block when the previous one is used up.
class BlockReader {
 public:
  BlockReader(const std::uint8_t* cipher, std::int32_t length, const std::uint8_t* key, Chaining chaining)
      : cipher_(cipher), length_(length), key_(key), chaining_(chaining) {}

  // False when the next byte would lie beyond the cipher text.
  bool get(std::uint8_t* b) {
    if (pos_ == kBlock && !nextBlock()) return false;
    *b = plain_[pos_++];
    return true;
  }

 private:
  bool nextBlock() {
    if (static_cast<std::int64_t>(offset_) + kBlock > length_) return false;
    const std::uint8_t* c = cipher_ + offset_;
    std::uint8_t in[kBlock], x[kBlock];
    for (int i = 0; i < kBlock; ++i) in[i] = chaining_ == Chaining::Framed ? c[i] ^ prevX_[i] : c[i];
    KyTeaDecipherBlock(in, key_, x);
    for (int i = 0; i < kBlock; ++i) plain_[i] = x[i] ^ prevCipher_[i];
    std::memcpy(prevCipher_, c, kBlock);
    std::memcpy(prevX_, x, kBlock);
    offset_ += kBlock;
    pos_ = 0;
    return true;
  }

  const std::uint8_t* const cipher_;
  const std::int32_t length_;
  const std::uint8_t* const key_;
  const Chaining chaining_;
  std::uint8_t plain_[kBlock] = {};
  std::uint8_t prevCipher_[kBlock] = {};
  std::uint8_t prevX_[kBlock] = {};
  int pos_ = kBlock;  // the first get() deciphers block 0
  std::int32_t offset_ = 0;
};

bool encrypt(const std::uint8_t* in, std::int32_t n, const std::uint8_t* key, std::uint8_t* out,
             std::int32_t* outLength, Chaining chaining) {
  if (!key || !out || !outLength || n < 0 || (n > 0 && !in)) return false;
  const std::int32_t needed = KyTeaCipherLength(n);
  if (needed < 0 || *outLength < needed) return false;
  const int p = padCount(n);
  BlockWriter w(key, out, chaining);
  w.put(static_cast<std::uint8_t>((KyTeaRandom() & 0xF8) | p));
  for (int i = 0; i < p + 2; ++i) w.put(randomByte());
  for (std::int32_t i = 0; i < n; ++i) w.put(in[i]);
  for (int i = 0; i < kZeroTail; ++i) w.put(0);
  *outLength = w.written();
  return true;
}

bool decrypt(const std::uint8_t* cipher, std::int32_t length, const std::uint8_t* key, std::uint8_t* out,
             std::int32_t* outLength, Chaining chaining) {
  if (!cipher || !key || !outLength) return false;
  if (length < 2 * kBlock || length % kBlock != 0) return false;
  BlockReader r(cipher, length, key, chaining);
  std::uint8_t b;
  if (!r.get(&b)) return false;
  const int p = b & 7;
  const std::int32_t m = length - p - kFrameOverhead;
  if (m < 0 || m > *outLength || (m > 0 && !out)) return false;
  *outLength = m;
  for (int i = 0; i < p + 2; ++i)
    if (!r.get(&b)) return false;
  for (std::int32_t i = 0; i < m; ++i) {
    if (!r.get(&b)) return false;
    out[i] = b;
  }
  for (int i = 0; i < kZeroTail; ++i)
    if (!r.get(&b) || b != 0) return false;
  return true;
}

std::uint16_t readLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void writeLe16(std::uint16_t v, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Right shift by 5 that propagates the sign of the 16-bit value.
std::uint16_t sar5(std::uint16_t v) { return static_cast<std::uint16_t>(static_cast<std::int16_t>(v) >> 5); }

std::uint16_t mix16(std::uint16_t v, std::uint16_t sum, std::uint16_t ka, std::uint16_t kb) {
  return static_cast<std::uint16_t>((static_cast<std::uint16_t>(v << 4) + ka) ^ (v + sum) ^ (sar5(v) + kb));
}

}  // namespace

void KyTeaEncipherBlock(const std::uint8_t* in, const std::uint8_t* key, std::uint8_t* out) {
  std::uint32_t y = readBe32(in), z = readBe32(in + 4);
  const std::uint32_t k0 = readBe32(key), k1 = readBe32(key + 4), k2 = readBe32(key + 8), k3 = readBe32(key + 12);
  std::uint32_t sum = 0;
  for (int i = 0; i < kRounds; ++i) {
    sum += kDelta;
    y += ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
    z += ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
  }
  writeBe32(y, out);
  writeBe32(z, out + 4);
}

void KyTeaDecipherBlock(const std::uint8_t* in, const std::uint8_t* key, std::uint8_t* out) {
  std::uint32_t y = readBe32(in), z = readBe32(in + 4);
  const std::uint32_t k0 = readBe32(key), k1 = readBe32(key + 4), k2 = readBe32(key + 8), k3 = readBe32(key + 12);
  std::uint32_t sum = kDelta * kRounds;  // 0xE3779B90
  for (int i = 0; i < kRounds; ++i) {
    z -= ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
    y -= ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
    sum -= kDelta;
  }
  writeBe32(y, out);
  writeBe32(z, out + 4);
}

int KyTeaRandom() {
  // A linear congruential generator shared by every caller without a lock: concurrent callers only mix the
  // sequence of padding bytes, which nothing relies on. The state is atomic so that this is not a data race.
  static std::atomic<std::uint32_t> state{0};
  static std::once_flag seeded;
  std::call_once(seeded, [] {
    state.store(static_cast<std::uint32_t>(std::time(nullptr)) ^ static_cast<std::uint32_t>(std::rand()),
                std::memory_order_relaxed);
  });
  const std::uint32_t x = state.load(std::memory_order_relaxed) * 214013u + 2531011u;
  state.store(x, std::memory_order_relaxed);
  return static_cast<int>((x >> 16) & 0x7FFF);
}

std::int32_t KyTeaCipherLength(std::int32_t n) {
  if (n < 0 || n > INT32_MAX - (kFrameOverhead + kBlock)) return -1;
  return n + kFrameOverhead + padCount(n);
}

bool KyTeaEncryptFramed(const std::uint8_t* in, std::int32_t n, const std::uint8_t* key, std::uint8_t* out,
                        std::int32_t* outLength) {
  return encrypt(in, n, key, out, outLength, Chaining::Framed);
}

bool KyTeaDecryptFramed(const std::uint8_t* cipher, std::int32_t length, const std::uint8_t* key, std::uint8_t* out,
                        std::int32_t* outLength) {
  return decrypt(cipher, length, key, out, outLength, Chaining::Framed);
}

std::int32_t KyTeaEncryptBuffer(const std::uint8_t* in, std::int32_t n, const std::uint8_t* key, std::uint8_t* out,
                                std::int32_t capacity) {
  std::int32_t len = capacity;
  return KyTeaEncryptFramed(in, n, key, out, &len) ? len : -1;
}

std::int32_t KyTeaDecryptBuffer(const std::uint8_t* cipher, std::int32_t length, const std::uint8_t* key,
                                std::uint8_t* out, std::int32_t capacity) {
  std::int32_t len = capacity;
  return KyTeaDecryptFramed(cipher, length, key, out, &len) ? len : -1;
}

bool KyTeaEncryptBufferCbc(const std::uint8_t* in, std::int32_t n, const std::uint8_t* key, std::uint8_t* out,
                           std::int32_t* outLength) {
  return encrypt(in, n, key, out, outLength, Chaining::Plain);
}

bool KyTeaDecryptBufferCbc(const std::uint8_t* cipher, std::int32_t length, const std::uint8_t* key, std::uint8_t* out,
                           std::int32_t* outLength) {
  return decrypt(cipher, length, key, out, outLength, Chaining::Plain);
}

void KyTea16EncipherBlock(std::uint8_t* block, const std::uint8_t* key) {
  std::uint16_t y = readLe16(block), z = readLe16(block + 2);
  const std::uint16_t k0 = readLe16(key), k1 = readLe16(key + 2), k2 = readLe16(key + 4), k3 = readLe16(key + 6);
  std::uint16_t sum = 0;
  for (int i = 0; i < 32; ++i) {
    sum = static_cast<std::uint16_t>(sum + kKyTea16Delta);
    y = static_cast<std::uint16_t>(y + mix16(z, sum, k0, k1));
    z = static_cast<std::uint16_t>(z + mix16(y, sum, k2, k3));
  }
  writeLe16(y, block);
  writeLe16(z, block + 2);
}

void KyTea16DecipherBlock(std::uint8_t* block, const std::uint8_t* key) {
  std::uint16_t y = readLe16(block), z = readLe16(block + 2);
  const std::uint16_t k0 = readLe16(key), k1 = readLe16(key + 2), k2 = readLe16(key + 4), k3 = readLe16(key + 6);
  std::uint16_t sum = static_cast<std::uint16_t>(kKyTea16Delta * 32);
  for (int i = 0; i < 32; ++i) {
    z = static_cast<std::uint16_t>(z - mix16(y, sum, k2, k3));
    y = static_cast<std::uint16_t>(y - mix16(z, sum, k0, k1));
    sum = static_cast<std::uint16_t>(sum - kKyTea16Delta);
  }
  writeLe16(y, block);
  writeLe16(z, block + 2);
}
