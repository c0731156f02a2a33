#pragma once
// A bounded reader of TFLite model files (FlatBuffers, identifier "TFL3"): the first subgraph's tensors and
// operators, the operator codes and the constant buffers, with the few builtin options the converter uses.
//
// Format notes (little-endian): the file starts with a u32 offset to the root table. A table starts with an i32
// that, subtracted from the table's position, gives its vtable: u16 vtable size, u16 table size, then one u16 field
// offset per field (0 = absent). Scalars lie inline; strings, vectors and sub-tables are u32 offsets relative to the
// field's own position; a vector is a u32 count followed by its elements (tables as u32 offsets, each relative to
// its element). Every offset, count and element here is checked against the file size before it is used, and
// counts are bounded by the bytes they claim, so a corrupt file is refused with a message and never read outside.
#include <cstdint>
#include <string>
#include <vector>

namespace modelconv {

// The tensor element types the converter accepts (TFLite's TensorType numbers).
enum class TfType : int32_t { Float32 = 0, Float16 = 1, Int32 = 2, UInt8 = 3, Int64 = 4 };

// TFLite builtin operator numbers the converter knows.
namespace tfop {
inline constexpr int32_t kAdd = 0, kAveragePool2D = 1, kConcatenation = 2, kConv2D = 3, kDepthwiseConv2D = 4,
                         kDequantize = 6, kFullyConnected = 9, kMaxPool2D = 17, kMul = 18, kRelu = 19, kReshape = 22,
                         kSoftmax = 25, kTranspose = 39, kPad = 34, kPrelu = 54;
}

struct TfTensor {
  std::vector<int32_t> shape;
  int32_t type = 0;
  uint32_t buffer = 0;  // index into the model's buffers; 0 or an empty buffer: computed at run time
  std::string name;
};

struct TfOperator {
  int32_t builtin = -1;  // builtin operator number (custom operators: -1)
  std::vector<int32_t> inputs, outputs;
  // Options read for the operators that have them (absent fields keep TFLite's defaults).
  int32_t padding = 0;  // 0 SAME, 1 VALID
  int32_t strideW = 1, strideH = 1, filterW = 0, filterH = 0, dilationW = 1, dilationH = 1;
  int32_t activation = 0;  // 0 none, 1 ReLU, 3 ReLU6
  int32_t depthMultiplier = 1;
  float beta = 1.0f;  // softmax
  std::vector<int32_t> newShape;  // reshape
};

struct TfModel {
  std::vector<TfTensor> tensors;
  std::vector<TfOperator> operators;
  std::vector<int32_t> inputs, outputs;
  std::vector<std::vector<uint8_t>> buffers;

  // The float32 values of a constant tensor (float16 widened); empty with `error` set when it has none or its
  // buffer does not hold exactly the shape's elements.
  std::vector<float> constant(int32_t tensor, std::string* error) const;
  int32_t findTensor(const std::string& name) const;  // -1 when absent
};

// Largest file the reader takes, and the most tensors, operators and dimensions it accepts.
inline constexpr size_t kMaxTfliteBytes = 256u << 20;

// Parses `bytes`; false with a one-line reason in `error` for anything malformed or unsupported.
bool readTflite(const std::string& bytes, TfModel* model, std::string* error);

}  // namespace modelconv
