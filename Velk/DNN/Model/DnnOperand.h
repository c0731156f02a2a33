#pragma once
// Operand records: read-only operands (weights, with their bytes) and read-write operands (activations, whose
// shapes are calculated and whose memory a work space provides), and the descriptor rules.
#include <cstdint>
#include <set>
#include <string>

#include "Velk/DNN/Tensor/Tensor.h"

namespace velk::dnn::NDnnOperand {

struct DnnOperandDesc {
  int32_t dataKind = NStorage::StorageDataKindFloat32;
  int32_t layoutKind = 0;
  NTensor::TensorShape shape;
  // Channel block in the NCHWcB layout; 0 in a loaded model, not stored in the file.
  int32_t blockSize = 0;
};

struct DnnReadOnlyOperand {
  std::string name;
  DnnOperandDesc desc;
  NStorage::CpuStorage data;  // raw element bytes in host order; empty when the file carried none
};

struct DnnReadWriteOperand {
  std::string name;
  DnnOperandDesc desc;
  int32_t producer = -1;
  std::set<int32_t> consumers;
};

// 0 for rank 0 or below; 1 when dimStart >= rank; else the product of sizes [dimStart, rank).
int32_t NumElements(const DnnOperandDesc& desc, int32_t dimStart);
int32_t NumElementsRange(const DnnOperandDesc& desc, int32_t dimStart, int32_t dimEnd);
// Product of all sizes in 64 bits (1 for rank 0), for overflow-safe checks.
int64_t NumElements64(const DnnOperandDesc& desc);
bool IsEmptyShape(const DnnOperandDesc& desc);
uint64_t GetElementSize(const DnnOperandDesc& desc);
bool ValidateOperand(const DnnOperandDesc& desc);

}  // namespace velk::dnn::NDnnOperand
