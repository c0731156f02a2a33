#pragma once
// One fuzzing step over the converter's readers: a TFLite file read and, when it reads, converted as each cascade
// stage. Whatever the bytes, the step must end without reading outside them; it is run by a bounded mutation test
// and fits a libFuzzer entry point.
#include <cstddef>
#include <cstdint>

namespace modelconv {

int fuzzTflite(const uint8_t* data, size_t size);

}  // namespace modelconv
