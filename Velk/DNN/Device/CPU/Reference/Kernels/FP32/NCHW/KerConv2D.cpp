// NCHW convolution (gather) and transposed convolution (scatter).
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/KernelUtil.h"
#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/RefKernels.h"

namespace velk::dnn::CpuRefNCHWf {

using NDnnDevice::LogKernelExecuteError;
using NDnnDevice::kernelutil::InOut;
using NDnnDevice::kernelutil::SlopesFit;
using NDnnDevice::kernelutil::TapRange;
using NTensor::CpuTensor;

namespace {

// Binds the filter and the bias of a convolution and checks that they hold what the loops will read.
template <class Kernel>
bool BindConvWeights(Kernel& k, int32_t inC, int32_t outC, int32_t groups, const NDnnOperator::Filter2DParams& f,
                     bool hasBias, CpuTensor& weight, CpuTensor& bias, int32_t index) {
  // The groups test comes first because both remainders and the filter size divide by groups. Each
  // group must own a whole number of input and output channels.
  if (groups < 1 || inC % groups != 0 || outC % groups != 0) return false;
  // The product starts from a 64-bit value so a large filter does not overflow 32 bits. With outC
  // 8, inC 4, groups 2 and a 3 x 3 kernel it is 8 * 2 * 9 = 144 floats.
  const int64_t need = int64_t{outC} * (inC / groups) * f.kernelH * f.kernelW;
  if (!k.BindWeightTensor(weight, 0) || weight.shape.Count64() != need) {
    VELK_LOG_ERROR << "Operator " << index << ": convolution filter does not hold " << need << " floats";
    return false;
  }
  // The bias is bound only with hasBias, so without it the tensor stays as passed in and Execute
  // must test hasBias before reading it.
  if (hasBias && (!k.BindWeightTensor(bias, 1) || bias.shape.Count64() != outC)) {
    VELK_LOG_ERROR << "Operator " << index << ": convolution bias does not hold " << outC << " floats";
    return false;
  }
  return true;
}

}  // namespace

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
  if (!BindConvWeights(*this, inC, outC, groups, filter, hasBias, mWeight, mBias, mIndex)) return false;
  const auto& a = *NDnnOperator::GetFusedActivation(op);
  mHasActivation = a.activationKind != NDnnOperator::ActivationKindNone;
  if (mHasActivation) {
    // The slopes of a fused PReLU follow the filter and the optional bias, so their weight index
    // is 2 with a bias and 1 without.
    if (!mActivation.Init(a, context, op.weights, hasBias ? 2 : 1)) return false;
    if (!SlopesFit(mActivation, outC, mIndex)) return false;
  }
  // The output needs storage of its own: Execute clears each output plane while later planes still
  // have to read the input.
  return RequireOutputMemory(context, 4, 64);
}

