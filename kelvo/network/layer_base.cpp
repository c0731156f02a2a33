/*
 * Turns a layer's broken preconditions into status codes: input and output counts and the output
 * shape are tested before a blob is changed, a refused shape is logged through fail, and
 * throw_check_error is the variant that leaves by exception.
 */
#include "kelvo/network/layer_base.h"

#include <cstdio>

#include "kelvo/include/check.h"

namespace kelvo {

int layer_base::check_io(size_t min_in, size_t max_in, size_t min_out, size_t max_out) const {
  if (input_nodes_.size() < min_in || input_nodes_.size() > max_in || output_nodes_.size() < min_out ||
      output_nodes_.size() > max_out)
    return kWrongInputCount;
  return kOk;
}

int layer_base::fail(const char* condition) const {
  std::printf("kelvo: layer %d (%s): condition failed: %s\n", layer_index_, layer_name_.c_str(), condition);
  return kLayerConditionFailed;
}

int layer_base::set_output_shape(kvo_blob<float>* blob, int64_t n, int64_t c, int64_t h, int64_t w) const {
  // Each side is capped before the products are formed and || stops at the first hit, so a product
  // multiplies an already bounded value by one more capped side.
  if (n <= 0 || c <= 0 || h <= 0 || w <= 0 || n > kMaxBlobElements || c > kMaxBlobElements ||
      h > kMaxBlobElements || w > kMaxBlobElements || n * c > kMaxBlobElements ||
      n * c * h > kMaxBlobElements || n * c * h * w > kMaxBlobElements)
    return fail("output shape positive and within the blob limit");
  blob->set_shape(static_cast<int32_t>(n), static_cast<int32_t>(c), static_cast<int32_t>(h), static_cast<int32_t>(w));
  return kOk;
}

void throw_check_error(const char* condition, const char* file, int line) {
  std::printf("kelvo: check failed: %s (%s:%d)\n", condition, file, line);
  throw check_error(condition);
}

}  // namespace kelvo
