/*
 * Shrinks a model by merging equal ReLayouts of one operand, then cancelling inverse pairs and
 * joining chains. Both passes redirect readers in the model as they go and mark what became
 * superfluous in opRemoved and rwFlags; indices stay stable until Rebuild drops the marked entries
 * and renumbers. A false answer can therefore leave the model partly rewritten.
 */
#include <set>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/GraphTrans/GraphTrans.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn::GraphTrans {

using NDnnModel::DnnModel;
using NDnnModel::DnnModelGraph;
using NDnnModel::IndexList;
using NDnnOperand::DnnReadWriteOperand;
using namespace NDnnOperator;

namespace {

// Callers rely on this before they read element [0] of the layout and operand lists.
bool IsSimpleReLayout(const DnnOperator& op) {
  return op.kind == OperatorKindReLayout && op.wsLayouts.inLayoutKinds.size() == 1 &&
         op.wsLayouts.outLayoutKinds.size() == 1 && op.inputs.size() == 1 && op.outputs.size() == 1;
}

// Keeps the operators not flagged, drops the flagged operands, renumbers and installs the result.
bool Rebuild(DnnModel& model, const std::vector<uint8_t>& opRemoved, IndexList& rwFlags) {
  std::vector<DnnOperator> ops;
  for (size_t i = 0; i < model.operators.size(); ++i)
    if (!opRemoved[i]) ops.push_back(model.operators[i]);
  // The removal runs on copies, so if RemoveRWOperands fails the model's own lists have not been
  // exchanged.
  IndexList inputs = model.inputs, outputs = model.outputs;
  std::vector<DnnReadWriteOperand> rw = model.readWriteOperands;
  DnnModelGraph graph(ops, inputs, outputs, rw);
  if (!graph.RemoveRWOperands(rwFlags)) return false;
  DnnModelGraph target(model.operators, model.inputs, model.outputs, model.readWriteOperands);
  target.Swap(graph);
  return true;
}

// True when c undoes u: permC[k] in [0, n) and permU[permC[k]] == k for every k.
bool Undoes(const std::vector<int32_t>& permU, const std::vector<int32_t>& permC) {
  const size_t n = permC.size();
  // An empty permU never matches. PassInverse uses that for layout pairs that have no permutation.
  if (permU.empty() || permU.size() != n) return false;
  // Both sizes equal n, so the range test on p also bounds the index into permU. For permU
  // {0,2,3,1} and permC {0,3,1,2}, k = 1 gives p = 3 and permU[3] = 1, and the other positions
  // agree likewise.
  for (size_t k = 0; k < n; ++k) {
    const int32_t p = permC[k];
    if (p < 0 || static_cast<size_t>(p) >= n || permU[p] != static_cast<int32_t>(k)) return false;
  }
  return true;
}

std::vector<int32_t> PermuteOrders(const DnnOperator& op) {
  const auto& o = op.params.PermuteParams.orders;
  // Clamps the stored size to 0..MaxTensorDim before it is used as a copy length. A negative size
  // yields an empty list, which Undoes rejects.
  const int32_t n = o.mSize < 0 ? 0 : (o.mSize > MaxTensorDim ? MaxTensorDim : o.mSize);
  return std::vector<int32_t>(o.mData, o.mData + n);
}

bool PassDuplicates(DnnModel& model) {
  if (!model.IsLoaded()) return false;
  const std::set<int32_t> O(model.outputs.begin(), model.outputs.end());
  std::vector<uint8_t> opRemoved(model.operators.size(), 0);
  IndexList rwFlags(model.readWriteOperands.size(), 0);
  DnnModelGraph graph(model.operators, model.inputs, model.outputs, model.readWriteOperands);
  bool changed = false;
  for (size_t ui = 0; ui < model.operators.size(); ++ui) {
    if (opRemoved[ui] || model.operators[ui].kind != OperatorKindReLayout) continue;
    const DnnOperator& u = model.operators[ui];
    if (u.inputs.size() != 1 || u.outputs.size() != 1) continue;
    const int32_t x = u.inputs[0], y = u.outputs[0];
    if (!model.CheckRWOperandIndex(x) || !model.CheckRWOperandIndex(y)) return false;
    // A copy, so that the loop does not depend on this set staying unchanged while ReplaceOperand
    // edits the graph.
    const std::set<int32_t> consumers = model.readWriteOperands[x].consumers;
    for (int32_t c : consumers) {
      if (!model.CheckOperatorIndex(c)) return false;
      if (static_cast<size_t>(c) == ui || opRemoved[c]) continue;
      const DnnOperator& co = model.operators[c];
      if (!IsSimpleReLayout(u) || !IsSimpleReLayout(co) || u.wsLayouts != co.wsLayouts) continue;
      // c is listed as a consumer of x, so a different single input means the consumer records and
      // the operators disagree.
      if (co.inputs[0] != x) return false;
      const int32_t z = co.outputs[0];
      if (!model.CheckRWOperandIndex(z)) return false;
      if (O.count(z)) continue;  // a duplicate that delivers a model output stays
      // The readers of z now read y. For max(x, x) with two 9 to 14 ReLayouts, both inputs end up
      // naming the same operand, and the operator still has two inputs.
      if (!graph.ReplaceOperand(z, y, true)) return false;
      rwFlags[z] = 1;
      opRemoved[c] = 1;
      changed = true;
    }
  }
  return changed ? Rebuild(model, opRemoved, rwFlags) : true;
}

bool PassInverse(DnnModel& model) {
  if (!model.IsLoaded()) return false;
  // Not const, unlike in PassDuplicates: folding a pair can move a model output from z to x.
  std::set<int32_t> O(model.outputs.begin(), model.outputs.end());
  std::vector<uint8_t> opRemoved(model.operators.size(), 0);
  IndexList rwFlags(model.readWriteOperands.size(), 0);
  DnnModelGraph graph(model.operators, model.inputs, model.outputs, model.readWriteOperands);
  bool changed = false;
  for (size_t ui = 0; ui < model.operators.size(); ++ui) {
    DnnOperator& u = model.operators[ui];
    if (opRemoved[ui] || (u.kind != OperatorKindReLayout && u.kind != OperatorKindPermute)) continue;
    if (u.inputs.size() != 1 || u.outputs.size() != 1) continue;
    const bool uIsReLayout = u.kind == OperatorKindReLayout;
    int32_t inU = 0, outU = 0;
    std::vector<int32_t> permU;
    if (uIsReLayout) {
      if (!IsSimpleReLayout(u)) continue;
      inU = u.wsLayouts.inLayoutKinds[0];
      outU = u.wsLayouts.outLayoutKinds[0];
      // Without a permutation a following Permute cannot fold, but a reversed ReLayout still can,
      // because that case compares layout kinds only.
      if (!NTensor::GetLayoutPermutation(permU, inU, outU)) permU.clear();
    } else {
      permU = PermuteOrders(u);
    }
    const int32_t x = u.inputs[0], y = u.outputs[0];
    if (!model.CheckRWOperandIndex(x) || !model.CheckRWOperandIndex(y)) return false;
    bool keep = true;
    const std::set<int32_t> consumers = model.readWriteOperands[y].consumers;
    for (int32_t c : consumers) {
      if (!model.CheckOperatorIndex(c)) return false;
      if (opRemoved[c]) continue;
      const DnnOperator& co = model.operators[c];
      if (co.inputs.size() != 1 || co.outputs.size() != 1) continue;
      bool fold = false;
      if (co.kind == OperatorKindPermute) {
        fold = Undoes(permU, PermuteOrders(co));
      } else if (co.kind == OperatorKindReLayout && uIsReLayout) {
        if (!IsSimpleReLayout(co)) continue;
        if (co.inputs[0] != y) return false;
        // For example, 14 to 9 followed by 9 to 14 gives back the tensor u read, so the readers of
        // z can take x directly.
        fold = co.wsLayouts.inLayoutKinds[0] == outU && co.wsLayouts.outLayoutKinds[0] == inU;
      } else if (co.kind == OperatorKindReLayout) {
        std::vector<int32_t> permC;
        if (!IsSimpleReLayout(co) ||
            !NTensor::GetLayoutPermutation(permC, co.wsLayouts.inLayoutKinds[0], co.wsLayouts.outLayoutKinds[0]))
          continue;
        fold = Undoes(permU, permC);
      }
      if (!fold) continue;
      const int32_t z = co.outputs[0];
      if (!model.CheckRWOperandIndex(z)) return false;
      if (!graph.ReplaceOperand(z, x, true)) return false;
      // Keeps O in step, so that a later u whose output is this x sees it as a model output and
      // does not drop it.
      if (O.count(z)) {
        O.erase(z);
        O.insert(x);
      }
      rwFlags[z] = 1;
      opRemoved[c] = 1;
      changed = true;
      // u and y may go only if c was the sole reader of y and y is not a model output. The count
      // comes from the copy taken before the loop, so with two or more readers u stays.
      if (consumers.size() == 1) {
        if (!O.count(y)) {
          rwFlags[y] = 1;
          keep = false;
        }
      }
    }
    // Joins a chain: 10 to 9 followed by 9 to 14 becomes a single 10 to 14. It needs y to have one
    // reader and not be a model output, as y disappears. Each u takes in at most one follower per
    // pass.
    if (uIsReLayout && keep) {
      const auto& yConsumers = model.readWriteOperands[y].consumers;
      if (yConsumers.size() == 1 && !O.count(y)) {
        const int32_t c0 = *yConsumers.begin();
        if (c0 >= 0 && static_cast<size_t>(c0) < model.operators.size() && !opRemoved[c0]) {
          const DnnOperator& co = model.operators[c0];
          if (IsSimpleReLayout(co) && co.inputs[0] == y && co.wsLayouts.inLayoutKinds[0] == outU) {
            // The loop above folds reversed pairs, so finding one still in place here is treated
            // as an error.
            if (co.wsLayouts.outLayoutKinds[0] == inU) return false;
            // u takes over the follower's output operand, so the readers of that operand need no
            // redirecting.
            u.outputs[0] = co.outputs[0];
            u.wsLayouts.outLayoutKinds = co.wsLayouts.outLayoutKinds;
            rwFlags[y] = 1;
            opRemoved[c0] = 1;
            changed = true;
          }
        }
      }
    }
    if (!keep) opRemoved[ui] = 1;
  }
  return changed ? Rebuild(model, opRemoved, rwFlags) : true;
}

}  // namespace

// PassInverse works on the indices that PassDuplicates left after its Rebuild, and does not run if
// that pass fails.
bool GTRemoveRedundantReLayouts(DnnModel& model) { return PassDuplicates(model) && PassInverse(model); }

}  // namespace velk::dnn::GraphTrans
