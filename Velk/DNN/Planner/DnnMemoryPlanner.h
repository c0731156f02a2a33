#pragma once
// Plans the memory of the read-write operands of a compiled model into pools by lifetime, and gives every operand
// the work-space layout it is produced in. Stateless; runs once per compilation.
#include <cstdint>
#include <vector>

#include "Velk/DNN/Device/DnnDevice.h"
#include "Velk/DNN/Model/DnnModel.h"
#include "Velk/DNN/Planner/DnnMemoryPlan.h"

namespace velk::dnn::NDnnPlanner {

struct DnnMemoryPlanInput {
  const NDnnModel::DnnModel& model;
  const NDnnDevice::DnnMemoryRequirements& requirements;
  const std::vector<std::vector<int32_t>>& orders;  // exactly one execution order is accepted
};

// Stateless: one Plan call per compilation, from any thread that owns the inputs.
class DnnMemoryPlanner {
 public:
  virtual ~DnnMemoryPlanner() = default;
  // Empties the plan first; on false it may hold partial results.
  virtual bool Plan(DnnMemoryPlan& plan, const DnnMemoryPlanInput& input);
};

bool FillOperandWSLayouts(std::vector<int32_t>& layouts, const NDnnModel::DnnModel& model,
                          const std::vector<int32_t>& order);

}  // namespace velk::dnn::NDnnPlanner
