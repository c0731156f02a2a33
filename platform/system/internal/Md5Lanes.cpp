#include "platform/system/internal/Md5Lanes.h"

#include <openssl/md5.h>

#include <bit>
#include <cstring>
#include <span>
#include <utility>

static_assert(std::endian::native == std::endian::little, "MD5's words are read as the processor's own");

// The rounds are written once over the compiler's generic vector types and forced inline into one function per
// instruction set, so that in the AVX2 one they become AVX2 instructions and in the other SSE2 ones (a helper left
// out of line would be compiled for the baseline). Vectors only pass between inlined functions: the note on the
// ABI of 32-byte vector arguments does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace platform::md5lanes {
namespace {

using V4 = std::uint32_t __attribute__((vector_size(16)));
using V8 = std::uint32_t __attribute__((vector_size(32)));

#define MD5_LANES_INLINE __attribute__((always_inline)) inline
// Every loop over lanes, sets, words or quarters is unrolled whole, so that each vector stays in a register: at
// -O2 the compiler leaves some of these loops rolled, and the lanes ran at two thirds of the speed.
#define MD5_LANES_UNROLL _Pragma("GCC unroll 16")

// floor(|sin(i + 1)| * 2^32), MD5's additive constants.
constexpr std::uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

constexpr int wordOf(int step) {
  const int i = step % 16;
  switch (step / 16) {
    case 0: return i;
    case 1: return (5 * i + 1) % 16;
    case 2: return (3 * i + 5) % 16;
    default: return (7 * i) % 16;
  }
}

// One lane of general-purpose registers: the block's words as they are.
MD5_LANES_INLINE void loadWords(std::uint32_t (&w)[16], const unsigned char* const* p, std::size_t at) {
  std::memcpy(w, p[0] + at, sizeof w);
}

MD5_LANES_INLINE V4 load4(const unsigned char* p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The 16 words of one block of each of 4 lanes, word k of every lane in w[k] (a 4x4 transpose of each quarter).
MD5_LANES_INLINE void loadWords(V4 (&w)[16], const unsigned char* const* p, std::size_t at) {
  MD5_LANES_UNROLL
  for (int q = 0; q < 4; ++q) {
    const V4 r0 = load4(p[0] + at + 16 * q), r1 = load4(p[1] + at + 16 * q);
    const V4 r2 = load4(p[2] + at + 16 * q), r3 = load4(p[3] + at + 16 * q);
    const V4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5), t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
    const V4 t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7), t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
    w[4 * q + 0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    w[4 * q + 1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    w[4 * q + 2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    w[4 * q + 3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
  }
}

// The same for 8 lanes: lanes l and l + 4 share a row (one in each 128-bit half), and the transpose stays within
// the halves, where the processor's unpack instructions work.
MD5_LANES_INLINE void loadWords(V8 (&w)[16], const unsigned char* const* p, std::size_t at) {
  MD5_LANES_UNROLL
  for (int q = 0; q < 4; ++q) {
    V8 r[4];
    MD5_LANES_UNROLL
    for (int l = 0; l < 4; ++l)
      r[l] = __builtin_shufflevector(load4(p[l] + at + 16 * q), load4(p[l + 4] + at + 16 * q), 0, 1, 2, 3, 4, 5,
                                     6, 7);
    const V8 t0 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const V8 t1 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const V8 t2 = __builtin_shufflevector(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const V8 t3 = __builtin_shufflevector(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
    w[4 * q + 0] = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
    w[4 * q + 1] = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
    w[4 * q + 2] = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    w[4 * q + 3] = __builtin_shufflevector(t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
  }
}

// Step I of 64 on G independent sets of lanes. The four words take turns as `a`; each function is written so that
// the newest word (b) is as few operations from the result as the function allows: the chain of steps, not the
// operation count, bounds the speed.
template <int I, class V, int G>
MD5_LANES_INLINE void step(V (&s)[4][G], const V (&w)[G][16], const std::uint32_t* constants) {
  constexpr int j = I % 4;
  constexpr int S = kShift[I / 16][j];
  V(&a)[G] = s[(4 - j) % 4];
  const V(&b)[G] = s[(5 - j) % 4];
  const V(&c)[G] = s[(6 - j) % 4];
  const V(&d)[G] = s[(7 - j) % 4];
  MD5_LANES_UNROLL
  for (int g = 0; g < G; ++g) {
    V t;
    if constexpr (sizeof(V) == sizeof(std::uint32_t))
      t = a[g] + (w[g][wordOf(I)] + kK[I]);  // a general-purpose register takes the constant in the instruction
    else
      t = a[g] + (w[g][wordOf(I)] + constants[I]);
    if constexpr (I < 16) {
      t += d[g] ^ (b[g] & (c[g] ^ d[g]));
    } else if constexpr (I < 32) {
      // (b & d) | (c & ~d): the two parts share no bit, so each is added on its own.
      t += c[g] & ~d[g];
      t += b[g] & d[g];
    } else if constexpr (I < 48) {
      t += b[g] ^ (c[g] ^ d[g]);
    } else {
      t += c[g] ^ (b[g] | ~d[g]);
    }
    a[g] = b[g] + ((t << S) | (t >> (32 - S)));
  }
}

// The lanes' states from their words into the vectors (kIn), or back.
template <bool kIn, class V, int G>
MD5_LANES_INLINE void moveStates(V (&s)[4][G], std::uint32_t* const* states) {
  constexpr int kWidth = sizeof(V) / sizeof(std::uint32_t);
  MD5_LANES_UNROLL
  for (int g = 0; g < G; ++g)
    MD5_LANES_UNROLL
    for (int k = 0; k < 4; ++k)
      MD5_LANES_UNROLL
      for (int l = 0; l < kWidth; ++l) {
        std::uint32_t& word = states[g * kWidth + l][k];
        if constexpr (kWidth == 1 && kIn)
          s[k][g] = word;
        else if constexpr (kWidth == 1)
          word = s[k][g];
        else if constexpr (kIn)
          s[k][g][l] = word;
        else
          word = s[k][g][l];
      }
}

template <class V, int G, int... I>
MD5_LANES_INLINE void steps(V (&s)[4][G], const V (&w)[G][16], const std::uint32_t* constants,
                            std::integer_sequence<int, I...>) {
  (step<I>(s, w, constants), ...);
}

template <class VA, int GA, class VB, int GB, int... I>
MD5_LANES_INLINE void steps(VA (&sa)[4][GA], const VA (&wa)[GA][16], VB (&sb)[4][GB], const VB (&wb)[GB][16],
                            const std::uint32_t* constants, std::integer_sequence<int, I...>) {
  ((step<I>(sa, wa, constants), step<I>(sb, wb, constants)), ...);
}

// The lanes of GA vectors of type VA, then (GB > 0) those of GB vectors of type VB, the steps of both in one
// stream of instructions: lanes of general-purpose registers or of vectors of another width use other execution
// units, which would otherwise idle while the vector chains wait on their latency. A "vector" may be one word.
template <class VA, int GA, class VB = std::uint32_t, int GB = 0>
MD5_LANES_INLINE void run(std::uint32_t* const* states, const unsigned char* const* data, std::size_t blocks) {
  constexpr int kWidthA = sizeof(VA) / sizeof(std::uint32_t);
  constexpr int kWidthB = sizeof(VB) / sizeof(std::uint32_t);
  constexpr int kSetsB = GB > 0 ? GB : 1;
  // The constants are read from memory through a pointer the compiler cannot see through: it would otherwise
  // build each one in a general-purpose register and move it to a vector, two operations of the vector units a
  // step, where a load from memory costs them none.
  const std::uint32_t* constants = kK;
  __asm__("" : "+r"(constants));
  VA sa[4][GA];
  VB sb[4][kSetsB] = {};
  moveStates<true>(sa, states);
  if constexpr (GB > 0) moveStates<true>(sb, states + GA * kWidthA);
  for (std::size_t n = 0; n < blocks; ++n) {
    VA wa[GA][16];
    VB wb[kSetsB][16];
    MD5_LANES_UNROLL
    for (int g = 0; g < GA; ++g) loadWords(wa[g], data + g * kWidthA, n * kBlockBytes);
    MD5_LANES_UNROLL
    for (int g = 0; g < GB; ++g) loadWords(wb[g], data + GA * kWidthA + g * kWidthB, n * kBlockBytes);
    VA beforeA[4][GA];
    VB beforeB[4][kSetsB];
    std::memcpy(beforeA, sa, sizeof sa);
    std::memcpy(beforeB, sb, sizeof sb);
    if constexpr (GB > 0)
      steps(sa, wa, sb, wb, constants, std::make_integer_sequence<int, 64>{});
    else
      steps(sa, wa, constants, std::make_integer_sequence<int, 64>{});
    MD5_LANES_UNROLL
    for (int k = 0; k < 4; ++k) {
      MD5_LANES_UNROLL
      for (int g = 0; g < GA; ++g) sa[k][g] += beforeA[k][g];
      MD5_LANES_UNROLL
      for (int g = 0; g < GB; ++g) sb[k][g] += beforeB[k][g];
    }
  }
  moveStates<false>(sa, states);
  if constexpr (GB > 0) moveStates<false>(sb, states + GA * kWidthA);
}

}  // namespace

// MD5_Transform is deprecated in OpenSSL 3 but kept; it is OpenSSL's assembly block function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void blocksScalar(std::uint32_t* state, const unsigned char* data, std::size_t blocks) {
  MD5_CTX ctx{};
  ctx.A = state[0];
  ctx.B = state[1];
  ctx.C = state[2];
  ctx.D = state[3];
  for (std::size_t n = 0; n < blocks; ++n) MD5_Transform(&ctx, data + n * kBlockBytes);
  state[0] = ctx.A;
  state[1] = ctx.B;
  state[2] = ctx.C;
  state[3] = ctx.D;
}
#pragma GCC diagnostic pop

// The kernels, by their lanes. Which mixes, and for which counts of streams, was chosen by measurement
// (bench_digest): on the machine measured, a vector operation's result came two cycles after it began, one in a
// general-purpose register, so that three or four chains in general-purpose registers outran four vector lanes,
// and vector chains left room for general-purpose ones beside them.
namespace {

void pair(std::uint32_t* const* states, const unsigned char* const* data, std::size_t blocks) {
  run<std::uint32_t, 2>(states, data, blocks);
}
void triple(std::uint32_t* const* states, const unsigned char* const* data, std::size_t blocks) {
  run<std::uint32_t, 3>(states, data, blocks);
}
void quad(std::uint32_t* const* states, const unsigned char* const* data, std::size_t blocks) {
  run<std::uint32_t, 4>(states, data, blocks);
}
void sse4Pair(std::uint32_t* const* states, const unsigned char* const* data, std::size_t blocks) {
  run<V4, 1, std::uint32_t, 2>(states, data, blocks);
}
void sse8(std::uint32_t* const* states, const unsigned char* const* data, std::size_t blocks) {
  run<V4, 2>(states, data, blocks);
}
void sse8Pair(std::uint32_t* const* states, const unsigned char* const* data, std::size_t blocks) {
  run<V4, 2, std::uint32_t, 2>(states, data, blocks);
}

constexpr Kernel kSse2[] = {{2, pair}, {3, triple}, {4, quad}, {6, sse4Pair}, {8, sse8}, {10, sse8Pair}};

#if defined(__x86_64__)
__attribute__((target("avx2"))) void avx8(std::uint32_t* const* states, const unsigned char* const* data,
                                          std::size_t blocks) {
  run<V8, 1>(states, data, blocks);
}
__attribute__((target("avx2"))) void avx8Pair(std::uint32_t* const* states, const unsigned char* const* data,
                                              std::size_t blocks) {
  run<V8, 1, std::uint32_t, 2>(states, data, blocks);
}
__attribute__((target("avx2"))) void avx8Sse4(std::uint32_t* const* states, const unsigned char* const* data,
                                              std::size_t blocks) {
  run<V8, 1, V4, 1>(states, data, blocks);
}
__attribute__((target("avx2"))) void avx16(std::uint32_t* const* states, const unsigned char* const* data,
                                           std::size_t blocks) {
  run<V8, 2>(states, data, blocks);
}

constexpr Kernel kAvx2[] = {{2, pair},     {3, triple},    {4, quad},      {6, sse4Pair},
                            {8, avx8},     {10, avx8Pair}, {12, avx8Sse4}, {16, avx16}};
#endif

}  // namespace

std::span<const Kernel> sse2Kernels() { return kSse2; }

#if defined(__x86_64__)
bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

std::span<const Kernel> avx2Kernels() { return kAvx2; }
#else
bool hasAvx2() { return false; }

std::span<const Kernel> avx2Kernels() { return kSse2; }
#endif

std::span<const Kernel> kernels() { return hasAvx2() ? avx2Kernels() : sse2Kernels(); }

}  // namespace platform::md5lanes

#undef MD5_LANES_INLINE
#undef MD5_LANES_UNROLL
#pragma GCC diagnostic pop
