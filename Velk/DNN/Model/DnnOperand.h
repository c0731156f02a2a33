#pragma once
// Operand records: read-only operands (weights, with their bytes) and read-write operands (activations, whose
// shapes are calculated and whose memory a work space provides), and the descriptor rules.
#include <cstdint>
#include <set>
#include <string>

#include "Velk/DNN/Tensor/Tensor.h"

namespace velk::dnn::NDnnOperand {

// What an operand is: element kind (StorageDataKind), layout (TensorLayoutKind; 0 none) and logical shape. Read
// from a file these are outside input, checked by ValidateOperand before anything indexes with them.
struct DnnOperandDesc {
  int32_t dataKind = NStorage::StorageDataKindFloat32;
  int32_t layoutKind = 0;
  NTensor::TensorShape shape;
  // Channel block in the NCHWcB layout; 0 in a loaded model, not stored in the file.
  int32_t blockSize = 0;
};

// A weight. Its bytes are shared, not copied, by the kernels that bind them; a compilation releases its own
// reference once its kernels hold theirs.
struct DnnReadOnlyOperand {
  std::string name;
  DnnOperandDesc desc;
  NStorage::CpuStorage data;  // raw element bytes in host order; empty when the file carried none
};

// An activation tensor: a model input, an operator output or both. Its shape is calculated; its memory comes from
// the work space.
struct DnnReadWriteOperand {
  std::string name;
  DnnOperandDesc desc;
  // The operator writing it (-1 for a model input) and those reading it, as indices into the model's operators;
  // derived from the operator lists by the model, never read from a file.
  int32_t producer = -1;
  std::set<int32_t> consumers;
};

// 0 for rank 0 or below; 1 when dimStart >= rank; else the product of sizes [dimStart, rank).
int32_t NumElements(const DnnOperandDesc& desc, int32_t dimStart);
// Product of sizes [dimStart, dimEnd); 0 for rank 0. Both 32-bit forms multiply without an overflow check: use
// NumElements64 for shapes a model has not yet passed. Requires: 0 <= dimStart <= dimEnd <= rank (asserted).
int32_t NumElementsRange(const DnnOperandDesc& desc, int32_t dimStart, int32_t dimEnd);
// Product of all sizes in 64 bits (1 for rank 0), for overflow-safe checks.
int64_t NumElements64(const DnnOperandDesc& desc);
// True for a rank of 0 or below or any size below 1 (the calculators refuse such inputs).
bool IsEmptyShape(const DnnOperandDesc& desc);
// Bytes per element of the kind. Requires: a valid kind (asserted; ValidateOperand checks it first).
uint64_t GetElementSize(const DnnOperandDesc& desc);
// The kind, the layout and the rank in their ranges, with an "Illegal parameter: " line for the first one that
// is not; the sizes are the shape calculator's to judge.
bool ValidateOperand(const DnnOperandDesc& desc);

}  // namespace velk::dnn::NDnnOperand
