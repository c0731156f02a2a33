#pragma once
// The reference float32 kernels. CpuRefBf: layout-free kernels; CpuRefNCHWf / CpuRefNHWCf: kernels bound to one
// work-space layout. Each is created by its device's factory, set up and compiled once per compilation and
// executed once per run. Execute checks every tensor it touches and fails (false, with an error line where a
// model can cause it) rather than reading outside a tensor.
//
// Common to all: tensors are dense float32 (IsUsableTensor); every kernel takes one output and, except Flatten and
// Reshape, asks for output memory of its own, so an output never shares an input's storage. Weights are views of
// the compilation's read-only operands bound at Compile (the NHWC convolution keeps a reordered copy). A failed
// Execute may leave the output partly written. Compile refuses a PReLU (fused or not) in the layout-free kernels,
// which do not know where the channel axis is.
#include <cstdint>
#include <memory>
#include <vector>

#include "Velk/DNN/Device/CPU/Reference/DnnDevCPURef.h"

namespace velk::dnn {

namespace CpuRefBf {

using NDnnDevice::CpuRefDevice;
using NDnnDevice::DnnCompileContext;
using NDnnDevice::DnnCompileOptions;
using NDnnDevice::DnnCpuWorkspace;
using NDnnDevice::DnnFusedActivation;
using NDnnDevice::DnnKernel;

// One input and one output of the same shape.
// The same kernel serves every layout: `layout` (0, or 9 / 10 in the NCHW and NHWC subclasses) only tells
// a PReLU where the channels are.
class KerActivation : public DnnKernel<CpuRefDevice, 0, 0> {
 public:
  explicit KerActivation(int32_t layout = 0) : mActivation(layout) {}
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerActivation>(0); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 protected:
  DnnFusedActivation mActivation;
};

// Two or more inputs; the fused activation is applied to the output in place.
// The inputs must have the output's shape; for a Sum with coefficients, one per input. A fused PReLU needs a
// layout (the subclasses) and slopes that fit the output's channels.
class KerElementWise : public DnnKernel<CpuRefDevice, 8, 0> {
 public:
  explicit KerElementWise(int32_t layout = 0) : mActivation(layout) {}
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerElementWise>(0); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 protected:
  DnnFusedActivation mActivation;
  bool mHasActivation = false;
};

// Along the (normalised) axis, max subtracted first, exponent scaled by beta; allocates one row of the inner size
// per run.
class KerSoftmax : public DnnKernel<CpuRefDevice, 19, 0> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerSoftmax>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 private:
  // the operator's axis as stored; normalised against the input's rank at each run
  int32_t axis = 1;
  float beta = 1.0f;
};

// Every input must match the output off the axis and the axis sizes must add up to the output's.
// The inputs are copied in their order along the axis; nothing is shared with them.
class KerConcat : public DnnKernel<CpuRefDevice, 3, 0> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerConcat>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 private:
  int32_t axis = 1;
};

// A copy, or the input times (1 - ratio) unless the parameters skip the scaling; shapes must be equal.
class KerDropout : public DnnKernel<CpuRefDevice, 7, 0> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerDropout>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 private:
  float dropoutRatio = 0.0f;
  bool skipScale = true;
};

// Flatten and Reshape relabel the input's memory with the output's shape; nothing is copied. Compile makes the
// output share the input's planned memory, so the input must not be written after them while the output lives;
// the element counts must match.
class KerFlatten : public DnnKernel<CpuRefDevice, 9, 0> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerFlatten>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;
};

class KerReshape : public DnnKernel<CpuRefDevice, 16, 0> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerReshape>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;
};

// Compile needs the orders to be a permutation of 1..8 axes; Execute needs the output's shape to be the input's
// permuted (the input's strides are honoured).
class KerPermute : public DnnKernel<CpuRefDevice, 13, 0> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerPermute>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 private:
  // output axis k takes input axis orders[k]
  std::vector<int32_t> orders;
};

// A permutation between two layouts of the same axes; Compile refuses layouts with no such permutation (blocked
// ones) and more than one layout per side.
class KerReLayout : public DnnKernel<CpuRefDevice, 15, 0> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerReLayout>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 protected:
  // The input's and output's work-space layouts, and the axis permutation between them, fixed at Compile.
  int32_t inLayout = 0;
  int32_t outLayout = 0;
  std::vector<int32_t> orders;
};

// y = x W + b over the axes from `axis` on: the weights are numInputs x numOutputs, input-major, and Compile
// refuses weights or a bias of another count, and a fused PReLU.
// mWeight and mBias are views of the weights (shared, not copied); mBias is empty without hasBias.
class KerFullCon : public DnnKernel<CpuRefDevice, 10, 0> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerFullCon>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 protected:
  int32_t numInputs = 0;
  int32_t numOutputs = 0;
  int32_t axis = 1;
  int32_t hasBias = 0;
  NTensor::CpuTensor mWeight;
  NTensor::CpuTensor mBias;
  DnnFusedActivation mActivation{0};
  bool mHasActivation = false;
};

}  // namespace CpuRefBf

