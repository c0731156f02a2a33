#pragma once
// Result codes of the kelvo engine. Every operation returns an int32: 0 success, anything else a failure that the
// network and the control functions pass on unchanged.
#include <cstdint>

namespace kelvo {

// The ranges group the codes roughly: 0x1xxx parsing the description, 0x3xxx building layers, 0x4xxx reading
// the weight stream, 0x6xxx what comes after (weights a layer misses, inputs, reshapes, weight files).
enum : int32_t {
  kOk = 0,
  kFail = -1,                       // controller not loaded, missing pointer, unknown weight record, bad index
  kInvalidDescription = 4098,       // 0x1002: the net description cannot be parsed
  kTooFewTokens = 4099,             // 0x1003: a parameter record misses tokens
  kNullArgument = 4100,             // 0x1004: a required pointer is null
  kZeroGroups = 4101,               // 0x1005: a convolution with 0 groups
  kBadScaleAxes = 4102,             // 0x1006: scale axes outside the blob
  kUnsupportedMode = 4103,          // 0x1007: a network mode other than 1 (only plain networks are built)
  kUnknownLayerType = 12289,        // 0x3001: a type name missing from the table
  kNoLayerClass = 12290,            // 0x3002: a type number without a layer class
  kWrongInputCount = 12292,         // 0x3004: a layer has the wrong number of inputs (or outputs)
  // An element-wise operation other than 1 (weighted sum) and 2 (maximum), met at forward.
  kUnknownEltwiseOp = 12293,        // 0x3005
  kLayerConditionFailed = 12294,    // 0x3006: a layer's parameters or input shapes break what it needs
  kMemoryPlanFailed = 12295,        // 0x3007: blob memory cannot be planned or allocated
  kBadWeightCount = 16385,          // 0x4001: weight entry count outside 1..3000
  kMissingWeights = 16386,          // 0x4002: no (or a wrong) convolution weight record
  kDamagedWeightStream = 16387,     // 0x4003: a weight stream that ends early or holds an impossible length
  // A scale layer without its weight record.
  kScaleDataMissing = 24577,        // 0x6001
  kInputMismatch = 24578,           // 0x6002: input num/channel (or size) differ from the network's
  // A normalisation layer without (or with the wrong kind of) its coefficient record.
  kMissingCoefficients = 24579,     // 0x6003
  kReshapeBeyondPlan = 24580,       // 0x6004: a reshape that would outgrow the buffers planned at init
  // The weight file cannot be opened for reading.
  kCannotOpenWeights = 24581,       // 0x6005
  kWriteFailed = 24582,             // 0x6006: a weight stream could not be written completely
};

// Largest element count of one blob the engine plans for (1 GiB of floats); hostile descriptions stop here.
inline constexpr int64_t kMaxBlobElements = int64_t{1} << 28;

}  // namespace kelvo
