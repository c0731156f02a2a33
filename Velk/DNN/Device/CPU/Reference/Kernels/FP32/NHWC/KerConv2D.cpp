// NHWC convolution: one output element at a time, the filter reordered once to kH x kW x inC/groups x outC.
#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/KernelUtil.h"
#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/RefKernels.h"

namespace velk::dnn::CpuRefNHWCf {

using NDnnDevice::LogKernelExecuteError;
using NDnnDevice::kernelutil::InOut;
using NDnnDevice::kernelutil::SlopesFit;
using NDnnDevice::kernelutil::TapRange;
using NTensor::CpuTensor;

bool KerConv2D::Compile(const DnnCompileContext& context, const DnnCompileOptions* options) {
  const auto& op = mOperator;
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const auto& c = op.params.Conv2DParams;
  kernelParam = options ? options->kernelParam : 1;
  filter = c.filter2DParams;
  inC = c.inputC;
  outC = c.outputC;
  groups = c.groups;
  hasBias = c.hasBias != 0;
  // Tested before the division below, which needs a nonzero divisor and an exact result.
  if (groups < 1 || inC % groups != 0 || outC % groups != 0) return false;
  const int32_t inCg = inC / groups;
  // A temporary binding of the operand. Its shape is rewritten below, while mWeight receives the
  // reordered copy that Execute reads.
  CpuTensor bound;
  const int64_t need = int64_t{outC} * inCg * filter.kernelH * filter.kernelW;
  if (!BindWeightTensor(bound, 0) || bound.shape.Count64() != need) {
    VELK_LOG_ERROR << "Operator " << mIndex << ": convolution filter does not hold " << need << " floats";
    return false;
  }
  // Read the filter as outC x inCg x kH x kW whatever shape the operand carries, then reorder it.
  bound.shape.SetDim(4);
  // The four sizes multiply to the count checked above, so the relabelled view covers exactly the
  // bound floats.
  bound.shape.mData[0] = outC;
  bound.shape.mData[1] = inCg;
  bound.shape.mData[2] = filter.kernelH;
  bound.shape.mData[3] = filter.kernelW;
  // The strides must match the new shape before the view is used as the source of the permutation.
  if (!NTensor::DenseStrides(bound.shape, bound.strides)) return false;
  // Moves filter element (oc, icg, r, s) to ((r * kW + s) * inCg + icg) * outC + oc, the order
  // that Execute indexes. Changing one without the other would pair inputs with the wrong taps.
  const int32_t perm[4] = {2, 3, 1, 0};
  if (!NTensor::PermuteTensor(mWeight, bound, perm, NDevice::GetCPUDevice(), NStorage::StorageParams())) return false;
  if (hasBias && (!BindWeightTensor(mBias, 1) || mBias.shape.Count64() != outC)) {
    VELK_LOG_ERROR << "Operator " << mIndex << ": convolution bias does not hold " << outC << " floats";
    return false;
  }
  const auto& a = *NDnnOperator::GetFusedActivation(op);
  mHasActivation = a.activationKind != NDnnOperator::ActivationKindNone;
  if (mHasActivation) {
    if (!mActivation.Init(a, context, op.weights, hasBias ? 2 : 1)) return false;
    if (!SlopesFit(mActivation, outC, mIndex)) return false;
  }
  // Output elements are stored while later ones still read the input, so the two must not share
  // memory.
  return RequireOutputMemory(context, 4, 64);
}

bool KerConv2D::Execute(DnnCpuWorkspace& ws) {
  CpuTensor *in, *out;
  if (!InOut(ws, mOperator, in, out)) return false;
  if (in->Dim() != 4 || out->Dim() != 4 || in->shape.mData[3] != inC || out->shape.mData[3] != outC ||
      out->shape.mData[0] < in->shape.mData[0]) {
    LogKernelExecuteError(*this, "Illegal convolution tensor shapes");
    return false;
  }
  const int64_t N = in->shape.mData[0], H = in->shape.mData[1], W = in->shape.mData[2];
  const int64_t OH = out->shape.mData[1], OW = out->shape.mData[2];
  int32_t padTop = filter.padTop, padBottom = filter.padBottom, padLeft = filter.padLeft, padRight = filter.padRight;
  // Worked out on local copies at each run, so the same compiled kernel can follow changed input
  // sizes.
  if (filter.paddingKind == NDnnOperator::Filter2DParams::PaddingKindSame &&
      !filter.CalcSamePadding(static_cast<int32_t>(H), static_cast<int32_t>(W), static_cast<int32_t>(OH),
                              static_cast<int32_t>(OW), padTop, padBottom, padLeft, padRight))
    return false;
  const int64_t inCg = inC / groups, outCg = outC / groups;
  const int64_t kH = filter.kernelH, kW = filter.kernelW;
  const int64_t sH = filter.strideH, sW = filter.strideW, dH = filter.dilationH, dW = filter.dilationW;
  const float* x = in->Data();
  const float* f = mWeight.Data();
  float* y = out->Data();
  // Each element is summed completely before it is stored, so the output needs no clearing first.
  for (int64_t n = 0; n < N; ++n)
    for (int64_t oh = 0; oh < OH; ++oh)
      for (int64_t ow = 0; ow < OW; ++ow)
        for (int64_t m = 0; m < groups; ++m)
          for (int64_t ocg = 0; ocg < outCg; ++ocg) {
            // Output channel across all groups: with outCg 3, group 1 and ocg 1 give channel 4.
            const int64_t oc = m * outCg + ocg;
            float sum = 0.0f;
            int64_t r0, r1, s0, s1;
            // The ranges keep only the taps that fall inside the input, which makes padding count
            // as zero. A window wholly in the padding leaves sum at 0 before the bias.
            TapRange(oh * sH - padTop, dH, kH, 0, H, r0, r1);
            TapRange(ow * sW - padLeft, dW, kW, 0, W, s0, s1);
            for (int64_t r = r0; r < r1; ++r) {
              const int64_t ih = oh * sH + r * dH - padTop;
              for (int64_t s = s0; s < s1; ++s) {
                const int64_t iw = ow * sW + s * dW - padLeft;
                // Start of the pixel's channels, moved on to the first input channel of group m.
                const float* px = x + ((n * H + ih) * W + iw) * inC + m * inCg;
                // The filter's last axis is outC, so successive input channels for one output
                // channel lie outC floats apart, while those of the pixel are adjacent.
                const float* pf = f + ((r * kW + s) * inCg) * outC + oc;
                for (int64_t icg = 0; icg < inCg; ++icg) sum = sum + pf[icg * outC] * px[icg];
              }
            }
            // Added after all taps, once per element; mBias is bound only with hasBias.
            if (hasBias) sum = sum + mBias.Data()[oc];
            y[((n * OH + oh) * OW + ow) * outC + oc] = sum;
          }
  // Applied in place once every element is stored; a failure here fails the run.
  return mHasActivation ? mActivation.Apply(*out, *out) : true;
}

}  // namespace velk::dnn::CpuRefNHWCf
