#pragma once
// MD5's block function for several independent streams at once, one stream in each 32-bit lane of the processor's
// vector registers. MD5 is one serial chain per stream, so one stream cannot go faster than the scalar code; side by
// side, the lanes of a vector register advance as many chains in the time of one.
//
// Each lane has its own state (MD5's chaining words A, B, C, D, in that order: the start of OpenSSL's MD5_CTX) and
// its own bytes; a call digests `blocks` whole 64-byte blocks of every lane and leaves the byte counts, the padding
// and any partial block to the caller. The lanes' states must be distinct; their bytes may overlap.
#include <cstddef>
#include <cstdint>

namespace platform::md5lanes {

constexpr std::size_t kBlockBytes = 64;

// One stream through OpenSSL's own block function: what the lanes must equal.
void blocksScalar(std::uint32_t* state, const unsigned char* data, std::size_t blocks);

// Two streams, their chains interleaved in general-purpose registers: the processor runs the two chains' steps
// side by side (for two streams, faster than vector lanes of which half would idle).
void blocksPair(std::uint32_t* const* states, const unsigned char* const* data, std::size_t blocks);

// SSE2 (every x86-64 processor): `lanes` is 4, or 8 (two sets of 4 interleaved, which hides the chain's latency).
void blocksSse2(std::size_t lanes, std::uint32_t* const* states, const unsigned char* const* data,
                std::size_t blocks);

// Whether this processor runs AVX2 code (checked once).
bool hasAvx2();

// AVX2, only when hasAvx2(): `lanes` is 8, or 16 (two sets of 8 interleaved).
void blocksAvx2(std::size_t lanes, std::uint32_t* const* states, const unsigned char* const* data,
                std::size_t blocks);

}  // namespace platform::md5lanes
