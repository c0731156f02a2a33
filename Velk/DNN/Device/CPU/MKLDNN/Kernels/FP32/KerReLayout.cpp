// ReLayout on the MKL-DNN device: one oneDNN reorder between layouts that oneDNN knows, the reference reorder
// otherwise.
#include "Velk/DNN/Device/CPU/MKLDNN/Kernels/FP32/MkldnnKernels.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn {

using namespace MkldnnB;

// Converts a tensor between memory layouts, with a oneDNN reorder where possible and the reference
// kernel otherwise. Compile makes the choice once from the two layout kinds and stores it in
// useMkldnn. Reshape and Execute both branch on that flag, so the blackboard is filled and read
// only on the oneDNN path.
int32_t LogicalLayoutRank(int32_t layout) {
  using namespace NTensor;
  if (layout < 0 || layout >= TensorLayoutKindCount) return -1;
  if (layout <= TensorLayoutKind8D) return layout;
  if (layout == TensorLayoutKindNCDHW || layout == TensorLayoutKindNDHWC) return 5;
  return 4;
}

namespace MkldnnBf {

bool KerReLayout::Compile(const DnnCompileContext& context, const DnnCompileOptions* options) {
  const auto& op = mOperator;
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const NDnnOperand::DnnOperandDesc* in = CompileOperand(context, op.inputs[0]);
  const NDnnOperand::DnnOperandDesc* out = CompileOperand(context, op.outputs[0]);
  if (!in || !out) return false;
  const auto& layouts = op.wsLayouts;
  if (layouts.inLayoutKinds.size() != 1 || layouts.outLayoutKinds.size() != 1) return false;
  const int32_t g = layouts.inLayoutKinds[0], h = layouts.outLayoutKinds[0];
  if (!NTensor::IsValidLayoutKind(g) || !NTensor::IsValidLayoutKind(h)) return false;
  useMkldnn = true;
  srcFormat = LayoutToMkldnnFormat(g, *in);
  dstFormat = LayoutToMkldnnFormat(h, *out);
  if (srcFormat == dnnl_format_tag_undef || dstFormat == dnnl_format_tag_undef) useMkldnn = false;
  inputRank = LogicalLayoutRank(g);
  outputRank = LogicalLayoutRank(h);
  // A reorder moves values but cannot drop or add an axis: kind 21 has rank 5 and kind 9 has rank
  // 4, so this pair is refused on either path.
  if (inputRank != outputRank) return false;
  // Reshape describes both sides as N, C, H, W, so only rank 4 can take the oneDNN path.
  if (inputRank != 4) useMkldnn = false;
  if (!useMkldnn) return CpuRefBf::KerReLayout::Compile(context, options);
  engine = Engine();
  if (!engine || !MakeAttr(attr)) return false;
  return RequireOutputMemory(context, 4, 64);
}

bool KerReLayout::Reshape(DnnCpuWorkspace& ws) {
  // The reference path builds nothing per shape here; its work is done in Execute.
  if (!useMkldnn) return true;
  WSMkldnnBlackboard& board = Blackboard(ws);
  board = WSMkldnnBlackboard();
  if (!engine) return false;
  const NDnnOperand::DnnOperandDesc* in = WorkspaceOperand(ws, mOperator.inputs[0]);
  const NDnnOperand::DnnOperandDesc* out = WorkspaceOperand(ws, mOperator.outputs[0]);
  if (!in || !out) return false;
  dnnl_dim_t N, C, H, W, N2, C2, H2, W2;
  if (!GetNCHW(*in, N, C, H, W) || !GetNCHW(*out, N2, C2, H2, W2)) return false;
  if (!InitMemoryDesc4(board.inputDesc, N, C, H, W, srcFormat) ||
      !InitMemoryDesc4(board.outputDesc, N2, C2, H2, W2, dstFormat))
    return false;
  if (!MakeMemory(board.inputMemory, board.inputDesc, engine.Get(), nullptr) ||
      !MakeMemory(board.outputMemory, board.outputDesc, engine.Get(), nullptr))
    return false;
  // Unlike the pooling kernel, this one gets a finished primitive directly, so the descriptor that
  // sizes the scratchpad is queried from it afterwards. That pointer belongs to the primitive and
  // must not be destroyed here.
  if (!MakeReorder(board.operation, board.inputMemory, board.outputMemory, engine.Get(), attr.Get())) return false;
  const_dnnl_primitive_desc_t pd = nullptr;
  if (dnnl_primitive_get_primitive_desc(board.operation.Get(), &pd) != dnnl_success) return false;
  return MakeScratchpad(board.scratchpad, pd, engine.Get());
}

bool KerReLayout::Execute(DnnCpuWorkspace& ws) {
  if (!useMkldnn) return CpuRefBf::KerReLayout::Execute(ws);
  return RunOperation(ws, nullptr, 0);
}

}  // namespace MkldnnBf
}  // namespace velk::dnn
