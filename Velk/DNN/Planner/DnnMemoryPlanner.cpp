/*
 * Places read-write operands in shared pools by replaying the execution order, and separately
 * works out the layout they are produced in. Plan counts uses per owner, derives which owners are
 * live at each step, sizes a set of blocks from those steps, and then tries two placement
 * strategies on copies of the blocks. The trial with the smaller total becomes the plan, with
 * block labels as pool indices. FillOperandWSLayouts shares no state with Plan and reads just the
 * model and the order.
 */
#include "Velk/DNN/Planner/DnnMemoryPlanner.h"

#include <algorithm>

#include "Velk/DNN/Base/Logging.h"

namespace velk::dnn::NDnnPlanner {
namespace {

// label identifies the block and becomes its pool index; its position in the vector changes
// whenever the blocks are re-sorted.
struct Block {
  uint64_t size;
  uint64_t label;
};

// Largest first. Plan relies on this order: pass 0 scans from the back for the smallest free block
// that fits, pass 1 from the front for the largest.
void SortBlocks(std::vector<Block>& blocks) {
  std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.size > b.size; });
}

bool Contains(const std::vector<int32_t>& list, int32_t v) { return std::find(list.begin(), list.end(), v) != list.end(); }

}  // namespace

bool DnnMemoryPlanner::Plan(DnnMemoryPlan& plan, const DnnMemoryPlanInput& input) {
  plan.poolDescs.clear();
  plan.operandPools.clear();
  const NDnnModel::DnnModel& model = input.model;
  const auto& reqs = input.requirements.requirements;
  const auto& owners = input.requirements.owners;
  const size_t nRW = model.readWriteOperands.size();
  if (input.orders.size() != 1 || !model.IsLoaded() || reqs.size() != nRW || owners.size() != nRW) return false;
  for (int32_t o : owners)
    if (o < 0 || static_cast<size_t>(o) >= nRW) return false;
  const std::vector<int32_t>& order = input.orders[0];

  uint64_t A = 0;
  for (const auto& r : reqs) A = std::max(A, r.alignment);

  // Model inputs and outputs count one use that no operator consumes, so they keep their blocks to
  // the last step.
  std::vector<uint64_t> uses(nRW, 0);
  for (int32_t m : model.inputs) {
    if (!model.CheckRWOperandIndex(m)) return false;
    ++uses[owners[m]];
  }
  for (int32_t t : order) {
    if (!model.CheckOperatorIndex(t)) return false;
    for (int32_t m : model.operators[t].inputs) {
      if (!model.CheckRWOperandIndex(m)) return false;
      ++uses[owners[m]];
    }
  }
  for (int32_t m : model.outputs) {
    if (!model.CheckRWOperandIndex(m)) return false;
    ++uses[owners[m]];
  }

  std::vector<std::vector<int32_t>> steps(order.size());
  std::vector<int32_t> live;
  for (int32_t m : model.inputs) live.push_back(owners[m]);
  size_t L = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const auto& op = model.operators[order[k]];
    for (int32_t m : op.outputs) {
      if (!model.CheckRWOperandIndex(m)) return false;
      live.push_back(owners[m]);
    }
    // Recorded before the inputs are released, so an operator's output does not take the block of
    // another owner that the operator still reads.
    steps[k] = live;
    L = std::max(L, live.size());
    for (int32_t m : op.inputs)
      if (uses[owners[m]] > 0) --uses[owners[m]];
    live.clear();
    for (int32_t x : steps[k])
      if (uses[x] != 0) live.push_back(x);
  }

  // Needs are padded by the largest alignment requested: 100 bytes with alignment 64 need 164.
  auto need = [&](int32_t x) { return reqs[x].size + A; };
  std::vector<Block> blocks(L, Block{0, 0});
  for (const auto& step : steps) {
    std::vector<uint64_t> needs;
    for (int32_t x : step)
      if (reqs[x].size != 0) needs.push_back(need(x));
    std::sort(needs.begin(), needs.end(), std::greater<uint64_t>());
    // Block j must hold the j-th largest need of any step: needs {300, 100} and {200, 150} give
    // blocks of 300 and 150, already in descending order.
    for (size_t j = 0; j < needs.size(); ++j) blocks[j].size = std::max(blocks[j].size, needs[j]);
  }
  while (!blocks.empty() && blocks.back().size == 0) blocks.pop_back();
  const uint64_t N = blocks.size();
  for (uint64_t j = 0; j < N; ++j) blocks[j].label = j;

  struct Pass {
    std::vector<Block> blocks;
    std::vector<uint64_t> assignment;
    uint64_t total = 0;
  };
  Pass passes[2];
  for (int pass = 0; pass < 2; ++pass) {
    Pass& P = passes[pass];
    P.blocks = blocks;
    // N means no block yet, since labels run from 0 to N - 1.
    P.assignment.assign(nRW, N);
    std::vector<uint8_t> inUse(N, 0);
    for (size_t k = 0; k < steps.size(); ++k) {
      // Owners that were live in the previous step but not in this one are finished, so their
      // blocks are free for what is produced now.
      if (k > 0)
        for (int32_t x : steps[k - 1])
          if (!Contains(steps[k], x) && P.assignment[x] != N) inUse[P.assignment[x]] = 0;
      for (int32_t x : steps[k]) {
        if (P.assignment[x] != N || reqs[x].size == 0) continue;
        const uint64_t want = need(x);
        bool sawFree = false, assigned = false;
        size_t lastFree = 0;
        const size_t nb = P.blocks.size();
        for (size_t s = 0; s < nb && !assigned; ++s) {
          const size_t j = pass == 0 ? nb - 1 - s : s;
          if (inUse[P.blocks[j].label]) continue;
          sawFree = true;
          lastFree = j;
          if (P.blocks[j].size >= want) {
            P.assignment[x] = P.blocks[j].label;
            inUse[P.blocks[j].label] = 1;
            assigned = true;
          }
        }
        if (assigned) continue;
        if (N == 0 || !sawFree) {
          VELK_LOG_ERROR << "No free block for planning RW operand memory";
          return false;
        }
        P.assignment[x] = P.blocks[lastFree].label;
        inUse[P.blocks[lastFree].label] = 1;
        // Nothing free was large enough, so the last free block visited grows: the largest free
        // one in pass 0, the smallest in pass 1. Sorting restores the order the next scan expects.
        P.blocks[lastFree].size = want;
        SortBlocks(P.blocks);
      }
    }
    for (const Block& b : P.blocks) P.total += b.size;
  }
  Pass& chosen = passes[1].total < passes[0].total ? passes[1] : passes[0];

  std::vector<uint64_t> assignment(nRW);
  for (size_t i = 0; i < nRW; ++i) assignment[i] = chosen.assignment[owners[i]];

  plan.poolDescs.assign(N, NStorage::MemoryRequirement{});
  for (const Block& b : chosen.blocks) {
    const uint64_t label = b.label;
    const uint64_t numLabeledBlocks = N;
    VELK_ASSERT(label < numLabeledBlocks);
    plan.poolDescs[label] = {b.size, A};
  }
  size_t numDstPools = N;
  for (size_t i = 0; i < nRW; ++i)
    if (reqs[i].size == 0 || assignment[i] == N) ++numDstPools;
  for (size_t i = 0; i < nRW; ++i) {
    // A zero requirement, or an owner that was live in no step, gets an empty pool of its own
    // after the N shared ones.
    if (reqs[i].size == 0 || assignment[i] == N) {
      plan.poolDescs.push_back({0, 0});
      plan.operandPools.push_back(plan.poolDescs.size() - 1);
    } else {
      plan.operandPools.push_back(assignment[i]);
    }
  }
  const auto& dstPoolDescs = plan.poolDescs;
  VELK_ASSERT(dstPoolDescs.size() == numDstPools);
  return true;
}

