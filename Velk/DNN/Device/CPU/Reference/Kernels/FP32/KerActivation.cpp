// Activation, element-wise and softmax kernels.
#include <cmath>
#include <vector>

#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/KernelUtil.h"
#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/RefKernels.h"

namespace velk::dnn::CpuRefBf {

using NDnnDevice::kernelutil::InOut;
using NDnnDevice::kernelutil::OperandChannels;
using NDnnDevice::kernelutil::SlopesFit;
using NTensor::CpuTensor;

// Compile does the checks that need no tensor data, so that Execute only has to fetch the two
// tensors and run the prepared mActivation. The element-wise and softmax kernels split their work
// in the same way.
bool KerActivation::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  const auto& op = mOperator;
  // One input/output pair per kernel; an operator with several pairs is refused.
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const auto& params = op.params.ActivationParams;
  // PReLU finds its channel axis through the layout. Layout 0 names no such axis, so the slopes
  // could not be matched to channels.
  if (params.activationKind == NDnnOperator::ActivationKindPReLU && mActivation.mLayout == 0) return false;
  if (!mActivation.Init(params, context, op.weights, 0)) return false;
  // This has to follow Init, which binds the slopes being compared with the input's channels here.
  if (!SlopesFit(mActivation, OperandChannels(context, op.inputs[0]), mIndex)) return false;
  return RequireOutputMemory(context, 4, 64);
}

bool KerActivation::Execute(DnnCpuWorkspace& ws) {
  CpuTensor *in, *out;
  if (!InOut(ws, mOperator, in, out)) return false;
  return mActivation.Apply(*in, *out);
}

bool KerElementWise::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  const auto& op = mOperator;
  if (op.inputs.size() < 2 || op.outputs.size() != 1) return false;
  const auto& a = *NDnnOperator::GetFusedActivation(op);
  mHasActivation = a.activationKind != NDnnOperator::ActivationKindNone;
  if (mHasActivation) {
    if (a.activationKind == NDnnOperator::ActivationKindPReLU && mActivation.mLayout == 0) {
      VELK_LOG_ERROR << "General KerElementWise does not support fused PReLU";
      return false;
    }
    if (!mActivation.Init(a, context, op.weights, 0)) return false;
    // The channels come from the output, because the activation runs on the combined result and
    // not on an input.
    if (!SlopesFit(mActivation, OperandChannels(context, op.outputs[0]), mIndex)) return false;
  }
  return RequireOutputMemory(context, 4, 64);
}

// The combination fills the output first and the activation then rewrites it in place, which Apply
// permits when both arguments are the same tensor.
bool KerElementWise::Execute(DnnCpuWorkspace& ws) {
  if (!NDnnDevice::ComputeElementWise(ws.readWriteTensorBs, mOperator)) return false;
  if (!mHasActivation) return true;
  CpuTensor* out = ws.Tensor(mOperator.outputs[0]);
  return out && mActivation.Apply(*out, *out);
}

bool KerSoftmax::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  if (mOperator.inputs.size() != 1 || mOperator.outputs.size() != 1) return false;
  axis = mOperator.params.SoftmaxParams.axis;
  beta = mOperator.params.SoftmaxParams.beta;
  return RequireOutputMemory(context, 4, 64);
}

bool KerSoftmax::Execute(DnnCpuWorkspace& ws) {
  CpuTensor *in, *out;
  if (!InOut(ws, mOperator, in, out)) return false;
  const int32_t r = in->Dim();
  const int32_t a = NDnnOperator::NormalizeAxis(axis, r);
  // The output may hold more elements than the input, but not fewer: the loops write one value per
  // input element.
  if (a < 0 || out->shape.Count64() < in->shape.Count64()) {
    NDnnDevice::LogKernelExecuteError(*this, "Illegal softmax axis or output");
    return false;
  }
  // An axis that wraps to 0 has no outer axes: one outer slice.
  int64_t M = 1, I = 1;
  for (int32_t k = 0; k < a; ++k) M *= in->shape.mData[k];
  for (int32_t k = a + 1; k < r; ++k) I *= in->shape.mData[k];
  const int64_t L = in->shape.mData[a];
  const float* x = in->Data();
  float* y = out->Data();
  // One value per inner position, first the maximum along the axis and later the sum. This lets
  // the loops walk memory in order instead of jumping along the axis.
  std::vector<float> buf(static_cast<size_t>(I), 0.0f);
  for (int64_t m = 0; m < M; ++m) {
    const int64_t base = m * L * I;
    for (int64_t i = 0; i < I; ++i) buf[i] = x[base + i];
    for (int64_t l = 1; l < L; ++l)
      for (int64_t i = 0; i < I; ++i) {
        const float v = x[base + l * I + i];
        if (v > buf[i]) buf[i] = v;
      }
    for (int64_t l = 0; l < L; ++l)
      for (int64_t i = 0; i < I; ++i) {
        // With the maximum subtracted and a positive beta, the exponent is at most 0 and expf
        // cannot overflow: 1000 and 999 become 0 and -1.
        const float d = x[base + l * I + i] - buf[i];
        y[base + l * I + i] = expf(beta == 1.0f ? d : d * beta);
      }
    // The maxima are no longer needed, so buf is reused for the sums. For finite inputs the
    // largest element contributed expf(0) = 1, so the divisor is at least 1.
    for (int64_t i = 0; i < I; ++i) buf[i] = y[base + i];
    for (int64_t l = 1; l < L; ++l)
      for (int64_t i = 0; i < I; ++i) buf[i] = buf[i] + y[base + l * I + i];
    for (int64_t l = 0; l < L; ++l)
      for (int64_t i = 0; i < I; ++i) y[base + l * I + i] = y[base + l * I + i] / buf[i];
  }
  return true;
}

}  // namespace velk::dnn::CpuRefBf
