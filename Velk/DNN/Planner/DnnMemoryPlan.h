#pragma once
#include <cstdint>
#include <vector>

#include "Velk/DNN/Tensor/Tensor.h"

namespace velk::dnn::NDnnPlanner {

// Pools of read-write operand memory: operands whose lifetimes do not overlap share a pool.
struct DnnMemoryPlan {
  std::vector<NStorage::MemoryRequirement> poolDescs;
  std::vector<uint64_t> operandPools;  // one per read-write operand: the index of its pool
};

}  // namespace velk::dnn::NDnnPlanner
