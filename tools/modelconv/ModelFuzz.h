#pragma once
// One fuzzing step over the converter's readers: a TFLite file read and, when it reads, converted as each cascade
// stage; a graph model read. Whatever the bytes, the step must end without reading outside them; it is run by a bounded mutation test
// and fits a libFuzzer entry point.
#include <cstddef>
#include <cstdint>

namespace modelconv {

// Each answers 1 when the bytes read as a model, else 0.
int fuzzTflite(const uint8_t* data, size_t size);
// A graph model: a u32 little-endian length L, L bytes of model JSON, then the weight bytes; read and, when it
// reads, rescaled to the label input size (where it rescales) and converted into the scene model.
int fuzzGraphModel(const uint8_t* data, size_t size);

}  // namespace modelconv
