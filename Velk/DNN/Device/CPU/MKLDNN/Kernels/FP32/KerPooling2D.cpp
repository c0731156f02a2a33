// Global and windowed pooling on the MKL-DNN device: one oneDNN pooling primitive per work space.
#include <algorithm>

#include "Velk/DNN/Device/CPU/MKLDNN/Kernels/FP32/MkldnnKernels.h"

namespace velk::dnn::MkldnnNCHWcBf {

using namespace MkldnnB;
using NDnnOperator::ActivationKindNone;
using NDnnOperator::Filter2DParams;
using NDnnOperator::PoolingKindAvg;
using NDnnOperator::PoolingKindMax;

namespace {

// Element offset of (n, c, h, w) in a tensor of the given oneDNN format, or -1 for another format.
int64_t ElementOffset(dnnl_format_tag_t format, int64_t C, int64_t H, int64_t W, int64_t n, int64_t c, int64_t h,
                      int64_t w) {
  // The result counts floats, not bytes. For dnnl_nChw8c with C = 20, H = 3, W = 4, the element n
  // = 0, c = 10, h = 1, w = 2 is in block 1 of 3: (((0 * 3 + 1) * 3 + 1) * 4 + 2) * 8 + 2 = 146.
  switch (format) {
    case dnnl_nchw:
      return ((n * C + c) * H + h) * W + w;
    case dnnl_nhwc:
      return ((n * H + h) * W + w) * C + c;
    case dnnl_nChw8c:
    case dnnl_nChw16c: {
      const int64_t B = format == dnnl_nChw8c ? 8 : 16;
      // Rounded up because a partly filled last block still takes full space; with C = 5 and B = 8
      // each batch entry holds one block of 8.
      const int64_t blocks = (C + B - 1) / B;
      return (((n * blocks + c / B) * H + h) * W + w) * B + c % B;
    }
    default:
      return -1;
  }
}

// Cells of one window axis that the model's own padding covers: taps from `start` below `end`.
int64_t CountedTaps(int64_t start, int64_t kernel, int64_t end) {
  // A start before the input counts in full, since leading padding is the model's own: start -1,
  // kernel 3, end 13 gives 3. Start 11 gives 2, and a start at or past the end gives 0.
  return std::clamp<int64_t>(end - start, 0, kernel);
}

}  // namespace

// Only the kind comes from the operator; Compile and Reshape fill in the window from the input
// size.
void KerGlobalPooling2D::ReadParams() {
  poolingKind = mOperator.params.GlobalPooling2DParams.poolingKind;
  global = true;
}

void KerPooling2D::ReadParams() {
  const auto& p = mOperator.params.Pooling2DParams;
  window = p.filter2DParams;
  poolingKind = p.poolingKind;
  avgCountsPadding = p.avgIncludesPadding != 0;
  global = false;
}

bool KerPooling2D::Reshape(DnnCpuWorkspace& ws) {
  VELK_LOG_VERBOSE << "MkldnnNCHWcBf KerPooling2D::Reshape()";
  return KerPooling2DCommon<NDnnOperator::OperatorKindPooling2D>::Reshape(ws);
}

// Settles the formats, the attribute and the operator checks that hold for every later shape.
// ReadParams has to run before the checks, because they branch on the kind, the global flag and
// the window it sets.
template <int32_t Kind>
bool KerPooling2DCommon<Kind>::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  const auto& op = this->mOperator;
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  ReadParams();
  engine = this->Engine();
  if (!engine || !this->CompileStream()) return false;
  const NDnnOperand::DnnOperandDesc* in = this->CompileOperand(context, op.inputs[0]);
  const NDnnOperand::DnnOperandDesc* out = this->CompileOperand(context, op.outputs[0]);
  if (!in || !out) return false;
  dnnl_dim_t N, C, H, W, N2, C2, H2, W2;
  if (!GetNCHW(*in, N, C, H, W) || !GetNCHW(*out, N2, C2, H2, W2)) return false;
  if (poolingKind != PoolingKindAvg && poolingKind != PoolingKindMax) return false;
  if (global) {
    // The window is taken from the input at every reshape; this one only checks the operator at compile time.
    window = Filter2DParams{static_cast<int32_t>(H), static_cast<int32_t>(W), 0, 0, 0, 0, 0, 1, 1, 1, 1};
    // With this off, a global average uses the algorithm that excludes padding, so Reshape never
    // asks for the edge rescale.
    avgCountsPadding = false;
  } else if (window.dilationH != 1 || window.dilationW != 1) {
    // The pooling descriptor built in Reshape takes strides, kernel and pads but no dilation, so a
    // spread window cannot be expressed.
    return false;
  }
  const auto& layouts = op.wsLayouts;
  if (layouts.inLayoutKinds.size() > 1 || layouts.outLayoutKinds.size() > 1) return false;
  srcFormat = LayoutToMkldnnFormat(NDnnOperator::GetPerIndexValue(0, layouts.inLayoutKinds), *in);
  dstFormat = LayoutToMkldnnFormat(NDnnOperator::GetPerIndexValue(0, layouts.outLayoutKinds), *out);
  if (srcFormat == dnnl_format_tag_undef || dstFormat == dnnl_format_tag_undef) {
    srcFormat = dstFormat = dnnl_format_tag_undef;
    return false;
  }
  const auto& activation = *NDnnOperator::GetFusedActivation(op);
  hasActivation = activation.activationKind != ActivationKindNone;
  if (hasActivation) {
    postOpUsable = MakePostOpsAttr(attr, activation);
    // Pooling has no reference path for an activation oneDNN cannot run as a post-operation.
    if (!postOpUsable) return false;
    // Kept for the shapes whose edge averages are rescaled after the run: the activation must follow the rescale.
    if (!mActivation.Init(activation, context, op.weights, 0)) return false;
  } else if (!MakeAttr(attr)) {
    return false;
  }
  return this->RequireOutputMemory(context, 4, 64);
}

