// FullyConnected as a oneDNN inner product, and the prior boxes of blocked inputs.
#include "Velk/DNN/Device/CPU/MKLDNN/Kernels/FP32/MkldnnKernels.h"
#include "Velk/DNN/Operators/CustomOps/OpPriorBox.h"

namespace velk::dnn {

using namespace MkldnnB;

namespace MkldnnBf {

// Computes a matrix product through oneDNN and generates prior boxes for five-axis inputs. For the
// product, Compile takes parameters and tensors from the reference kernel, converts the weights
// once and settles where a fused activation runs. Reshape then builds a primitive for the current
// sizes in the work space's blackboard, and Execute passes it the kernel's weight and bias
// memories. Prior boxes depend on sizes alone, so their Reshape writes them and their Execute has
// nothing left to do.
bool KerFullCon::Compile(const DnnCompileContext& context, const DnnCompileOptions* options) {
  engine = Engine();
  const dnnl_stream_t stream = CompileStream();
  if (!engine || !stream) return false;
  if (!CpuRefBf::KerFullCon::Compile(context, options)) return false;
  const dnnl_dim_t N = numOutputs, K = numInputs;
  // The model stores the weights input-major: K rows of N values.
  dnnl_memory_desc_t modelDesc;
  const dnnl_dim_t dims[2] = {N, K};
  // Both descriptors have the logical dims {N, K}; only the tag changes the order in memory. With
  // N = 7 and K = 12, the weight for output 2 and input 3 lies at 3 * 7 + 2 = 23 under dnnl_io and
  // at 2 * 12 + 3 = 27 under dnnl_oi.
  if (!InitMemoryDesc(modelDesc, 2, dims, dnnl_io) || !InitMemoryDesc(weightsDesc, 2, dims, dnnl_oi)) return false;
  MkldnnMemory modelWeights;
  if (!MakeMemory(modelWeights, modelDesc, engine.Get(), mWeight.Data())) return false;
  if (!MakeOwnedMemory(weightsMemory, weightsDesc, engine.Get())) return false;
  PrimitiveHandle reorder;
  if (!MakeReorder(reorder, modelWeights, weightsMemory, engine.Get(), nullptr)) return false;
  const dnnl_exec_arg_t args[2] = {{DNNL_ARG_FROM, modelWeights.memory.Get()},
                                   {DNNL_ARG_TO, weightsMemory.memory.Get()}};
  if (!ExecutePrimitive(reorder.Get(), stream, 2, args)) return false;
  // The product reads the reordered copy: the model's bytes go, the shape stays for Reshape's checks.
  mWeight.storage.Release();
  if (hasBias) {
    const dnnl_dim_t biasDims[1] = {N};
    if (!InitMemoryDesc(biasDesc, 1, biasDims, dnnl_x)) return false;
    // A one-axis bias needs no reorder, so this memory is made over mBias's own bytes. They have
    // to outlive the kernel's runs, unlike the weight bytes released above.
    if (!MakeMemory(biasMemory, biasDesc, engine.Get(), mBias.Data())) return false;
  }
  postOpUsable = false;
  if (mHasActivation) {
    const auto& activation = *NDnnOperator::GetFusedActivation(mOperator);
    const bool expressible = MakePostOpsAttr(attr, activation);
    // A fused ReLU stays on the reference path after the product.
    postOpUsable = activation.activationKind != NDnnOperator::ActivationKindReLU && expressible;
  }
  // MakePostOpsAttr was also called for a ReLU, so the attribute must be made plain again here.
  // Otherwise a slope of 0.1 would act twice and turn -1 into -0.01 instead of -0.1.
  if (!postOpUsable && !MakeAttr(attr)) return false;
  return true;
}

// Flattens the input to M rows of K values around the axis and builds the product for that size. A
// 2x3x4 input gives M = 6, K = 4 with axis 2, and M = 2, K = 12 with axis 1.
bool KerFullCon::Reshape(DnnCpuWorkspace& ws) {
  VELK_LOG_VERBOSE << "MkldnnBf KerFullCon::Reshape()";
  WSMkldnnBlackboard& board = Blackboard(ws);
  board = WSMkldnnBlackboard();
  if (!engine) return false;
  NTensor::CpuTensor* in = ws.Tensor(mOperator.inputs[0]);
  NTensor::CpuTensor* out = ws.Tensor(mOperator.outputs[0]);
  if (!in || !out || !NDnnDevice::IsUsableTensor(*in) || !NDnnDevice::IsUsableTensor(*out)) return false;
  const int32_t rank = in->Dim();
  const int32_t a = NDnnOperator::NormalizeAxis(axis, rank);
  if (a < 1 || a > MaxTensorDim) return false;
  int64_t M = 1, K = 1;
  for (int32_t k = 0; k < a; ++k) M *= in->shape.mData[k];
  for (int32_t k = a; k < rank; ++k) K *= in->shape.mData[k];
  if (K != numInputs) return false;
  if (mWeight.shape.Count64() != int64_t{numOutputs} * K) return false;
  // Only the element count is compared, so the output may keep its leading axes: a 2x3x5 tensor
  // serves as the 6x5 result.
  if (out->shape.Count64() != M * numOutputs) return false;
  const dnnl_dim_t srcDims[2] = {M, K}, dstDims[2] = {M, numOutputs};
  if (!InitMemoryDesc(board.inputDesc, 2, srcDims, dnnl_nc) || !InitMemoryDesc(board.outputDesc, 2, dstDims, dnnl_nc))
    return false;
  if (!MakeMemory(board.inputMemory, board.inputDesc, engine.Get(), nullptr) ||
      !MakeMemory(board.outputMemory, board.outputDesc, engine.Get(), nullptr))
    return false;
  dnnl_inner_product_desc_t desc;
  // A null bias descriptor builds a product without bias; it has to agree with Execute, which
  // passes DNNL_ARG_BIAS under the same flag.
  dnnl_status_t status = dnnl_inner_product_forward_desc_init(&desc, dnnl_forward_inference, &board.inputDesc,
                                                              &weightsDesc, hasBias ? &biasDesc : nullptr,
                                                              &board.outputDesc);
  if (status != dnnl_success) {
    LogMkldnnStatus(status, nullptr);
    return false;
  }
  dnnl_primitive_desc_t p = nullptr;
  status = dnnl_primitive_desc_create(&p, &desc, attr.Get(), engine.Get(), nullptr);
  if (status != dnnl_success) {
    LogMkldnnStatus(status, nullptr);
    return false;
  }
  PrimitiveDescHandle pd;
  pd.Reset(p);
  if (!MakeScratchpad(board.scratchpad, pd.Get(), engine.Get())) return false;
  return MakePrimitive(board.operation, pd.Get());
}

bool KerFullCon::Execute(DnnCpuWorkspace& ws) {
  dnnl_exec_arg_t extra[2];
  int n = 0;
  extra[n++] = {DNNL_ARG_WEIGHTS, weightsMemory.memory.Get()};
  if (hasBias) extra[n++] = {DNNL_ARG_BIAS, biasMemory.memory.Get()};
  if (!RunOperation(ws, extra, n)) return false;
  if (mHasActivation && !postOpUsable) {
    NTensor::CpuTensor* out = ws.Tensor(mOperator.outputs[0]);
    return out && mActivation.Apply(*out, *out);
  }
  return true;
}

}  // namespace MkldnnBf

namespace MkldnnNCHWcBf {

bool KerPriorBox::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  if (mOperator.inputs.size() != 2 || mOperator.outputs.size() != 1) return false;
  return RequireOutputMemory(context, 4, 64);
}

// Blocked shapes are batch, channel blocks, height, width, block, so axes 2 and 3 are the spatial
// sizes: {1, 1, 5, 6, 16} gives a 5x6 feature map.
bool KerPriorBox::Reshape(DnnCpuWorkspace& ws) {
  const NTensor::CpuTensor* feature = ws.Tensor(mOperator.inputs[0]);
  const NTensor::CpuTensor* image = ws.Tensor(mOperator.inputs[1]);
  NTensor::CpuTensor* out = ws.Tensor(mOperator.outputs[0]);
  if (!feature || !image || !out || feature->Dim() != 5 || image->Dim() != 5) return false;
  auto* prior = dynamic_cast<NDnnOperator::OpPriorBox*>(mOperator.customOp.get());
  if (!prior || prior->GetTypeId() != mOperator.params.CustomParams.customOpTypeId) return false;
  return prior->GeneratePriors(*out, feature->shape.mData[2], feature->shape.mData[3], image->shape.mData[2],
                               image->shape.mData[3]);
}

}  // namespace MkldnnNCHWcBf
}  // namespace velk::dnn
