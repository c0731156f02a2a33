// Shape rules of every operator kind: checks against the input shapes, output shapes and operation counts.
// Every index and axis that comes from a model is checked here, so a bad model fails the visit with an error line
// instead of reaching a kernel.
#include <cmath>
#include <limits>
#include <vector>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Operators/DnnCustomOperator.h"
#include "Velk/DNN/Operators/DnnOperatorVisitor.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn::NDnnOperator {

using NDnnOperand::DnnOperandDesc;
using NDnnOperand::DnnReadOnlyOperand;
using NDnnOperand::DnnReadWriteOperand;

namespace {

// Shape entries are 32-bit, so sums and products formed in 64 bits are compared with this limit
// before they are cast back.
constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();

// Joins the two texts without a separator, so each text brings its own leading space. Returning
// false lets a rule log and leave in one statement.
bool Fail(const char* kind, const char* text) {
  VELK_LOG_ERROR << kind << text;
  return false;
}

// Axis positions of a layout that are addressable within the operand's rank; -1 otherwise.
struct Axes {
  // A rule asks for the axes it needs by testing for a negative value; N may be missing where an
  // operand has no batch axis.
  int32_t n = -1, c = -1, h = -1, w = -1;
};
// Limits the layout's positions to the real rank, so a result that is not -1 can be used directly
// as an index into the sizes. A 4-D NCHW layout on a rank 3 operand has W at position 3, which
// becomes -1, and the convolution rule then refuses it.
Axes AxesOf(int32_t layoutKind, int32_t rank) {
  Axes a;
  // The layout number indexes the tables below, so an unknown one has to leave before that, with
  // all axes at -1.
  if (layoutKind < 0 || layoutKind >= NTensor::TensorLayoutKindCount) return a;
  auto pos = [rank](int32_t p) { return p >= 0 && p < rank ? p : -1; };
  a.n = pos(NTensor::TensorLayoutInfo::AxisN[layoutKind]);
  a.c = pos(NTensor::TensorLayoutInfo::AxisC[layoutKind]);
  a.h = pos(NTensor::TensorLayoutInfo::AxisH[layoutKind]);
  a.w = pos(NTensor::TensorLayoutInfo::AxisW[layoutKind]);
  return a;
}

// Copies these three fields and no others, so anything else in the target descriptor stays as it
// was.
void CopyShape(DnnOperandDesc& to, const DnnOperandDesc& from) {
  to.dataKind = from.dataKind;
  to.layoutKind = from.layoutKind;
  to.shape = from.shape;
}

// Operation counts for a single element; the caller multiplies them by the element count. A kind
// without a case costs nothing, so a new activation kind needs an entry here to show up in the
// totals.
DnnOpCost ActivationRow(int32_t kind) {
  DnnOpCost c;
  switch (kind) {
    case ActivationKindLinear: c.numMulAdds = 1; break;
    // Shares the ReLU row: one comparison and one multiplication.
    case ActivationKindPReLU:
    case ActivationKindReLU: c.numCompares = 1, c.numMuls = 1; break;
    case ActivationKindReLU1: c.numCompares = 2; break;
    case ActivationKindReLUN: c.numMulAdds = 1, c.numCompares = 2; break;
    case ActivationKindSigmoid: c.numAdds = 1, c.numDivs = 1, c.numTranscendentals = 1; break;
    case ActivationKindSoftPlus: c.numAdds = 1, c.numMuls = 2, c.numTranscendentals = 2; break;
    case ActivationKindSoftSign: c.numCompares = 1, c.numAdds = 1, c.numDivs = 1; break;
    case ActivationKindTanh: c.numMuls = 2, c.numTranscendentals = 1; break;
    default: break;
  }
  return c;
}

void AddActivationCost(DnnOpCost& cost, const ActivationParams& a, const DnnOperandDesc& desc) {
  // Kind 0 is no activation, so the element count is not even computed.
  if (a.activationKind == 0) return;
  // For 10 elements of Tanh this adds 20 multiplications and 10 transcendental operations.
  cost.AddScaled(desc.shape.Count64(), ActivationRow(a.activationKind));
}

// Product of sizes [start, end) in 64 bits.
int64_t Prod64(const DnnOperandDesc& d, int32_t start, int32_t end) {
  // An empty range gives 1, not 0. A fully connected operator with axis 0 thus has an outer count
  // of 1, and a bias with numAxes 0 expects a single value.
  int64_t p = 1;
  // Works in 64 bits because even two sizes can leave 32 bits: 65536 * 65536 is 2^32.
  for (int32_t i = start; i < end; ++i) p = DnnOpCost::SatMul(p, d.shape.mData[i]);
  return p;
}

}  // namespace

// Returns a pointer into the operand list, or null after logging a bad index. Begin tries every
// input and output first, so the rules dereference later results unchecked. The pointer would
// dangle if the list grew during a visit.
DnnReadWriteOperand* DnnShapeCalculator::RW(int32_t idx) const {
  auto& list = mpOperandTables->mReadWriteOperands;
  if (idx < 0 || static_cast<size_t>(idx) >= list.size()) {
    VELK_LOG_ERROR << "Illegal read-write operand index: " << idx;
    return nullptr;
  }
  return &list[idx];
}

// Weights are not covered by Begin, so callers have to test this result for null before using it.
const DnnReadOnlyOperand* DnnShapeCalculator::RO(int32_t idx) const {
  const auto& list = mpOperandTables->mReadOnlyOperands;
  if (idx < 0 || static_cast<size_t>(idx) >= list.size()) {
    VELK_LOG_ERROR << "Illegal read-only operand index: " << idx;
    return nullptr;
  }
  return &list[idx];
}

// Must come first in a rule: it proves the input and output indices, which is what allows the
// unchecked RW calls after it. It doesn't look at the number of operands or at weights; the rules
// do that themselves.
bool DnnShapeCalculator::Begin(const DnnOperator& op) const {
  // Reset before the index checks, so a visit that fails does not keep the cost of an earlier run.
  if (mCalcCost) op.cost.Reset();
  for (int32_t x : op.inputs)
    if (!RW(x)) return false;
  for (int32_t y : op.outputs)
    if (!RW(y)) return false;
  return true;
}