// Resolves the window and pads for the current sizes, builds the primitive, and records in the
// blackboard what FixAverageEdges needs after the run.
template <int32_t Kind>
bool KerPooling2DCommon<Kind>::Reshape(DnnCpuWorkspace& ws) {
  WSMkldnnBlackboard& board = this->Blackboard(ws);
  board = WSMkldnnBlackboard();
  if (!engine) return false;
  const auto& op = this->mOperator;
  const NDnnOperand::DnnOperandDesc* in = this->WorkspaceOperand(ws, op.inputs[0]);
  const NDnnOperand::DnnOperandDesc* out = this->WorkspaceOperand(ws, op.outputs[0]);
  if (!in || !out) return false;
  dnnl_dim_t N, C, inH, inW, N2, C2, outH, outW;
  if (!GetNCHW(*in, N, C, inH, inW) || !GetNCHW(*out, N2, C2, outH, outW)) return false;

  // The window is copied because one kernel serves several work spaces: sizes filled in for one
  // input must not reach the shared member.
  Filter2DParams f = window;
  if (global) {
    f.kernelH = static_cast<int32_t>(inH);
    f.kernelW = static_cast<int32_t>(inW);
  }
  int32_t padTop = f.padTop, padBottom = f.padBottom, padLeft = f.padLeft, padRight = f.padRight;
  if (!global && f.paddingKind == Filter2DParams::PaddingKindSame &&
      !f.CalcSamePadding(static_cast<int32_t>(inH), static_cast<int32_t>(inW), static_cast<int32_t>(outH),
                         static_cast<int32_t>(outW), padTop, padBottom, padLeft, padRight))
    return false;
  // These are the pads the model asked for, kept before the next lines may enlarge them. The
  // difference decides whether averages need a rescale, and the rescale counts cells up to these
  // bounds.
  const int32_t ownBottom = padBottom, ownRight = padRight;
  // oneDNN rounds the output size down; ceil rounding in the shape calculation may need one more window, which
  // the smallest larger bottom and right pads provide.
  const int64_t needBottom = (outH - 1) * f.strideH + f.kernelH - padTop - inH;
  const int64_t needRight = (outW - 1) * f.strideW + f.kernelW - padLeft - inW;
  // Pads only grow. For input 12, kernel 3, stride 2, pads 1 and output 7, the last window needs 6
  // * 2 + 3 - 1 - 12 = 2 below, so the pad becomes 2 and oneDNN's floor((12 + 1 + 2 - 3) / 2) + 1
  // is 7 as well. A negative need leaves the pad as it is.
  if (needBottom > padBottom) padBottom = static_cast<int32_t>(needBottom);
  if (needRight > padRight) padRight = static_cast<int32_t>(needRight);

  if (!InitMemoryDesc4(board.inputDesc, N, C, inH, inW, srcFormat) ||
      !InitMemoryDesc4(board.outputDesc, N2, C2, outH, outW, dstFormat))
    return false;
  if (!MakeMemory(board.inputMemory, board.inputDesc, engine.Get(), nullptr) ||
      !MakeMemory(board.outputMemory, board.outputDesc, engine.Get(), nullptr))
    return false;
  // Maximum pooling stays out of the padding question: avgCountsPadding is read for averages only,
  // and edgeFix is false for a maximum.
  dnnl_alg_kind_t alg = dnnl_pooling_max;
  if (poolingKind == PoolingKindAvg)
    alg = avgCountsPadding ? dnnl_pooling_avg_include_padding : dnnl_pooling_avg_exclude_padding;
  const dnnl_dims_t strides = {f.strideH, f.strideW};
  const dnnl_dims_t kernel = {f.kernelH, f.kernelW};
  const dnnl_dims_t padL = {padTop, padLeft};
  const dnnl_dims_t padR = {padBottom, padRight};
  dnnl_pooling_desc_t desc;
  dnnl_status_t status = dnnl_pooling_forward_desc_init(&desc, dnnl_forward_inference, alg, &board.inputDesc,
                                                        &board.outputDesc, strides, kernel, padL, padR);
  if (status != dnnl_success) {
    LogMkldnnStatus(status, nullptr);
    return false;
  }
  // Edge windows that reach into the padding added for oneDNN's output size are rescaled after the run; a fused
  // activation then runs after the rescale instead of inside the primitive.
  const bool edgeFix = alg == dnnl_pooling_avg_include_padding && (padBottom != ownBottom || padRight != ownRight);
  MkldnnB::AttrHandle plain;
  if (edgeFix && hasActivation && !MakeAttr(plain)) return false;
  dnnl_primitive_desc_t p = nullptr;
  // When edges are rescaled, the primitive gets the plain attribute so that the activation does
  // not run inside it; otherwise attr carries the activation, if there is one.
  status = dnnl_primitive_desc_create(&p, &desc, edgeFix && hasActivation ? plain.Get() : attr.Get(), engine.Get(),
                                      nullptr);
  if (status != dnnl_success) {
    LogMkldnnStatus(status, nullptr);
    return false;
  }
  PrimitiveDescHandle pd;
  pd.Reset(p);
  if (!MakeScratchpad(board.scratchpad, pd.Get(), engine.Get())) return false;

  AvgEdgeFix& fix = board.avgEdgeFix;
  fix.needed = edgeFix;
  fix.inH = static_cast<int32_t>(inH), fix.inW = static_cast<int32_t>(inW);
  fix.outH = static_cast<int32_t>(outH), fix.outW = static_cast<int32_t>(outW);
  fix.kernelH = f.kernelH, fix.kernelW = f.kernelW, fix.strideH = f.strideH, fix.strideW = f.strideW;
  // The top and left pads were never enlarged, so they place the windows just as the primitive
  // did. Bottom and right are the model's own pads, not the enlarged ones.
  fix.padTop = padTop, fix.padLeft = padLeft, fix.padBottom = ownBottom, fix.padRight = ownRight;
  return MakePrimitive(board.operation, pd.Get());
}

