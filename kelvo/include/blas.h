#pragma once
// CBLAS for the CPU layers (OpenBLAS). Instances run in parallel on the caller's threads, so BLAS itself is kept to
// one thread per call; ensure_single_thread_blas() sets that once per process.
#include <cblas.h>

namespace kelvo {
void ensure_single_thread_blas();
}
