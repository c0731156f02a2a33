#pragma once
// MD5's block function for several independent streams at once, one stream in each lane: a 32-bit lane of the
// processor's vector registers, or a general-purpose register. MD5 is one serial chain per stream, so one stream
// cannot go faster than the scalar code; side by side, the lanes advance as many chains in the time of one.
//
// Each lane has its own state (MD5's chaining words A, B, C, D, in that order) and its own bytes; a kernel digests
// `blocks` whole 64-byte blocks of every lane and leaves the byte counts, the padding and any partial block to the
// caller. The lanes' states must be distinct; their bytes may overlap.
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::md5lanes {

constexpr std::size_t kBlockBytes = 64;
// No kernel has more lanes.
constexpr std::size_t kMaxLanes = 16;

// One stream through OpenSSL's own block function: what the lanes must equal.
void blocksScalar(std::uint32_t* state, const unsigned char* data, std::size_t blocks);

struct Kernel {
  std::size_t lanes;
  void (*blocks)(std::uint32_t* const* states, const unsigned char* const* data, std::size_t blocks);
};

// The kernels for processors with SSE2 (every x86-64 one), and for those with AVX2 too (call them only when
// hasAvx2()), fewest lanes first: chains in general-purpose registers for two to four streams, then vector lanes,
// some with general-purpose lanes or vector lanes of the other width beside them in one stream of instructions
// (each chain waits on its units' latency, and the other units fill the wait).
std::span<const Kernel> sse2Kernels();
std::span<const Kernel> avx2Kernels();

// Whether this processor runs AVX2 code (checked once), and the kernels it runs.
bool hasAvx2();
std::span<const Kernel> kernels();

}  // namespace platform::md5lanes
