// One-line titles and parameter descriptions of operators, for the graph dump and the debug dump.
#include <sstream>

#include "Velk/DNN/Operators/DnnCustomOperator.h"
#include "Velk/DNN/Operators/DnnOperatorVisitor.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn::NDnnOperator {
namespace {

std::string FusedSuffix(const DnnOperator& op) {
  const ActivationParams* a = GetFusedActivation(op);
  if (!a || a->activationKind == 0) return "";
  return std::string(" (+) ") + GetActivationKindName(a->activationKind);
}

template <class T, int32_t Cap>
std::string Join(const SerializableArray<T, Cap>& a) {
  std::ostringstream s;
  const int32_t n = a.mSize < 0 ? 0 : (a.mSize > Cap ? Cap : a.mSize);
  for (int32_t i = 0; i < n; ++i) s << (i ? "," : "") << a.mData[i];
  return s.str();
}

}  // namespace

bool DnnOpInfoFormatter::VisitActivation(const DnnOperator& op) {
  mTitle = GetActivationKindName(op.params.ActivationParams.activationKind);
  mDesc.clear();
  return true;
}

bool DnnOpInfoFormatter::VisitBatchNorm(const DnnOperator&) {
  mTitle = "BatchNorm";
  mDesc.clear();
  return true;
}

bool DnnOpInfoFormatter::VisitBias(const DnnOperator& op) {
  mTitle = "Bias";
  std::ostringstream s;
  s << "axis=" << op.params.BiasParams.axis;
  if (op.inputs.size() == 1) s << ", numAxes=" << op.params.BiasParams.numAxes;
  mDesc = s.str();
  return true;
}

bool DnnOpInfoFormatter::VisitScale(const DnnOperator& op) {
  mTitle = "Scale";
  std::ostringstream s;
  s << "axis=" << op.params.ScaleParams.axis;
  if (op.inputs.size() == 1) s << ", numAxes=" << op.params.ScaleParams.numAxes;
  s << ", hasBias=" << (op.params.ScaleParams.hasBias ? "true" : "false");
  mDesc = s.str();
  return true;
}

bool DnnOpInfoFormatter::VisitConcat(const DnnOperator& op) {
  mTitle = "Concat";
  mDesc = "axis=" + std::to_string(op.params.ConcatParams.axis);
  return true;
}

bool DnnOpInfoFormatter::VisitConv2D(const DnnOperator& op) {
  const Conv2DParams& c = op.params.Conv2DParams;
  const Filter2DParams& f = c.filter2DParams;
  std::ostringstream t;
  const bool depthwise = c.groups == c.inputC;
  const int32_t m = c.inputC != 0 ? c.outputC / c.inputC : 0;
  if (depthwise) t << "Dw";
  t << GetOperatorKindName(op.kind) << f.kernelH << "x" << f.kernelW;
  if (f.strideH == f.strideW) t << "s" << f.strideH;
  const bool padsEqual = f.padTop == f.padBottom && f.padTop == f.padLeft && f.padTop == f.padRight;
  if (f.paddingKind == 0 && padsEqual) t << "p" << f.padTop;
  if (f.dilationH == f.dilationW && f.dilationH != 1) t << "d" << f.dilationH;
  if (depthwise && m > 1) t << "m" << m;
  if (!depthwise && c.groups > 1) t << "g" << c.groups;
  t << FusedSuffix(op);
  mTitle = t.str();
  std::ostringstream d;
  if (f.strideH != f.strideW) d << "s(" << f.strideH << "," << f.strideW << "), ";
  if (f.paddingKind == 1) {
    d << "p('SAME'), ";
  } else if (f.paddingKind == 0 && !padsEqual) {
    d << "p(T=" << f.padTop << ",B=" << f.padBottom << ",L=" << f.padLeft << ",R=" << f.padRight << "), ";
  }
  if (f.dilationH != f.dilationW) d << "d(" << f.dilationH << "," << f.dilationW << "), ";
  d << "inC=" << c.inputC << ", outC=" << c.outputC;
  mDesc = d.str();
  return true;
}

bool DnnOpInfoFormatter::VisitConv2DTranspose(const DnnOperator& op) { return VisitConv2D(op); }

bool DnnOpInfoFormatter::VisitCrop(const DnnOperator& op) {
  const CropParams& c = op.params.CropParams;
  mTitle = "Crop" + FusedSuffix(op);
  std::ostringstream s;
  s << "axis=" << c.axis;
  if (c.offsets.mSize >= 1 && c.offsets.mSize <= MaxTensorDim) s << ", offsets=(" << Join(c.offsets) << ")";
  mDesc = s.str();
  return true;
}

bool DnnOpInfoFormatter::VisitDropout(const DnnOperator& op) {
  mTitle = "Dropout";
  std::ostringstream s;
  s << "ratio=" << op.params.DropoutParams.dropoutRatio;
  if (op.params.DropoutParams.skipScale == 0) s << ", scale=true";
  mDesc = s.str();
  return true;
}