namespace CpuRefNCHWf {

using CpuRefBf::DnnCompileContext;
using CpuRefBf::DnnCompileOptions;
using CpuRefBf::DnnCpuWorkspace;
using NDnnDevice::CpuRefDevice;
using NDnnDevice::DnnFusedActivation;
using NDnnDevice::DnnKernel;

// The NCHW forms of the layout-free kernels: a PReLU takes four-axis tensors and one slope per axis-1 channel
// (or one for all).
class KerActivation : public CpuRefBf::KerActivation {
 public:
  KerActivation() : CpuRefBf::KerActivation(9) {}
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerActivation>(); }
};

class KerElementWise : public CpuRefBf::KerElementWise {
 public:
  KerElementWise() : CpuRefBf::KerElementWise(9) {}
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerElementWise>(); }
};

// Convolution over dense NCHW tensors; the filter is outC x inC/groups x kH x kW. Compile refuses groups that do
// not divide both channel counts, a filter or bias of another size, and fused PReLU slopes short of outC; Execute
// checks the tensors against the parameters. Same padding is derived per run from the live sizes.
class KerConv2D : public DnnKernel<CpuRefDevice, 4, 0> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerConv2D>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 protected:
  // The compile options' tuning number; the kernel keeps it and computes the same either way.
  int32_t kernelParam = 1;
  NDnnOperator::Filter2DParams filter{};
  int32_t inC = 0, outC = 0, groups = 1;
  bool hasBias = false;
  // Views of weight 0 (the filter) and weight 1 (the bias, empty without hasBias), shared with the compilation's
  // weights; the slopes of a fused PReLU are the next weight.
  NTensor::CpuTensor mWeight;
  NTensor::CpuTensor mBias;
  DnnFusedActivation mActivation{9};
  bool mHasActivation = false;
};

// The transposed convolution, with the same Compile checks (the filter read as outC x inC/groups x kH x kW).
// Weights as for KerConv2D: 0 the filter, 1 the bias with hasBias, then the slopes of a fused PReLU.
class KerConv2DTrans : public DnnKernel<CpuRefDevice, 5, 0> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerConv2DTrans>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 private:
  NDnnOperator::Filter2DParams filter{};
  int32_t inC = 0, outC = 0, groups = 1;
  bool hasBias = false;
  NTensor::CpuTensor mWeight;
  NTensor::CpuTensor mBias;
  DnnFusedActivation mActivation{9};
  bool mHasActivation = false;
};

// Max or average over each plane into a 1 x 1 output of the same images and channels (Execute checks it);
// `layout` 9 or 10 says where the axes are. The fused activation, if any, is applied to the output.
class KerGlobalPooling2D : public DnnKernel<CpuRefDevice, 11, 0> {
 public:
  explicit KerGlobalPooling2D(int32_t layout = 9) : mActivation(layout) {}
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerGlobalPooling2D>(9); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 protected:
  int32_t kernelParam = 1;
  int32_t poolingKind = 0;
  DnnFusedActivation mActivation;
  bool mHasActivation = false;
};

// Max (NaN inputs passed over; an empty window gives -FLT_MAX) or average (an empty window gives 0, padding counted
// only when the parameters say so); any other kind leaves the output unwritten. Images and channels of input and
// output must match. The NHWC form shares all of it.
class KerPooling2D : public DnnKernel<CpuRefDevice, 14, 0> {
 public:
  explicit KerPooling2D(int32_t layout = 9) : mActivation(layout) {}
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerPooling2D>(9); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 protected:
  int32_t kernelParam = 1;
  NDnnOperator::Filter2DParams filter{};
  int32_t poolingKind = 0;
  bool avgIncludesPadding = false;
  DnnFusedActivation mActivation;
  bool mHasActivation = false;
};

// Bilinear only (Compile refuses another kind); output images and channels must match the input's.
// Four-axis tensors only. The output sizes are those of the bound output tensor, which the shape calculator
// sized from outH or the zoom factors; the stored parameters are not consulted again at Execute.
class KerResize : public DnnKernel<CpuRefDevice, 17, 0> {
 public:
  explicit KerResize(int32_t layout = 9) : mLayout(layout) {}
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerResize>(9); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 protected:
  // 9 NCHW or 10 NHWC
  const int32_t mLayout;
  int32_t kernelParam = 1;
  int32_t resizeKind = 1;
  int32_t outH = 0;
  bool alignCorners = false;
  float zoomH = 0.0f, zoomW = 0.0f;
};

