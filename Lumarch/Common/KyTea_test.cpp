#include "Lumarch/Common/KyTea.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::uint8_t kKey[16] = {'h', 'a', 'l', 'c', 'y', 'r', 'a', '-', 't', 'e', 's', 't', '-', 'k', 'e', 'y'};

// TEA with 16 rounds written out the plain way, on 32-bit words, as a reference for the block functions.
void referenceEncipher(std::uint32_t v[2], const std::uint32_t k[4]) {
  std::uint32_t y = v[0], z = v[1], sum = 0;
  for (int n = 16; n > 0; --n) {
    sum += 0x9E3779B9u;
    y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
    z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
  }
  v[0] = y;
  v[1] = z;
}

// The 16-bit variant the plain way, on signed/unsigned 16-bit words.
void reference16Encipher(std::uint16_t v[2], const std::uint16_t k[4], std::uint16_t delta) {
  std::uint16_t y = v[0], z = v[1], sum = 0;
  for (int n = 0; n < 32; ++n) {
    sum = std::uint16_t(sum + delta);
    y = std::uint16_t(y + ((std::uint16_t(z << 4) + k[0]) ^ (z + sum) ^ (std::uint16_t(std::int16_t(z) >> 5) + k[1])));
    z = std::uint16_t(z + ((std::uint16_t(y << 4) + k[2]) ^ (y + sum) ^ (std::uint16_t(std::int16_t(y) >> 5) + k[3])));
  }
  v[0] = y;
  v[1] = z;
}

std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

Bytes randomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

Bytes encrypt(const Bytes& plain, const std::uint8_t* key = kKey) {
  Bytes out(plain.size() + 17);
  const auto len = KyTeaEncryptBuffer(plain.data(), static_cast<std::int32_t>(plain.size()), key, out.data(),
                                      static_cast<std::int32_t>(out.size()));
  EXPECT_GE(len, 16);
  out.resize(len < 0 ? 0 : len);
  return out;
}

// Deciphers into an exact-size buffer guarded by sentinels on both sides; fails the test if they change.
std::int32_t decrypt(const Bytes& cipher, std::int32_t capacity, Bytes* plain, const std::uint8_t* key = kKey) {
  constexpr std::uint8_t kSentinel = 0xA5;
  Bytes buf(static_cast<size_t>(capacity) + 32, kSentinel);
  const auto n =
      KyTeaDecryptBuffer(cipher.data(), static_cast<std::int32_t>(cipher.size()), key, buf.data() + 16, capacity);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(buf[i], kSentinel) << "wrote before the buffer";
  for (size_t i = 16 + capacity; i < buf.size(); ++i) EXPECT_EQ(buf[i], kSentinel) << "wrote past the capacity";
  if (plain && n >= 0) plain->assign(buf.begin() + 16, buf.begin() + 16 + n);
  return n;
}

TEST(KyTeaTest, BlockFunctionMatchesAPlainTeaLoopWithSixteenRounds) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 64; ++trial) {
    const Bytes key = trial == 0 ? Bytes(kKey, kKey + 16) : randomBytes(rng, 16);
    const Bytes block = trial == 0 ? Bytes{0, 1, 2, 3, 4, 5, 6, 7} : randomBytes(rng, 8);
    std::uint8_t out[8], back[8];
    KyTeaEncipherBlock(block.data(), key.data(), out);
    std::uint32_t v[2] = {be32(block.data()), be32(block.data() + 4)};
    const std::uint32_t k[4] = {be32(key.data()), be32(key.data() + 4), be32(key.data() + 8), be32(key.data() + 12)};
    referenceEncipher(v, k);
    EXPECT_EQ(be32(out), v[0]) << trial;
    EXPECT_EQ(be32(out + 4), v[1]) << trial;
    KyTeaDecipherBlock(out, key.data(), back);
    EXPECT_EQ(Bytes(back, back + 8), block) << trial;
    // In place.
    std::uint8_t inPlace[8];
    std::copy(block.begin(), block.end(), inPlace);
    KyTeaEncipherBlock(inPlace, key.data(), inPlace);
    EXPECT_EQ(Bytes(inPlace, inPlace + 8), Bytes(out, out + 8));
  }
}

