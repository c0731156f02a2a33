// Pools by lifetime, and the work-space layout of each operand.
#include <gtest/gtest.h>

#include "Velk/DNN/Planner/DnnMemoryPlanner.h"
#include "Velk/DNN/testing/TestSupport.h"

namespace velk::testing {
namespace {

using namespace dnn::NDnnOperator;
using dnn::NDnnDevice::DnnMemoryRequirements;
using dnn::NDnnPlanner::DnnMemoryPlan;
using dnn::NDnnPlanner::DnnMemoryPlanner;

// x -> op0 -> a -> op1 -> b -> op2 -> y
ModelBuilder ChainOf3() {
  ModelBuilder b;
  for (int i = 0; i < 4; ++i) b.RW({1, 5, 5, 1});
  for (int i = 0; i < 3; ++i) {
    DnnOperator op = ModelBuilder::Op(OperatorKindActivation, {i}, {i + 1});
    b.Add(op);
  }
  b.Finish({0}, {3});
  return b;
}

TEST(MemoryPlanner, OperandsWithDisjointLifetimesSharePools) {
  ModelBuilder b = ChainOf3();
  DnnMemoryRequirements reqs;
  reqs.requirements.assign(4, {100, 64});
  reqs.owners = {0, 1, 2, 3};
  const std::vector<std::vector<int32_t>> orders = {{0, 1, 2}};
  DnnMemoryPlan plan;
  ASSERT_TRUE(DnnMemoryPlanner().Plan(plan, {b.model, reqs, orders}));
  // At op1 three owners are live together: x is a model input and stays live to the end, a is
  // being read and b written.
  ASSERT_EQ(plan.poolDescs.size(), 3u);
  for (const auto& d : plan.poolDescs) {
    // The 100 bytes requested plus the alignment of 64.
    EXPECT_EQ(d.size, 164u);
    EXPECT_EQ(d.alignment, 64u);
  }
  // The passes tie, so pass 0 is kept. It scans from the back: x takes 2, a takes 1 and b takes 0.
  // The last use of a is op1, which frees block 1 for y.
  EXPECT_EQ(plan.operandPools, (std::vector<uint64_t>{2, 1, 0, 1}));

  // An operand that shares its owner's memory takes the owner's pool; one without a requirement gets {0, 0}.
  reqs.owners = {0, 1, 1, 3};
  reqs.requirements[2] = {100, 64};
  DnnMemoryPlan shared;
  ASSERT_TRUE(DnnMemoryPlanner().Plan(shared, {b.model, reqs, orders}));
  EXPECT_EQ(shared.operandPools[2], shared.operandPools[1]);
  reqs.owners = {0, 1, 2, 3};
  reqs.requirements[1] = {0, 0};
  DnnMemoryPlan zero;
  ASSERT_TRUE(DnnMemoryPlanner().Plan(zero, {b.model, reqs, orders}));
  EXPECT_EQ(zero.poolDescs[zero.operandPools[1]].size, 0u);

  const std::vector<std::vector<int32_t>> two = {{0, 1, 2}, {0, 1, 2}};
  EXPECT_FALSE(DnnMemoryPlanner().Plan(plan, {b.model, reqs, two}));
  reqs.requirements.pop_back();
  EXPECT_FALSE(DnnMemoryPlanner().Plan(plan, {b.model, reqs, orders}));
  // A refused call leaves the plan empty, not with the pools of the earlier success.
  EXPECT_TRUE(plan.poolDescs.empty());
}

TEST(MemoryPlanner, WorkSpaceLayoutsFollowTheProducers) {
  ModelBuilder b = ChainOf3();
  b.model.operators[1].wsLayouts.outLayoutKinds = {10};
  b.model.wsLayouts.inLayoutKinds = {9};
  // Five entries for four operands show that the extra one is dropped. The order {0, 1} leaves out
  // op2, so y keeps its 7, while a gets 0 because op0 lists no layout.
  std::vector<int32_t> layouts = {7, 7, 7, 7, 7};
  ASSERT_TRUE(dnn::NDnnPlanner::FillOperandWSLayouts(layouts, b.model, {0, 1}));
  EXPECT_EQ(layouts, (std::vector<int32_t>{9, 0, 10, 7}));
  b.model.operators[1].outputs = {2, 3, 1};
  // Two layouts for three outputs are neither a single shared value nor one per output.
  b.model.operators[1].wsLayouts.outLayoutKinds = {10, 9};
  EXPECT_FALSE(dnn::NDnnPlanner::FillOperandWSLayouts(layouts, b.model, {0, 1}));
}

}  // namespace
}  // namespace velk::testing
