/*
 * Builds the oneDNN objects a kernel needs, from work-space shapes and activation parameters to
 * descriptors, attributes, memory objects and primitives, and runs the result. The steps depend on
 * each other: memory descriptors come first, a primitive descriptor made from them gives both the
 * primitive and its scratchpad, and ExecutePrimitive takes them all together. Status codes go
 * through Check, which logs a failure and returns false, so a caller can chain steps and stop at
 * the first that fails. New oneDNN objects are put into a handle right after creation, so an early
 * return still releases them.
 */
#include "Velk/DNN/Device/CPU/MKLDNN/MkldnnUtils.h"

#include <oneapi/dnnl/dnnl_debug.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn {

void LogMkldnnStatus(int status, const char* text) {
  std::string line = "[MKLDNN, status: ";
  line += dnnl_status2str(static_cast<dnnl_status_t>(status));
  line += "]";
  if (text) {
    line += ' ';
    line += text;
  }
  VELK_LOG_ERROR << line;
}

namespace MkldnnB {
namespace {

// Reports a failing status and turns it into false.
bool Check(dnnl_status_t status) {
  if (status == dnnl_success) return true;
  LogMkldnnStatus(status, nullptr);
  return false;
}

}  // namespace

// The axis tables give the position of each axis in the shape for the given layout kind. A
// position outside 0..rank-1 means false with the outputs untouched. A zero or negative extent
// also gives false, but by then the outputs have been written, so use them only after true.
bool GetNCHW(const NDnnOperand::DnnOperandDesc& desc, dnnl_dim_t& n, dnnl_dim_t& c, dnnl_dim_t& h, dnnl_dim_t& w) {
  const int32_t kind = desc.layoutKind;
  VELK_ASSERT(kind >= 0 && kind < NTensor::TensorLayoutKindCount);
  const int32_t an = NTensor::TensorLayoutInfo::AxisN[kind], ac = NTensor::TensorLayoutInfo::AxisC[kind];
  const int32_t ah = NTensor::TensorLayoutInfo::AxisH[kind], aw = NTensor::TensorLayoutInfo::AxisW[kind];
  const int32_t rank = desc.shape.mSize;
  auto inRange = [rank](int32_t a) { return a >= 0 && a < rank; };
  if (!inRange(an) || !inRange(ac) || !inRange(ah) || !inRange(aw)) return false;
  n = desc.shape.mData[an];
  c = desc.shape.mData[ac];
  h = desc.shape.mData[ah];
  w = desc.shape.mData[aw];
  return n > 0 && c > 0 && h > 0 && w > 0;
}

// A blocked layout needs the operand's block size as well, because oneDNN has a separate tag for
// each block width.
dnnl_format_tag_t LayoutToMkldnnFormat(int32_t wsLayout, const NDnnOperand::DnnOperandDesc& operand) {
  switch (wsLayout) {
    case NTensor::TensorLayoutKindNCHW:
      return dnnl_nchw;
    case NTensor::TensorLayoutKindNHWC:
      return dnnl_nhwc;
    case NTensor::TensorLayoutKindNCHWcB:
      if (operand.blockSize == 16) return dnnl_nChw16c;
      if (operand.blockSize == 8) return dnnl_nChw8c;
      return dnnl_format_tag_undef;
    default:
      return dnnl_format_tag_undef;
  }
}

// The dims stay in logical N, C, H, W order whatever the tag; the tag only decides how they lie in
// memory. Blocked tags round the channels up: 1x20x2x2 in nChw16c is stored as 32 channels, so its
// size is 32 * 4 * 4 = 512 bytes rather than 320.
bool InitMemoryDesc(dnnl_memory_desc_t& md, int ndims, const dnnl_dim_t* dims, dnnl_format_tag_t tag) {
  return Check(dnnl_memory_desc_init_by_tag(&md, ndims, dims, dnnl_f32, tag));
}

bool MakeMemory(MkldnnMemory& m, const dnnl_memory_desc_t& md, dnnl_engine_t engine, void* address) {
  dnnl_memory_t memory = nullptr;
  // DNNL_MEMORY_NONE makes the object without a buffer, and a failure here leaves m as it was.
  if (!Check(dnnl_memory_create(&memory, &md, engine, DNNL_MEMORY_NONE))) return false;
  m.memory.Reset(memory);
  // Dropped only after Reset has let go of the old memory object, which may have pointed into this
  // buffer.
  m.buffer.reset();
  return SetMemoryAddress(m, address);
}

bool MakeOwnedMemory(MkldnnMemory& m, const dnnl_memory_desc_t& md, dnnl_engine_t engine) {
  // The object is created without an address first; if the allocation below then fails, m holds an
  // object that points nowhere, so it must not be run after a false result.
  if (!MakeMemory(m, md, engine, nullptr)) return false;
  const size_t bytes = dnnl_memory_desc_get_size(&md);
  void* block = nullptr;
  // A zero-sized descriptor still gets a valid address.
  if (posix_memalign(&block, 4096, bytes == 0 ? 1 : bytes) != 0 || block == nullptr) return false;
  // The deleter has to be free, since the block comes from posix_memalign. Copies of m share the
  // block, and the last one releases it.
  m.buffer = std::shared_ptr<uint8_t>(static_cast<uint8_t*>(block), [](uint8_t* p) { std::free(p); });
  return SetMemoryAddress(m, block);
}

// Changes the oneDNN object only, so every copy that shares the handle sees the new address. An
// owned buffer stays allocated but is no longer the one in use.
bool SetMemoryAddress(const MkldnnMemory& m, void* address) {
  return Check(dnnl_memory_set_data_handle(m.memory.Get(), address));
}

bool MakePrimitive(PrimitiveHandle& primitive, const_dnnl_primitive_desc_t pd) {
  dnnl_primitive_t p = nullptr;
  if (!Check(dnnl_primitive_create(&p, pd))) return false;
  primitive.Reset(p);
  return true;
}

bool MakeReorder(PrimitiveHandle& reorder, const MkldnnMemory& src, const MkldnnMemory& dst, dnnl_engine_t engine,
                 const_dnnl_primitive_attr_t attr) {
  const dnnl_memory_desc_t* srcMd = nullptr;
  const dnnl_memory_desc_t* dstMd = nullptr;
  // A failing lookup is reported and the reorder is then refused by oneDNN itself.
  Check(dnnl_memory_get_memory_desc(src.memory.Get(), &srcMd));
  Check(dnnl_memory_get_memory_desc(dst.memory.Get(), &dstMd));
  dnnl_primitive_desc_t pd = nullptr;
  if (!Check(dnnl_reorder_primitive_desc_create(&pd, srcMd, engine, dstMd, engine, attr))) return false;
  // The descriptor is needed only until the primitive exists, because the primitive keeps its own
  // reference; the handle frees it on success and failure alike.
  PrimitiveDescHandle owned;
  owned.Reset(pd);
  return MakePrimitive(reorder, pd);
}

bool MakeAttr(AttrHandle& attr) {
  dnnl_primitive_attr_t a = nullptr;
  if (!Check(dnnl_primitive_attr_create(&a))) return false;
  // Handed over before the mode is set, so the attribute is freed with its handle even if that
  // step fails.
  attr.Reset(a);
  return Check(dnnl_primitive_attr_set_scratchpad_mode(a, dnnl_scratchpad_mode_user));
}

// Picks the oneDNN algorithm first and creates the attribute only after that, so a refused
// activation leaves attr unchanged.
bool MakePostOpsAttr(AttrHandle& attr, const NDnnOperator::ActivationParams& activation) {
  using namespace NDnnOperator;
  const float a = activation.constA, b = activation.constB;
  dnnl_alg_kind_t alg;
  float alpha = a, beta = b;
  // Comparisons are written so that a NaN constant fails them.
  switch (activation.activationKind) {
    // Linear and ReLU pass their constants straight through: linear is alpha * x + beta, and for
    // ReLU alpha is the slope below zero.
    case ActivationKindLinear:
      alg = dnnl_eltwise_linear;
      break;
    case ActivationKindReLU:
      alg = dnnl_eltwise_relu;
      break;
    case ActivationKindReLUN:
      // bounded_relu is flat at 0 below zero and has no slope to set, so a leaky ReLUN can't be
      // expressed. With constB = 6 it turns 8 into 6 and -3 into 0.
      if (!(a == 0.0f)) return false;
      alg = dnnl_eltwise_bounded_relu;
      alpha = b;
      beta = 0.0f;
      break;
    case ActivationKindSigmoid:
      alg = dnnl_eltwise_logistic;
      break;
    case ActivationKindSoftPlus:
      if (!(a == 1.0f && b == 1.0f)) return false;
      alg = dnnl_eltwise_soft_relu;
      alpha = beta = 1.0f;
      break;
    case ActivationKindTanh:
      if (!(a == 1.0f && b == 1.0f)) return false;
      alg = dnnl_eltwise_tanh;
      alpha = beta = 1.0f;
      break;
    default:
      return false;
  }
  if (!MakeAttr(attr)) return false;
  dnnl_post_ops_t ops = nullptr;
  if (!Check(dnnl_post_ops_create(&ops))) return false;
  MkldnnHandle<dnnl_post_ops_t> owned;
  owned.Reset(ops);
  // The attribute keeps its own copy of the list.
  return Check(dnnl_post_ops_append_eltwise(ops, 1.0f, alg, alpha, beta)) &&
         Check(dnnl_primitive_attr_set_post_ops(attr.Get(), ops));
}

bool MakeScratchpad(MkldnnMemory& scratchpad, const_dnnl_primitive_desc_t pd, dnnl_engine_t engine) {
  scratchpad = MkldnnMemory();
  const dnnl_memory_desc_t* md = dnnl_primitive_desc_query_md(pd, dnnl_query_scratchpad_md, 0);
  // The queried descriptor belongs to pd, so pd must stay alive through this call. An empty result
  // makes RunOperation leave out the scratchpad argument.
  if (md == nullptr || dnnl_memory_desc_get_size(md) == 0) return true;
  return MakeOwnedMemory(scratchpad, *md, engine);
}

bool ExecutePrimitive(dnnl_primitive_t primitive, dnnl_stream_t stream, int nargs, const dnnl_exec_arg_t* args) {
  // The wait is what makes the output readable on return, and it allows the caller to point the
  // memory objects at other tensors.
  return Check(dnnl_primitive_execute(primitive, stream, nargs, args)) && Check(dnnl_stream_wait(stream));
}

bool InitConvDesc(dnnl_convolution_desc_t& desc, int32_t padTop, int32_t padBottom, int32_t padLeft,
                  int32_t padRight, int32_t strideH, int32_t strideW, int32_t dilationH, int32_t dilationW,
                  const dnnl_memory_desc_t* src, const dnnl_memory_desc_t* weights, const dnnl_memory_desc_t* bias,
                  const dnnl_memory_desc_t* dst) {
  // The bias is left out of the check because a null bias describes a convolution without one.
  VELK_ASSERT(src && weights && dst);
  const dnnl_dims_t strides = {strideH, strideW};
  const dnnl_dims_t padL = {padTop, padLeft};
  const dnnl_dims_t padR = {padBottom, padRight};
  if (dilationH == 1 && dilationW == 1) {
    return Check(dnnl_convolution_forward_desc_init(&desc, dnnl_forward_inference, dnnl_convolution_auto, src,
                                                    weights, bias, dst, strides, padL, padR));
  }
  // A kernel of 3 with model dilation 2 touches cells 0, 2 and 4; one cell is skipped between
  // taps, so oneDNN is given 1.
  const dnnl_dims_t dilates = {dilationH - 1, dilationW - 1};
  return Check(dnnl_dilated_convolution_forward_desc_init(&desc, dnnl_forward_inference, dnnl_convolution_auto, src,
                                                          weights, bias, dst, strides, dilates, padL, padR));
}

}  // namespace MkldnnB
}  // namespace velk::dnn
