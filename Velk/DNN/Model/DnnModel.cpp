// Model records, validation, execution order and shape calculation.
#include "Velk/DNN/Model/DnnModel.h"

#include <algorithm>
#include <limits>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Operators/DnnCustomOperator.h"
#include "Velk/DNN/Operators/DnnOperatorVisitor.h"

namespace velk::dnn::NDnnModel {

using NDnnOperand::DnnReadOnlyOperand;
using NDnnOperand::DnnReadWriteOperand;
using NDnnOperator::DnnOperator;

namespace {

// Holds a network as lists of records that refer to each other by position, checks those
// positions, orders the operators and runs shape calculation over them. Producers and consumers
// are derived data: DnnModelGraph::CheckConnectivity writes them into the operand records, and
// VisitFromOutputs, FillModelWSLayouts and ReplaceOperand rely on them, so it has to run again
// after operators are edited by hand. Accept and VisitFromOutputs do the walking, while small
// visitors do the work at each operator index. DnnModelGraph borrows the model's lists, so its
// edits land directly in the model. The cap below keeps list sizes and positions within int32_t.
constexpr size_t kMaxCount = static_cast<size_t>(std::numeric_limits<int32_t>::max());

// Appends each visited index to the caller's list, which turns the sequence of a walk into an
// execution order. It keeps a reference, so the list must outlive the writer.
class ExecutionOrderWriter : public DnnModelVisitor {
 public:
  explicit ExecutionOrderWriter(IndexList& order) : mOrder(order) {}
  bool Visit(int32_t idx) override {
    mOrder.push_back(idx);
    return true;
  }

 private:
  IndexList& mOrder;
};

}  // namespace

namespace impl {

// Joins two visitor layers: a model walk hands it an operator index, and it makes that operator
// accept the shape calculator. The operator count is taken once in the constructor, so the list
// must keep its size during the walk.
class ModelShapeCalculator : public DnnModelVisitor {
 public:
  ModelShapeCalculator(std::vector<DnnOperator>& operators, NDnnOperator::DnnShapeCalculator& calc)
      : mNumOperators(static_cast<int32_t>(operators.size())), mOperators(operators), mCalc(calc) {}
  bool Visit(int32_t idx) override {
    if (idx < 0 || idx >= mNumOperators || mOperators.empty()) return false;
    return mOperators[idx].Accept(mCalc);
  }