// Called at the end of a successful visit, so a refused operator adds nothing to the total. The
// operator keeps its own cost as well, and the total is optional.
void DnnShapeCalculator::Finish(const DnnOperator& op) const {
  if (mCalcCost && mpTotalCost) mpTotalCost->AddScaled(1, op.cost);
}

bool DnnShapeCalculator::VisitActivation(const DnnOperator& op) {
  if (!Begin(op)) return false;
  // Inputs and outputs are paired by position, so the loop can index both lists with i.
  if (op.inputs.size() != op.outputs.size()) return Fail("Activation", " op #inputs != #outputs");
  const ActivationParams& a = op.params.ActivationParams;
  for (size_t i = 0; i < op.inputs.size(); ++i) {
    const DnnReadWriteOperand* in = RW(op.inputs[i]);
    if (NDnnOperand::IsEmptyShape(in->desc)) return Fail("Activation", " op empty input");
    DnnReadWriteOperand* out = RW(op.outputs[i]);
    // Outputs are written as the loop goes. If a later input is empty, the earlier outputs have
    // already changed, so descriptors count only when the visit returns true.
    CopyShape(out->desc, in->desc);
    if (mCalcCost) AddActivationCost(op.cost, a, out->desc);
  }
  Finish(op);
  return true;
}

bool DnnShapeCalculator::VisitBatchNorm(const DnnOperator& op) {
  if (!Begin(op)) return false;
  // Checked before the operand counts, so a training operator gets this message whatever its
  // inputs are. A successful visit adds no operations, and the cost stays at the zero set by
  // Begin.
  if (op.params.BatchNormParams.inferenceMode == 0) return Fail("BatchNorm", " training not support yet");
  if (op.inputs.size() != 1) return Fail("BatchNorm", " op #inputs != 1");
  if (op.outputs.size() != 1) return Fail("BatchNorm", " op #outputs != 1");
  const DnnReadWriteOperand* in = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in->desc)) return Fail("BatchNorm", " op empty input");
  if (in->desc.shape.mSize != 4) return Fail("BatchNorm", " op input dim != 4");
  CopyShape(RW(op.outputs[0])->desc, in->desc);
  Finish(op);
  return true;
}

bool DnnShapeCalculator::VisitDropout(const DnnOperator& op) {
  if (!Begin(op)) return false;
  if (op.inputs.size() != 1) return Fail("Dropout", " op #inputs != 1");
  if (op.outputs.size() != 1) return Fail("Dropout", " op #outputs != 1");
  const DnnReadWriteOperand* in = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in->desc)) return Fail("Dropout", " op empty input");
  CopyShape(RW(op.outputs[0])->desc, in->desc);
  // Scaling costs one multiplication per element; with skipScale set the operator is counted as
  // free.
  if (mCalcCost && op.params.DropoutParams.skipScale == 0) {
    DnnOpCost row;
    row.numMuls = 1;
    op.cost.AddScaled(in->desc.shape.Count64(), row);
  }
  Finish(op);
  return true;
}

bool DnnShapeCalculator::VisitElementWise(const DnnOperator& op) {
  if (!Begin(op)) return false;
  const ElementWiseParams& e = op.params.ElementWiseParams;
  const size_t n = op.inputs.size();
  if (n < 2) return Fail("Eltwise", " op #inputs < 2");
  if (op.outputs.size() != 1) return Fail("Eltwise", " op #outputs != 1");
  if (e.elementWiseKind < 0 || e.elementWiseKind >= ElementWiseKindCount) return Fail("Eltwise", " op illegal operation");
  // Coefficients are either absent or one per input: three inputs accept 0 or 3.
  if (e.coeffs.mSize != 0 && static_cast<size_t>(e.coeffs.mSize) != n) return Fail("Eltwise", " op illegal #coeffs");
  // Coefficients on a max or product are worth a warning, but the visit goes on.
  if (e.elementWiseKind != ElementWiseKindSum && e.coeffs.mSize > 0)
    VELK_LOG_WARNING << "Eltwise op #coeffs > 0 for non-sum operation";
  const DnnReadWriteOperand* in0 = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in0->desc)) return Fail("Eltwise", " op empty input");
  // There is no broadcasting. Data kind, layout and sizes must all equal those of the first input,
  // so {1, 2, 2, 2} in NCHW and the same sizes in NHWC are refused.
  for (size_t i = 1; i < n; ++i) {
    const DnnOperandDesc& d = RW(op.inputs[i])->desc;
    if (d.dataKind != in0->desc.dataKind || d.layoutKind != in0->desc.layoutKind || !(d.shape == in0->desc.shape))
      return Fail("Eltwise", " op incompatible input shapes");
  }
  DnnReadWriteOperand* out = RW(op.outputs[0]);
  CopyShape(out->desc, in0->desc);
  if (mCalcCost) {
    DnnOpCost row;
    // Kinds outside the known range were refused above, so one of these three applies to the row.
    if (e.elementWiseKind == ElementWiseKindMax) row.numCompares = 1;
    if (e.elementWiseKind == ElementWiseKindProd) row.numMuls = 1;
    if (e.elementWiseKind == ElementWiseKindSum) row.numAdds = 1;
    // Combining n inputs takes n - 1 operations per element: three inputs of 10 elements make 20.
    op.cost.AddScaled(static_cast<int64_t>(n - 1) * in0->desc.shape.Count64(), row);
    // The fused activation is dereferenced without a test, so GetFusedActivation must return one
    // for this kind. It runs on the output, hence the output's element count.
    AddActivationCost(op.cost, *GetFusedActivation(op), out->desc);
  }
  Finish(op);
  return true;
}

