#pragma once
// Visitors over one operator: the info formatter (title and description), the shape calculator (checks against
// the input shapes, writes the output shapes, counts costs) and the work-space layout converter. Short-lived
// values used by one thread.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "Velk/DNN/Model/DnnOperand.h"
#include "Velk/DNN/Model/DnnOperator.h"

namespace velk::dnn::NDnnOperator {

// One method per operator kind; DnnOperator::Accept calls the one of the operator's kind and returns its answer.
// A false answer stops whatever walk the visitor is part of. The const form only reads the operator (except its
// mutable cost); the other may change its parameters.
template <bool IsConst>
class DnnOperatorVisitor {
 public:
  // The operator as the visit sees it: read-only for the formatter and the shape calculator, writable for the
  // layout converter. A new operator kind needs a method here and in every visitor below.
  using Op = std::conditional_t<IsConst, const DnnOperator&, DnnOperator&>;
  virtual ~DnnOperatorVisitor() = default;
  virtual bool VisitActivation(Op op) = 0;
  virtual bool VisitBatchNorm(Op op) = 0;
  virtual bool VisitBias(Op op) = 0;
  virtual bool VisitConcat(Op op) = 0;
  virtual bool VisitConv2D(Op op) = 0;
  virtual bool VisitConv2DTranspose(Op op) = 0;
  virtual bool VisitCrop(Op op) = 0;
  virtual bool VisitDropout(Op op) = 0;
  virtual bool VisitElementWise(Op op) = 0;
  virtual bool VisitFlatten(Op op) = 0;
  virtual bool VisitFullyConnected(Op op) = 0;
  virtual bool VisitGlobalPooling2D(Op op) = 0;
  virtual bool VisitLRN(Op op) = 0;
  virtual bool VisitPermute(Op op) = 0;
  virtual bool VisitPooling2D(Op op) = 0;
  virtual bool VisitReLayout(Op op) = 0;
  virtual bool VisitReshape(Op op) = 0;
  virtual bool VisitResize(Op op) = 0;
  virtual bool VisitScale(Op op) = 0;
  virtual bool VisitSoftmax(Op op) = 0;
  virtual bool VisitCustom(Op op) = 0;
};

// Parameter validators: one error line beginning "Illegal parameter: " and false at the first bad field.
// The kind in range and both constants finite.
bool ValidateActivationParams(const ActivationParams& p);
bool ValidateBatchNormParams(const BatchNormParams& p);
bool ValidateBiasParams(const BiasParams& p);
bool ValidateConcatParams(const ConcatParams& p);
// Channel and group counts of at least 1 only: the window is ValidateFilter2DParams' business and the division of
// the channels into groups the shape calculator's. The transposed form applies the same rules.
bool ValidateConv2DParams(const Conv2DParams& p);
bool ValidateConv2DTransposeParams(const Conv2DParams& p);
bool ValidateCropParams(const CropParams& p);
// Only the type id's sign; the custom operator's own parameters are its object's to check.
bool ValidateCustomParams(const CustomParams& p);
bool ValidateDropoutParams(const DropoutParams& p);
bool ValidateElementWiseParams(const ElementWiseParams& p);
bool ValidateFlattenParams(const FlattenParams& p);
bool ValidateFullyConnectedParams(const FullyConnectedParams& p);
bool ValidateGlobalPooling2DParams(const GlobalPooling2DParams& p);
bool ValidateLRNParams(const LRNParams& p);
bool ValidatePermuteParams(const PermuteParams& p);
bool ValidatePooling2DParams(const Pooling2DParams& p);
// Always true: the record is empty.
bool ValidateReLayoutParams(const ReLayoutParams& p);
bool ValidateReshapeParams(const ReshapeParams& p);
bool ValidateResizeParams(const ResizeParams& p);
bool ValidateScaleParams(const ScaleParams& p);
bool ValidateSoftmaxParams(const SoftmaxParams& p);
// All validators of an operator's kind, in the order model validation runs them.
// For the kinds with a fused activation or a window those records are validated as well. False without an error
// line for a kind outside 0..20.
bool ValidateOperatorParams(const DnnOperator& op);

// Fills mTitle (the kind, or the activation's name; a fused activation is appended as " (+) Name") and mDesc (the
// parameters in one line, empty when there are none) for the dot graph and the debug dump. Both are replaced by
// each visit; the answer is true except for a custom operator without its object.
class DnnOpInfoFormatter : public DnnOperatorVisitor<true> {
 public:
  // Plain text of the last visit, not escaped for any output format.
  std::string mTitle;
  std::string mDesc;

