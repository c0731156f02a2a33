/*
 * Drives the model readers, and a small network if they accept, with one raw input. The handle is
 * deleted on every path, and an instance is destroyed before it.
 */
#include "kelvo/fuzz/model_fuzz.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kelvo/inst/kvoctrl.h"

namespace kelvo {

int32_t fuzz_model_input(const uint8_t* data, size_t size) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  // Without a zero byte the whole input is the description and the weights are empty.
  const size_t desc_len = end ? static_cast<size_t>(end - data) : size;
  const std::string desc(reinterpret_cast<const char*>(data), desc_len);
  const uint8_t* weights = end ? end + 1 : data + size;
  const size_t weights_len = static_cast<size_t>(data + size - weights);

  {
    // The stream form of the reader on the same bytes.
    std::istringstream in(std::string(reinterpret_cast<const char*>(weights), weights_len));
    model_res res;
    // Its result is ignored; only the in-memory path below decides the returned code.
    read_model_stream_from(&res, in);
  }
  kelvo h;
  new_ctrl(&h);
  int32_t r = init_ctrl_from_memory(&h, desc.c_str(), weights, weights_len);
  if (r == kOk) {
    KelvoInstance* inst = nullptr;
    r = create_inst_into(&h, &inst);
    if (r == kOk) {
      kvo_blob<float> input = ctrl_net_param(h.ctrl).input;
      // Networks are small here; a huge declared input is not worth feeding.
      if (input.count64() <= (1 << 20)) {
        std::vector<float> values(static_cast<size_t>(input.count64()), 0.5f);
        // The blob borrows this buffer, which must outlive both forwards.
        input.data_ = values.data();
        shared_blob_lists out;
        r = forward_inst(&h, inst, &input, {0, 1, 2, 3}, &out);
        kvo_blob<float> plain;
        if (r == kOk) r = forward_inst_plain(&h, inst, &input, &plain);
      }
      destroy_inst(&h, inst);
    }
  }
  delete_ctrl(&h);
  return r;
}

}  // namespace kelvo
