/*
 * Collects processor and page facts into one cached record, converts between half, float and
 * double by integer work on their bit patterns, and sets the calling thread's floating-point
 * environment. Detection runs on the first GetSystemInfo call, and later calls return the same
 * record. The two debug folders are process-wide strings that the setters overwrite and the
 * getters copy out.
 */
#include "Velk/DNN/Base/SystemInfo.h"

#include <cpuid.h>
#include <unistd.h>

#include <cfenv>
#include <cstring>

namespace velk {
namespace {

uint32_t DetectCpuFeatures() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // x86-64 always has CPUID; __get_cpuid returns 0 when the leaf is not available.
  if (!__get_cpuid(0, &a, &b, &c, &d)) return 0;
  // Saved now because the next CPUID call overwrites a, and leaf 7 may be read only when the
  // highest leaf reaches it.
  const unsigned highest = a;
  if (highest == 0) return 0;
  uint32_t f = 0;
  __cpuid(1, a, b, c, d);
  if (d & (1u << 23)) f |= CpuFeatureMMX;
  if (d & (1u << 25)) f |= CpuFeatureSSE;
  if (d & (1u << 26)) f |= CpuFeatureSSE2;
  if (c & (1u << 0)) f |= CpuFeatureSSE3;
  // Without OSXSAVE the function ends here, so FMA, AVX and AVX2 stay unset even when the
  // processor has them.
  if (!(c & (1u << 27))) return f;  // OSXSAVE
  if (c & (1u << 12)) f |= CpuFeatureFMA;
  if (!(c & (1u << 28))) return f;
  f |= CpuFeatureAVX;
  if (highest < 7) return f;
  __cpuid_count(7, 0, a, b, c, d);
  if (b & (1u << 5)) f |= CpuFeatureAVX2;
  return f;
}

std::string& ModuleDir() {
  // Allocated once and not deleted, so the string stays usable while other static objects are
  // destroyed at exit.
  static std::string* dir = new std::string();
  return *dir;
}
std::string& ModuleDir2() {
  static std::string* dir = new std::string();
  return *dir;
}

uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
uint64_t DoubleBits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}
double BitsDouble(uint64_t u) {
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

}  // namespace

void SystemInfo::Detect() {
  cpuCount = static_cast<int32_t>(sysconf(_SC_NPROCESSORS_CONF));
  pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  cpuFeatures = DetectCpuFeatures();
  littleEndian = 1;
}

const SystemInfo& GetSystemInfo() {
  static const SystemInfo info = [] {
    SystemInfo s;
    s.Detect();
    return s;
  }();
  return info;
}

FpEnvGuard FpEnvGuard::Capture() {
  FpEnvGuard g;
  g.roundingMode = std::fegetround();
  g.roundingFlag = 1;
  g.keepExceptions = 0;
  return g;
}

void FpEnvGuard::Apply() const {
  std::fesetround(roundingMode);
  if (keepExceptions == 0) {
    std::fenv_t env;
    // The old environment lands in env and is dropped; the call is made for its side effects, and
    // it leaves the rounding mode set above alone.
    std::feholdexcept(&env);
  }
}

float HalfToFloat(uint16_t h) {
  const uint32_t s = static_cast<uint32_t>(h & 0x8000u) << 16;
  const uint32_t e = (h >> 10) & 0x1Fu;
  uint32_t m = h & 0x3FFu;
  if (e == 31) return BitsFloat(s | (255u << 23) | (m << 13));
  // Adding 112 (127 - 15) changes the exponent bias: 0x3C00 has e = 15, which becomes 127 and
  // gives 1.0f.
  if (e != 0) return BitsFloat(s | ((e + 112u) << 23) | (m << 13));
  if (m == 0) return BitsFloat(s);
  uint32_t k = 0;
  // Shifts a subnormal until its leading one reaches bit 10, where the result leaves it implicit:
  // 0x0001 takes k = 10, so the exponent field is 103 and the value 2^-24.
  while (!(m & 0x400u)) {
    m <<= 1;
    ++k;
  }
  return BitsFloat(s | ((113u - k) << 23) | ((m & 0x3FFu) << 13));
}

