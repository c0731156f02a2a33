#pragma once
// BiasChannel (custom type 1000): adds input 0 (N x C x 1 x 1) to the feature map input 1 per image and channel.
// Block: wsInLayout, axis, numAxes (u32 each). OpBiasChannel computes on NHWC tensors; OpBiasChannelNCHW has the
// same parameters and shape rule and no computation.
//
// The shape rule reads N, C, H and W of both inputs through their layouts (input 0 must be 1 x 1 and share N and C
// with input 1) and declares the output NCHW (N, C, H1, W1); the work space then stores it in the operator's layout.
// LoadBin refuses a layout outside the layout kinds; SetWSLayout accepts only layouts with H and W axes.
#include "Velk/DNN/Operators/DnnCustomOperator.h"
#include "Velk/DNN/Tensor/Tensor.h"

namespace velk::dnn::NDnnOperator {

struct BiasChannelParams {
  uint32_t wsInLayout = 10;
  uint32_t axis = 1;
  uint32_t numAxes = 1;
};

class OpBiasChannel : public DnnCustomOperator<kCustomTypeBiasChannel> {
 public:
  std::shared_ptr<IDnnCustomOperator> Clone() const override { return std::make_shared<OpBiasChannel>(*this); }
  // Copies the values, then refuses a work-space layout outside the layout kinds (the values stay).
  bool Init(const BiasChannelParams& params);
  void GetWSLayouts(DnnWSLayouts& layouts, int32_t& wsLayoutsHash) const override;
  bool SetWSLayout(int32_t layoutKind) override;
  void GetName(std::string& name) const override { name = "BiasChannel"; }
  bool LoadBin(NStream::CSequentialInputStream& stream) override;
  bool SaveBin(NStream::CSequentialOutputStream& stream) const override;
  bool CalculateShape(const DnnOperator& op, std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands,
                      bool calcCost) override;
  // out = in1 + in0 per image and channel, NHWC. The tensors must be distinct from `out` or equal to in1 (each
  // element is read before it is written). False, out untouched, unless the layout is one with N, H, W and C axes,
  // axis is 1, and every tensor is usable and holds what the loops read.
  bool Compute(NTensor::CpuTensor& out, const NTensor::CpuTensor& in0, const NTensor::CpuTensor& in1) const;

  const BiasChannelParams& GetParams() const { return mParams; }

 protected:
  BiasChannelParams mParams;
};

class OpBiasChannelNCHW : public OpBiasChannel {
 public:
  std::shared_ptr<IDnnCustomOperator> Clone() const override { return std::make_shared<OpBiasChannelNCHW>(*this); }
  OpBiasChannelNCHW() { mParams.wsInLayout = 9; }
};

}  // namespace velk::dnn::NDnnOperator