  bool VisitActivation(const DnnOperator& op) override;
  bool VisitBatchNorm(const DnnOperator& op) override;
  bool VisitBias(const DnnOperator& op) override;
  bool VisitConcat(const DnnOperator& op) override;
  bool VisitConv2D(const DnnOperator& op) override;
  bool VisitConv2DTranspose(const DnnOperator& op) override;
  bool VisitCrop(const DnnOperator& op) override;
  bool VisitDropout(const DnnOperator& op) override;
  bool VisitElementWise(const DnnOperator& op) override;
  bool VisitFlatten(const DnnOperator& op) override;
  bool VisitFullyConnected(const DnnOperator& op) override;
  bool VisitGlobalPooling2D(const DnnOperator& op) override;
  bool VisitLRN(const DnnOperator& op) override;
  bool VisitPermute(const DnnOperator& op) override;
  bool VisitPooling2D(const DnnOperator& op) override;
  bool VisitReLayout(const DnnOperator& op) override;
  bool VisitReshape(const DnnOperator& op) override;
  bool VisitResize(const DnnOperator& op) override;
  bool VisitScale(const DnnOperator& op) override;
  bool VisitSoftmax(const DnnOperator& op) override;
  bool VisitCustom(const DnnOperator& op) override;
};

// Borrowed views of the operand lists a shape calculation reads and writes; both must outlive the calculator.
struct DnnOperandTables {
  // Operands whose shapes the calculation reads (inputs) and writes (outputs).
  std::vector<NDnnOperand::DnnReadWriteOperand>& mReadWriteOperands;
  // The weights: only their descriptors are read, never their bytes, so a compiled model's released weights do.
  const std::vector<NDnnOperand::DnnReadOnlyOperand>& mReadOnlyOperands;
};

// Checks an operator against its input shapes and writes its output shapes into the read-write table. Every index,
// axis and size taken from the model is checked first, so a bad model ends in an error line and false rather than a
// read out of range. On false the outputs written before the failing check keep their new shapes: the caller drops
// the whole calculation. With `calcCost` the operator's cost is recounted and added to `totalCost` (which may be
// null); a custom operator calculates through its own object and fails without one.
class DnnShapeCalculator : public DnnOperatorVisitor<true> {
 public:
  // Requires: `tables` is not null and outlives the calculator. `totalCost` is borrowed the same way, or null.
  // Without `calcCost` every operator's cost is left as it was.
  DnnShapeCalculator(DnnOperandTables* tables, DnnOpCost* totalCost, bool calcCost)
      : mpOperandTables(tables), mpTotalCost(totalCost), mCalcCost(calcCost) {}