bool DnnShapeCalculator::VisitLRN(const DnnOperator& op) {
  if (!Begin(op)) return false;
  if (op.inputs.size() != 1) return Fail("LRN", " op #inputs != 1");
  if (op.outputs.size() != 1) return Fail("LRN", " op #outputs != 1");
  if (op.params.LRNParams.normWithinChannel != 0) return Fail("LRN", " normWithinChannel not support yet");
  const DnnReadWriteOperand* in = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in->desc)) return Fail("LRN", " op empty input");
  if (in->desc.shape.mSize != 4) return Fail("LRN", " op input dim != 4");
  // The sizes do not change here, but the normalization runs across channels, so the layout has to
  // place all four axes.
  const Axes ax = AxesOf(in->desc.layoutKind, 4);
  if (ax.n < 0 || ax.c < 0 || ax.h < 0 || ax.w < 0) return Fail("LRN", " op illegal input layout");
  CopyShape(RW(op.outputs[0])->desc, in->desc);
  if (mCalcCost) {
    const int64_t E = in->desc.shape.Count64();
    DnnOpCost row;
    // Widened before the multiplication so that a large radius cannot overflow 32 bits. Radius 2
    // gives 6 multiply-adds per element.
    row.numMulAdds = 2 * int64_t{op.params.LRNParams.radius} + 2;
    row.numMuls = 1;
    row.numTranscendentals = 1;
    op.cost.AddScaled(E, row);
  }
  Finish(op);
  return true;
}

bool DnnShapeCalculator::VisitSoftmax(const DnnOperator& op) {
  if (!Begin(op)) return false;
  if (op.inputs.size() != 1) return Fail("Softmax", " op #inputs != 1");
  if (op.outputs.size() != 1) return Fail("Softmax", " op #outputs != 1");
  const DnnReadWriteOperand* in = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in->desc)) return Fail("Softmax", " op empty input");
  // An axis below -rank would name no axis at all.
  if (NormalizeAxis(op.params.SoftmaxParams.axis, in->desc.shape.mSize) < 0) return Fail("Softmax", " op illegal axis");
  // The axis is checked but does not affect the shape, nor the cost below, which is counted per
  // element.
  CopyShape(RW(op.outputs[0])->desc, in->desc);
  if (mCalcCost) {
    DnnOpCost row;
    row.numCompares = 1;
    row.numAdds = 2;
    row.numDivs = 1;
    row.numTranscendentals = 1;
    op.cost.AddScaled(in->desc.shape.Count64(), row);
  }
  Finish(op);
  return true;
}

// The bias comes either from a second input or, with one input, from a weight. Both forms line it
// up with consecutive axes of inputs[0] starting at the axis, and the output copies inputs[0].
bool DnnShapeCalculator::VisitBias(const DnnOperator& op) {
  if (!Begin(op)) return false;
  const BiasParams& b = op.params.BiasParams;
  if (op.inputs.size() != 1 && op.inputs.size() != 2) return Fail("Bias", " op #inputs != 1 or 2");
  if (op.outputs.size() != 1) return Fail("Bias", " op #outputs != 1");
  const DnnReadWriteOperand* in0 = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in0->desc)) return Fail("Bias", " op empty inputs[0]");
  const int32_t r = in0->desc.shape.mSize;
  if (r < 1 || r > MaxTensorDim) return Fail("Bias", " op illegal inputs[0] dim");
  // Negative axes count from the end: -1 on rank 4 becomes 3. A negative result means the axis
  // lies outside the rank.
  const int32_t a = NormalizeAxis(b.axis, r);
  if (a < 0) return Fail("Bias", " op illegal axis");
  if (op.inputs.size() == 2) {
    const DnnReadWriteOperand* in1 = RW(op.inputs[1]);
    if (NDnnOperand::IsEmptyShape(in1->desc)) return Fail("Bias", " op empty inputs[1]");
    const int32_t r1 = in1->desc.shape.mSize;
    if (r1 < 1 || r1 > MaxTensorDim) return Fail("Bias", " op illegal inputs[1] dim");
    // Keeps a + k inside the rank in the loop below. A rank 2 bias at axis 3 of a rank 4 input
    // would need axis 4.
    if (a + r1 > r) return Fail("Bias", " op inputs[1] dim out of range");
    for (int32_t k = 0; k < r1; ++k)
      if (in1->desc.shape.mData[k] != in0->desc.shape.mData[a + k]) return Fail("Bias", " op illegal inputs[1] size");
  } else {
    // -1 is the one negative value with a meaning: all axes from a to the end.
    if (b.numAxes < -1) return Fail("Bias", " op numAxes < -1");
    if (a + b.numAxes > r) return Fail("Bias", " op numAxes out of range");
    const int32_t end = b.numAxes == -1 ? r : a + b.numAxes;
    // For {1, 64, 7, 7} at axis 1, numAxes 1 gives 64 and numAxes -1 gives 64 * 7 * 7 = 3136. The
    // weight must have exactly that many entries.
    const int64_t n = Prod64(in0->desc, a, end);
    if (op.weights.size() != 1) return Fail("Bias", " op #weights != 1");
    const DnnReadOnlyOperand* w = RO(op.weights[0]);
    // RO has already logged the bad index, so there is no second message.
    if (!w) return false;
    // Both are tested because they are separate fields of the descriptor: one entry with a 4-D
    // layout number is refused as well.
    if (w->desc.layoutKind != NTensor::TensorLayoutKind1D || w->desc.shape.mSize != 1)
      return Fail("Bias", " op illegal bias dim");
    if (w->desc.shape.mData[0] != n) return Fail("Bias", " op illegal bias size");
  }
  CopyShape(RW(op.outputs[0])->desc, in0->desc);
  if (mCalcCost) {
    DnnOpCost row;
    row.numAdds = 1;
    op.cost.AddScaled(in0->desc.shape.Count64(), row);
  }
  Finish(op);
  return true;
}

