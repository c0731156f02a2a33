// Conv2D on the MKL-DNN device: one oneDNN convolution per work space, weights converted once at compile time
// into the layout the convolution prefers.
#include "Velk/DNN/Device/CPU/MKLDNN/Kernels/FP32/MkldnnKernels.h"

namespace velk::dnn::MkldnnNCHWcBf {

using namespace MkldnnB;
using NDnnOperator::ActivationKindNone;
using NDnnOperator::Filter2DParams;

// The order is top, bottom, left, right. SAME pads depend on the image size, so they go to the
// caller's array and not into window, which lets each work-space shape have its own.
bool KerConv2D::Pads(int32_t inH, int32_t inW, int32_t outH, int32_t outW, int32_t pads[4]) const {
  pads[0] = window.padTop;
  pads[1] = window.padBottom;
  pads[2] = window.padLeft;
  pads[3] = window.padRight;
  if (window.paddingKind != Filter2DParams::PaddingKindSame) return true;
  return window.CalcSamePadding(inH, inW, outH, outW, pads[0], pads[1], pads[2], pads[3]);
}

// Shared by Compile, which passes weights of any layout so that oneDNN chooses one, and Reshape,
// which passes the chosen layout. It reads attr and biasDesc, so both must be set first. On
// failure pd is left unchanged.
bool KerConv2D::MakePrimitiveDesc(PrimitiveDescHandle& pd, const dnnl_memory_desc_t& src,
                                  const dnnl_memory_desc_t& weights, const dnnl_memory_desc_t& dst,
                                  const int32_t pads[4], dnnl_engine_t eng) const {
  dnnl_convolution_desc_t desc;
  if (!InitConvDesc(desc, pads[0], pads[1], pads[2], pads[3], window.strideH, window.strideW, window.dilationH,
                    window.dilationW, &src, &weights, hasBias ? &biasDesc : nullptr, &dst))
    return false;
  dnnl_primitive_desc_t p = nullptr;
  const dnnl_status_t status = dnnl_primitive_desc_create(&p, &desc, attr.Get(), eng, nullptr);
  if (status != dnnl_success) {
    LogMkldnnStatus(status, nullptr);
    return false;
  }
  pd.Reset(p);
  return true;
}

// Expects weightsDesc and biasDesc from Compile. It checks the model's tensors against the
// operator's sizes, then either uses the weights in place or reorders them once into the layout
// oneDNN chose.
bool KerConv2D::PrepareWeights(dnnl_engine_t eng, dnnl_stream_t stream) {
  if (!BindWeights()) return false;
  const int64_t g = groups;
  dnnl_memory_desc_t modelDesc;
  if (g == 1) {
    const dnnl_dim_t dims[4] = {outChannels, inChannels, window.kernelH, window.kernelW};
    if (!InitMemoryDesc(modelDesc, 4, dims, dnnl_oihw)) return false;
  } else {
    // Grouped weights have a leading group dimension, with channels counted per group: 64 outputs
    // and 32 inputs in 4 groups give {4, 16, 8, kernelH, kernelW}.
    const dnnl_dim_t dims[5] = {g, outChannels / g, inChannels / g, window.kernelH, window.kernelW};
    if (!InitMemoryDesc(modelDesc, 5, dims, dnnl_goihw)) return false;
  }
  // The model's bytes must be exactly what the weight descriptor describes, or the reorder would read past them.
  if (mWeight.storage.size < dnnl_memory_desc_get_size(&modelDesc) ||
      static_cast<uint64_t>(mWeight.shape.Count64()) * 4 != dnnl_memory_desc_get_size(&modelDesc)) {
    VELK_LOG_ERROR << "Operator " << mIndex << ": Conv2D weights do not hold " << outChannels << " x "
                   << inChannels / groups << " x " << window.kernelH << " x " << window.kernelW << " floats";
    return false;
  }
  if (hasBias) {
    if (mBias.shape.Count64() != outChannels) {
      VELK_LOG_ERROR << "Operator " << mIndex << ": Conv2D bias does not hold " << outChannels << " floats";
      return false;
    }
    // The bias is wrapped in place and not copied, so mBias has to keep its data for as long as
    // the kernel runs.
    if (!MakeMemory(biasMemory, biasDesc, eng, mBias.Data())) return false;
  }
  MkldnnMemory modelWeights;
  if (!MakeMemory(modelWeights, modelDesc, eng, mWeight.Data())) return false;
  // When the model's layout is already the chosen one, weightsMemory refers to the model's own
  // bytes. mWeight must then keep its share, unlike on the reorder path below.
  if (dnnl_memory_desc_equal(&modelDesc, &weightsDesc)) {
    weightsMemory = modelWeights;
    weightsReordered = false;
    return true;
  }
  if (!MakeOwnedMemory(weightsMemory, weightsDesc, eng)) return false;
  PrimitiveHandle reorder;
  if (!MakeReorder(reorder, modelWeights, weightsMemory, eng, nullptr)) return false;
  const dnnl_exec_arg_t args[2] = {{DNNL_ARG_FROM, modelWeights.memory.Get()},
                                   {DNNL_ARG_TO, weightsMemory.memory.Get()}};
  if (!ExecutePrimitive(reorder.Get(), stream, 2, args)) return false;
  weightsReordered = true;
  // The reordered copy is all the convolution reads from now on: its share of the model's bytes goes, so that the
  // model's weights are not kept beside their copy once the compilation drops its own share.
  mWeight.Release();
  return true;
}

// The order of steps matters: parameters, then shapes and formats, then the attribute, then the
// primitive descriptor that picks the weight layout, and last the weights themselves. The
// primitive built here is only a description; Reshape makes the one that runs.
bool KerConv2D::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  const auto& op = mOperator;
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  // Kept in the kernel because Reshape needs it later; the compile stream stays a local, since it
  // serves only the weight reorder.
  engine = Engine();
  const dnnl_stream_t stream = CompileStream();
  if (!engine || !stream) return false;
  UpdateParams(op.params.Conv2DParams);
  // Testing groups < 1 first prevents a remainder by zero, and the exact division is what the
  // per-group weight sizes rely on.
  if (groups < 1 || inChannels % groups != 0 || outChannels % groups != 0) return false;

