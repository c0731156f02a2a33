#pragma once
// A small symmetric cipher for byte buffers: TEA with 16 rounds, in a framing of our own that downloaded resource
// items use. The byte format is fixed; see KyTea.cpp for it.
//
// Free functions on caller-owned buffers: they allocate nothing, keep no state apart from the padding's random
// generator, and may run on any thread. Every function checks the caller's capacity and never reads or writes past
// a buffer: bad or truncated cipher text gives a failure result, never a crash.
//
// Keys are 16 bytes (four big-endian 32-bit words); blocks are 8 bytes (two big-endian 32-bit words).
#include <cstdint>

// Enciphers / deciphers one 8-byte block with 16 TEA rounds. `in` and `out` may be the same buffer.
void KyTeaEncipherBlock(const std::uint8_t* in, const std::uint8_t* key, std::uint8_t* out);
void KyTeaDecipherBlock(const std::uint8_t* in, const std::uint8_t* key, std::uint8_t* out);

// The next 15-bit value (0..32767) of the padding's random generator.
int KyTeaRandom();

// The cipher length for `n` input bytes: n + 10 rounded up to a multiple of 8 (at least 16). -1 when n is negative
// or so large that the cipher length would not fit in 32 bits.
std::int32_t KyTeaCipherLength(std::int32_t n);

// Frames, chains and enciphers `n` bytes of `in` into `out`. On entry *outLength is the capacity of `out`; on
// success it is the cipher length. Returns false, writing nothing, when an argument is null or negative or the
// capacity is below KyTeaCipherLength(n).
[[nodiscard]] bool KyTeaEncryptFramed(const std::uint8_t* in, std::int32_t n, const std::uint8_t* key,
                                      std::uint8_t* out, std::int32_t* outLength);
// Deciphers `length` bytes of cipher text. On entry *outLength is the capacity of `out`; on success it is the plain
// length. Fails for cipher text shorter than 16 bytes or not a multiple of 8, a plain length above the capacity or
// below 0 (a wrong key usually shows here), or a damaged end (the seven trailing zero bytes). A failure found at
// the end leaves the bytes already copied in `out`.
[[nodiscard]] bool KyTeaDecryptFramed(const std::uint8_t* cipher, std::int32_t length, const std::uint8_t* key,
                                      std::uint8_t* out, std::int32_t* outLength);

// KyTeaEncryptFramed with a capacity argument: the cipher length, or -1 when `capacity` is below it.
[[nodiscard]] std::int32_t KyTeaEncryptBuffer(const std::uint8_t* in, std::int32_t n, const std::uint8_t* key,
                                              std::uint8_t* out, std::int32_t capacity);
// KyTeaDecryptFramed with a capacity argument: the plain length, or -1 on any failure.
[[nodiscard]] std::int32_t KyTeaDecryptBuffer(const std::uint8_t* cipher, std::int32_t length, const std::uint8_t* key,
                                              std::uint8_t* out, std::int32_t capacity);

// The same framing with plain block chaining (C[i] = E(P[i] ^ C[i-1])). Arguments and results as the framed pair.
[[nodiscard]] bool KyTeaEncryptBufferCbc(const std::uint8_t* in, std::int32_t n, const std::uint8_t* key,
                                         std::uint8_t* out, std::int32_t* outLength);
[[nodiscard]] bool KyTeaDecryptBufferCbc(const std::uint8_t* cipher, std::int32_t length, const std::uint8_t* key,
                                         std::uint8_t* out, std::int32_t* outLength);

// The 16-bit variant, in place: a 4-byte block (two little-endian 16-bit words) under an 8-byte key (four
// little-endian 16-bit words), 32 rounds with the round constant kKyTea16Delta.
inline constexpr std::uint16_t kKyTea16Delta = 0x9E37;  // 2^16 / golden ratio, as TEA's own constant is for 2^32
void KyTea16EncipherBlock(std::uint8_t* block, const std::uint8_t* key);
void KyTea16DecipherBlock(std::uint8_t* block, const std::uint8_t* key);
