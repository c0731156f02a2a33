// Bilinear resize and the prior-box kernels.
#include <algorithm>
#include <vector>

#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/KernelUtil.h"
#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/RefKernels.h"
#include "Velk/DNN/Operators/CustomOps/OpPriorBox.h"

namespace velk::dnn::CpuRefNCHWf {

using NDnnDevice::LogKernelExecuteError;
using NDnnDevice::kernelutil::InOut;
using NTensor::CpuTensor;

namespace {

// Where one output coordinate falls on an input axis: its value is v[i0] * (1 - frac) + v[i1] *
// frac, so frac is the weight of i1.
struct Blend {
  int64_t i0, i1;
  float frac;
};

// Maps each output index o to position o * scale on the input axis. With alignCorners the last
// output index lands on the last input index: I = 5, O = 9 gives scale 4 / 8 = 0.5, so o = 8 maps
// to 4. A single aligned output would make O - 1 zero, so d falls back to 0 there.
std::vector<Blend> Table(int64_t I, int64_t O, bool alignCorners) {
  const int64_t d = alignCorners && O > 1 ? 1 : 0;
  const float scale = static_cast<float>(I - d) / static_cast<float>(O - d);
  std::vector<Blend> t(static_cast<size_t>(O));
  for (int64_t o = 0; o < O; ++o) {
    const float f = static_cast<float>(o) * scale;
    int64_t i0 = static_cast<int64_t>(f);
    if (i0 > I - 1) i0 = I - 1;  // rounding can never reach past the last row, but stay inside
    // The upper neighbour is clamped, so a position past the last index blends that index with
    // itself: without alignCorners, I = 4, O = 8, o = 7 gives f = 3.5 and {3, 3, 0.5}.
    t[o] = {i0, std::min(i0 + 1, I - 1), f - static_cast<float>(i0)};
  }
  return t;
}

}  // namespace

bool KerResize::Compile(const DnnCompileContext& context, const DnnCompileOptions* options) {
  const auto& op = mOperator;
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const auto& r = op.params.ResizeParams;
  kernelParam = options ? options->kernelParam : 1;
  resizeKind = r.resizeKind;
  outH = r.outH;
  alignCorners = r.alignCorners != 0;
  zoomH = r.zoomH;
  zoomW = r.zoomW;
  // Execute has only the bilinear loop, so another kind must be refused here or it would run with
  // the wrong blend.
  if (resizeKind != NDnnOperator::ResizeKindBilinear) {
    VELK_LOG_ERROR << "Resize kind is not supported";
    return false;
  }
  return RequireOutputMemory(context, 4, 64);
}

bool KerResize::Execute(DnnCpuWorkspace& ws) {
  CpuTensor *in, *out;
  if (!InOut(ws, mOperator, in, out)) return false;
  const bool nhwc = mLayout == 10;
  if (in->Dim() != 4 || out->Dim() != 4) return false;
  const int32_t* is = in->shape.mData;
  const int32_t* os = out->shape.mData;
  const int64_t N = is[0], C = nhwc ? is[3] : is[1], H = nhwc ? is[1] : is[2], W = nhwc ? is[2] : is[3];
  // The output size comes from the output tensor, not from outH or the zooms kept by Compile.
  const int64_t OH = nhwc ? os[1] : os[2], OW = nhwc ? os[2] : os[3];
  // The loops run over the input's images and channels, so the output must have them too.
  if (os[0] != N || (nhwc ? os[3] : os[1]) != C) {
    LogKernelExecuteError(*this, "Illegal resize output shape");
    return false;
  }
  const std::vector<Blend> rows = Table(H, OH, alignCorners);
  const std::vector<Blend> cols = Table(W, OW, alignCorners);
  const float* x = in->Data();
  float* y = out->Data();
  // Height and width are arguments because the same formula indexes the input with H, W and the
  // output with OH, OW; N and C are common to both by the check above.
  auto at = [&](int64_t n, int64_t c, int64_t h, int64_t w, int64_t hh, int64_t ww) {
    return nhwc ? ((n * hh + h) * ww + w) * C + c : ((n * C + c) * hh + h) * ww + w;
  };
  for (int64_t n = 0; n < N; ++n)
    for (int64_t c = 0; c < C; ++c)
      for (int64_t oh = 0; oh < OH; ++oh) {
        const Blend& ry = rows[oh];
        for (int64_t ow = 0; ow < OW; ++ow) {
          const Blend& rx = cols[ow];
          const float a = x[at(n, c, ry.i0, rx.i0, H, W)], b = x[at(n, c, ry.i0, rx.i1, H, W)];
          const float p = x[at(n, c, ry.i1, rx.i0, H, W)], q = x[at(n, c, ry.i1, rx.i1, H, W)];
          // Blends along the width in both rows, then along the height. With finite neighbours a
          // frac of 0 gives back the lower one exactly.
          const float top = (b - a) * rx.frac + a;
          const float bottom = (q - p) * rx.frac + p;
          y[at(n, c, oh, ow, OH, OW)] = (bottom - top) * ry.frac + top;
        }
      }
  return true;
}

bool KerPriorBox::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  if (mOperator.inputs.size() != 2 || mOperator.outputs.size() != 1) return false;
  return RequireOutputMemory(context, 4, 64);
}

// The priors are generated here from the heights and widths of the feature map (input 0) and the
// image (input 1); this method reads no element of either.
bool KerPriorBox::Reshape(DnnCpuWorkspace& ws) {
  const CpuTensor* feature = ws.Tensor(mOperator.inputs[0]);
  const CpuTensor* image = ws.Tensor(mOperator.inputs[1]);
  CpuTensor* out = ws.Tensor(mOperator.outputs[0]);
  if (!feature || !image || !out || feature->Dim() != 4 || image->Dim() != 4) return false;
  auto* prior = dynamic_cast<NDnnOperator::OpPriorBox*>(mOperator.customOp.get());
  // The null test comes first because GetTypeId is called through the cast pointer.
  if (!prior || prior->GetTypeId() != mOperator.params.CustomParams.customOpTypeId) return false;
  const bool nhwc = mLayout == 10;
  const int32_t h = nhwc ? 1 : 2, w = nhwc ? 2 : 3;
  return prior->GeneratePriors(*out, feature->shape.mData[h], feature->shape.mData[w], image->shape.mData[h],
                               image->shape.mData[w]);
}

}  // namespace velk::dnn::CpuRefNCHWf
