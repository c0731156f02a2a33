#pragma once
// The oneDNN helpers of the MKL-DNN device and its kernels: shared ownership of oneDNN objects, memory objects
// with or without their own buffer, memory descriptors of work-space tensors, reorders, post-operation attributes
// and the one way oneDNN failures are reported ("[MKLDNN, status: <name>]" at error level, then a false result).
// Internal to the device: only its own sources include this header (it brings in the oneDNN C API).
#include <oneapi/dnnl/dnnl.h>

#include <cstdint>
#include <memory>
#include <type_traits>

#include "Velk/DNN/Model/DnnOperand.h"
#include "Velk/DNN/Model/DnnOperator.h"

namespace velk::dnn {

// One error line "[MKLDNN, status: " + oneDNN's status name + "]", followed by a blank and `text` when given.
void LogMkldnnStatus(int status, const char* text);

namespace MkldnnB {

// The destroy function of each oneDNN object type a handle may hold.
inline dnnl_status_t DestroyMkldnnObject(dnnl_engine_t p) { return dnnl_engine_destroy(p); }
inline dnnl_status_t DestroyMkldnnObject(dnnl_stream_t p) { return dnnl_stream_destroy(p); }
inline dnnl_status_t DestroyMkldnnObject(dnnl_primitive_desc_t p) { return dnnl_primitive_desc_destroy(p); }
inline dnnl_status_t DestroyMkldnnObject(dnnl_primitive_t p) { return dnnl_primitive_destroy(p); }
inline dnnl_status_t DestroyMkldnnObject(dnnl_primitive_attr_t p) { return dnnl_primitive_attr_destroy(p); }
inline dnnl_status_t DestroyMkldnnObject(dnnl_post_ops_t p) { return dnnl_post_ops_destroy(p); }
inline dnnl_status_t DestroyMkldnnObject(dnnl_memory_t p) { return dnnl_memory_destroy(p); }

// Shared ownership of one oneDNN object: copies share it; the last copy to let go destroys it (a failing destroy
// is reported, never otherwise acted on). Anything built on an engine keeps a copy of the engine's handle, so the
// engine outlives every memory object and primitive made on it.
template <class T>
class MkldnnHandle {
 public:
  using Object = std::remove_pointer_t<T>;

  T Get() const { return mObject.get(); }
  explicit operator bool() const { return mObject != nullptr; }
  // Installs `object` (null empties the handle); the previous object goes with its last handle.
  void Reset(T object) {
    if (object == nullptr) {
      mObject.reset();
      return;
    }
    mObject = std::shared_ptr<Object>(object, [](T p) {
      const dnnl_status_t status = DestroyMkldnnObject(p);
      if (status != dnnl_success) LogMkldnnStatus(status, nullptr);
    });
  }

 private:
  std::shared_ptr<Object> mObject;
};

using EngineHandle = MkldnnHandle<dnnl_engine_t>;
using StreamHandle = MkldnnHandle<dnnl_stream_t>;
using PrimitiveHandle = MkldnnHandle<dnnl_primitive_t>;
using PrimitiveDescHandle = MkldnnHandle<dnnl_primitive_desc_t>;
using AttrHandle = MkldnnHandle<dnnl_primitive_attr_t>;

// A oneDNN memory object and, when it owns its storage, that storage (aligned to 4096 bytes).
struct MkldnnMemory {
  MkldnnHandle<dnnl_memory_t> memory;
  std::shared_ptr<uint8_t> buffer;
};

// N, C, H and W of an operand's logical shape, read at the axes of its layout kind. False for a layout without
// those axes (the blocked and plain-array kinds). Requires: the layout kind is 0..24.
bool GetNCHW(const NDnnOperand::DnnOperandDesc& desc, dnnl_dim_t& n, dnnl_dim_t& c, dnnl_dim_t& h, dnnl_dim_t& w);

// The oneDNN format of a work-space layout for `operand`: nchw, nhwc, nChw8c (block 8), nChw16c (block 16);
// dnnl_format_tag_undef for every other layout or block.
dnnl_format_tag_t LayoutToMkldnnFormat(int32_t wsLayout, const NDnnOperand::DnnOperandDesc& operand);

// A float32 memory descriptor of dims in `tag`; failures reported.
bool InitMemoryDesc(dnnl_memory_desc_t& md, int ndims, const dnnl_dim_t* dims, dnnl_format_tag_t tag);
inline bool InitMemoryDesc4(dnnl_memory_desc_t& md, dnnl_dim_t n, dnnl_dim_t c, dnnl_dim_t h, dnnl_dim_t w,
                            dnnl_format_tag_t tag) {
  const dnnl_dim_t dims[4] = {n, c, h, w};
  return InitMemoryDesc(md, 4, dims, tag);
}

// A memory object of `md` on `engine` that points at `address` (null: none yet). Replaces m's object; m keeps no
// buffer.
bool MakeMemory(MkldnnMemory& m, const dnnl_memory_desc_t& md, dnnl_engine_t engine, void* address);
// The same with a buffer of its own of the descriptor's size. False without a message when memory runs out.
bool MakeOwnedMemory(MkldnnMemory& m, const dnnl_memory_desc_t& md, dnnl_engine_t engine);
// Points m at `address`; failures reported.
bool SetMemoryAddress(const MkldnnMemory& m, void* address);

// A primitive from a descriptor; failures reported.
bool MakePrimitive(PrimitiveHandle& primitive, const_dnnl_primitive_desc_t pd);
// A reorder primitive from src's layout to dst's (both on `engine`); failures reported.
bool MakeReorder(PrimitiveHandle& reorder, const MkldnnMemory& src, const MkldnnMemory& dst, dnnl_engine_t engine,
                 const_dnnl_primitive_attr_t attr);

// A new attribute whose scratchpad the caller provides: each execution owns its scratchpad memory, so one
// primitive (shared through oneDNN's primitive cache) can run on several threads at once.
bool MakeAttr(AttrHandle& attr);
// Adds the fused activation as an eltwise post-operation to a new attribute (made by MakeAttr). False without a
// message for an activation no post-operation expresses (None, PReLU, ReLU1, SoftSign, ReLUN with constA != 0,
// SoftPlus or Tanh with a constant other than 1, an unknown kind); oneDNN failures are reported.
bool MakePostOpsAttr(AttrHandle& attr, const NDnnOperator::ActivationParams& activation);

// The scratchpad a primitive descriptor asks for, as an owned memory (an empty memory when it needs none).
bool MakeScratchpad(MkldnnMemory& scratchpad, const_dnnl_primitive_desc_t pd, dnnl_engine_t engine);

// Runs `primitive` on `stream` with the given arguments and waits for it; failures reported.
bool ExecutePrimitive(dnnl_primitive_t primitive, dnnl_stream_t stream, int nargs, const dnnl_exec_arg_t* args);

// A forward-inference convolution descriptor; the dilated form when a dilation is not 1 (oneDNN counts the
// skipped elements, so the model's dilation d is oneDNN's d - 1). Failures reported.
bool InitConvDesc(dnnl_convolution_desc_t& desc, int32_t padTop, int32_t padBottom, int32_t padLeft,
                  int32_t padRight, int32_t strideH, int32_t strideW, int32_t dilationH, int32_t dilationW,
                  const dnnl_memory_desc_t* src, const dnnl_memory_desc_t* weights, const dnnl_memory_desc_t* bias,
                  const dnnl_memory_desc_t* dst);

}  // namespace MkldnnB
}  // namespace velk::dnn
