// Per-channel scale and bias of the ScaleChannel custom operator, NCHW and NHWC.
#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/KernelUtil.h"
#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/RefKernels.h"
#include "Velk/DNN/Operators/CustomOps/OpScaleChannel.h"

namespace velk::dnn {

namespace CpuRefNCHWf {

using NDnnDevice::LogKernelExecuteError;
using NDnnDevice::kernelutil::InOut;
using NTensor::CpuTensor;

// Weight 0 is the scale and weight 1 the bias. Weight 1 is asked for only when hasBias is set, so
// an operator without a bias binds with its scale alone.
bool KerScaleChannel::BindWeights() {
  if (!BindWeightTensor(mScale, 0)) return false;
  return !hasBias || BindWeightTensor(mBias, 1);
}

bool KerScaleChannel::Compile(const DnnCompileContext& context, const DnnCompileOptions* options) {
  if (mOperator.inputs.size() != 1 || mOperator.outputs.size() != 1) return false;
  kernelParam = options ? options->kernelParam : 1;
  auto* op = dynamic_cast<NDnnOperator::OpScaleChannel*>(mOperator.customOp.get());
  if (!op || op->GetTypeId() != mOperator.params.CustomParams.customOpTypeId) return false;
  // The bias flag is handed over before BindWeights runs, because that call consults hasBias.
  SetParams(static_cast<int32_t>(op->GetParams().hasBias));
  // A scale or bias that cannot be bound would be read at every run: refuse it now.
  if (!BindWeights()) {
    VELK_LOG_ERROR << "Operator " << mIndex << ": ScaleChannel scale or bias cannot be bound";
    return false;
  }
  return RequireOutputMemory(context, 4, 64);
}

bool KerScaleChannel::Execute(DnnCpuWorkspace& ws) {
  CpuTensor *in, *out;
  if (!InOut(ws, mOperator, in, out)) return false;
  const bool nhwc = mLayout == 10;
  if (in->Dim() != 4 || out->Dim() != 4) return false;
  const int32_t* s = in->shape.mData;
  const int64_t N = s[0], C = nhwc ? s[3] : s[1], H = nhwc ? s[1] : s[2], W = nhwc ? s[2] : s[3];
  // The loops carry no batch index, hence N must be 1. The scale must be one-dimensional with C
  // entries, while the bias may have any shape that holds C elements. Dim is tested before
  // mData[0] is read.
  if (!in->HasShape(out->Shape()) || N != 1 || mScale.Dim() != 1 || mScale.shape.mData[0] != C ||
      (hasBias && mBias.shape.Count64() != C)) {
    LogKernelExecuteError(*this, "Illegal ScaleChannel tensor shapes");
    return false;
  }
  const float* x = in->Data();
  const float* sc = mScale.Data();
  const float* b = hasBias ? mBias.Data() : nullptr;
  float* y = out->Data();
  if (!nhwc) {
    for (int64_t c = 0; c < C; ++c) {
      const float sv = sc[c];
      // In NCHW a channel is one run of H * W values: with H = 2 and W = 3, channel 2 starts at
      // 12.
      const int64_t base = c * H * W;
      if (b) {
        const float bv = b[c];
        for (int64_t i = 0; i < H * W; ++i) y[base + i] = x[base + i] * sv + bv;
      } else {
        for (int64_t i = 0; i < H * W; ++i) y[base + i] = x[base + i] * sv;
      }
    }
  } else {
    for (int64_t p = 0; p < H * W; ++p)
      for (int64_t c = 0; c < C; ++c) {
        const float v = x[p * C + c] * sc[c];
        // Without a bias the product is stored as it is; adding 0 instead would turn a -0 product
        // into +0.
        y[p * C + c] = b ? v + b[c] : v;
      }
  }
  return true;
}

}  // namespace CpuRefNCHWf

namespace NDnnOperator {

std::unique_ptr<NDnnDevice::IDnnKernel> CreateScaleChannelKernel() {
  return std::make_unique<CpuRefNCHWf::KerScaleChannel>(9);
}

// The decision rests on the operator's kind key alone. Shapes and weights are left to Compile and
// Execute, which can still refuse the operator.
bool IsScaleChannelSupported(const DnnOperator& op, const std::vector<NDnnOperand::DnnReadWriteOperand>&) {
  return GetKindKey(op) == OperatorKindCustom + kCustomTypeScaleChannel;
}

}  // namespace NDnnOperator
}  // namespace velk::dnn