// Follows the same two forms as the bias rule, with an optional bias vector on top. How many
// weights are expected depends on where the scale comes from.
bool DnnShapeCalculator::VisitScale(const DnnOperator& op) {
  if (!Begin(op)) return false;
  const ScaleParams& s = op.params.ScaleParams;
  const size_t nIn = op.inputs.size(), w = op.weights.size();
  if (nIn != 1 && nIn != 2) return Fail("Scale", " op #inputs != 1 or 2");
  if (op.outputs.size() != 1) return Fail("Scale", " op #outputs != 1");
  // With one input the weights are the scale and then, if used, the bias. With two inputs the
  // scale is inputs[1], so a weight can only be the bias.
  if (nIn == 1) {
    if (!s.hasBias && w != 1) return Fail("Scale", " op #weights != 1");
    if (s.hasBias && w != 2) return Fail("Scale", " op #weights != 2");
  } else {
    if (!s.hasBias && w != 0) return Fail("Scale", " op #weights != 0");
    if (s.hasBias && w != 1) return Fail("Scale", " op #weights != 1");
  }
  const DnnReadWriteOperand* in0 = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in0->desc)) return Fail("Scale", " op empty inputs[0]");
  const int32_t r = in0->desc.shape.mSize;
  if (r < 1 || r > MaxTensorDim) return Fail("Scale", " op illegal inputs[0] dim");
  const int32_t a = NormalizeAxis(s.axis, r);
  if (a < 0) return Fail("Scale", " op illegal axis");
  // Checks one weight vector against the n values it must cover. The messages are passed in
  // because scale and bias share the test but report different texts.
  auto vectorOk = [&](int32_t roIdx, int64_t n, const char* dimMsg, const char* sizeMsg) {
    const DnnReadOnlyOperand* v = RO(roIdx);
    if (!v) return false;
    if (v->desc.layoutKind != NTensor::TensorLayoutKind1D || v->desc.shape.mSize != 1) return Fail("Scale", dimMsg);
    if (v->desc.shape.mData[0] != n) return Fail("Scale", sizeMsg);
    return true;
  };
  if (nIn == 1) {
    if (s.numAxes < -1) return Fail("Scale", " op numAxes < -1");
    if (a + s.numAxes > r) return Fail("Scale", " op numAxes out of range");
    // With numAxes -1 the range check above passes and the scale covers every axis from a on.
    const int32_t end = s.numAxes == -1 ? r : a + s.numAxes;
    const int64_t n = Prod64(in0->desc, a, end);
    if (!vectorOk(op.weights[0], n, " op illegal scale dim", " op illegal scale size")) return false;
    // Index 1 is read just when hasBias is set, and the count check has made sure of two weights
    // in that case.
    if (s.hasBias && !vectorOk(op.weights[1], n, " op illegal bias dim", " op illegal bias size")) return false;
  } else {
    const DnnReadWriteOperand* in1 = RW(op.inputs[1]);
    if (NDnnOperand::IsEmptyShape(in1->desc)) return Fail("Scale", " op empty inputs[1]");
    const int32_t r1 = in1->desc.shape.mSize;
    if (r1 < 1 || r1 > MaxTensorDim) return Fail("Scale", " op illegal inputs[1] dim");
    // Must come before the loop, which indexes inputs[0] at a + k.
    if (a + r1 > r) return Fail("Scale", " op inputs[1] dim out of range");
    for (int32_t k = 0; k < r1; ++k)
      if (in1->desc.shape.mData[k] != in0->desc.shape.mData[a + k]) return Fail("Scale", " op illegal inputs[1] size");
    // Here the bias is weight 0, and its length is the element count of the scale operand instead
    // of a range of axes.
    if (s.hasBias &&
        !vectorOk(op.weights[0], in1->desc.shape.Count64(), " op illegal bias dim", " op illegal bias size"))
      return false;
  }
  CopyShape(RW(op.outputs[0])->desc, in0->desc);
  if (mCalcCost) {
    DnnOpCost row;
    // Scale and bias together count as one multiply-add per element, not as a multiplication and
    // an addition.
    if (s.hasBias) row.numMulAdds = 1;
    else row.numMuls = 1;
    op.cost.AddScaled(in0->desc.shape.Count64(), row);
  }
  Finish(op);
  return true;
}

bool DnnShapeCalculator::VisitConcat(const DnnOperator& op) {
  if (!Begin(op)) return false;
  if (op.inputs.empty()) return Fail("Concat", " op #inputs == 0");
  // A single input is legal and amounts to a copy, so it is logged and accepted.
  if (op.inputs.size() == 1) VELK_LOG_WARNING << "Concat op #inputs == 1";
  if (op.outputs.size() != 1) return Fail("Concat", " op #outputs != 1");
  const DnnReadWriteOperand* in0 = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in0->desc)) return Fail("Concat", " op empty input");
  const int32_t r = in0->desc.shape.mSize;
  // Not const, because the axis may still have to be translated into the operands' layout.
  int32_t a = NormalizeAxis(op.params.ConcatParams.axis, r);
  if (a < 0) return Fail("Concat", " op illegal axis");
  // The axis refers to the operator's work space layout, while the sizes are stored in the
  // operands' own layout. The two base layouts decide whether a translation is needed.
  const int32_t opBase = NTensor::GetBaseLayout(op.wsLayoutsHash);
  const int32_t inBase = NTensor::GetBaseLayout(in0->desc.layoutKind);
  // A base of 0 on either side means there is no layout to translate from or to, so the axis is
  // used as it stands.
  if (opBase != inBase && opBase != 0 && inBase != 0) {
    std::vector<int32_t> table;
    if (!NTensor::GetLayoutPermutation(table, inBase, opBase)) return false;
    // The mapped axis is used as an index below, so both the lookup and its result are kept in
    // range. Channel axis 3 of an NHWC work space becomes 1 over NCHW operands.
    if (static_cast<size_t>(a) >= table.size() || table[a] >= r) return false;
    a = table[a];
  }
  DnnReadWriteOperand* out = RW(op.outputs[0]);
  // Starts from the first input's shape; the size at the joined axis is replaced once the sum is
  // known.
  CopyShape(out->desc, in0->desc);
  int64_t sum = 0;
  for (size_t i = 0; i < op.inputs.size(); ++i) {
    const DnnOperandDesc& d = RW(op.inputs[i])->desc;
    // Ranks are compared first, since the next loop reads r sizes of this input.
    if (d.shape.mSize != r) {
      VELK_LOG_ERROR << "Concat op inputs[" << i << "] has different dim";
      return false;
    }
    for (int32_t k = 0; k < r; ++k)
      if (k != a && d.shape.mData[k] != in0->desc.shape.mData[k]) {
        VELK_LOG_ERROR << "Concat op inputs[" << i << "] has different shape";
        return false;
      }
    // Sizes on the other axes already equal those of the non-empty first input, so this is the one
    // place where a later input can be empty.
    if (d.shape.mData[a] < 1) return Fail("Concat", " op empty input");
    sum += d.shape.mData[a];
    // Tested after every addition, so the sum stays within 32 bits before the cast: channels 3 and
    // 5 give 8. No cost is added for joining.
    if (sum > kMaxSize) return Fail("Concat", " op output too large");
  }
  out->desc.shape.mData[a] = static_cast<int32_t>(sum);
  Finish(op);
  return true;
}

