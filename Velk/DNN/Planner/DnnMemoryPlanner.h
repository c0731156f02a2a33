#pragma once
// Plans the memory of the read-write operands of a compiled model into pools by lifetime, and gives every operand
// the work-space layout it is produced in. Stateless; runs once per compilation.
#include <cstdint>
#include <vector>

#include "Velk/DNN/Device/DnnDevice.h"
#include "Velk/DNN/Model/DnnModel.h"
#include "Velk/DNN/Planner/DnnMemoryPlan.h"

namespace velk::dnn::NDnnPlanner {

// Borrowed views for one Plan call. The requirements and owners are the kernels' (one entry per read-write
// operand): an operand whose owner is another lives in its owner's pool, and its uses extend the owner's life.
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
  // False for a number of orders other than one, an unloaded model, requirement or owner tables of the wrong
  // length, or any index outside the model. Each pool is aligned to the largest alignment requested.
  virtual bool Plan(DnnMemoryPlan& plan, const DnnMemoryPlanInput& input);
};

// One entry per read-write operand: the layout its producer writes it in (model inputs: the model's input
// layouts; 0 where no layout is given). False for an empty model, a layout list of the wrong length or an index
// outside the model; `layouts` may then be partly filled.
bool FillOperandWSLayouts(std::vector<int32_t>& layouts, const NDnnModel::DnnModel& model,
                          const std::vector<int32_t>& order);

}  // namespace velk::dnn::NDnnPlanner