bool KerConv2D::Execute(DnnCpuWorkspace& ws) {
  CpuTensor *in, *out;
  if (!InOut(ws, mOperator, in, out)) return false;
  // The output may hold more images than the input; the loops below run over the input's N images
  // only.
  if (in->Dim() != 4 || out->Dim() != 4 || in->shape.mData[1] != inC || out->shape.mData[1] != outC ||
      out->shape.mData[0] < in->shape.mData[0]) {
    LogKernelExecuteError(*this, "Illegal convolution tensor shapes");
    return false;
  }
  const int64_t N = in->shape.mData[0], H = in->shape.mData[2], W = in->shape.mData[3];
  const int64_t OH = out->shape.mData[2], OW = out->shape.mData[3];
  // The pads are copied to locals so that Same padding can be worked out for this run's sizes
  // without changing the compiled parameters. Only the top and left pads enter the index
  // arithmetic; taps past the bottom or right edge are dropped by the ranges.
  int32_t padTop = filter.padTop, padBottom = filter.padBottom, padLeft = filter.padLeft, padRight = filter.padRight;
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
  // Partial sums of one output row for one input channel. Taps are added in row-then-column order for every
  // output element, exactly as a per-element loop would, but the inner loop runs along the row.
  std::vector<float> partial(static_cast<size_t>(OW));
  // For each horizontal tap s, the half-open range of output columns whose input column lies
  // inside the row. It depends on widths alone, so one table serves all rows and channels.
  std::vector<int64_t> owLo(static_cast<size_t>(kW)), owHi(static_cast<size_t>(kW));
  for (int64_t s = 0; s < kW; ++s) {
    // ow with 0 <= ow * sW - padLeft + s * dW < W
    const int64_t base = s * dW - padLeft;
    // Rounds up to the first column that is not in the left padding. With W 5, sW 2, dW 1, padLeft
    // 1 and s 0, base is -1 and lo is 1; column 0 would read input column -1.
    int64_t lo = base >= 0 ? 0 : (-base + sW - 1) / sW;
    // The negative case is split off because integer division truncates toward zero and would
    // still admit one column. In the same example hi is 5 / 2 + 1 = 3, so columns 1 and 2 read
    // input columns 1 and 3.
    int64_t hi = W - 1 - base < 0 ? 0 : (W - 1 - base) / sW + 1;
    // Both ends are clamped to OW, which keeps the writes inside partial, and hi is never below
    // lo, so a tap that reaches nothing gives an empty range.
    owLo[s] = std::min(lo, OW);
    owHi[s] = std::max(owLo[s], std::min(hi, OW));
  }
  // Two-wide taps of stride two tiling the output row exactly (the common 2x upsampling).
  for (int64_t n = 0; n < N; ++n) {
    for (int64_t oc = 0; oc < outC; ++oc) {
      float* plane = y + (n * outC + oc) * OH * OW;
      // The plane is a running sum over the input channels, so it must start at zero.
      std::memset(plane, 0, static_cast<size_t>(OH * OW) * sizeof(float));
      // First input channel of the group that oc belongs to. With inC 4, outC 6 and groups 2, oc 4
      // gives (4 / 3) * 2 = 2, so it reads input channels 2 and 3.
      const int64_t g0 = (oc / outCg) * inCg;
      for (int64_t icg = 0; icg < inCg; ++icg) {
        const float* src = x + (n * inC + g0 + icg) * H * W;
        const float* fs = f + (oc * inCg + icg) * kH * kW;
        for (int64_t oh = 0; oh < OH; ++oh) {
          int64_t r0, r1;
          TapRange(oh * sH - padTop, dH, kH, 0, H, r0, r1);
          // Cleared for every output row and input channel, so one channel's taps are summed from
          // zero before they join the plane. Adding them straight to the plane would group the
          // float additions differently and could change the rounding.
          std::fill(partial.begin(), partial.end(), 0.0f);
          for (int64_t r = r0; r < r1; ++r) {
            const float* row = src + (oh * sH + r * dH - padTop) * W;
            const float* frow = fs + r * kW;
            for (int64_t s = 0; s < kW; ++s) {
              const float fv = frow[s];
              // Shifted by the tap and the padding, so px[ow * sW] is the input under tap s for
              // output column ow. Only indices from owLo[s] up to owHi[s] land in the row.
              const float* px = row + s * dW - padLeft;
              float* pp = partial.data();
              const int64_t hi = owHi[s];
              // Stride one reads consecutive floats, a form compilers can vectorise; both branches
              // compute the same sums.
              if (sW == 1) {
                for (int64_t ow = owLo[s]; ow < hi; ++ow) pp[ow] = pp[ow] + px[ow] * fv;
              } else {
                for (int64_t ow = owLo[s]; ow < hi; ++ow) pp[ow] = pp[ow] + px[ow * sW] * fv;
              }
            }
          }
          float* orow = plane + oh * OW;
          for (int64_t ow = 0; ow < OW; ++ow) orow[ow] = partial[ow] + orow[ow];
        }
      }
      // Added once per output channel, after all its input channels; inside the channel loop it
      // would be counted inCg times.
      if (hasBias) {
        const float b = mBias.Data()[oc];
        for (int64_t i = 0; i < OH * OW; ++i) plane[i] = plane[i] + b;
      }
    }
  }
  // Runs in place on the finished output, after the bias, and its result decides whether the run
  // succeeded.
  return mHasActivation ? mActivation.Apply(*out, *out) : true;
}