// The first input supplies the data and the second just the sizes to cut out. Axes before the crop
// axis keep the first input's sizes and are not compared with the second.
bool DnnShapeCalculator::VisitCrop(const DnnOperator& op) {
  if (!Begin(op)) return false;
  const CropParams& c = op.params.CropParams;
  if (op.inputs.size() != 2) return Fail("Crop", " op #inputs != 2");
  if (op.outputs.size() != 1) return Fail("Crop", " op #outputs != 1");
  const DnnReadWriteOperand* A = RW(op.inputs[0]);
  const DnnReadWriteOperand* B = RW(op.inputs[1]);
  if (NDnnOperand::IsEmptyShape(A->desc) || NDnnOperand::IsEmptyShape(B->desc)) return Fail("Crop", " op empty input");
  const int32_t r = A->desc.shape.mSize;
  if (B->desc.shape.mSize != r) return Fail("Crop", " op dim of inputs[0] and inputs[1] differs");
  const int32_t a = NormalizeAxis(c.axis, r);
  if (a < 0) return Fail("Crop", " op illegal axis");
  const int32_t n = c.offsets.mSize;
  // No offsets means 0 everywhere, one offset serves all cropped axes, and otherwise there must be
  // one for each axis from a on. Rank 4 with axis 2 accepts 0, 1 or 2 of them.
  if (n != 0 && n != 1 && n != r - a) return Fail("Crop", " op wrong #offsets");
  DnnReadWriteOperand* out = RW(op.outputs[0]);
  // A copy, because the output is overwritten from here on and may be the same operand as
  // inputs[0].
  const DnnOperandDesc aDesc = A->desc;
  out->desc.dataKind = aDesc.dataKind;
  out->desc.layoutKind = aDesc.layoutKind;
  out->desc.shape.SetDim(r);
  for (int32_t k = 0; k < r; ++k) {
    if (k < a) {
      out->desc.shape.mData[k] = aDesc.shape.mData[k];
      continue;
    }
    // Offsets are numbered from the crop axis: with a = 2, axis 3 reads entry 1.
    const int32_t o = n == 0 ? 0 : (n == 1 ? c.offsets.mData[0] : c.offsets.mData[k - a]);
    // What remains after the offset must hold the wanted size: 10 - 2 = 8 holds 6, but 10 - 5 = 5
    // does not. The subtraction is done in 64 bits.
    if (o < 0 || int64_t{aDesc.shape.mData[k]} - o < B->desc.shape.mData[k]) {
      VELK_LOG_ERROR << "Crop op dim: " << k << " is out-of-bounds";
      return false;
    }
    out->desc.shape.mData[k] = B->desc.shape.mData[k];
  }
  // The crop itself is counted as free, and a fused activation runs on the cropped size.
  if (mCalcCost) AddActivationCost(op.cost, *GetFusedActivation(op), out->desc);
  Finish(op);
  return true;
}

bool DnnShapeCalculator::VisitFlatten(const DnnOperator& op) {
  if (!Begin(op)) return false;
  if (op.inputs.size() != 1) return Fail("Flatten", " op #inputs != 1");
  if (op.outputs.size() != 1) return Fail("Flatten", " op #outputs != 1");
  const DnnReadWriteOperand* in = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in->desc)) return Fail("Flatten", " op empty input");
  const int32_t r = in->desc.shape.mSize;
  // Both ends are normalized before either is tested, so 1 and -1 on rank 4 become 1 and 3, an
  // inclusive range.
  const int32_t s = NormalizeAxis(op.params.FlattenParams.startAxis, r);
  const int32_t e = NormalizeAxis(op.params.FlattenParams.endAxis, r);
  // A reversed or negative range merges nothing meaningful.
  if (s < 0 || e < 0 || e < s) return Fail("Flatten", " op illegal axes");
  // The merged axes become one: rank 4 with axes 1 to 3 gives 4 - (3 - 1) = 2.
  const int32_t m = r - (e - s);
  if (m < 1 || m > MaxTensorDim) return Fail("Flatten", " op empty output dim");
  // Prod64 excludes its end while endAxis is included, hence e + 1.
  const int64_t merged = Prod64(in->desc, s, e + 1);
  if (merged > kMaxSize) return Fail("Flatten", " op output too large");
  // The sizes are read again after the output's rank and data have been changed, so they come from
  // a copy in case input and output are one operand.
  const DnnOperandDesc src = in->desc;
  DnnReadWriteOperand* out = RW(op.outputs[0]);
  out->desc.dataKind = src.dataKind;
  // The rank doubles as the layout number, as for the plain 1-D to 3-D operands; the input's
  // layout no longer describes the merged axes.
  out->desc.layoutKind = m;
  out->desc.shape.SetDim(m);
  int32_t j = 0;
  for (int32_t i = 0; i < s; ++i) out->desc.shape.mData[j++] = src.shape.mData[i];
  // Sizes before s are in place by now, the merged size follows, and those after e close the gap.
  // {2, 3, 4, 5} with axes 1 to 3 becomes {2, 60}.
  out->desc.shape.mData[j++] = static_cast<int32_t>(merged);
  for (int32_t i = e + 1; i < r; ++i) out->desc.shape.mData[j++] = src.shape.mData[i];
  Finish(op);
  return true;
}