// The primitive divided each sum by the whole kernel area. Padding adds zero to the sum, so
// multiplying by full / counted gives the average over the cells that count. In the 12-wide
// example with kernel 3, the last window starts at 11 and counts 2 cells per axis: the corner is
// scaled by 9 / 4 = 2.25.
template <int32_t Kind>
bool KerPooling2DCommon<Kind>::FixAverageEdges(DnnCpuWorkspace& ws, const WSMkldnnBlackboard& board) const {
  const AvgEdgeFix& fix = board.avgEdgeFix;
  // Returning here also skips the activation below, which the primitive has already applied in
  // this case.
  if (!fix.needed) return true;
  NTensor::CpuTensor* out = ws.Tensor(this->mOperator.outputs[0]);
  const NDnnOperand::DnnOperandDesc* outDesc = this->WorkspaceOperand(ws, this->mOperator.outputs[0]);
  if (!out || !outDesc) return false;
  dnnl_dim_t N, C, H, W;
  if (!GetNCHW(*outDesc, N, C, H, W)) return false;
  float* y = out->Data();
  const int64_t full = int64_t{fix.kernelH} * fix.kernelW;
  for (int64_t oh = 0; oh < H; ++oh) {
    const int64_t hs = oh * fix.strideH - fix.padTop;
    const int64_t rows = CountedTaps(hs, fix.kernelH, int64_t{fix.inH} + fix.padBottom);
    for (int64_t ow = 0; ow < W; ++ow) {
      const int64_t ws0 = ow * fix.strideW - fix.padLeft;
      const int64_t cols = CountedTaps(ws0, fix.kernelW, int64_t{fix.inW} + fix.padRight);
      const int64_t counted = rows * cols;
      if (counted == full) continue;
      // A window made only of added padding averages nothing: 0, as on the reference path.
      const float scale = counted > 0 ? static_cast<float>(full) / static_cast<float>(counted) : 0.0f;
      for (int64_t n = 0; n < N; ++n)
        for (int64_t c = 0; c < C; ++c) {
          const int64_t at = ElementOffset(dstFormat, C, H, W, n, c, oh, ow);
          if (at < 0) return false;
          y[at] = y[at] * scale;
        }
    }
  }
  // The activation must see the corrected average. With a raw value of 0.4 and a scale of 1.5,
  // Sigmoid of 0.6 is about 0.646, while scaling after Sigmoid would give about 0.898.
  return !hasActivation || mActivation.Apply(*out, *out);
}

template <int32_t Kind>
bool KerPooling2DCommon<Kind>::Execute(DnnCpuWorkspace& ws) {
  if (!this->RunOperation(ws, nullptr, 0)) return false;
  WSMkldnnBlackboard* board = this->FindBlackboard(ws);
  return board && FixAverageEdges(ws, *board);
}

// The template's members are defined in this source file, so other translation units can link
// against them only through these two instantiations.
template class KerPooling2DCommon<NDnnOperator::OperatorKindGlobalPooling2D>;
template class KerPooling2DCommon<NDnnOperator::OperatorKindPooling2D>;

}  // namespace velk::dnn::MkldnnNCHWcBf
