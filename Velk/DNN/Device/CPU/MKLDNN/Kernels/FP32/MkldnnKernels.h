#pragma once
// The oneDNN kernels of the MKL-DNN device. Each prepares at Compile what does not depend on the run-time shapes
// (formats, weights in the layout the primitive asks for, the post-operation attribute), builds its primitive per
// work space in Reshape (first run and after a reshape) and at Execute points the primitive at the work-space
// tensors and runs it; no tensor data is copied. Every oneDNN failure is reported and gives false.
//
// What a kernel builds per work space lives in that work space's blackboard (one per kernel), so each execution of
// a compilation has primitives of its own. Reshape empties the blackboard first: after a failed Reshape, Execute
// answers false until a Reshape succeeds. Tensors must be dense and hold what the descriptors say (checked before
// each run). Outputs never share an input's storage.
#include <cstdint>
#include <memory>

#include "Velk/DNN/Device/CPU/MKLDNN/MkldnnImpl_p.h"
#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/RefKernels.h"
#include "Velk/DNN/Operators/DnnCustomOperator.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn {

namespace MkldnnNCHWcBf {

using NDnnDevice::CpuRefDevice;
using NDnnDevice::DnnCompileContext;
using NDnnDevice::DnnCompileOptions;
using NDnnDevice::DnnCpuWorkspace;

// Conv2D as one oneDNN convolution. Input and output may be NCHW, NHWC or NCHWcB with block 8 or 16. A fused
// activation runs as a post-operation where one expresses it, otherwise on the reference path after the primitive.
class KerConv2D : public MkldnnB::KerBase<float, IntelNCHWcBf::KerConv2D> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerConv2D>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Reshape(DnnCpuWorkspace& ws) override;
  bool Execute(DnnCpuWorkspace& ws) override;

  // True when Compile converted the weights into a buffer of the kernel's own; false when the model's layout was
  // already the one the convolution wants and the model's storage is used as it is. Which one oneDNN wants depends
  // on the processor (blocked layouts for its vector code, the plain one for its generic code).
  bool WeightsReordered() const { return weightsReordered; }
  // The weight layout the convolution chose at Compile; the kernel's weights are held in it.
  const dnnl_memory_desc_t& WeightsDesc() const { return weightsDesc; }

 private:
  // Pads of the window for the given sizes: SAME resolved, explicit pads as stored.
  bool Pads(int32_t inH, int32_t inW, int32_t outH, int32_t outW, int32_t pads[4]) const;
  bool PrepareWeights(dnnl_engine_t engine, dnnl_stream_t stream);
  bool MakePrimitiveDesc(MkldnnB::PrimitiveDescHandle& pd, const dnnl_memory_desc_t& src,
                         const dnnl_memory_desc_t& weights, const dnnl_memory_desc_t& dst, const int32_t pads[4],
                         dnnl_engine_t engine) const;

  bool hasActivation = false;
  bool postOpUsable = true;
  dnnl_format_tag_t srcFormat = dnnl_format_tag_undef;
  dnnl_format_tag_t dstFormat = dnnl_format_tag_undef;
  dnnl_memory_desc_t weightsDesc{};
  dnnl_memory_desc_t biasDesc{};
  MkldnnB::MkldnnMemory weightsMemory;
  MkldnnB::MkldnnMemory biasMemory;
  MkldnnB::AttrHandle attr;
  MkldnnB::EngineHandle engine;
  bool weightsReordered = false;
};

// The common part of global and windowed pooling: one oneDNN pooling primitive. Compile refuses a kind other than
// max and average, dilation, layouts without a oneDNN format, more than one layout per side, and a fused
// activation oneDNN cannot run as a post-operation (pooling has no reference fallback). Ceil-rounded outputs get
// extra bottom and right padding; an average that counts padding is then rescaled over the model's own padding
// after the run, and a fused activation of such a shape runs after the rescale rather than inside the primitive.
template <int32_t Kind>
class KerPooling2DCommon : public MkldnnB::KerBase<float, NDnnDevice::DnnKernel<CpuRefDevice, Kind, 0>> {
 public:
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Reshape(DnnCpuWorkspace& ws) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 protected:
  // Fills window, pooling kind and flags from the operator (the subclass's step of Compile).
  virtual void ReadParams() = 0;