  bool VisitActivation(const DnnOperator& op) override;
  bool VisitBatchNorm(const DnnOperator& op) override;
  bool VisitBias(const DnnOperator& op) override;
  bool VisitConcat(const DnnOperator& op) override;
  bool VisitConv2D(const DnnOperator& op) override;
  bool VisitConv2DTranspose(const DnnOperator& op) override;
  bool VisitCrop(const DnnOperator& op) override;
  bool VisitDropout(const DnnOperator& op) override;
  bool VisitElementWise(const DnnOperator& op) override;
  bool VisitFlatten(const DnnOperator& op) override;
  bool VisitFullyConnected(const DnnOperator& op) override;
  bool VisitGlobalPooling2D(const DnnOperator& op) override;
  bool VisitLRN(const DnnOperator& op) override;
  bool VisitPermute(const DnnOperator& op) override;
  bool VisitPooling2D(const DnnOperator& op) override;
  bool VisitReLayout(const DnnOperator& op) override;
  bool VisitReshape(const DnnOperator& op) override;
  bool VisitResize(const DnnOperator& op) override;
  bool VisitScale(const DnnOperator& op) override;
  bool VisitSoftmax(const DnnOperator& op) override;
  bool VisitCustom(const DnnOperator& op) override;

  // All three are borrowed or fixed at construction; the calculator holds no state between visits.
  DnnOperandTables* mpOperandTables;
  DnnOpCost* mpTotalCost;
  bool mCalcCost;

 private:
  // Index checks: a bad index fails the visit instead of reading out of range.
  // Each answers null with an error line for an index outside its table.
  NDnnOperand::DnnReadWriteOperand* RW(int32_t idx) const;
  const NDnnOperand::DnnReadOnlyOperand* RO(int32_t idx) const;
  // Begin resets the operator's cost (when counting) and checks every input and output index; Finish adds the
  // operator's cost to the total.
  bool Begin(const DnnOperator& op) const;
  void Finish(const DnnOperator& op) const;
  // Shared by the two kinds of each window record: Conv2D and Conv2DTranspose, Pooling2D and GlobalPooling2D.
  bool ConvVisit(const DnnOperator& op, bool transposed);
  bool PoolingVisit(const DnnOperator& op, bool global);
};

// Answers whether an operator can compute in the given work-space layout, re-expressing the axis of Concat and
// Softmax for it (the axis changes only on success). Bias, Crop, Flatten, FullyConnected, Permute, ReLayout,
// Reshape and Scale cannot; a custom operator asks its object. The caller moves the operator's layouts after a true
// answer.
class DnnWSLayoutsConverter : public DnnOperatorVisitor<false> {
 public:
  // `layoutKind` is the target work-space layout; the same converter may visit any number of operators.
  explicit DnnWSLayoutsConverter(int32_t layoutKind) : mWSLayoutKind(layoutKind) {}

  bool VisitActivation(DnnOperator& op) override;
  bool VisitBatchNorm(DnnOperator& op) override;
  bool VisitBias(DnnOperator& op) override;
  bool VisitConcat(DnnOperator& op) override;
  bool VisitConv2D(DnnOperator& op) override;
  bool VisitConv2DTranspose(DnnOperator& op) override;
  bool VisitCrop(DnnOperator& op) override;
  bool VisitDropout(DnnOperator& op) override;
  bool VisitElementWise(DnnOperator& op) override;
  bool VisitFlatten(DnnOperator& op) override;
  bool VisitFullyConnected(DnnOperator& op) override;
  bool VisitGlobalPooling2D(DnnOperator& op) override;
  bool VisitLRN(DnnOperator& op) override;
  bool VisitPermute(DnnOperator& op) override;
  bool VisitPooling2D(DnnOperator& op) override;
  bool VisitReLayout(DnnOperator& op) override;
  bool VisitReshape(DnnOperator& op) override;
  bool VisitResize(DnnOperator& op) override;
  bool VisitScale(DnnOperator& op) override;
  bool VisitSoftmax(DnnOperator& op) override;
  // Calls the object's SetWSLayout, which changes the object every copy of the operator shares (see DnnOperator);
  // false for an operator without its object.
  bool VisitCustom(DnnOperator& op) override;

  int32_t mWSLayoutKind;

 private:
  // Re-expresses an axis counted in the operator's present base layout in the target's. False, the axis untouched,
  // when the two layouts do not permute into each other or the axis does not fit their rank.
  bool RemapAxis(DnnOperator& op, int32_t& axis);
};

}  // namespace velk::dnn::NDnnOperator