bool FillOperandWSLayouts(std::vector<int32_t>& layouts, const NDnnModel::DnnModel& model,
                          const std::vector<int32_t>& order) {
  if (model.operators.empty()) return false;
  // resize keeps existing entries, so an operand that is neither a model input nor an output of
  // the listed operators retains the caller's value.
  layouts.resize(model.readWriteOperands.size(), 0);
  if (model.readWriteOperands.empty()) return false;
  const int32_t nRW = static_cast<int32_t>(model.readWriteOperands.size());
  const auto& inList = model.wsLayouts.inLayoutKinds;
  // A list of zero or one entries is accepted for any number of inputs; a longer one must match
  // them one for one.
  if (inList.size() >= 2 && inList.size() != model.inputs.size()) return false;
  for (size_t i = 0; i < model.inputs.size(); ++i) {
    const int32_t r = model.inputs[i];
    if (r < 0 || r >= nRW) return false;
    layouts[r] = NDnnOperator::GetPerIndexValue(static_cast<int32_t>(i), inList);
  }
  for (int32_t t : order) {
    if (t < 0 || static_cast<size_t>(t) >= model.operators.size()) return false;
    const auto& op = model.operators[t];
    const auto& outList = op.wsLayouts.outLayoutKinds;
    if (outList.size() >= 2 && outList.size() != op.outputs.size()) return false;
    for (size_t j = 0; j < op.outputs.size(); ++j) {
      const int32_t r = op.outputs[j];
      if (r < 0 || r >= nRW) return false;
      layouts[r] = NDnnOperator::GetPerIndexValue(static_cast<int32_t>(j), outList);
    }
  }
  return true;
}

}  // namespace velk::dnn::NDnnPlanner
