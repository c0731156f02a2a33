#pragma once
// One fuzzing step over the two readers of outside input: the net description parser and the weight stream
// reader, then, when both accept, network creation and one forward. Any input must come back with a result code.
#include <cstddef>
#include <cstdint>

namespace kelvo {

// Splits `data` at its first zero byte into a description and a weight stream and runs them. Returns the code of
// the last step that ran.
int32_t fuzz_model_input(const uint8_t* data, size_t size);

}  // namespace kelvo