// Fills the prior boxes when the output is bound; Execute does nothing. The operator must carry its PriorBox
// object, of the operator's type id.
// Inputs: the feature map and the image, both four-axis; the boxes follow from their H x W. They are filled in
// Reshape, which the execution runs on the first Start and again whenever an input's shape changes.
class KerPriorBox : public DnnKernel<CpuRefDevice, 20, 1002> {
 public:
  explicit KerPriorBox(int32_t layout = 9) : mLayout(layout) {}
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerPriorBox>(9); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Reshape(DnnCpuWorkspace& ws) override;
  bool Execute(DnnCpuWorkspace&) override { return true; }

 protected:
  const int32_t mLayout;
};

// Per-channel scale (and bias) of the ScaleChannel custom operator. Compile refuses an operator without its object
// and a scale or bias that cannot back a float tensor.
// Execute needs a four-axis input of one image with the output's shape, a scale of one value per channel and,
// with a bias, as many bias values. Registered through CreateScaleChannelKernel (NCHW); the NHWC form has no
// factory of its own.
class KerScaleChannel : public DnnKernel<CpuRefDevice, 20, 998> {
 public:
  explicit KerScaleChannel(int32_t layout = 9) : mLayout(layout) {}
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;
  // Compile sets hasBias from the operator's object; BindWeights binds weight 0 as the scale and, with a bias,
  // weight 1 as the bias (false when either cannot back a float tensor).
  void SetParams(int32_t hasBiasValue) { hasBias = hasBiasValue; }
  bool BindWeights();

 protected:
  const int32_t mLayout;
  int32_t kernelParam = 1;
  int32_t hasBias = 0;
  NTensor::CpuTensor mScale;
  NTensor::CpuTensor mBias;
};

}  // namespace CpuRefNCHWf

namespace CpuRefNHWCf {

using CpuRefBf::DnnCompileContext;
using CpuRefBf::DnnCompileOptions;
using CpuRefBf::DnnCpuWorkspace;
using NDnnDevice::CpuRefDevice;
using NDnnDevice::DnnFusedActivation;
using NDnnDevice::DnnKernel;

// The NHWC forms: the channels are the last axis; the pooling, resize, prior-box and ScaleChannel kernels are the
// NCHW ones with layout 10.
class KerActivation : public CpuRefBf::KerActivation {
 public:
  KerActivation() : CpuRefBf::KerActivation(10) {}
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerActivation>(); }
};

class KerElementWise : public CpuRefBf::KerElementWise {
 public:
  KerElementWise() : CpuRefBf::KerElementWise(10) {}
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerElementWise>(); }
};

// Convolution over dense NHWC tensors; the filter is reordered once to kH x kW x inC/groups x outC.
// The same Compile checks as the NCHW convolution; mWeight is the kernel's own reordered copy, not a view.
class KerConv2D : public DnnKernel<CpuRefDevice, 4, 0> {
 public:
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerConv2D>(); }
  bool Compile(const DnnCompileContext& context, const DnnCompileOptions* options) override;
  bool Execute(DnnCpuWorkspace& ws) override;

 private:
  int32_t kernelParam = 1;
  NDnnOperator::Filter2DParams filter{};
  int32_t inC = 0, outC = 0, groups = 1;
  bool hasBias = false;
  NTensor::CpuTensor mWeight;
  NTensor::CpuTensor mBias;
  DnnFusedActivation mActivation{10};
  bool mHasActivation = false;
};

class KerGlobalPooling2D : public CpuRefNCHWf::KerGlobalPooling2D {
 public:
  KerGlobalPooling2D() : CpuRefNCHWf::KerGlobalPooling2D(10) {}
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerGlobalPooling2D>(); }
};

class KerPooling2D : public CpuRefNCHWf::KerPooling2D {
 public:
  KerPooling2D() : CpuRefNCHWf::KerPooling2D(10) {}
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerPooling2D>(); }
};

class KerResize : public CpuRefNCHWf::KerResize {
 public:
  KerResize() : CpuRefNCHWf::KerResize(10) {}
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerResize>(); }
};

class KerPriorBox : public CpuRefNCHWf::KerPriorBox {
 public:
  KerPriorBox() : CpuRefNCHWf::KerPriorBox(10) {}
  static std::unique_ptr<NDnnDevice::IDnnKernel> Create() { return std::make_unique<KerPriorBox>(); }
};

class KerScaleChannel : public CpuRefNCHWf::KerScaleChannel {
 public:
  KerScaleChannel() : CpuRefNCHWf::KerScaleChannel(10) {}
};

}  // namespace CpuRefNHWCf

namespace NDnnOperator {
// Factory and support test of the NCHW ScaleChannel kernel (registered under key 10234 by the label library).
std::unique_ptr<NDnnDevice::IDnnKernel> CreateScaleChannelKernel();
bool IsScaleChannelSupported(const DnnOperator& op, const std::vector<NDnnOperand::DnnReadWriteOperand>& rw);
}  // namespace NDnnOperator

}  // namespace velk::dnn