bool DnnShapeCalculator::VisitPermute(const DnnOperator& op) {
  if (!Begin(op)) return false;
  const auto& orders = op.params.PermuteParams.orders;
  if (op.inputs.size() != 1) return Fail("Permute", " op #inputs != 1");
  if (op.outputs.size() != 1) return Fail("Permute", " op #outputs != 1");
  const DnnReadWriteOperand* in = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in->desc)) return Fail("Permute", " op empty input");
  const int32_t r = in->desc.shape.mSize;
  // One order per input axis, so that the loops below can read r orders.
  if (orders.mSize != r) return Fail("Permute", " op illegal dim of orders");
  for (int32_t i = 0; i < r; ++i)
    if (orders.mData[i] < 0 || orders.mData[i] >= r) return Fail("Permute", " op order MUST in [0, input dim)");
  // Being in range is not enough: {0, 1, 1, 2} would use one axis twice and drop another, which
  // changes the element count.
  if (!NTensor::IsPermutation(orders.mData, r)) return Fail("Permute", " op orders MUST be a permutation");
  // Writing in place would overwrite sizes that a later axis still has to read.
  const DnnOperandDesc src = in->desc;
  DnnReadWriteOperand* out = RW(op.outputs[0]);
  out->desc.dataKind = src.dataKind;
  // The layout number stays as it was although the sizes move.
  out->desc.layoutKind = src.layoutKind;
  out->desc.shape.SetDim(r);
  // Output axis i takes its size from input axis orders[i]: orders (0, 2, 3, 1) turn {1, 3, 4, 5}
  // into {1, 4, 5, 3}.
  for (int32_t i = 0; i < r; ++i) out->desc.shape.mData[i] = src.shape.mData[orders.mData[i]];
  Finish(op);
  return true;
}

bool DnnShapeCalculator::VisitReLayout(const DnnOperator& op) {
  if (!Begin(op)) return false;
  if (op.inputs.size() != 1) return Fail("ReLayout", " op #inputs != 1");
  if (op.outputs.size() != 1) return Fail("ReLayout", " op #outputs != 1");
  // This kind changes from one layout to another, so it needs exactly one on each side.
  if (op.wsLayouts.inLayoutKinds.size() != 1) return Fail("ReLayout", " op #inLayoutKinds != 1");
  if (op.wsLayouts.outLayoutKinds.size() != 1) return Fail("ReLayout", " op #outLayoutKinds != 1");
  // A single work space layout cannot describe an operator whose two sides differ, so the hash has
  // to be 0.
  if (op.wsLayoutsHash != 0) return Fail("ReLayout", " op illegal wsLayoutsHash");
  const DnnReadWriteOperand* in = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in->desc)) return Fail("ReLayout", " op empty input");
  // Descriptor sizes and layout number pass through unchanged; the conversion is described by the
  // work space layouts alone.
  CopyShape(RW(op.outputs[0])->desc, in->desc);
  Finish(op);
  return true;
}

bool DnnShapeCalculator::VisitReshape(const DnnOperator& op) {
  if (!Begin(op)) return false;
  const auto& shape = op.params.ReshapeParams.shape;
  if (op.inputs.size() != 1) return Fail("Reshape", " op #inputs != 1");
  if (op.outputs.size() != 1) return Fail("Reshape", " op #outputs != 1");
  const DnnReadWriteOperand* in = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in->desc)) return Fail("Reshape", " op empty input");
  const int32_t m = shape.mSize;
  if (m < 1 || m > MaxTensorDim) return Fail("Reshape", " op illegal shape");
  // Zeros in the requested shape look up input sizes after the output has been resized, so the
  // input is kept as a copy.
  const DnnOperandDesc src = in->desc;
  const int64_t T = src.shape.Count64();
  DnnReadWriteOperand* out = RW(op.outputs[0]);
  out->desc.dataKind = src.dataKind;
  out->desc.layoutKind = m;
  out->desc.shape.SetDim(m);
  // Position of the -1 entry, or -1 while none has been seen; a second one would leave the split
  // undecided.
  int32_t inferred = -1;
  // Product of the known sizes, to be compared with the input's element count T.
  int64_t P = 1;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t v = shape.mData[i];
    if (v == -1) {
      if (inferred >= 0) return Fail("Reshape", " op shape has multiple -1 dims");
      inferred = i;
      continue;
    }
    int32_t size = v;
    if (v == 0) {
      // 0 copies the size at the same position, which exists only up to the input's rank. Rank 3
      // and a shape of four zeros fails at the last one.
      if (i >= src.shape.mSize) return Fail("Reshape", " op out of input dim");
      size = src.shape.mData[i];
    }
    // Sizes other than -1 and 0 must be positive: a negative pair would multiply to a plausible count.
    if (size < 1) return Fail("Reshape", " op illegal shape");
    out->desc.shape.mData[i] = size;
    // P is at most kMaxSize before this step and size fits in 32 bits, so the 64-bit product
    // cannot overflow; the test right after restores the bound.
    P *= size;
    if (P > kMaxSize) return Fail("Reshape", " op output count mismatch input");
  }
  if (inferred >= 0) {
    // P is at least 1 because every known size is positive, so the division is defined. 24
    // elements with a known size of 5 leave a remainder and are refused.
    if (T % P != 0) return Fail("Reshape", " op non-divisible inferred shape");
    if (T / P > kMaxSize) return Fail("Reshape", " op output count mismatch input");
    out->desc.shape.mData[inferred] = static_cast<int32_t>(T / P);
    // Brings P up to T, so the final comparison also holds when a size was inferred.
    P *= T / P;
  }
  if (P != T) return Fail("Reshape", " op output count mismatch input");
  Finish(op);
  return true;
}