TEST(KyTeaTest, CipherLengthsAndPadCountsFollowTheFraming) {
  const struct {
    std::int32_t n;
    std::int32_t length;
    int pad;
  } cases[] = {
      {0, 16, 6}, {1, 16, 5}, {6, 16, 0}, {7, 24, 7}, {13, 24, 1}, {14, 24, 0}, {15, 32, 7}, {100, 112, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(KyTeaCipherLength(c.n), c.length);
    const Bytes cipher = encrypt(Bytes(c.n, 0x42));
    EXPECT_EQ(static_cast<std::int32_t>(cipher.size()), c.length);
    // The pad count sits in the low bits of the first deciphered byte (no chaining applies to block 0).
    std::uint8_t first[8];
    KyTeaDecipherBlock(cipher.data(), kKey, first);
    EXPECT_EQ(first[0] & 7, c.pad);
  }
  EXPECT_EQ(KyTeaCipherLength(-1), -1);
  EXPECT_EQ(KyTeaCipherLength(INT32_MAX), -1);
}

TEST(KyTeaTest, RoundTripsInBothChainingsAndNeverRepeatsCipherText) {
  std::mt19937 rng(11);
  using Enc = bool (*)(const std::uint8_t*, std::int32_t, const std::uint8_t*, std::uint8_t*, std::int32_t*);
  const struct {
    const char* name;
    Enc enc;
    Enc dec;
  } variants[] = {
      {"framed", KyTeaEncryptFramed, KyTeaDecryptFramed},
      {"plain chaining", KyTeaEncryptBufferCbc, KyTeaDecryptBufferCbc},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    for (const size_t n : {0u, 1u, 5u, 6u, 7u, 8u, 14u, 15u, 16u, 31u, 64u, 1000u}) {
      const Bytes plain = randomBytes(rng, n);
      Bytes c1(n + 17), c2(n + 17), back(n);
      std::int32_t l1 = static_cast<std::int32_t>(c1.size()), l2 = l1, lb = static_cast<std::int32_t>(n);
      ASSERT_TRUE(v.enc(plain.data(), static_cast<std::int32_t>(n), kKey, c1.data(), &l1));
      ASSERT_TRUE(v.enc(plain.data(), static_cast<std::int32_t>(n), kKey, c2.data(), &l2));
      ASSERT_EQ(l1, KyTeaCipherLength(static_cast<std::int32_t>(n)));
      c1.resize(l1);
      c2.resize(l2);
      EXPECT_NE(c1, c2) << n << ": random framing makes equal input give different cipher text";
      ASSERT_TRUE(v.dec(c1.data(), l1, kKey, back.data(), &lb)) << n;
      EXPECT_EQ(lb, static_cast<std::int32_t>(n));
      EXPECT_EQ(back, plain);
      lb = static_cast<std::int32_t>(n);
      ASSERT_TRUE(v.dec(c2.data(), l2, kKey, back.data(), &lb)) << n;
      EXPECT_EQ(back, plain);
    }
  }
  // The two chainings are different formats.
  const Bytes plain(40, 0x11);
  Bytes framed(64);
  std::int32_t len = 64, outLen = 40;
  ASSERT_TRUE(KyTeaEncryptFramed(plain.data(), 40, kKey, framed.data(), &len));
  Bytes back(40);
  const bool crossed = KyTeaDecryptBufferCbc(framed.data(), len, kKey, back.data(), &outLen);
  EXPECT_FALSE(crossed && back == plain);
}

TEST(KyTeaTest, CapacityIsCheckedOnBothSides) {
  const Bytes plain{'r', 'e', 's', 'o', 'u', 'r', 'c', 'e', '!'};
  const Bytes cipher = encrypt(plain);
  ASSERT_EQ(cipher.size(), 24u);

  Bytes got;
  EXPECT_EQ(decrypt(cipher, static_cast<std::int32_t>(plain.size()), &got), 9);
  EXPECT_EQ(got, plain);
  EXPECT_EQ(decrypt(cipher, static_cast<std::int32_t>(plain.size()) - 1, nullptr), -1);
  EXPECT_EQ(decrypt(cipher, 0, nullptr), -1);

  // Enciphering into a buffer one byte short writes nothing and fails; exactly the cipher length succeeds.
  Bytes out(40, 0xEE);
  EXPECT_EQ(KyTeaEncryptBuffer(plain.data(), 9, kKey, out.data(), 23), -1);
  EXPECT_EQ(out, Bytes(40, 0xEE));
  EXPECT_EQ(KyTeaEncryptBuffer(plain.data(), 9, kKey, out.data(), 24), 24);
  for (size_t i = 24; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
  std::int32_t framedLen = 23;
  EXPECT_FALSE(KyTeaEncryptFramed(plain.data(), 9, kKey, out.data(), &framedLen));
  EXPECT_EQ(framedLen, 23);

  // Arguments that cannot describe a buffer.
  EXPECT_EQ(KyTeaEncryptBuffer(nullptr, 4, kKey, out.data(), 40), -1);
  EXPECT_EQ(KyTeaEncryptBuffer(plain.data(), -1, kKey, out.data(), 40), -1);
  EXPECT_EQ(KyTeaEncryptBuffer(plain.data(), 9, nullptr, out.data(), 40), -1);
  EXPECT_EQ(KyTeaDecryptBuffer(nullptr, 24, kKey, out.data(), 40), -1);
  EXPECT_EQ(KyTeaDecryptBuffer(cipher.data(), -8, kKey, out.data(), 40), -1);
  EXPECT_EQ(KyTeaEncryptBuffer(nullptr, 0, kKey, out.data(), 40), 16) << "no input bytes need no input buffer";
}

TEST(KyTeaTest, MalformedCipherTextFailsWithoutTouchingMemoryBeyondTheBuffers) {
  const Bytes plain(20, 'x');
  const Bytes cipher = encrypt(plain);
  ASSERT_EQ(cipher.size(), 32u);

  // Lengths that cannot be cipher text fail at once.
  for (const size_t len : {0u, 8u, 15u, 20u, 31u}) {
    Bytes cut(cipher.begin(), cipher.begin() + len);
    EXPECT_EQ(decrypt(cut, 64, nullptr), -1) << len;
  }
  // Cut by a whole block: the tail check fails.
  EXPECT_EQ(decrypt(Bytes(cipher.begin(), cipher.end() - 8), 64, nullptr), -1);
  // Any flipped bit of the last block breaks the zero tail.
  for (int bit = 0; bit < 64; ++bit) {
    Bytes bad = cipher;
    bad[24 + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_EQ(decrypt(bad, 64, nullptr), -1) << bit;
  }
  // Any flipped bit anywhere: never a crash or a stray write, and never success with wrong output.
  for (size_t bit = 0; bit < cipher.size() * 8; ++bit) {
    Bytes bad = cipher;
    bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    Bytes got;
    // A changed random byte may still decipher, but never to the input.
    if (decrypt(bad, 20, &got) < 0) continue;
    EXPECT_NE(got, plain) << bit;
  }
  // A wrong key.
  std::uint8_t other[16];
  std::copy(kKey, kKey + 16, other);
  other[15] ^= 1;
  EXPECT_EQ(decrypt(cipher, 64, nullptr, other), -1);
}

// Builds cipher text by the format's definition, with the framing bytes chosen by the test:
// X[i] = P[i] ^ C[i-1], C[i] = E(X[i]) ^ X[i-1], X[-1] = C[-1] = 0.
Bytes frameByHand(std::uint8_t firstByte, const Bytes& randoms, const Bytes& input) {
  Bytes framed{firstByte};
  framed.insert(framed.end(), randoms.begin(), randoms.end());
  framed.insert(framed.end(), input.begin(), input.end());
  framed.insert(framed.end(), 7, 0);
  EXPECT_EQ(framed.size() % 8, 0u);
  Bytes cipher(framed.size());
  std::uint8_t prevC[8] = {}, prevX[8] = {};
  for (size_t off = 0; off < framed.size(); off += 8) {
    std::uint8_t x[8], c[8];
    for (int i = 0; i < 8; ++i) x[i] = framed[off + i] ^ prevC[i];
    KyTeaEncipherBlock(x, kKey, c);
    for (int i = 0; i < 8; ++i) c[i] ^= prevX[i];
    std::copy(c, c + 8, cipher.begin() + off);
    std::copy(c, c + 8, prevC);
    std::copy(x, x + 8, prevX);
  }
  return cipher;
}

TEST(KyTeaTest, ReadsTheFormatAsDefinedAndInterpretsOnlyThePadCount) {
  const Bytes input{'{', '"', 'k', '"', ':', '1', '}'};  // 7 bytes: pad count 7
  const Bytes randoms(7 + 2, 0x5C);
  for (const int high : {0x00, 0x08, 0xF8, 0xA0}) {
    const Bytes cipher = frameByHand(static_cast<std::uint8_t>(high | 7), randoms, input);
    Bytes got;
    EXPECT_EQ(decrypt(cipher, 64, &got), 7) << high;
    EXPECT_EQ(got, input) << high;
  }
  // The reader trusts the pad count: one less takes the last random byte as data.
  Bytes shifted;
  EXPECT_EQ(decrypt(frameByHand(6, randoms, input), 64, &shifted), 8);
  Bytes expected{0x5C};
  expected.insert(expected.end(), input.begin(), input.end());
  EXPECT_EQ(shifted, expected);
}

TEST(KyTeaTest, SixteenBitVariantRoundTripsAndMatchesAPlainLoop) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 64; ++trial) {
    const Bytes key = randomBytes(rng, 8);
    const Bytes block = trial == 0 ? Bytes{0x80, 0xFF, 0x00, 0x80} : randomBytes(rng, 4);  // sign bits set
    std::uint8_t b[4] = {block[0], block[1], block[2], block[3]};
    KyTea16EncipherBlock(b, key.data());
    std::uint16_t v[2] = {std::uint16_t(block[0] | block[1] << 8), std::uint16_t(block[2] | block[3] << 8)};
    const std::uint16_t k[4] = {std::uint16_t(key[0] | key[1] << 8), std::uint16_t(key[2] | key[3] << 8),
                                std::uint16_t(key[4] | key[5] << 8), std::uint16_t(key[6] | key[7] << 8)};
    reference16Encipher(v, k, kKyTea16Delta);
    EXPECT_EQ(std::uint16_t(b[0] | b[1] << 8), v[0]) << trial;
    EXPECT_EQ(std::uint16_t(b[2] | b[3] << 8), v[1]) << trial;
    KyTea16DecipherBlock(b, key.data());
    EXPECT_EQ(Bytes(b, b + 4), block) << trial;
  }
}

TEST(KyTeaTest, RandomValuesAreFifteenBitsAndVary) {
  int first = KyTeaRandom();
  bool varied = false;
  for (int i = 0; i < 100; ++i) {
    const int r = KyTeaRandom();
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 0x7FFF);
    varied = varied || r != first;
  }
  EXPECT_TRUE(varied);
}

}  // namespace
