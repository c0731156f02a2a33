#pragma once
// ScaleChannel (custom type 998): multiplies each channel of its input by one scale, optionally adding one bias,
// both taken from the operator's read-only operands. Block: wsInLayout, axis, numAxes, hasBias (u32 each).
// LoadBin takes the four values as they are: the layout is checked where it is used, and the scale and bias by the
// kernel that binds them. The output has the input's descriptor.
#include <memory>

#include "Velk/DNN/Operators/DnnCustomOperator.h"

namespace velk::dnn::NDnnOperator {

struct ScaleChannelParams {
  // the work-space layout the operator computes in, for its input and output alike
  uint32_t wsInLayout = 9;
  uint32_t axis = 1;     // stored and written back only
  uint32_t numAxes = 4;  // stored and written back only
  // non-zero: weight 1 is a bias added after the scale (weight 0)
  uint32_t hasBias = 0;
};

// A value: Clone copies the parameters. Like every custom operator it is shared between copies of a model, so
// only a clone may be given a new layout (see DnnOperator). One thread at a time.
class OpScaleChannel : public DnnCustomOperator<kCustomTypeScaleChannel> {
 public:
  std::shared_ptr<IDnnCustomOperator> Clone() const override { return std::make_shared<OpScaleChannel>(*this); }
  OpScaleChannel() = default;
  explicit OpScaleChannel(const ScaleChannelParams& params) : mParams(params) {}

  void GetWSLayouts(DnnWSLayouts& layouts, int32_t& wsLayoutsHash) const override;
  // Accepts an image layout only; false, unchanged, for any other.
  bool SetWSLayout(int32_t layoutKind) override;
  void GetName(std::string& name) const override { name = "ScaleChannel"; }
  // False when the block ends early; the parameters read before then are kept and the model is to be dropped.
  bool LoadBin(NStream::CSequentialInputStream& stream) override;
  bool SaveBin(NStream::CSequentialOutputStream& stream) const override;
  // One input, one output with its descriptor; false for other counts or an index outside the table. Counts no
  // cost (the cost is reset and stays zero).
  bool CalculateShape(const DnnOperator& op, std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands,
                      bool calcCost) override;

  void SetParams(const ScaleChannelParams& params) { mParams = params; }
  const ScaleChannelParams& GetParams() const { return mParams; }

 private:
  ScaleChannelParams mParams;
};

// The registry's factory: NCHW, axis 1 over four axes, no bias, until LoadBin reads the model's block.
std::unique_ptr<IDnnCustomOperator> CreateScaleChannelOperator();

}  // namespace velk::dnn::NDnnOperator
