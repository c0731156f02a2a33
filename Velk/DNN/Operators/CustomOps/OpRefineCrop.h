#pragma once
// RefineCrop (custom type 999): cuts patchH x patchW patches out of a one-channel map (input 0) at the positions
// input 1 gives (N x 2P coordinate pairs) and stacks them as output channels; a patch outside the map is zeros.
// Block: patchH, patchW (u32 each). OpRefineCropNCHW computes on NCHW tensors, OpRefineCrop on NHWC ones.
//
// A position (x, y) is normalised to the map; the patch's corner is ((x + 0.5) W - 7, (y + 0.5) H - 7), truncated,
// whatever the patch size. A patch that is even partly outside the map, or has a non-finite position, is all zeros.
// LoadBin takes the sizes as they are; the shape rule refuses patch sides below 1, a coordinate input that is not
// N x 2P, and a work-space layout outside 9..13. Compute refuses (false, out untouched) a map of more than one
// channel, shapes that disagree with the parameters, and a layout other than its own; `out` must not be an input.
#include "Velk/DNN/Operators/DnnCustomOperator.h"
#include "Velk/DNN/Tensor/Tensor.h"

namespace velk::dnn::NDnnOperator {

// Patch sides in pixels of the map; 0 until LoadBin or SetParams sets them (the shape rule refuses 0).
struct RefineCropParams {
  uint32_t patchH = 0;
  uint32_t patchW = 0;
};

// A value: Clone copies the sizes and the layout. Shared between copies of a model like every custom operator,
// so only a clone may be given a new layout. One thread at a time.
class OpRefineCrop : public DnnCustomOperator<kCustomTypeRefineCrop> {
 public:
  std::shared_ptr<IDnnCustomOperator> Clone() const override { return std::make_shared<OpRefineCrop>(*this); }
  OpRefineCrop() = default;
  void SetParams(const RefineCropParams& params) { mParams = params; }
  const RefineCropParams& GetParams() const { return mParams; }

  void GetWSLayouts(DnnWSLayouts& layouts, int32_t& wsLayoutsHash) const override;
  // Accepts any image layout, but each form's Compute still works only in its own (10 here, 9 for NCHW).
  bool SetWSLayout(int32_t layoutKind) override;
  void GetName(std::string& name) const override { name = "RefineCrop"; }
  // False when the block ends early; a size read before then is kept and the model is to be dropped.
  bool LoadBin(NStream::CSequentialInputStream& stream) override;
  bool SaveBin(NStream::CSequentialOutputStream& stream) const override;
  bool CalculateShape(const DnnOperator& op, std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands,
                      bool calcCost) override;
  virtual bool Compute(NTensor::CpuTensor& out, const NTensor::CpuTensor& in0, const NTensor::CpuTensor& in1) const;

  // the work-space layout of input 0 and the output
  int32_t wsInLayout = 10;

 protected:
  bool ComputeIn(NTensor::CpuTensor& out, const NTensor::CpuTensor& in0, const NTensor::CpuTensor& in1,
                 bool nhwc) const;
  RefineCropParams mParams;
};

class OpRefineCropNCHW : public OpRefineCrop {
 public:
  std::shared_ptr<IDnnCustomOperator> Clone() const override { return std::make_shared<OpRefineCropNCHW>(*this); }
  OpRefineCropNCHW() { wsInLayout = 9; }
  bool Compute(NTensor::CpuTensor& out, const NTensor::CpuTensor& in0, const NTensor::CpuTensor& in1) const override;
};

}  // namespace velk::dnn::NDnnOperator