  const NDnnOperand::DnnOperandDesc* in = CompileOperand(context, op.inputs[0]);
  const NDnnOperand::DnnOperandDesc* out = CompileOperand(context, op.outputs[0]);
  if (!in || !out) return false;
  dnnl_dim_t N, C, H, W, N2, C2, H2, W2;
  if (!GetNCHW(*in, N, C, H, W) || !GetNCHW(*out, N2, C2, H2, W2)) return false;
  // The operand shapes must agree with the operator's own channel counts, since the weight sizes
  // come from the latter and the image sizes from the former.
  if (C != inChannels || C2 != outChannels) return false;

  const auto& layouts = op.wsLayouts;
  if (layouts.inLayoutKinds.size() > 1 || layouts.outLayoutKinds.size() > 1) return false;
  srcFormat = LayoutToMkldnnFormat(NDnnOperator::GetPerIndexValue(0, layouts.inLayoutKinds), *in);
  dstFormat = LayoutToMkldnnFormat(NDnnOperator::GetPerIndexValue(0, layouts.outLayoutKinds), *out);
  if (srcFormat == dnnl_format_tag_undef || dstFormat == dnnl_format_tag_undef) {
    // Clears both, so a failed compile does not leave one usable format beside an undefined one.
    srcFormat = dstFormat = dnnl_format_tag_undef;
    return false;
  }

  // The attribute comes first: the convolution with its post-operation picks the weight layout, so the
  // primitive built at run time finds the weights already in the layout it wants.
  const auto& activation = *NDnnOperator::GetFusedActivation(op);
  hasActivation = activation.activationKind != ActivationKindNone;
  // If oneDNN cannot take the activation as a post-operation, attr is rebuilt plain and
  // mActivation runs after the convolution instead.
  postOpUsable = hasActivation && MakePostOpsAttr(attr, activation);
  if (!postOpUsable) {
    if (!MakeAttr(attr)) return false;
    if (hasActivation) {
      // Weights are read-only operand 0 and the bias, if present, operand 1, so the activation's
      // own data starts at 2 or 1.
      const uint32_t slot = hasBias ? 2 : 1;
      if (!mActivation.Init(activation, context, op.weights, slot)) return false;
    }
  }

