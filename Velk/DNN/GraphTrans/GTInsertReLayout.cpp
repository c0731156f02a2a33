/*
 * Moves operators into their preferred layouts by building new operator, operand, input and output
 * lists beside the model's own and exchanging them at the end. ReLayouts for model inputs come
 * first, then the operators with the ReLayouts around them, then those for model outputs. Where a
 * layout changes, a copied operand carries the tensor in the new layout while the original index
 * keeps the old one, so neighbouring operators need no edits. Every false return comes before the
 * exchange.
 */
#include <limits>
#include <set>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/GraphTrans/GraphTrans.h"
#include "Velk/DNN/Operators/DnnCustomOperator.h"

namespace velk::dnn::GraphTrans {

using NDnnModel::DnnModel;
using NDnnModel::DnnModelGraph;
using NDnnModel::IndexList;
using NDnnOperand::DnnReadWriteOperand;
using namespace NDnnOperator;

namespace {

DnnOperator MakeReLayout(int32_t input, int32_t output, int32_t inLayout, int32_t outLayout) {
  DnnOperator op;
  op.kind = OperatorKindReLayout;
  op.inputs = {input};
  op.outputs = {output};
  op.wsLayouts.inLayoutKinds = {inLayout};
  op.wsLayouts.outLayoutKinds = {outLayout};
  op.wsLayoutsHash = 0;
  return op;
}

// Operand indices are int32_t, so appendCopy stops at this size, before the cast of size() - 1
// could overflow.
constexpr size_t kMaxOperands = static_cast<size_t>(std::numeric_limits<int32_t>::max());

}  // namespace

bool GTInsertReLayout(DnnModel& model, int32_t ioLayout, int32_t preferredLayout, int32_t inputConvLayout,
                      const NDnnModel::IFnIsSupportOperator& device) {
  const std::vector<int32_t> preferred(model.operators.size(), preferredLayout);
  return GTInsertReLayout(model, ioLayout, preferred, inputConvLayout, device);
}

bool GTInsertReLayout(DnnModel& model, int32_t ioLayout, const std::vector<int32_t>& preferredLayouts,
                      int32_t inputConvLayout, const NDnnModel::IFnIsSupportOperator& device) {
  if (model.operators.empty() || model.readWriteOperands.empty() ||
      preferredLayouts.size() != model.operators.size())
    return false;
  // Holds the source model's input indices, because op.inputs below still uses them even after
  // newInputs[i] has moved to a copy.
  const std::set<int32_t> S(model.inputs.begin(), model.inputs.end());
  std::vector<DnnOperator> newOps;
  newOps.reserve(model.operators.size() * 2);
  std::vector<DnnReadWriteOperand> newRW = model.readWriteOperands;
  IndexList newInputs = model.inputs, newOutputs = model.outputs;

  auto appendCopy = [&](int32_t of, int32_t& t) {
    if (!model.CheckRWOperandIndex(of) || newRW.size() >= kMaxOperands) return false;
    newRW.push_back(model.readWriteOperands[of]);
    t = static_cast<int32_t>(newRW.size() - 1);
    return true;
  };
  // Layout lists with more entries than operands were refused by the index checks; guard anyway.
  auto perIndex = [](size_t i, const std::vector<int32_t>& list, int32_t& v) {
    if (list.size() > 1 && i >= list.size()) return false;
    v = GetPerIndexValue(static_cast<int32_t>(i), list);
    return true;
  };

  for (size_t i = 0; i < model.inputs.size(); ++i) {
    int32_t l;
    if (!perIndex(i, model.wsLayouts.inLayoutKinds, l)) return false;
    // Layout 0 never gets a ReLayout. With ioLayout 10 and an input recorded as 9, the copy t
    // becomes the model input and a 10 to 9 ReLayout writes o, so the readers of o stay as they
    // are.
    if (l != ioLayout && l != 0) {
      const int32_t o = model.inputs[i];
      int32_t t;
      if (!appendCopy(o, t)) return false;
      newOps.push_back(MakeReLayout(t, o, ioLayout, l));
      newInputs[i] = t;
    }
  }

  for (size_t m = 0; m < model.operators.size(); ++m) {
    const DnnOperator& op = model.operators[m];
    const int32_t P = preferredLayouts[m];
    // L is the layout wanted on the input side and P the one on the output side; they differ only
    // under the input convolution rule.
    int32_t L = P;
    bool inputConvRule = false;
    if (inputConvLayout >= 0 && op.kind == OperatorKindConv2D) {
      // A Conv2D has exactly one input after validation; anything else keeps its layouts.
      if (op.inputs.size() != 1) {
        newOps.push_back(op);
        continue;
      }
      if (S.count(op.inputs[0])) {
        L = inputConvLayout;
        inputConvRule = true;
      }
    }
    const bool inOk = AllZeroOr(L, op.wsLayouts.inLayoutKinds);
    const bool outOk = AllZeroOr(P, op.wsLayouts.outLayoutKinds);
    if (inOk && outOk) {
      newOps.push_back(op);
      continue;
    }
    DnnOperator c = op;
    // The trial must not move the custom operator of the source model (nor of `op`, kept if the device refuses).
    if (c.customOp) c.customOp = c.customOp->Clone();
    // The conversion works on the copy c, so a refusal at either test just keeps op in its old
    // layouts and is not an error.
    if (!ConvertWSLayout(c, P) || !device.IsSupportOperator(c, model.readWriteOperands)) {
      newOps.push_back(op);
      continue;
    }
    // ConvertWSLayout was given only P, so L has to be put in afterwards. With P 14 and L 9, a
    // convolution recorded as 9 keeps reading 9, and only its output gets a ReLayout, 14 to 9.
    if (inputConvRule) c.wsLayouts.inLayoutKinds = {L};
    if (!inOk) {
      for (size_t j = 0; j < op.inputs.size(); ++j) {
        int32_t lj;
        // The old layouts come from op, since those in c are already converted. An operand read
        // twice gets two copies and two equal ReLayouts here.
        if (!perIndex(j, op.wsLayouts.inLayoutKinds, lj)) return false;
        if (lj != 0 && lj != L) {
          const int32_t x = op.inputs[j];
          int32_t t;
          if (!appendCopy(x, t)) return false;
          newOps.push_back(MakeReLayout(x, t, lj, L));
          c.inputs[j] = t;
        }
      }
    }
    newOps.push_back(c);
    if (!outOk) {
      // An index, not a reference: the push_back calls below may reallocate newOps. The stored
      // operator has to be patched, as c was copied into the list already.
      const size_t k = newOps.size() - 1;
      for (size_t j = 0; j < op.outputs.size(); ++j) {
        int32_t lj;
        if (!perIndex(j, op.wsLayouts.outLayoutKinds, lj)) return false;
        if (lj != 0 && lj != P) {
          const int32_t y = op.outputs[j];
          int32_t t;
          if (!appendCopy(y, t)) return false;
          newOps.push_back(MakeReLayout(t, y, P, lj));
          newOps[k].outputs[j] = t;
        }
      }
    }
  }

  for (size_t i = 0; i < model.outputs.size(); ++i) {
    int32_t l;
    if (!perIndex(i, model.wsLayouts.outLayoutKinds, l)) return false;
    if (l != ioLayout && l != 0) {
      const int32_t o = model.outputs[i];
      int32_t t;
      if (!appendCopy(o, t)) return false;
      newOps.push_back(MakeReLayout(o, t, l, ioLayout));
      newOutputs[i] = t;
    }
  }

  // Connectivity is checked on the new lists while the model still holds the old ones, so a bad
  // result is dropped without touching it.
  DnnModelGraph newGraph(newOps, newInputs, newOutputs, newRW);
  if (!newGraph.CheckConnectivity(false)) return false;
  DnnModelGraph graph(model.operators, model.inputs, model.outputs, model.readWriteOperands);
  graph.Swap(newGraph);
  ReplaceNonZero(ioLayout, model.wsLayouts.inLayoutKinds);
  ReplaceNonZero(ioLayout, model.wsLayouts.outLayoutKinds);
  return true;
}

}  // namespace velk::dnn::GraphTrans