bool KerConv2DTrans::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  const auto& op = mOperator;
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const auto& c = op.params.Conv2DParams;
  filter = c.filter2DParams;
  inC = c.inputC;
  outC = c.outputC;
  groups = c.groups;
  hasBias = c.hasBias != 0;
  // The weights are only bound here; nothing is written to disk at compile time.
  if (!BindConvWeights(*this, inC, outC, groups, filter, hasBias, mWeight, mBias, mIndex)) return false;
  const auto& a = *NDnnOperator::GetFusedActivation(op);
  mHasActivation = a.activationKind != NDnnOperator::ActivationKindNone;
  if (mHasActivation) {
    // As in KerConv2D, the slopes sit after the filter and the optional bias.
    if (!mActivation.Init(a, context, op.weights, hasBias ? 2 : 1)) return false;
    if (!SlopesFit(mActivation, outC, mIndex)) return false;
  }
  return RequireOutputMemory(context, 4, 64);
}

bool KerConv2DTrans::Execute(DnnCpuWorkspace& ws) {
  CpuTensor *in, *out;
  if (!InOut(ws, mOperator, in, out)) return false;
  if (in->Dim() != 4 || out->Dim() != 4 || in->shape.mData[1] != inC || out->shape.mData[1] != outC ||
      out->shape.mData[0] < in->shape.mData[0]) {
    LogKernelExecuteError(*this, "Illegal convolution tensor shapes");
    return false;
  }
  const int64_t N = in->shape.mData[0], H = in->shape.mData[2], W = in->shape.mData[3];
  const int64_t OH = out->shape.mData[2], OW = out->shape.mData[3];
  int32_t padTop = filter.padTop, padBottom = filter.padBottom, padLeft = filter.padLeft, padRight = filter.padRight;
  // The sizes keep their input and output roles, but the padding rule is the transposed one, since
  // here the input steps by the stride across the output.
  if (filter.paddingKind == NDnnOperator::Filter2DParams::PaddingKindSame &&
      !filter.CalcSamePaddingTransposed(static_cast<int32_t>(H), static_cast<int32_t>(W), static_cast<int32_t>(OH),
                                        static_cast<int32_t>(OW), padTop, padBottom, padLeft, padRight))
    return false;
  const int64_t inCg = inC / groups, outCg = outC / groups;
  const int64_t kH = filter.kernelH, kW = filter.kernelW;
  const int64_t sH = filter.strideH, sW = filter.strideW, dH = filter.dilationH, dW = filter.dilationW;
  const float* x = in->Data();
  const float* f = mWeight.Data();
  float* y = out->Data();
  // The taps each input row and column reach, the same for every plane: found once per run.
  std::vector<int64_t> rowTaps(static_cast<size_t>(2 * H)), colTaps(static_cast<size_t>(2 * W));
  // Entries 2 * ih and 2 * ih + 1 hold the half-open tap range whose output rows exist. With sH 2,
  // padTop 1, kH 3, dH 1, H 3 and OH 5, row 0 starts at output row -1 and keeps taps 1 and 2,
  // while row 2 starts at 3 and keeps taps 0 and 1.
  for (int64_t ih = 0; ih < H; ++ih)
    TapRange(ih * sH - padTop, dH, kH, 0, OH, rowTaps[static_cast<size_t>(2 * ih)],
             rowTaps[static_cast<size_t>(2 * ih + 1)]);
  for (int64_t iw = 0; iw < W; ++iw)
    TapRange(iw * sW - padLeft, dW, kW, 0, OW, colTaps[static_cast<size_t>(2 * iw)],
             colTaps[static_cast<size_t>(2 * iw + 1)]);
  // Two-wide taps of stride two tiling the output row exactly (the common 2x upsampling).
  const bool tiledPairs = kW == 2 && sW == 2 && dW == 1 && padLeft == 0 && OW == 2 * W;
  (void)tiledPairs;
  for (int64_t n = 0; n < N; ++n) {
    for (int64_t oc = 0; oc < outC; ++oc) {
      float* plane = y + (n * outC + oc) * OH * OW;
      // Scattering adds into the plane, so it must start at zero; an output that no tap reaches
      // keeps that zero and gets just the bias.
      std::memset(plane, 0, static_cast<size_t>(OH * OW) * sizeof(float));
      const int64_t g0 = (oc / outCg) * inCg;
      for (int64_t icg = 0; icg < inCg; ++icg) {
        const float* src = x + (n * inC + g0 + icg) * H * W;
        const float* fs = f + (oc * inCg + icg) * kH * kW;
        for (int64_t ih = 0; ih < H; ++ih) {
          const int64_t r0 = rowTaps[static_cast<size_t>(2 * ih)], r1 = rowTaps[static_cast<size_t>(2 * ih + 1)];
#if defined(__SSE2__)
          // Input column iw writes output columns 2 * iw and 2 * iw + 1 and OW is 2 * W, so no
          // column needs clipping and colTaps is not consulted. Vertical stride, dilation and
          // padding remain free and go through r0 and r1.
          if (tiledPairs) {
            // Each output column gets one tap of one input column of this row, so tap rows may come first; two
            // input columns make four outputs, each lane the same product and sum.
            const float* xs = src + ih * W;
            for (int64_t r = r0; r < r1; ++r) {
              float* row = plane + (ih * sH + r * dH - padTop) * OW;
              const float f0 = fs[r * 2], f1 = fs[r * 2 + 1];
              const __m128 taps = _mm_setr_ps(f0, f1, f0, f1);
              int64_t iw = 0;
              for (; iw + 2 <= W; iw += 2) {
                // Each input is doubled to meet both taps: f0, f1, f0, f1 times x0, x0, x1, x1
                // gives output columns 0 to 3. The loads and stores are unaligned because a row
                // may start at any float.
                const __m128 v = _mm_setr_ps(xs[iw], xs[iw], xs[iw + 1], xs[iw + 1]);
                _mm_storeu_ps(row + 2 * iw, _mm_add_ps(_mm_mul_ps(taps, v), _mm_loadu_ps(row + 2 * iw)));
              }
              // Finishes an odd width: with W 5 the vector loop covers inputs 0 to 3 and this one
              // writes output columns 8 and 9.
              for (; iw < W; ++iw) {
                row[2 * iw] = f0 * xs[iw] + row[2 * iw];
                row[2 * iw + 1] = f1 * xs[iw] + row[2 * iw + 1];
              }
            }
            // The row is complete; falling through to the general loop would add it a second time.
            continue;
          }
#endif
          for (int64_t iw = 0; iw < W; ++iw) {
            const float v = src[ih * W + iw];
            const int64_t s0 = colTaps[static_cast<size_t>(2 * iw)], s1 = colTaps[static_cast<size_t>(2 * iw + 1)];
            for (int64_t r = r0; r < r1; ++r) {
              const int64_t oh = ih * sH + r * dH - padTop;
              // Declared outside the loops because the vector loop advances it and the scalar loop
              // carries on from there. Seven taps make one group of four and three single steps.
              int64_t s = s0;
#if defined(__SSE2__)
              if (dW == 1) {
                // Adjacent taps reach adjacent outputs: four at a time, the same product and sum per lane.
                float* row = plane + oh * OW + iw * sW - padLeft;
                const float* taps = fs + r * kW;
                const __m128 vv = _mm_set1_ps(v);
                for (; s + 4 <= s1; s += 4)
                  _mm_storeu_ps(row + s, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(taps + s), vv), _mm_loadu_ps(row + s)));
              }
#endif
              for (; s < s1; ++s) {
                const int64_t ow = iw * sW - padLeft + s * dW;
                // Accumulates because neighbouring inputs overlap whenever the kernel's reach
                // exceeds the stride.
                plane[oh * OW + ow] = fs[r * kW + s] * v + plane[oh * OW + ow];
              }
            }
          }
        }
      }
      if (hasBias) {
        const float b = mBias.Data()[oc];
        for (int64_t i = 0; i < OH * OW; ++i) plane[i] = plane[i] + b;
      }
    }
  }
  // Works in place and last, so the activation sees complete sums with their bias.
  return mHasActivation ? mActivation.Apply(*out, *out) : true;
}

}  // namespace velk::dnn::CpuRefNCHWf
