#pragma once
// BiasChannel (custom type 1000): adds input 0 (N x C x 1 x 1) to the feature map input 1 per image and channel.
// Block: wsInLayout, axis, numAxes (u32 each). OpBiasChannel computes on NHWC tensors; OpBiasChannelNCHW has the
// same parameters and shape rule and no computation.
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
  // out = in1 + in0 per image and channel, NHWC.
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
