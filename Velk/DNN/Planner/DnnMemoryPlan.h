#pragma once
// Where the compilation's intermediate tensors live: the planner's output, copied into each work space.
#include <cstdint>
#include <vector>

#include "Velk/DNN/Tensor/Tensor.h"

namespace velk::dnn::NDnnPlanner {

// Pools of read-write operand memory: operands whose lifetimes do not overlap share a pool.
struct DnnMemoryPlan {
  // Size and alignment of each pool in bytes. A work space grows its copy when a reshaped tensor outgrows a pool;
  // the compilation's plan never changes after Compile.
  std::vector<NStorage::MemoryRequirement> poolDescs;
  // Empty when no memory was planned; an operand without a pool (empty plan, or an index past the pools) gets
  // storage of its own.
  std::vector<uint64_t> operandPools;  // one per read-write operand: the index of its pool
};

}  // namespace velk::dnn::NDnnPlanner
