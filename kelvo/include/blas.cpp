/*
 * Limits OpenBLAS to one thread, once per process, through a call_once flag.
 */
#include "kelvo/include/blas.h"

#include <mutex>

namespace kelvo {

void ensure_single_thread_blas() {
  static std::once_flag once;
  std::call_once(once, [] { openblas_set_num_threads(1); });
}

}  // namespace kelvo