bool DnnOpInfoFormatter::VisitElementWise(const DnnOperator& op) {
  const ElementWiseParams& e = op.params.ElementWiseParams;
  mTitle = std::string("ElementWise") + GetElementWiseKindName(e.elementWiseKind) + FusedSuffix(op);
  mDesc.clear();
  if (e.coeffs.mSize >= 1 && e.coeffs.mSize <= 31) mDesc = ", coeffs=(" + Join(e.coeffs) + ")";
  return true;
}

bool DnnOpInfoFormatter::VisitFlatten(const DnnOperator&) {
  mTitle = "Flatten";
  mDesc.clear();
  return true;
}

bool DnnOpInfoFormatter::VisitFullyConnected(const DnnOperator& op) {
  mTitle = "FullyConnected" + FusedSuffix(op);
  std::ostringstream s;
  s << "numIn=" << op.params.FullyConnectedParams.numInputs << ", numOut=" << op.params.FullyConnectedParams.numOutputs;
  mDesc = s.str();
  return true;
}

bool DnnOpInfoFormatter::VisitGlobalPooling2D(const DnnOperator& op) {
  mTitle = std::string("GlobalPooling2D") + GetPoolingKindName(op.params.GlobalPooling2DParams.poolingKind) +
           FusedSuffix(op);
  mDesc.clear();
  return true;
}

bool DnnOpInfoFormatter::VisitLRN(const DnnOperator&) {
  mTitle = "LRN";
  mDesc.clear();
  return true;
}

bool DnnOpInfoFormatter::VisitPermute(const DnnOperator& op) {
  mTitle = "Permute";
  mDesc = "orders=(" + Join(op.params.PermuteParams.orders) + ")";
  return true;
}

bool DnnOpInfoFormatter::VisitPooling2D(const DnnOperator& op) {
  const Pooling2DParams& p = op.params.Pooling2DParams;
  const Filter2DParams& f = p.filter2DParams;
  std::ostringstream t;
  t << "Pooling2D" << GetPoolingKindName(p.poolingKind) << "_" << f.kernelH << "x" << f.kernelW;
  if (f.strideH == f.strideW) t << "s" << f.strideH;
  const bool padsEqual = f.padTop == f.padBottom && f.padTop == f.padLeft && f.padTop == f.padRight;
  if (f.paddingKind == 0 && padsEqual) t << "p" << f.padTop;
  if (f.dilationH == f.dilationW) t << "d" << f.dilationH;
  t << FusedSuffix(op);
  mTitle = t.str();
  std::ostringstream d;
  if (f.strideH != f.strideW) d << "s(" << f.strideH << "," << f.strideW << ")";
  if (f.paddingKind == 1) {
    d << ", p('SAME')";
  } else if (f.paddingKind == 0 && !padsEqual) {
    d << ", p(T=" << f.padTop << ",B=" << f.padBottom << ",L=" << f.padLeft << ",R=" << f.padRight << ")";
  }
  if (f.dilationH != f.dilationW) d << ", d(" << f.dilationH << "," << f.dilationW << ")";
  mDesc = d.str();
  return true;
}

bool DnnOpInfoFormatter::VisitReLayout(const DnnOperator& op) {
  mTitle = "ReLayout";
  mDesc = std::string("[") + NTensor::GetTensorLayoutName(GetPerIndexValue(0, op.wsLayouts.inLayoutKinds)) +
          "] to [" + NTensor::GetTensorLayoutName(GetPerIndexValue(0, op.wsLayouts.outLayoutKinds)) + "]";
  return true;
}

bool DnnOpInfoFormatter::VisitReshape(const DnnOperator& op) {
  mTitle = "Reshape";
  mDesc = "shape=(" + Join(op.params.ReshapeParams.shape) + ")";
  return true;
}

bool DnnOpInfoFormatter::VisitResize(const DnnOperator& op) {
  const ResizeParams& r = op.params.ResizeParams;
  mTitle = std::string("Resize") + GetResizeKindName(r.resizeKind) + (r.alignCorners ? "A" : "NA");
  std::ostringstream s;
  if (r.outH >= 1 && r.outW >= 1) {
    s << "outH=" << r.outH << ", outW=" << r.outW;
  } else {
    s << "zoomH=" << r.zoomH << ", zoomW=" << r.zoomW;
  }
  mDesc = s.str();
  return true;
}

bool DnnOpInfoFormatter::VisitSoftmax(const DnnOperator& op) {
  mTitle = "Softmax";
  std::ostringstream s;
  s << "axis=" << op.params.SoftmaxParams.axis << ", beta=" << op.params.SoftmaxParams.beta;
  mDesc = s.str();
  return true;
}

bool DnnOpInfoFormatter::VisitCustom(const DnnOperator& op) {
  if (!op.customOp) return false;
  std::string title;
  op.customOp->GetName(title);
  if (title.empty()) title = "Custom operator (TypeId = " + std::to_string(op.customOp->GetTypeId()) + ")";
  mTitle = title;
  op.customOp->GetDescription(mDesc);
  return true;
}

}  // namespace velk::dnn::NDnnOperator