// Shared by both convolution kinds. They differ in the output size formula, in the area used for
// the cost and in the name in the messages.
bool DnnShapeCalculator::ConvVisit(const DnnOperator& op, bool transposed) {
  const char* kind = transposed ? "Conv2DTranspose" : "Conv2D";
  if (!Begin(op)) return false;
  const Conv2DParams& c = op.params.Conv2DParams;
  if (op.inputs.size() != 1) return Fail(kind, " op #inputs != 1");
  if (op.outputs.size() != 1) return Fail(kind, " op #outputs != 1");
  // groups is tested first because the modulo would otherwise divide by zero.
  if (c.groups < 1 || c.inputC % c.groups != 0) return Fail(kind, " op inputC % groups != 0");
  if (c.outputC % c.groups != 0) return Fail(kind, " op outputC % groups != 0");
  const DnnReadWriteOperand* in = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in->desc)) return Fail(kind, " op empty input");
  const int32_t r = in->desc.shape.mSize;
  // Rank 3 stands for an operand without a batch axis.
  if (r != 3 && r != 4) {
    VELK_LOG_ERROR << kind << " op unsupported tensor dim: " << r;
    return false;
  }
  const Axes ax = AxesOf(in->desc.layoutKind, r);
  // N is left out on purpose: it may be missing, and the code below treats that as a batch of 1.
  if (ax.c < 0 || ax.h < 0 || ax.w < 0) return Fail(kind, " op illegal input layout");
  const int32_t inH = in->desc.shape.mData[ax.h], inW = in->desc.shape.mData[ax.w];
  if (in->desc.shape.mData[ax.c] != c.inputC) return Fail(kind, " op illegal inputC");
  int32_t outH = 0, outW = 0;
  // Both calls report a window that doesn't fit by returning false, and outH and outW are used
  // only after that has been tested.
  const bool sized = transposed ? c.filter2DParams.CalcTransposedOutputSize(inH, inW, outH, outW)
                                : c.filter2DParams.CalcOutputSize(inH, inW, outH, outW);
  if (!sized) return Fail(kind, " op illegal output size");
  const DnnOperandDesc src = in->desc;
  DnnReadWriteOperand* out = RW(op.outputs[0]);
  out->desc.dataKind = src.dataKind;
  out->desc.layoutKind = src.layoutKind;
  out->desc.shape.SetDim(r);
  if (ax.n >= 0) out->desc.shape.mData[ax.n] = src.shape.mData[ax.n];
  // Sizes go to the positions given by the layout, so NCHW and NHWC need no separate code. The
  // output keeps the input's layout.
  out->desc.shape.mData[ax.c] = c.outputC;
  out->desc.shape.mData[ax.h] = outH;
  out->desc.shape.mData[ax.w] = outW;
  if (mCalcCost) {
    const int64_t n = ax.n >= 0 ? src.shape.mData[ax.n] : 1;
    // A convolution applies its kernel once per output position, a transposed one once per input
    // position.
    const int64_t S = transposed ? int64_t{inH} * inW : int64_t{outH} * outW;
    // The division is exact, as checked above. For batch 1, 3 inputs, 32 outputs and a 3x3 kernel
    // this gives 96 and then 864 multiply-adds per position, or 10838016 over 112 x 112 positions.
    int64_t macs = DnnOpCost::SatMul(n * c.outputC, c.inputC / c.groups);
    macs = DnnOpCost::SatMul(macs, DnnOpCost::SatMul(c.filter2DParams.kernelH, c.filter2DParams.kernelW));
    DnnOpCost row;
    row.numMulAdds = 1;
    op.cost.AddScaled(DnnOpCost::SatMul(macs, S), row);
    AddActivationCost(op.cost, *GetFusedActivation(op), out->desc);
  }
  Finish(op);
  return true;
}

bool DnnShapeCalculator::VisitConv2D(const DnnOperator& op) { return ConvVisit(op, false); }
bool DnnShapeCalculator::VisitConv2DTranspose(const DnnOperator& op) { return ConvVisit(op, true); }

// Splits the input at the axis: sizes before it stay as they are, and everything from it on is
// folded into one vector of numInputs values.
bool DnnShapeCalculator::VisitFullyConnected(const DnnOperator& op) {
  if (!Begin(op)) return false;
  const FullyConnectedParams& f = op.params.FullyConnectedParams;
  if (op.inputs.size() != 1) return Fail("FullyConnected", " op #inputs != 1");
  if (op.outputs.size() != 1) return Fail("FullyConnected", " op #outputs != 1");
  const DnnReadWriteOperand* in = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in->desc)) return Fail("FullyConnected", " op empty input");
  const int32_t r = in->desc.shape.mSize;
  if (r < 1 || r > MaxTensorDim) return false;
  const int32_t a = NormalizeAxis(f.axis, r);
  if (a < 0) return Fail("FullyConnected", " op illegal axis");
  const int64_t outer = Prod64(in->desc, 0, a);
  const int64_t inner = Prod64(in->desc, a, r);
  // Compared in 64 bits, so a large product cannot match by wrapping. {2, 512, 7, 7} at axis 1
  // needs numInputs 25088.
  if (inner != f.numInputs) return Fail("FullyConnected", " op illegal weight shape");
  const DnnOperandDesc src = in->desc;
  DnnReadWriteOperand* out = RW(op.outputs[0]);
  out->desc.dataKind = src.dataKind;
  // When the last axis is the folded one, the rank stays and the layout still fits. Otherwise the
  // rank shrinks to a + 1 and the layout is set to 0.
  out->desc.layoutKind = a == r - 1 ? src.layoutKind : 0;
  out->desc.shape.SetDim(a + 1);
  for (int32_t i = 0; i < a; ++i) out->desc.shape.mData[i] = src.shape.mData[i];
  out->desc.shape.mData[a] = f.numOutputs;
  if (mCalcCost) {
    DnnOpCost row;
    row.numMulAdds = 1;
    // One weight matrix product per outer position: batch 2, 25088 inputs and 10 outputs make
    // 501760 multiply-adds.
    op.cost.AddScaled(DnnOpCost::SatMul(outer, int64_t{f.numOutputs} * f.numInputs), row);
    AddActivationCost(op.cost, *GetFusedActivation(op), out->desc);
  }
  Finish(op);
  return true;
}