  dnnl_memory_desc_t src, dst, anyWeights;
  if (!InitMemoryDesc4(src, N, C, H, W, srcFormat) || !InitMemoryDesc4(dst, N2, C2, H2, W2, dstFormat)) return false;
  if (groups == 1) {
    const dnnl_dim_t dims[4] = {outChannels, inChannels, window.kernelH, window.kernelW};
    // The any tag leaves the layout open, so oneDNN can pick the one that suits this processor,
    // shape and attribute.
    if (!InitMemoryDesc(anyWeights, 4, dims, dnnl_format_tag_any)) return false;
  } else {
    const dnnl_dim_t dims[5] = {groups, outChannels / groups, inChannels / groups, window.kernelH, window.kernelW};
    if (!InitMemoryDesc(anyWeights, 5, dims, dnnl_format_tag_any)) return false;
  }
  if (hasBias) {
    const dnnl_dim_t dims[1] = {outChannels};
    if (!InitMemoryDesc(biasDesc, 1, dims, dnnl_x)) return false;
  }
  // oneDNN refuses a window whose pads do not give the output size, so SAME pads are resolved here already.
  int32_t pads[4];
  if (!Pads(static_cast<int32_t>(H), static_cast<int32_t>(W), static_cast<int32_t>(H2), static_cast<int32_t>(W2),
            pads))
    return false;
  PrimitiveDescHandle pd;
  if (!MakePrimitiveDesc(pd, src, anyWeights, dst, pads, engine.Get())) return false;
  const dnnl_memory_desc_t* chosen = dnnl_primitive_desc_query_md(pd.Get(), dnnl_query_weights_md, 0);
  if (!chosen) return false;
  // Copied by value, because chosen points into pd, which is released when this function returns.
  weightsDesc = *chosen;
  if (!PrepareWeights(engine.Get(), stream)) return false;
  return RequireOutputMemory(context, 4, 64);
}

// Builds the primitive for the work space's current shapes. Results go to the board and the
// kernel's members are only read, so the converted weights serve every shape.
bool KerConv2D::Reshape(DnnCpuWorkspace& ws) {
  WSMkldnnBlackboard& board = Blackboard(ws);
  // Emptied first, so a failure further down cannot leave the primitive of an earlier shape on the
  // board.
  board = WSMkldnnBlackboard();
  if (!engine) return false;
  const auto& op = mOperator;
  const NDnnOperand::DnnOperandDesc* in = WorkspaceOperand(ws, op.inputs[0]);
  const NDnnOperand::DnnOperandDesc* out = WorkspaceOperand(ws, op.outputs[0]);
  if (!in || !out) return false;
  dnnl_dim_t N, C, H, W, N2, C2, H2, W2;
  if (!GetNCHW(*in, N, C, H, W) || !GetNCHW(*out, N2, C2, H2, W2)) return false;
  int32_t pads[4];
  if (!Pads(static_cast<int32_t>(H), static_cast<int32_t>(W), static_cast<int32_t>(H2), static_cast<int32_t>(W2),
            pads))
    return false;
  if (!InitMemoryDesc4(board.inputDesc, N, C, H, W, srcFormat) ||
      !InitMemoryDesc4(board.outputDesc, N2, C2, H2, W2, dstFormat))
    return false;
  // Made without data pointers: only shape and layout are fixed here, and the buffers have to be
  // attached before the primitive runs.
  if (!MakeMemory(board.inputMemory, board.inputDesc, engine.Get(), nullptr) ||
      !MakeMemory(board.outputMemory, board.outputDesc, engine.Get(), nullptr))
    return false;
  PrimitiveDescHandle pd;
  // Passing the fixed weightsDesc in place of an open layout makes oneDNN accept the weights as
  // already converted, or fail here.
  if (!MakePrimitiveDesc(pd, board.inputDesc, weightsDesc, board.outputDesc, pads, engine.Get())) return false;
  if (!MakeScratchpad(board.scratchpad, pd.Get(), engine.Get())) return false;
  return MakePrimitive(board.operation, pd.Get());
}

// Needs a successful Reshape of the same work space, which put the primitive on its board.
bool KerConv2D::Execute(DnnCpuWorkspace& ws) {
  dnnl_exec_arg_t extra[2];
  int n = 0;
  // Weights and bias belong to the kernel and not to the work space, so they are passed in
  // separately; n ends at 1, or at 2 with bias.
  extra[n++] = {DNNL_ARG_WEIGHTS, weightsMemory.memory.Get()};
  if (hasBias) extra[n++] = {DNNL_ARG_BIAS, biasMemory.memory.Get()};
  if (!RunOperation(ws, extra, n)) return false;
  // Only for an activation oneDNN did not take. It overwrites the output in place, and a missing
  // output tensor makes the run fail.
  if (hasActivation && !postOpUsable) {
    NTensor::CpuTensor* out = ws.Tensor(mOperator.outputs[0]);
    return out && mActivation.Apply(*out, *out);
  }
  return true;
}

}  // namespace velk::dnn::MkldnnNCHWcBf
