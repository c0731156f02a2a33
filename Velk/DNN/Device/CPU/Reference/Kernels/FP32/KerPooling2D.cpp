// Global and windowed pooling over NCHW (layout 9) or NHWC (layout 10) tensors.
#include <cfloat>
#include <cmath>

#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/KernelUtil.h"
#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/RefKernels.h"

namespace velk::dnn::CpuRefNCHWf {

using NDnnDevice::LogKernelExecuteError;
using NDnnDevice::kernelutil::InOut;
using NDnnDevice::kernelutil::OperandChannels;
using NDnnDevice::kernelutil::SlopesFit;
using NDnnDevice::kernelutil::TapRange;
using NTensor::CpuTensor;

namespace {

// x replaces v when v is NaN or x is larger: NaN inputs are passed over.
inline float MaxRule(float v, float x) { return (std::isnan(v) || x > v) ? x : v; }

// Element addressing of one image-channel plane in either layout.
struct Plane {
  // Sizes are held under the same four names for both layouts, and only At depends on nhwc. The
  // pooling loops can therefore be written once and serve NCHW and NHWC alike.
  int64_t N, C, H, W;
  bool nhwc;
  int64_t At(int64_t n, int64_t c, int64_t h, int64_t w) const {
    // With C=3, H=4, W=5, the element n=0, c=1, h=2, w=3 is at (2*5+3)*3+1 = 40 in NHWC and at
    // (1*4+2)*5+3 = 33 in NCHW.
    return nhwc ? ((n * H + h) * W + w) * C + c : ((n * C + c) * H + h) * W + w;
  }
};

bool ReadPlane(const CpuTensor& t, bool nhwc, Plane& p) {
  if (t.Dim() != 4) return false;
  const int32_t* s = t.shape.mData;
  // In NHWC the channel count is the last size, so it is moved to second place to match the field
  // order of Plane.
  p = nhwc ? Plane{s[0], s[3], s[1], s[2], true} : Plane{s[0], s[1], s[2], s[3], false};
  return true;
}

}  // namespace

bool KerGlobalPooling2D::Compile(const DnnCompileContext& context, const DnnCompileOptions* options) {
  const auto& op = mOperator;
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  kernelParam = options ? options->kernelParam : 1;
  poolingKind = op.params.GlobalPooling2DParams.poolingKind;
  const auto& a = *NDnnOperator::GetFusedActivation(op);
  mHasActivation = a.activationKind != NDnnOperator::ActivationKindNone;
  if (mHasActivation) {
    if (!mActivation.Init(a, context, op.weights, 0)) return false;
    // The slopes are checked against the input's channels although the activation runs on the
    // output. Execute insists that both channel counts are equal.
    if (!SlopesFit(mActivation, OperandChannels(context, op.inputs[0]), mIndex)) return false;
  }
  return RequireOutputMemory(context, 4, 64);
}

bool KerGlobalPooling2D::Execute(DnnCpuWorkspace& ws) {
  CpuTensor *in, *out;
  if (!InOut(ws, mOperator, in, out)) return false;
  // The layout is read from mActivation even when no activation is fused. A value other than 10 is
  // treated as NCHW.
  const bool nhwc = mActivation.mLayout == 10;
  Plane pi, po;
  if (!ReadPlane(*in, nhwc, pi) || !ReadPlane(*out, nhwc, po) || po.N != pi.N || po.C != pi.C || po.H != 1 ||
      po.W != 1) {
    LogKernelExecuteError(*this, "Illegal global pooling output shape");
    return false;
  }
  const float* x = in->Data();
  float* y = out->Data();
  // The divisor is the full plane size, the same for each channel: 49 for a 7x7 input.
  const float P = static_cast<float>(static_cast<int32_t>(pi.H * pi.W));
  for (int64_t n = 0; n < pi.N; ++n)
    for (int64_t c = 0; c < pi.C; ++c) {
      if (poolingKind == NDnnOperator::PoolingKindAvg) {
        float s = 0.0f;
        for (int64_t h = 0; h < pi.H; ++h)
          for (int64_t w = 0; w < pi.W; ++w) s = s + x[pi.At(n, c, h, w)];
        y[po.At(n, c, 0, 0)] = s / P;
      } else if (poolingKind == NDnnOperator::PoolingKindMax) {
        // Starting from the first cell avoids an artificial lower bound, and the loops then skip
        // that cell. If it is NaN, the next cell replaces it, so the result is NaN only when the
        // whole plane is.
        float v = x[pi.At(n, c, 0, 0)];
        for (int64_t h = 0; h < pi.H; ++h)
          for (int64_t w = 0; w < pi.W; ++w)
            if (h || w) v = MaxRule(v, x[pi.At(n, c, h, w)]);
        y[po.At(n, c, 0, 0)] = v;
      }
    }
  return mHasActivation ? mActivation.Apply(*out, *out) : true;
}

bool KerPooling2D::Compile(const DnnCompileContext& context, const DnnCompileOptions* options) {
  const auto& op = mOperator;
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const auto& p = op.params.Pooling2DParams;
  kernelParam = options ? options->kernelParam : 1;
  filter = p.filter2DParams;
  poolingKind = p.poolingKind;
  avgIncludesPadding = p.avgIncludesPadding != 0;
  const auto& a = *NDnnOperator::GetFusedActivation(op);
  mHasActivation = a.activationKind != NDnnOperator::ActivationKindNone;
  if (mHasActivation) {
    if (!mActivation.Init(a, context, op.weights, 0)) return false;
    if (!SlopesFit(mActivation, OperandChannels(context, op.inputs[0]), mIndex)) return false;
  }
  return RequireOutputMemory(context, 4, 64);
}

// Each output cell is computed from one window whose taps lie dH and dW apart. Taps that fall
// outside the input are cut off through index ranges, so the inner loops need no bounds test.
bool KerPooling2D::Execute(DnnCpuWorkspace& ws) {
  CpuTensor *in, *out;
  if (!InOut(ws, mOperator, in, out)) return false;
  const bool nhwc = mActivation.mLayout == 10;
  Plane pi, po;
  if (!ReadPlane(*in, nhwc, pi) || !ReadPlane(*out, nhwc, po) || po.N != pi.N || po.C != pi.C) {
    LogKernelExecuteError(*this, "Illegal pooling output shape");
    return false;
  }
  // These are local copies because CalcSamePadding overwrites them with values that depend on the
  // tensor sizes of this run. The stored filter stays as compiled.
  int32_t padTop = filter.padTop, padBottom = filter.padBottom, padLeft = filter.padLeft, padRight = filter.padRight;
  if (filter.paddingKind == NDnnOperator::Filter2DParams::PaddingKindSame &&
      !filter.CalcSamePadding(static_cast<int32_t>(pi.H), static_cast<int32_t>(pi.W), static_cast<int32_t>(po.H),
                              static_cast<int32_t>(po.W), padTop, padBottom, padLeft, padRight))
    return false;
  const int64_t kH = filter.kernelH, kW = filter.kernelW, dH = filter.dilationH, dW = filter.dilationW;
  const int64_t sH = filter.strideH, sW = filter.strideW;
  const float* x = in->Data();
  float* y = out->Data();
  for (int64_t n = 0; n < pi.N; ++n)
    for (int64_t c = 0; c < pi.C; ++c)
      for (int64_t oh = 0; oh < po.H; ++oh) {
        // The window start is negative when it begins in the padding: with padTop 1, the first row
        // starts at -1.
        const int64_t hs = oh * sH - padTop;
        for (int64_t ow = 0; ow < po.W; ++ow) {
          const int64_t ws0 = ow * sW - padLeft;
          // A dilated window samples every d-th cell; the divisor counts the sampled cells.
          int64_t r0, r1, c0, c1, rp0, rp1, cp0, cp1;
          // The first pair of ranges holds the taps that land on real cells. With hs=-1, dH=1,
          // kH=3 and a height of 5, the taps are at -1, 0 and 1, so r0=1 and r1=3.
          TapRange(hs, dH, kH, 0, pi.H, r0, r1);
          TapRange(ws0, dW, kW, 0, pi.W, c0, c1);
          // The second pair counts taps in the padded area. Starting at hs keeps the leading
          // padding, while taps beyond the bottom or right padding are left out.
          TapRange(hs, dH, kH, hs, pi.H + padBottom, rp0, rp1);
          TapRange(ws0, dW, kW, ws0, pi.W + padRight, cp0, cp1);
          float result;
          if (poolingKind == NDnnOperator::PoolingKindMax) {
            // A window without a single tap inside the input keeps this starting value as its
            // result.
            float v = -FLT_MAX;
            for (int64_t i = r0; i < r1; ++i)
              for (int64_t j = c0; j < c1; ++j) v = MaxRule(v, x[pi.At(n, c, hs + i * dH, ws0 + j * dW)]);
            result = v;
          } else if (poolingKind == NDnnOperator::PoolingKindAvg) {
            float s = 0.0f;
            for (int64_t i = r0; i < r1; ++i)
              for (int64_t j = c0; j < c1; ++j) s = s + x[pi.At(n, c, hs + i * dH, ws0 + j * dW)];
            // For a 3x3 window starting at (-1,-1) on a larger input with padding 1, the divisor
            // is 9 with padding included and 4 without. The sum is the same in both cases, since
            // padding adds nothing to it.
            const int64_t D = avgIncludesPadding ? (rp1 - rp0) * (cp1 - cp0) : (r1 - r0) * (c1 - c0);
            // A window with no cell to average gives 0 instead of a division by zero.
            result = D > 0 ? s / static_cast<float>(D) : 0.0f;
          } else {
            continue;
          }
          y[po.At(n, c, oh, ow)] = result;
        }
      }
  // The activation runs in place once the whole output is written, so it sees pooled values only.
  return mHasActivation ? mActivation.Apply(*out, *out) : true;
}

}  // namespace velk::dnn::CpuRefNCHWf
