// Whether an operator can compute in another work-space layout; Concat and Softmax re-express their axis.
#include <vector>

#include "Velk/DNN/Operators/DnnCustomOperator.h"
#include "Velk/DNN/Operators/DnnOperatorVisitor.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn::NDnnOperator {

// Rewrites axis in place from the operator's current base layout to the target's. Blocked kinds
// such as NCHWc8 count as NCHW, so a move between those two leaves the axis as it is. On false the
// axis is untouched. op.wsLayoutsHash is read but not updated here, so a second visit before it
// changes would remap the already remapped axis.
bool DnnWSLayoutsConverter::RemapAxis(DnnOperator& op, int32_t& axis) {
  const int32_t current = NTensor::GetBaseLayout(op.wsLayoutsHash);
  const int32_t target = NTensor::GetBaseLayout(mWSLayoutKind);
  if (current == target) return true;
  std::vector<int32_t> table;
  // Passing target first makes table[i] the target position of the axis at position i in the
  // current layout. From NHWC to NCHW the table is {0, 2, 3, 1}, so a Concat on axis 3 moves to
  // axis 1. Kind 0 and kinds of different rank fail here.
  if (!NTensor::GetLayoutPermutation(table, target, current)) return false;
  const int32_t d = static_cast<int32_t>(table.size());
  const int32_t a = NormalizeAxis(axis, d);
  if (a < 0) return false;
  axis = table[a];
  return true;
}

bool DnnWSLayoutsConverter::VisitActivation(DnnOperator&) { return true; }
bool DnnWSLayoutsConverter::VisitBatchNorm(DnnOperator&) { return true; }
bool DnnWSLayoutsConverter::VisitBias(DnnOperator&) { return false; }
bool DnnWSLayoutsConverter::VisitConcat(DnnOperator& op) { return RemapAxis(op, op.params.ConcatParams.axis); }
bool DnnWSLayoutsConverter::VisitConv2D(DnnOperator&) { return true; }
bool DnnWSLayoutsConverter::VisitConv2DTranspose(DnnOperator&) { return true; }
bool DnnWSLayoutsConverter::VisitCrop(DnnOperator&) { return false; }
bool DnnWSLayoutsConverter::VisitDropout(DnnOperator&) { return true; }
bool DnnWSLayoutsConverter::VisitElementWise(DnnOperator&) { return true; }
bool DnnWSLayoutsConverter::VisitFlatten(DnnOperator&) { return false; }
bool DnnWSLayoutsConverter::VisitFullyConnected(DnnOperator&) { return false; }
bool DnnWSLayoutsConverter::VisitGlobalPooling2D(DnnOperator&) { return true; }
bool DnnWSLayoutsConverter::VisitLRN(DnnOperator&) { return true; }
bool DnnWSLayoutsConverter::VisitPermute(DnnOperator&) { return false; }
bool DnnWSLayoutsConverter::VisitPooling2D(DnnOperator&) { return true; }
bool DnnWSLayoutsConverter::VisitReLayout(DnnOperator&) { return false; }
bool DnnWSLayoutsConverter::VisitReshape(DnnOperator&) { return false; }
bool DnnWSLayoutsConverter::VisitResize(DnnOperator&) { return true; }
bool DnnWSLayoutsConverter::VisitScale(DnnOperator&) { return false; }
bool DnnWSLayoutsConverter::VisitSoftmax(DnnOperator& op) { return RemapAxis(op, op.params.SoftmaxParams.axis); }
bool DnnWSLayoutsConverter::VisitCustom(DnnOperator& op) {
  // The custom operator decides for itself; without one the answer is false.
  return op.customOp ? op.customOp->SetWSLayout(mWSLayoutKind) : false;
}

}  // namespace velk::dnn::NDnnOperator