// Shared by windowed and global pooling. The global form ignores window parameters and shrinks H
// and W to 1.
bool DnnShapeCalculator::PoolingVisit(const DnnOperator& op, bool global) {
  const char* kind = global ? "GlobalPooling2D" : "Pooling2D";
  if (!Begin(op)) return false;
  // The two kinds keep their pooling kind in different parameter structs, so the flag has to
  // select the right one.
  const int32_t poolingKind =
      global ? op.params.GlobalPooling2DParams.poolingKind : op.params.Pooling2DParams.poolingKind;
  if (op.inputs.size() != 1) return Fail(kind, " op #inputs != 1");
  if (op.outputs.size() != 1) return Fail(kind, " op #outputs != 1");
  if (poolingKind < 0 || poolingKind >= PoolingKindCount) return Fail(kind, " op illegal pooling");
  const DnnReadWriteOperand* in = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in->desc)) return Fail(kind, " op empty input");
  const int32_t r = in->desc.shape.mSize;
  if (r != 3 && r != 4) {
    VELK_LOG_ERROR << kind << " op unsupported tensor dim: " << r;
    return false;
  }
  const Axes ax = AxesOf(in->desc.layoutKind, r);
  if (ax.c < 0 || ax.h < 0 || ax.w < 0) return Fail(kind, " op illegal input layout");
  const int32_t inH = in->desc.shape.mData[ax.h], inW = in->desc.shape.mData[ax.w];
  // The result of the global form; the windowed form overwrites both.
  int32_t outH = 1, outW = 1;
  if (!global) {
    const Pooling2DParams& p = op.params.Pooling2DParams;
    if (!p.filter2DParams.CalcPoolingOutputSize(inH, inW, outH, outW, p.ceilMode != 0))
      return Fail(kind, " op illegal window geometry");
  }
  const DnnOperandDesc src = in->desc;
  DnnReadWriteOperand* out = RW(op.outputs[0]);
  out->desc.dataKind = src.dataKind;
  out->desc.layoutKind = src.layoutKind;
  out->desc.shape.SetDim(r);
  if (ax.n >= 0) out->desc.shape.mData[ax.n] = src.shape.mData[ax.n];
  out->desc.shape.mData[ax.c] = src.shape.mData[ax.c];
  out->desc.shape.mData[ax.h] = outH;
  out->desc.shape.mData[ax.w] = outW;
  if (mCalcCost) {
    const int64_t n = ax.n >= 0 ? src.shape.mData[ax.n] : 1;
    const int64_t C = src.shape.mData[ax.c];
    DnnOpCost row;
    // The kind was limited to the known range above; whatever is not average is counted as
    // comparisons.
    if (poolingKind == PoolingKindAvg) row.numAdds = 1;
    else row.numCompares = 1;
    int64_t count;
    if (global) {
      // A global window reads every input element once: 256 channels of 7 x 7 are 12544
      // operations.
      count = n * C * inH * inW;
    } else {
      const Filter2DParams& f = op.params.Pooling2DParams.filter2DParams;
      // Counts the full kernel at every output position, including windows that reach over the
      // edge. 3x3 over 64 channels and 56 x 56 outputs gives 1806336.
      count = DnnOpCost::SatMul(DnnOpCost::SatMul(int64_t{f.kernelH} * f.kernelW, C * n), int64_t{outH} * outW);
    }
    op.cost.AddScaled(count, row);
    AddActivationCost(op.cost, *GetFusedActivation(op), out->desc);
  }
  Finish(op);
  return true;
}

bool DnnShapeCalculator::VisitGlobalPooling2D(const DnnOperator& op) { return PoolingVisit(op, true); }
bool DnnShapeCalculator::VisitPooling2D(const DnnOperator& op) { return PoolingVisit(op, false); }

bool DnnShapeCalculator::VisitResize(const DnnOperator& op) {
  if (!Begin(op)) return false;
  const ResizeParams& z = op.params.ResizeParams;
  if (op.inputs.size() != 1) return Fail("Resize", " op #inputs != 1");
  if (op.outputs.size() != 1) return Fail("Resize", " op #outputs != 1");
  const DnnReadWriteOperand* in = RW(op.inputs[0]);
  if (NDnnOperand::IsEmptyShape(in->desc)) return Fail("Resize", " op empty input");
  const int32_t r = in->desc.shape.mSize;
  if (r > 4) {
    VELK_LOG_ERROR << "Resize op unsupported tensor dim: " << r;
    return false;
  }
  const DnnOperandDesc src = in->desc;
  DnnReadWriteOperand* out = RW(op.outputs[0]);
  // The output starts as a copy of the input, so batch and channels are settled and just H and W
  // remain to be replaced.
  CopyShape(out->desc, src);
  int32_t newH, newW;
  // Fixed sizes win only when both are given; with one of them missing, both axes use the zoom
  // factors.
  if (z.outH >= 1 && z.outW >= 1) {
    newH = z.outH;
    newW = z.outW;
  } else {
    // Written as a negated comparison so that NaN is refused too.
    if (!(z.zoomH > 0.0f) || !(z.zoomW > 0.0f)) return Fail("Resize", " op illegal parameters");
    const Axes ax = AxesOf(src.layoutKind, r);
    if (ax.h < 0 || ax.w < 0) return Fail("Resize", " op illegal input layout");
    const float h = std::ceil(static_cast<float>(src.shape.mData[ax.h]) * z.zoomH);
    const float w = std::ceil(static_cast<float>(src.shape.mData[ax.w]) * z.zoomW);
    // 2147483520 is the largest float below 2^31, so the casts below stay in range. NaN and
    // infinity fail this test as well.
    if (!(h >= 1.0f && h <= 2147483520.0f && w >= 1.0f && w <= 2147483520.0f))
      return Fail("Resize", " op illegal parameters");
    newH = static_cast<int32_t>(h);
    newW = static_cast<int32_t>(w);
  }
  // The branch with fixed sizes has not looked up H and W yet, so the positions are checked here
  // for both branches before they are written.
  const Axes ox = AxesOf(out->desc.layoutKind, out->desc.shape.mSize);
  if (ox.h < 0 || ox.w < 0) return Fail("Resize", " op illegal output layout");
  out->desc.shape.mData[ox.h] = newH;
  out->desc.shape.mData[ox.w] = newW;
  // Bilinear reads four neighbours for each output element. Other resize kinds are counted as
  // free.
  if (mCalcCost && z.resizeKind == ResizeKindBilinear) {
    DnnOpCost row;
    row.numMulAdds = 4;
    op.cost.AddScaled(out->desc.shape.Count64(), row);
  }
  Finish(op);
  return true;
}

// Repeats the work of Begin instead of calling it, so that an operator without an implementation
// is turned away before its indices are looked at.
bool DnnShapeCalculator::VisitCustom(const DnnOperator& op) {
  if (mCalcCost) op.cost.Reset();
  if (!op.customOp) return false;
  for (int32_t x : op.inputs)
    if (!RW(x)) return false;
  for (int32_t y : op.outputs)
    if (!RW(y)) return false;
  // The implementation gets the whole operand list, with the input and output indices already
  // proven, and is responsible for the output shapes. Its false result is passed on without a
  // further message.
  if (!op.customOp->CalculateShape(op, mpOperandTables->mReadWriteOperands, mCalcCost)) return false;
  // Adds whatever cost the operator holds after the call, so an implementation that records none
  // leaves the total unchanged.
  Finish(op);
  return true;
}

}  // namespace velk::dnn::NDnnOperator
