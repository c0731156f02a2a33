// Parameter validators: each checks its record alone, in field order, and stops at the first bad field.
#include <cmath>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Operators/DnnOperatorVisitor.h"

namespace velk::dnn::NDnnOperator {
namespace {

bool Fail(const char* text) {
  VELK_LOG_ERROR << text;
  return false;
}
bool AxisOk(int32_t axis) { return axis >= -MaxTensorDim && axis < MaxTensorDim; }
constexpr const char* kAxisMessage = "Illegal parameter: axis MUST in [-MaxTensorDim, MaxTensorDim)";

}  // namespace

bool ValidateActivationParams(const ActivationParams& p) {
  if (p.activationKind < 0 || p.activationKind >= ActivationKindCount)
    return Fail("Illegal parameter: activationKind MUST in [0, ActivationKindCount)");
  if (!std::isfinite(p.constA)) return Fail("Illegal parameter: constA should be a finite number");
  if (!std::isfinite(p.constB)) return Fail("Illegal parameter: constB should be a finite number");
  return true;
}

bool ValidateBatchNormParams(const BatchNormParams& p) {
  if (!(p.movingAverageFraction >= 0.0f && p.movingAverageFraction <= 1.0f))
    return Fail("Illegal parameter: movingAverageFraction MUST in [0, 1]");
  if (!(p.eps > 0.0f)) return Fail("Illegal parameter: eps MUST > 0");
  return true;
}

bool ValidateBiasParams(const BiasParams& p) {
  if (!AxisOk(p.axis)) return Fail(kAxisMessage);
  if (p.numAxes < -1 || p.numAxes > MaxTensorDim) return Fail("Illegal parameter: numAxes MUST in [-1, MaxTensorDim]");
  return true;
}

bool ValidateScaleParams(const ScaleParams& p) {
  if (!AxisOk(p.axis)) return Fail(kAxisMessage);
  if (p.numAxes < -1 || p.numAxes > MaxTensorDim) return Fail("Illegal parameter: numAxes MUST in [-1, MaxTensorDim]");
  return true;
}

bool ValidateConcatParams(const ConcatParams& p) { return AxisOk(p.axis) ? true : Fail(kAxisMessage); }

bool ValidateConv2DParams(const Conv2DParams& p) {
  if (p.inputC < 1) return Fail("Illegal parameter: Input  channels should >= 1");
  if (p.outputC < 1) return Fail("Illegal parameter: Output channels should >= 1");
  if (p.groups < 1) return Fail("Illegal parameter: Groups should >= 1");
  return true;
}

bool ValidateConv2DTransposeParams(const Conv2DParams& p) { return ValidateConv2DParams(p); }

bool ValidateCropParams(const CropParams& p) {
  if (!AxisOk(p.axis)) return Fail(kAxisMessage);
  if (p.offsets.mSize < 0 || p.offsets.mSize > MaxTensorDim)
    return Fail("Illegal parameter: offsets dimension MUST in [0, MaxTensorDim]");
  return true;
}

bool ValidateCustomParams(const CustomParams& p) {
  return p.customOpTypeId >= 0 ? true : Fail("Illegal parameter: customOpTypeId should be >= 0");
}

bool ValidateDropoutParams(const DropoutParams& p) {
  return p.dropoutRatio > 0.0f && p.dropoutRatio < 1.0f ? true : Fail("Illegal parameter: dropoutRatio MUST in (0, 1)");
}

bool ValidateElementWiseParams(const ElementWiseParams& p) {
  if (p.elementWiseKind < 0 || p.elementWiseKind >= ElementWiseKindCount)
    return Fail("Illegal parameter: elementWiseKind MUST in [0, ElementWiseKindCount)");
  if (p.coeffs.mSize < 0 || p.coeffs.mSize > MaxSerializableArraySize)
    return Fail("Illegal parameter: coeffs dimension MUST in [0, MaxSerializableArraySize]");
  return true;
}

bool ValidateFlattenParams(const FlattenParams& p) {
  if (!AxisOk(p.startAxis)) return Fail("Illegal parameter: startAxis MUST in [-MaxTensorDim, MaxTensorDim)");
  if (!AxisOk(p.endAxis)) return Fail("Illegal parameter: endAxis MUST in [-MaxTensorDim, MaxTensorDim)");
  return true;
}

bool ValidateFullyConnectedParams(const FullyConnectedParams& p) {
  if (p.numInputs < 1) return Fail("Illegal parameter: numInputs  should >= 1");
  if (p.numOutputs < 1) return Fail("Illegal parameter: numOutputs should >= 1");
  if (!AxisOk(p.axis)) return Fail(kAxisMessage);
  return true;
}

bool ValidateGlobalPooling2DParams(const GlobalPooling2DParams& p) {
  return p.poolingKind >= 0 && p.poolingKind < PoolingKindCount
             ? true
             : Fail("Illegal parameter: poolingKind MUST in [0, PoolingKindCount)");
}

bool ValidateLRNParams(const LRNParams& p) {
  if (p.radius < 1) return Fail("Illegal parameter: radius MUST > 0");
  if (!(p.bias > 0.0f)) return Fail("Illegal parameter: bias   MUST > 0");
  if (!(p.alpha > 0.0f)) return Fail("Illegal parameter: alpha  MUST > 0");
  if (!(p.beta > 0.0f)) return Fail("Illegal parameter: beta   MUST > 0");
  return true;
}

bool ValidatePermuteParams(const PermuteParams& p) {
  return p.orders.mSize >= 1 && p.orders.mSize <= MaxTensorDim
             ? true
             : Fail("Illegal parameter: orders dimension MUST in (0, MaxTensorDim]");
}

bool ValidatePooling2DParams(const Pooling2DParams& p) {
  return p.poolingKind >= 0 && p.poolingKind < PoolingKindCount
             ? true
             : Fail("Illegal parameter: poolingKind MUST in [0, PoolingKindCount)");
}

bool ValidateReLayoutParams(const ReLayoutParams&) { return true; }

bool ValidateReshapeParams(const ReshapeParams& p) {
  return p.shape.mSize >= 1 && p.shape.mSize <= MaxTensorDim
             ? true
             : Fail("Illegal parameter: shape dimension MUST in (0, MaxTensorDim]");
}

bool ValidateResizeParams(const ResizeParams& p) {
  return p.resizeKind >= 0 && p.resizeKind < ResizeKindCount
             ? true
             : Fail("Illegal parameter: resizeKind MUST in [0, ResizeKindCount)");
}

bool ValidateSoftmaxParams(const SoftmaxParams& p) {
  if (!AxisOk(p.axis)) return Fail(kAxisMessage);
  if (!std::isfinite(p.beta)) return Fail("Illegal parameter: beta should be a finite number");
  return true;
}

bool ValidateOperatorParams(const DnnOperator& op) {
  const DnnOperatorParams& p = op.params;
  const ActivationParams* fused = GetFusedActivation(op);
  switch (op.kind) {
    case 0: return ValidateActivationParams(p.ActivationParams);
    case 1: return ValidateBatchNormParams(p.BatchNormParams);
    case 2: return ValidateBiasParams(p.BiasParams);
    case 3: return ValidateConcatParams(p.ConcatParams);
    case 4:
      return ValidateConv2DParams(p.Conv2DParams) && ValidateActivationParams(*fused) &&
             ValidateFilter2DParams(p.Conv2DParams.filter2DParams);
    case 5:
      return ValidateConv2DTransposeParams(p.Conv2DParams) && ValidateActivationParams(*fused) &&
             ValidateFilter2DParams(p.Conv2DParams.filter2DParams);
    case 6: return ValidateCropParams(p.CropParams) && ValidateActivationParams(*fused);
    case 7: return ValidateDropoutParams(p.DropoutParams);
    case 8: return ValidateElementWiseParams(p.ElementWiseParams) && ValidateActivationParams(*fused);
    case 9: return ValidateFlattenParams(p.FlattenParams);
    case 10: return ValidateFullyConnectedParams(p.FullyConnectedParams) && ValidateActivationParams(*fused);
    case 11: return ValidateGlobalPooling2DParams(p.GlobalPooling2DParams) && ValidateActivationParams(*fused);
    case 12: return ValidateLRNParams(p.LRNParams);
    case 13: return ValidatePermuteParams(p.PermuteParams);
    case 14:
      return ValidatePooling2DParams(p.Pooling2DParams) && ValidateActivationParams(*fused) &&
             ValidateFilter2DParams(p.Pooling2DParams.filter2DParams);
    case 15: return ValidateReLayoutParams(p.ReLayoutParams);
    case 16: return ValidateReshapeParams(p.ReshapeParams);
    case 17: return ValidateResizeParams(p.ResizeParams);
    case 18: return ValidateScaleParams(p.ScaleParams);
    case 19: return ValidateSoftmaxParams(p.SoftmaxParams);
    case 20: return ValidateCustomParams(p.CustomParams);
    default: return false;
  }
}

}  // namespace velk::dnn::NDnnOperator