 private:
  int32_t mNumOperators;
  std::vector<DnnOperator>& mOperators;
  NDnnOperator::DnnShapeCalculator& mCalc;
};

}  // namespace impl

bool DnnModel::IsLoaded() const {
  return !operators.empty() && !inputs.empty() && !outputs.empty() && !readWriteOperands.empty();
}

void DnnModel::Clear() {
  version.clear();
  operators.clear();
  inputs.clear();
  outputs.clear();
  readOnlyOperands.clear();
  readWriteOperands.clear();
}

int DnnModel::AddReadOnlyOperand(const DnnReadOnlyOperand& operand) {
  // With at most 2^31 - 1 entries the highest index handed out is 2^31 - 2, so the cast below
  // cannot overflow and -1 stays free to mean failure.
  if (readOnlyOperands.size() >= kMaxCount) return -1;
  readOnlyOperands.push_back(operand);
  return static_cast<int>(readOnlyOperands.size() - 1);
}

int DnnModel::AddReadWriteOperand(const DnnReadWriteOperand& operand) {
  if (readWriteOperands.size() >= kMaxCount) return -1;
  readWriteOperands.push_back(operand);
  return static_cast<int>(readWriteOperands.size() - 1);
}

int DnnModel::AddOperator(const DnnOperator& op) {
  if (!op.Validate()) return -1;
  // The kind is tested first, so CustomParams is read for Custom operators alone. The object must
  // exist before its type id is compared with the one in the parameters.
  if (op.kind == NDnnOperator::OperatorKindCustom &&
      (!op.customOp || op.customOp->GetTypeId() != op.params.CustomParams.customOpTypeId))
    return -1;
  if (operators.size() >= kMaxCount) return -1;
  operators.push_back(op);
  return static_cast<int>(operators.size() - 1);
}

bool DnnModel::SetInputsOutputs(const IndexList& in, const IndexList& out) {
  if (&in != &inputs) inputs = in;
  if (&out != &outputs) outputs = out;
  return true;
}

bool DnnModel::CheckOperatorIndex(int32_t index) const {
  if (index >= 0 && static_cast<size_t>(index) < operators.size()) return true;
  VELK_LOG_ERROR << "Illegal operator index: " << index;
  return false;
}

bool DnnModel::CheckRWOperandIndex(int32_t index) const {
  if (index >= 0 && static_cast<size_t>(index) < readWriteOperands.size()) return true;
  VELK_LOG_ERROR << "Illegal read-write operand index: " << index;
  return false;
}

// Returns what the last CheckConnectivity recorded; the operators themselves are not searched.
// Callers must tell -1, a normal answer, from -2, which should stop their work.
int DnnModel::GetProducingOperator(int32_t rwIndex) const {
  if (operators.empty() || readWriteOperands.empty() || !CheckRWOperandIndex(rwIndex)) return -2;
  const int32_t p = readWriteOperands[rwIndex].producer;
  // With 3 operators, recorded values -1 to 2 are returned as they are, while 3 or -5 is logged
  // and becomes -2. The upper bound catches a producer left over from a longer operator list.
  if (p >= -1 && p < static_cast<int32_t>(operators.size())) return p;
  VELK_LOG_ERROR << "Illegal producing operator for operand: " << rwIndex;
  return -2;
}

// List sizes are settled first, then every index stored in an operator; the first problem is
// logged and ends the check. Producers and consumers play no part here, so it also works on a
// model whose connectivity has not been derived.
bool DnnModel::CheckIndices() const {
  auto fail = [](const char* text) {
    VELK_LOG_ERROR << text;
    return false;
  };
  if (operators.empty()) return fail("Illegal parameter: Number of operators should >= 1");
  if (operators.size() > kMaxCount) return fail("Illegal parameter: Model has too many operators");
  if (inputs.empty()) return fail("Illegal parameter: Number of model inputs  should >= 1");
  if (inputs.size() > kMaxCount) return fail("Illegal parameter: Model has too many inputs");
  if (outputs.empty()) return fail("Illegal parameter: Number of model outputs should >= 1");
  if (outputs.size() > kMaxCount) return fail("Illegal parameter: Model has too many outputs");
  const size_t nIn = wsLayouts.inLayoutKinds.size(), nOut = wsLayouts.outLayoutKinds.size();
  // A layout list is empty, holds one entry, or holds one entry per input: with 3 inputs the
  // lengths 0, 1 and 3 pass and 2 fails.
  if (nIn > 1 && nIn != inputs.size())
    return fail("Illegal parameter: Number of model input WSLayouts MUST BE 0 or 1 or #inputs");
  if (nOut > 1 && nOut != outputs.size())
    return fail("Illegal parameter: Number of model output WSLayouts MUST BE 0 or 1 or #outputs");
  // Only an upper limit applies to read-only operands, so a model without weights is accepted,
  // unlike one without read-write operands.
  if (readOnlyOperands.size() > kMaxCount) return fail("Illegal parameter: Model has too many read-only operands");
  if (readWriteOperands.empty()) return fail("Illegal parameter: Number of model read-write operands should >= 1");
  if (readWriteOperands.size() > kMaxCount) return fail("Illegal parameter: Model has too many read-write operands");
  // The sizes become signed 64-bit values so that the range tests below compare signed with
  // signed, and a negative index is caught by its own test.
  const int64_t nRO = static_cast<int64_t>(readOnlyOperands.size());
  const int64_t nRW = static_cast<int64_t>(readWriteOperands.size());
  for (const DnnOperator& op : operators) {
    for (int32_t w : op.weights)
      if (w < 0 || w >= nRO) return fail("Illegal parameter: Weight index out of range");
    for (int32_t x : op.inputs)
      if (x < 0 || x >= nRW) return fail("Illegal parameter: Input index out of range");
    for (int32_t y : op.outputs)
      if (y < 0 || y >= nRW) return fail("Illegal parameter: Output index out of range");
    // Every later stage reads these lists per input and output position.
    const size_t in = op.wsLayouts.inLayoutKinds.size(), out = op.wsLayouts.outLayoutKinds.size();
    if (in > 1 && in != op.inputs.size())
      return fail("Illegal parameter: Number of operator input WSLayouts MUST BE 0 or 1 or #inputs");
    if (out > 1 && out != op.outputs.size())
      return fail("Illegal parameter: Number of operator output WSLayouts MUST BE 0 or 1 or #outputs");
  }
  return true;
}

// Looks inside each record and leaves positions to CheckIndices, which both Validate and
// IsValidForSave run first.
bool DnnModel::CheckOperatorsAndOperands() const {
  for (const DnnOperator& op : operators) {
    if (!op.Validate()) return false;
    if (!NDnnOperator::ValidateWSLayouts(op.wsLayouts)) return false;
    if (!NDnnOperator::ValidateOperatorParams(op)) return false;
  }
  if (!NDnnOperator::ValidateWSLayouts(wsLayouts)) return false;
  for (const DnnReadWriteOperand& rw : readWriteOperands)
    if (!NDnnOperand::ValidateOperand(rw.desc)) return false;
  for (const DnnReadOnlyOperand& ro : readOnlyOperands)
    if (!NDnnOperand::ValidateOperand(ro.desc)) return false;
  return true;
}

bool DnnModel::Validate(bool deriveInputsOutputs) {
  // The view is built over the model's own lists, so the producers, consumers and any derived
  // inputs and outputs stay in the model even when a later check fails.
  DnnModelGraph graph(operators, inputs, outputs, readWriteOperands);
  // Connectivity has to come before CheckIndices: with deriveInputsOutputs it fills the input and
  // output lists, and CheckIndices refuses a model in which either is empty.
  if (!graph.CheckConnectivity(deriveInputsOutputs)) return false;
  if (!CheckIndices() || !CheckHeader() || !CheckOperatorsAndOperands()) {
    VELK_LOG_ERROR << "Invalid model";
    return false;
  }
  return true;
}

// Being const, this check cannot derive connectivity and leaves producers and consumers as they
// are.
bool DnnModel::IsValidForSave() const { return CheckIndices() && CheckHeader() && CheckOperatorsAndOperands(); }

bool DnnModel::IsExecutionOrdered() const {
  if (operators.empty() || inputs.empty() || outputs.empty() || readWriteOperands.empty()) return false;
  const int32_t numRWOperands = static_cast<int32_t>(readWriteOperands.size());
  // One mark per operand, meaning that its value is available at this point of the stored order.
  // With input 0, an operator reading 0 and writing 1, then one reading 1 and writing 2, the marks
  // grow from {0} to {0,1} to {0,1,2}; with the two operators swapped, reading 1 fails at once.
  std::vector<uint8_t> marks(readWriteOperands.size(), 0);
  // Indices come from checked models; a bad one is refused rather than asserted.
  auto ok = [&](int32_t operandIdx) { return operandIdx >= 0 && operandIdx < numRWOperands; };
  for (int32_t x : inputs) {
    // An operand listed twice among the model inputs is refused as well, because the second entry
    // finds its mark already set.
    if (!ok(x) || marks[x]) return false;
    marks[x] = 1;
  }
  for (const DnnOperator& op : operators) {
    // Inputs are tested before this operator's outputs are marked, so an operator that reads its
    // own output is never counted as ordered.
    for (int32_t x : op.inputs)
      if (!ok(x) || !marks[x]) return false;
    // A mark already set here means a model input or an earlier operator's result would be
    // overwritten.
    for (int32_t y : op.outputs)
      if (!ok(y) || marks[y]) return false;
    for (int32_t y : op.outputs) marks[y] = 1;
  }
  // Each model output must have been supplied as an input or written by some operator.
  for (int32_t y : outputs)
    if (!ok(y) || !marks[y]) return false;
  return true;
}

bool DnnModel::Accept(DnnModelVisitor& visitor, const IndexList& order) const {
  if (operators.empty()) return false;
  const int32_t n = static_cast<int32_t>(operators.size());
  if (order.empty()) {
    for (int32_t i = 0; i < n; ++i)
      if (!visitor.Visit(i)) return false;
    return true;
  }
  // The range test is made entry by entry during the walk, so operators ahead of a bad index have
  // already been visited when this returns false. Entries may repeat or leave operators out; the
  // list is followed as given.
  for (int32_t i : order) {
    if (i < 0 || i >= n) return false;
    if (!visitor.Visit(i)) return false;
  }
  return true;
}

// Uses an explicit stack in place of recursion, so the depth of the network does not consume call
// stack. For operators 0 (reads 0, writes 1), 1 (reads 1, writes 2) and 2 (reads 2 and 1, writes
// 3) with output 3, the stack grows 2, 1, 0 and the visits come out as 0, 1, 2.
bool DnnModel::VisitFromOutputs(DnnModelVisitor& visitor) const {
  if (outputs.empty() || operators.empty()) return false;
  const int32_t n = static_cast<int32_t>(operators.size());
  // counter[a] is the next input of operator a to follow, so a resumes where it stopped when it is
  // on top again. Both arrays are shared by all outputs, which keeps an operator used by several
  // of them to a single visit.
  std::vector<size_t> counter(operators.size(), 0);
  std::vector<uint8_t> done(operators.size(), 0);
  std::vector<int32_t> stack;
  for (int32_t out : outputs) {
    const int p = GetProducingOperator(out);
    // Nothing produces this output, as when a model input is passed straight through, so there is
    // no operator to visit.
    if (p == -1) continue;
    if (p < 0 || p >= n) return false;
    if (done[p]) continue;
    stack.push_back(p);
    while (!stack.empty()) {
      const int32_t a = stack.back();
      if (counter[a] < operators[a].inputs.size()) {
        // The counter moves on before the producer is looked at. Every operator below the top
        // therefore has a counter above 0, which the cycle test relies on, and an operator that
        // feeds itself is caught too.
        const int32_t x = operators[a].inputs[counter[a]++];
        const int q = GetProducingOperator(x);
        if (q == -1) continue;
        if (q < 0 || q >= n) return false;
        if (done[q]) continue;
        if (counter[q] > 0) return false;  // on the stack: a cycle
        stack.push_back(q);
      } else {
        // All inputs have been followed, so every producer was visited earlier. An operator
        // without inputs arrives here directly.
        if (!visitor.Visit(a)) return false;
        done[a] = 1;
        stack.pop_back();
      }
    }
  }
  return true;
}

bool DnnModel::FillExecutionOrder(IndexList& order, bool force) const {
  order.clear();
  if (operators.empty()) return false;
  if (force || !IsExecutionOrdered()) {
    // If the walk fails, the list keeps the operators visited up to that point, so its contents
    // count only when the result is true.
    ExecutionOrderWriter writer(order);
    return VisitFromOutputs(writer);
  }
  order.resize(operators.size());
  for (size_t i = 0; i < operators.size(); ++i) order[i] = static_cast<int32_t>(i);
  return true;
}

bool DnnModel::CalculateShapes(const IndexList& order, bool countCosts) {
  if (!IsLoaded()) return false;
  NDnnOperator::DnnOperandTables tables{readWriteOperands, readOnlyOperands};
  NDnnOperator::DnnShapeCalculator calc(&tables, &totalCost, countCosts);
  // The calculator was given the address of totalCost, so the reset must happen before the walk
  // starts. A model that is not loaded returned above and keeps its previous total.
  totalCost.Reset();
  impl::ModelShapeCalculator visitor(operators, calc);
  return Accept(visitor, order);
}

bool DnnModel::CalculateShapes(bool countCosts) {
  if (!IsLoaded()) return false;
  NDnnOperator::DnnOperandTables tables{readWriteOperands, readOnlyOperands};
  NDnnOperator::DnnShapeCalculator calc(&tables, &totalCost, countCosts);
  totalCost.Reset();
  impl::ModelShapeCalculator visitor(operators, calc);
  // This form follows recorded producers, so connectivity must be derived first; the form that
  // takes an order does not need them.
  return VisitFromOutputs(visitor);
}

// The operator's indices are applied to rwOperands, so that table must be numbered like the
// model's own. Weights still come from the model.
bool DnnModel::CalculateShape(int32_t operatorIndex, std::vector<DnnReadWriteOperand>& rwOperands) {
  if (!IsLoaded()) return false;
  if (operatorIndex < 0 || static_cast<size_t>(operatorIndex) >= operators.size()) return false;
  NDnnOperator::DnnOperandTables tables{rwOperands, readOnlyOperands};
  NDnnOperator::DnnShapeCalculator calc(&tables, &totalCost, false);
  totalCost.Reset();
  return operators[operatorIndex].Accept(calc);
}

bool DnnModel::FillModelWSLayouts() {
  if (operators.empty() || readWriteOperands.empty()) return false;
  // Turns {5,5,5} into {5} and leaves {5,0} alone; lists with fewer than two entries are
  // untouched.
  auto shrink = [](IndexList& list) {
    if (list.size() >= 2 && std::all_of(list.begin(), list.end(), [&](int32_t v) { return v == list[0]; }))
      list.resize(1);
  };
  wsLayouts.inLayoutKinds.clear();
  for (int32_t x : inputs) {
    if (!CheckRWOperandIndex(x)) return false;
    int32_t layout = 0;
    // A layout of 0 does not settle the matter, so the search goes on to the next consumer. If the
    // consumers give 0, 4 and 7 in turn, the result is 4, and if all give 0 the entry stays 0.
    for (int32_t c : readWriteOperands[x].consumers) {
      if (!CheckOperatorIndex(c)) return false;
      const DnnOperator& op = operators[c];
      const int32_t k = FindIndex(op.inputs, x);
      // The recorded consumer does not list this operand, so the connectivity is out of date and
      // the result would be meaningless.
      if (k < 0) return false;
      // A list with several entries must reach position k before it is read there; lengths 0 and 1
      // are left to GetPerIndexValue.
      if (op.wsLayouts.inLayoutKinds.size() > 1 && static_cast<size_t>(k) >= op.wsLayouts.inLayoutKinds.size())
        return false;
      const int32_t v = NDnnOperator::GetPerIndexValue(k, op.wsLayouts.inLayoutKinds);
      if (v != 0) {
        layout = v;
        break;
      }
    }
    wsLayouts.inLayoutKinds.push_back(layout);
  }
  shrink(wsLayouts.inLayoutKinds);
  wsLayouts.outLayoutKinds.clear();
  for (int32_t y : outputs) {
    if (!CheckRWOperandIndex(y)) return false;
    int32_t layout = 0;
    // An output that is also a model input skips the producer lookup, which would otherwise fail
    // on a producer of -1.
    if (FindIndex(inputs, y) < 0) {
      const int32_t p = readWriteOperands[y].producer;
      if (p < 0 || static_cast<size_t>(p) >= operators.size()) return false;
      const DnnOperator& op = operators[p];
      const int32_t k = FindIndex(op.outputs, y);
      if (k < 0) return false;
      if (op.wsLayouts.outLayoutKinds.size() > 1 && static_cast<size_t>(k) >= op.wsLayouts.outLayoutKinds.size())
        return false;
      layout = NDnnOperator::GetPerIndexValue(k, op.wsLayouts.outLayoutKinds);
    }
    wsLayouts.outLayoutKinds.push_back(layout);
  }
  shrink(wsLayouts.outLayoutKinds);
  return true;
}

// ---- graph view ----

bool DnnModelGraph::CheckOperatorIndex(int32_t index) const {
  if (index >= 0 && static_cast<size_t>(index) < mOperators.size()) return true;
  VELK_LOG_ERROR << "Illegal operator index: " << index;
  return false;
}

bool DnnModelGraph::CheckRWOperandIndex(int32_t index) const {
  if (index >= 0 && static_cast<size_t>(index) < mRWOperands.size()) return true;
  VELK_LOG_ERROR << "Illegal read-write operand index: " << index;
  return false;
}

bool DnnModelGraph::CheckConnectivity(bool deriveInputsOutputs) {
  if (mOperators.empty() || mRWOperands.empty()) return false;
  // Old links are cleared first; a leftover producer would be reported below as a second one.
  for (auto& rw : mRWOperands) {
    rw.producer = -1;
    rw.consumers.clear();
  }
  for (size_t ci = 0; ci < mOperators.size(); ++ci) {
    const int32_t c = static_cast<int32_t>(ci);
    for (int32_t x : mOperators[ci].inputs) {
      if (!CheckRWOperandIndex(x)) {
        VELK_LOG_ERROR << "Illegal input operand index for operator: " << c;
        return false;
      }
      // Consumers form a set, so an operator computing x + x is recorded once for x.
      mRWOperands[x].consumers.insert(c);
    }
    for (int32_t y : mOperators[ci].outputs) {
      if (!CheckRWOperandIndex(y)) {
        VELK_LOG_ERROR << "Illegal output operand index for operator: " << c;
        return false;
      }
      // This also catches one operator listing the same output twice, in which case the message
      // shows the same operator number two times.
      if (mRWOperands[y].producer != -1) {
        VELK_LOG_ERROR << "Operand: " << y << " is being produced by two operators: " << mRWOperands[y].producer
                       << " and " << c;
        return false;
      }
      mRWOperands[y].producer = c;
    }
  }
  if (deriveInputsOutputs) {
    mInputs.clear();
    mOutputs.clear();
    // For operators 0 (reads 0, writes 1) and 1 (reads 1, writes 2), operand 0 has no producer and
    // operand 2 no consumer, giving inputs {0} and outputs {2}. Both lists come out in ascending
    // order, and an operand that no operator touches lands in both.
    for (size_t i = 0; i < mRWOperands.size(); ++i) {
      if (mRWOperands[i].producer == -1) mInputs.push_back(static_cast<int32_t>(i));
      if (mRWOperands[i].consumers.empty()) mOutputs.push_back(static_cast<int32_t>(i));
    }
  }
  // Lists supplied by the caller are checked before the warnings below use their entries as
  // positions.
  for (int32_t x : mInputs)
    if (!CheckRWOperandIndex(x)) return false;
  for (int32_t y : mOutputs)
    if (!CheckRWOperandIndex(y)) return false;
  for (size_t i = 0; i < mInputs.size(); ++i)
    if (mRWOperands[mInputs[i]].consumers.empty())
      VELK_LOG_WARNING << "inputs[" << i << "] (RW operand: " << mInputs[i] << ") has no consuming operator";
  for (int32_t y : mOutputs)
    for (size_t i = 0; i < mInputs.size(); ++i)
      if (mInputs[i] == y)
        VELK_LOG_WARNING << "inputs[" << i << "] (RW operand: " << mInputs[i] << ") directly use as output";
  return true;
}

bool DnnModelGraph::ReplaceOperand(int32_t from, int32_t to, bool keepOperatorInputs) {
  if (mOperators.empty() || mRWOperands.empty() || !CheckRWOperandIndex(from) || !CheckRWOperandIndex(to))
    return false;
  // Only operators recorded as consumers of `from` are rewritten, so the consumer sets must be
  // current. Producers are not touched: whatever wrote `from` still writes it.
  const std::set<int32_t> consumers = mRWOperands[from].consumers;
  for (int32_t c : consumers) {
    if (!CheckOperatorIndex(c)) return false;
    ReplaceAll(mOperators[c].inputs, from, to);
    // With from 5 and to 3, inputs {3,5} become {3,3} and then {3}; with keepOperatorInputs they
    // stay {3,3}.
    if (!keepOperatorInputs) RemoveDuplicates(mOperators[c].inputs);
  }
  // When both indices are equal, clearing `from` would wipe the consumers of `to`, so the transfer
  // is skipped.
  if (from != to) {
    mRWOperands[to].consumers.insert(consumers.begin(), consumers.end());
    mRWOperands[from].consumers.clear();
  }
  ReplaceAll(mInputs, from, to);
  // The model lists lose duplicates whatever keepOperatorInputs says, so outputs {4,7} with 7
  // replaced by 4 shrink to {4}.
  RemoveDuplicates(mInputs);
  ReplaceAll(mOutputs, from, to);
  RemoveDuplicates(mOutputs);
  return true;
}

bool DnnModelGraph::RemoveRWOperands(IndexList& flags) {
  if (mOperators.empty() || mRWOperands.empty() || flags.size() != mRWOperands.size()) return false;
  std::vector<DnnReadWriteOperand> kept;
  int32_t removed = 0;
  // Rewrites the flags in place as the mapping: {0,1,0,1,0} becomes {0,-1,1,-1,2}. Any value other
  // than 1 keeps the operand.
  for (size_t i = 0; i < mRWOperands.size(); ++i) {
    if (flags[i] == 1) {
      flags[i] = -1;
      ++removed;
    } else {
      flags[i] = static_cast<int32_t>(i) - removed;
      kept.push_back(mRWOperands[i]);
    }
  }
  for (auto& op : mOperators) {
    if (!RemapIndices(op.inputs, flags, "Input")) return false;
    if (!RemapIndices(op.outputs, flags, "Output")) return false;
  }
  if (!RemapIndices(mInputs, flags, "Input") || !RemapIndices(mOutputs, flags, "Output")) return false;
  // A temporary view over the shortened table rebuilds its producers and consumers and confirms
  // the renumbered lists. The real table is swapped only after that succeeds.
  DnnModelGraph check(mOperators, mInputs, mOutputs, kept);
  if (!check.CheckConnectivity(false)) return false;
  mRWOperands.swap(kept);
  return true;
}

void DnnModelGraph::Swap(DnnModelGraph& other) {
  // The references stay bound to their lists, so both underlying models exchange contents.
  mOperators.swap(other.mOperators);
  mInputs.swap(other.mInputs);
  mOutputs.swap(other.mOutputs);
  mRWOperands.swap(other.mRWOperands);
}

int32_t FindIndex(const IndexList& list, int32_t value) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == value) return static_cast<int32_t>(i);
  return -1;
}

void RemoveDuplicates(IndexList& list) {
  IndexList out;
  out.reserve(list.size());
  // Each value is searched for among those already kept, so {5,3,5} gives {5,3}; the cost grows
  // with the square of the length, which suits short lists.
  for (int32_t v : list)
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  list.swap(out);
}

void ReplaceAll(IndexList& list, int32_t from, int32_t to) { std::replace(list.begin(), list.end(), from, to); }

// Entries are overwritten with new numbers, so a list must go through a given mapping once only; a
// second pass would read new numbers as old ones.
bool RemapIndices(IndexList& list, const IndexList& mapping, const char* kindWord) {
  for (int32_t& e : list) {
    if (e < 0 || static_cast<size_t>(e) >= mapping.size() || mapping[e] == -1) {
      VELK_LOG_ERROR << kindWord << " operand: " << e << " is not mappable";
      return false;
    }
    e = mapping[e];
  }
  return true;
}

}  // namespace velk::dnn::NDnnModel
