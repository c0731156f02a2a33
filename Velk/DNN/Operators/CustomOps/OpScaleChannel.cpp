#include "Velk/DNN/Operators/CustomOps/OpScaleChannel.h"

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Model/BinaryIO.h"

namespace velk::dnn::NDnnOperator {

void OpScaleChannel::GetWSLayouts(DnnWSLayouts& layouts, int32_t& wsLayoutsHash) const {
  const int32_t l = static_cast<int32_t>(mParams.wsInLayout);
  layouts.inLayoutKinds = {l};
  layouts.outLayoutKinds = {l};
  wsLayoutsHash = l;
}

bool OpScaleChannel::SetWSLayout(int32_t layoutKind) {
  if (!IsImageLayout(layoutKind)) return false;
  mParams.wsInLayout = static_cast<uint32_t>(layoutKind);
  return true;
}

bool OpScaleChannel::LoadBin(NStream::CSequentialInputStream& stream) {
  NDnnModelIO::FieldReader r(stream);
  return r.U32(mParams.wsInLayout) && r.U32(mParams.axis) && r.U32(mParams.numAxes) && r.U32(mParams.hasBias);
}

bool OpScaleChannel::SaveBin(NStream::CSequentialOutputStream& stream) const {
  NDnnModelIO::FieldWriter w(stream);
  return w.U32(mParams.wsInLayout) && w.U32(mParams.axis) && w.U32(mParams.numAxes) && w.U32(mParams.hasBias);
}

bool OpScaleChannel::CalculateShape(const DnnOperator& op, std::vector<NDnnOperand::DnnReadWriteOperand>& rw,
                                    bool calcCost) {
  if (calcCost) op.cost.Reset();
  if (op.inputs.size() != 1) {
    VELK_LOG_ERROR << "ScaleChannel op #inputs != 1";
    return false;
  }
  if (op.outputs.size() != 1) {
    VELK_LOG_ERROR << "ScaleChannel op #outputs != 1";
    return false;
  }
  const int32_t x = op.inputs[0], y = op.outputs[0];
  if (x < 0 || y < 0 || static_cast<size_t>(x) >= rw.size() || static_cast<size_t>(y) >= rw.size()) return false;
  const NDnnOperand::DnnOperandDesc in = rw[x].desc;
  rw[y].desc.dataKind = in.dataKind;
  rw[y].desc.layoutKind = in.layoutKind;
  rw[y].desc.shape = in.shape;
  return true;
}

std::unique_ptr<IDnnCustomOperator> CreateScaleChannelOperator() {
  return std::make_unique<OpScaleChannel>(ScaleChannelParams{9, 1, 4, 0});
}

}  // namespace velk::dnn::NDnnOperator
