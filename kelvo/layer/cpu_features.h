#pragma once
// What the processor running the network offers, asked once per process. The layers choose their vector forms by
// these at run time, so one build runs right on any x86-64 (an AVX2 form is never taken where it would fault).
#if defined(__x86_64__) && defined(__GNUC__)

namespace kelvo {

inline bool cpu_has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

inline bool cpu_has_avx2_fma() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
}

}  // namespace kelvo

#endif