  NDnnOperator::Filter2DParams window{};
  int32_t poolingKind = 0;
  bool global = false;
  bool avgCountsPadding = false;
  bool hasActivation = false;
  bool postOpUsable = true;
  dnnl_format_tag_t srcFormat = dnnl_format_tag_undef;
  dnnl_format_tag_t dstFormat = dnnl_format_tag_undef;
  MkldnnB::AttrHandle attr;
  MkldnnB::EngineHandle engine;
  // The fused activation, run after the rescale where the edge averages need one (see FixAverageEdges).
  NDnnDevice::DnnFusedActivation mActivation{14};

 private:
  // Rescales the averages of the edge windows that reach into padding added only to fit oneDNN's output size.
  bool FixAverageEdges(DnnCpuWorkspace& ws, const MkldnnB::WSMkldnnBlackboard& board) const;
};

class KerGlobalPooling2D : public KerPooling2DCommon<NDnnOperator::OperatorKindGlobalPooling2D> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerGlobalPooling2D>(); }

 protected:
  void ReadParams() override;
};

class KerPooling2D : public KerPooling2DCommon<NDnnOperator::OperatorKindPooling2D> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerPooling2D>(); }
  bool Reshape(DnnCpuWorkspace& ws) override;

 protected:
  void ReadParams() override;
};

// Prior boxes of custom operator 1002 from two blocked (five-axis) inputs; written once per reshape. Reshape
// fails unless both inputs are five-axis and the operator carries its PriorBox object.
class KerPriorBox : public NDnnDevice::DnnKernel<CpuRefDevice, NDnnOperator::OperatorKindCustom,
                                                 NDnnOperator::kCustomTypePriorBox> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerPriorBox>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Reshape(DnnCpuWorkspace& ws) override;
  bool Execute(DnnCpuWorkspace&) override { return true; }
};

}  // namespace MkldnnNCHWcBf

namespace MkldnnBf {

using NDnnDevice::DnnCompileContext;
using NDnnDevice::DnnCompileOptions;
using NDnnDevice::DnnCpuWorkspace;

// ReLayout as one oneDNN reorder when both layouts have a oneDNN format (NCHW, NHWC, NCHWcB with block 8 or 16);
// otherwise exactly the reference reorder.
class KerReLayout : public MkldnnB::KerBase<float, CpuRefBf::KerReLayout> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerReLayout>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Reshape(DnnCpuWorkspace& ws) override;
  bool Execute(DnnCpuWorkspace& ws) override;

  bool UsesMkldnn() const { return useMkldnn; }

 private:
  int32_t inputRank = 0;
  int32_t outputRank = 0;
  bool useMkldnn = true;
  dnnl_format_tag_t srcFormat = dnnl_format_tag_undef;
  dnnl_format_tag_t dstFormat = dnnl_format_tag_undef;
  MkldnnB::AttrHandle attr;
  MkldnnB::EngineHandle engine;
};

// FullyConnected as one oneDNN inner product over the reference kernel's parameters and weights. No registration
// of the device uses it; a device may register it for kind 10.
class KerFullCon : public MkldnnB::KerBase<float, CpuRefBf::KerFullCon> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerFullCon>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Reshape(DnnCpuWorkspace& ws) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 private:
  dnnl_memory_desc_t weightsDesc{};
  dnnl_memory_desc_t biasDesc{};
  MkldnnB::MkldnnMemory weightsMemory;
  MkldnnB::MkldnnMemory biasMemory;
  MkldnnB::AttrHandle attr;
  MkldnnB::EngineHandle engine;
  bool postOpUsable = false;
};

}  // namespace MkldnnBf

// Logical rank of a work-space layout: 0..8 for the plain-array kinds, 4 for NCHW, NHWC and their blocked and
// packed forms, 5 for NCDHW and NDHWC; -1 outside 0..24.
int32_t LogicalLayoutRank(int32_t layout);

}  // namespace velk::dnn