double HalfToDouble(uint16_t h) {
  const uint64_t s = static_cast<uint64_t>(h & 0x8000u) << 48;
  const uint64_t e = (h >> 10) & 0x1Fu;
  uint64_t m = h & 0x3FFu;
  if (e == 31) return BitsDouble(s | (2047ull << 52) | (m << 42));
  if (e != 0) return BitsDouble(s | ((e + 1008ull) << 52) | (m << 42));
  if (m == 0) return BitsDouble(s);
  uint64_t k = 0;
  while (!(m & 0x400u)) {
    m <<= 1;
    ++k;
  }
  return BitsDouble(s | ((1009ull - k) << 52) | ((m & 0x3FFu) << 42));
}

uint16_t FloatToHalf(float f) {
  const uint32_t u = FloatBits(f);
  const uint32_t s = (u >> 16) & 0x8000u;
  const uint32_t E = (u >> 23) & 0xFFu;
  const uint32_t M = u & 0x7FFFFFu;
  // The mask covers the 13 dropped bits and the lowest kept one, so a tie above an even value is
  // cut: 0x1000 gives 0, while 0x3000 rounds up to 2.
  auto round13 = [](uint32_t v) { return (v & 0x3FFFu) == 0x1000u ? v >> 13 : (v + 0x1000u) >> 13; };
  if (E >= 143) {
    if (E == 255 && M != 0) {
      uint32_t mant = M >> 13;
      // A NaN whose payload sits only in the dropped bits would otherwise turn into infinity.
      if (mant == 0) mant = 1;
      return static_cast<uint16_t>(s | 0x7C00u | mant);
    }
    return static_cast<uint16_t>(s | 0x7C00u);
  }
  // A rounding carry may run from the mantissa into the exponent, which is the right result: 65520
  // becomes 0x7C00, infinity.
  if (E >= 113) return static_cast<uint16_t>(s + round13(((E - 112u) << 23) | M));
  // Subnormal results: the implicit one is made explicit and shifted into place. At E = 102 the
  // value 2^-25 is a tie and gives 0, while 1.5 * 2^-25 gives 1.
  if (E >= 102) return static_cast<uint16_t>(s + round13((M | 0x800000u) >> (113u - E)));
  return static_cast<uint16_t>(s);
}

uint16_t DoubleToHalf(double d) {
  const uint64_t u = DoubleBits(d);
  const uint64_t s = (u >> 48) & 0x8000u;
  const uint64_t E = (u >> 52) & 0x7FFu;
  const uint64_t M = u & 0xFFFFFFFFFFFFFull;
  constexpr uint64_t half = 1ull << 41;
  auto round42 = [](uint64_t v) {
    // The same tie rule with 42 dropped bits: 1 + 2^-11 gives 0x3C00, and 1 + 3 * 2^-11 gives
    // 0x3C02.
    return (v & ((1ull << 43) - 1)) == half ? v >> 42 : (v + half) >> 42;
  };
  if (E >= 1039) {
    if (E == 2047 && M != 0) {
      uint64_t mant = M >> 42;
      if (mant == 0) mant = 1;
      return static_cast<uint16_t>(s | 0x7C00u | mant);
    }
    return static_cast<uint16_t>(s | 0x7C00u);
  }
  if (E >= 1009) return static_cast<uint16_t>(s + round42(((E - 1008u) << 52) | M));
  if (E >= 998) return static_cast<uint16_t>(s + round42((M | (1ull << 52)) >> (1009u - E)));
  return static_cast<uint16_t>(s);
}

void SetModuleDir(const std::string& dir) { ModuleDir() = dir; }
std::string GetModuleDir() { return ModuleDir().empty() ? std::string("./") : ModuleDir(); }
void SetModuleDir2(const std::string& dir) { ModuleDir2() = dir; }
std::string GetModuleDir2() { return ModuleDir2().empty() ? std::string("./") : ModuleDir2(); }

namespace NDevice {
Device<EDeviceKindCPU>& GetCPUDevice() {
  static Device<EDeviceKindCPU> device;
  return device;
}
}  // namespace NDevice

}  // namespace velk
