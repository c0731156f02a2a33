/*
 * Adds one bias per image and channel, taken from a first input of height and width 1, to every
 * pixel of a second input. Parameters arrive through Init or LoadBin, which share one layout
 * check, and SetWSLayout can replace the stored layout later; GetWSLayouts and Compute both read
 * that stored value. CalculateShape goes by the layouts the operands carry instead and describes
 * the output as NCHW, while Compute walks its data in N, H, W, C order. The axis is stored as
 * given and is tested only when Compute runs.
 */
#include "Velk/DNN/Operators/CustomOps/OpBiasChannel.h"

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Device/CPU/Reference/DnnDevCPURef.h"
#include "Velk/DNN/Model/BinaryIO.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn::NDnnOperator {

bool OpBiasChannel::Init(const BiasChannelParams& params) {
  mParams = params;
  // wsInLayout is unsigned, so this single comparison covers the whole range; a negative number
  // stored in it would appear as a very large one.
  if (mParams.wsInLayout >= static_cast<uint32_t>(NTensor::TensorLayoutKindCount)) {
    VELK_LOG_ERROR << "Illegal parameter: wsInLayout MUST in [0, TensorLayoutKindCount)";
    return false;
  }
  return true;
}

void OpBiasChannel::GetWSLayouts(DnnWSLayouts& layouts, int32_t& wsLayoutsHash) const {
  const int32_t l = static_cast<int32_t>(mParams.wsInLayout);
  layouts.inLayoutKinds = {l};
  layouts.outLayoutKinds = {l};
  wsLayoutsHash = l;
}

// The check comes before the store, so a refused layout leaves the old one in place and a negative
// one never reaches the cast.
bool OpBiasChannel::SetWSLayout(int32_t layoutKind) {
  if (!IsImageLayout(layoutKind)) return false;
  mParams.wsInLayout = static_cast<uint32_t>(layoutKind);
  return true;
}

bool OpBiasChannel::LoadBin(NStream::CSequentialInputStream& stream) {
  NDnnModelIO::FieldReader r(stream);
  // Fields are read in the order SaveBin writes them, into a local block, so a stream that ends
  // early leaves mParams untouched.
  BiasChannelParams p;
  if (!r.U32(p.wsInLayout) || !r.U32(p.axis) || !r.U32(p.numAxes)) return false;
  return Init(p);
}

bool OpBiasChannel::SaveBin(NStream::CSequentialOutputStream& stream) const {
  NDnnModelIO::FieldWriter w(stream);
  return w.U32(mParams.wsInLayout) && w.U32(mParams.axis) && w.U32(mParams.numAxes);
}

bool OpBiasChannel::CalculateShape(const DnnOperator& op, std::vector<NDnnOperand::DnnReadWriteOperand>& rw,
                                   bool calcCost) {
  if (calcCost) op.cost.Reset();
  auto fail = [](const char* text) {
    VELK_LOG_ERROR << text;
    return false;
  };
  if (op.inputs.size() != 2) return fail("BiasChannel op #inputs != 2");
  if (op.outputs.size() != 1) return fail("BiasChannel op #outputs != 1");
  for (int32_t i : {op.inputs[0], op.inputs[1], op.outputs[0]})
    if (i < 0 || static_cast<size_t>(i) >= rw.size()) return false;
  int32_t nchw[2][4];
  for (int k = 0; k < 2; ++k) {
    const auto& d = rw[op.inputs[k]].desc;
    const int32_t l = d.layoutKind;
    // The axis tables are indexed by layout, so an unknown layout gets -1 for each axis and ends
    // in the illegal layout message below.
    const bool known = NTensor::IsValidLayoutKind(l);
    const int32_t pos[4] = {known ? NTensor::TensorLayoutInfo::AxisN[l] : -1,
                            known ? NTensor::TensorLayoutInfo::AxisC[l] : -1,
                            known ? NTensor::TensorLayoutInfo::AxisH[l] : -1,
                            known ? NTensor::TensorLayoutInfo::AxisW[l] : -1};
    for (int a = 0; a < 4; ++a) {
      // An axis the layout lacks, or one past the operand's rank, would read an extent that is not
      // there.
      if (pos[a] < 0 || pos[a] >= d.shape.mSize)
        return fail(k == 0 ? "BiasChannel op illegal input 0 layout" : "BiasChannel op illegal input 1 layout");
      nchw[k][a] = d.shape.mData[pos[a]];
    }
  }
  if (nchw[0][2] != 1 || nchw[0][3] != 1)
    return fail("BiasChannel op input 0 feature map height MUST be 1, and width MUST be 1");
  if (nchw[1][0] != nchw[0][0] || nchw[1][1] != nchw[0][1])
    return fail("BiasChannel op inputsfeature map height MUST be the same N and C");
  // The output description is written only after all checks have passed, so a refused call leaves
  // it unchanged.
  auto& out = rw[op.outputs[0]].desc;
  out.dataKind = rw[op.inputs[0]].desc.dataKind;
  out.layoutKind = NTensor::TensorLayoutKindNCHW;
  out.shape.SetDim(4);
  out.shape.mData[0] = nchw[0][0];
  out.shape.mData[1] = nchw[0][1];
  out.shape.mData[2] = nchw[1][2];
  out.shape.mData[3] = nchw[1][3];
  return true;
}

bool OpBiasChannel::Compute(NTensor::CpuTensor& out, const NTensor::CpuTensor& in0,
                            const NTensor::CpuTensor& in1) const {
  const int32_t l = static_cast<int32_t>(mParams.wsInLayout);
  if (mParams.wsInLayout > 24) return false;
  const int32_t an = NTensor::TensorLayoutInfo::AxisN[l], ah = NTensor::TensorLayoutInfo::AxisH[l];
  const int32_t aw = NTensor::TensorLayoutInfo::AxisW[l], ac = NTensor::TensorLayoutInfo::AxisC[l];
  const int32_t r1 = in1.Dim();
  if (an < 0 || ah < 0 || aw < 0 || ac < 0 || an >= r1 || ah >= r1 || aw >= r1 || ac >= r1) {
    VELK_LOG_ERROR << "H/W index out of range for in0";
    return false;
  }
  const int64_t N = in1.shape.mData[an], H = in1.shape.mData[ah], W = in1.shape.mData[aw], C = in1.shape.mData[ac];
  if (N <= 0 || H <= 0 || W <= 0 || C <= 0) return false;
  // The first extent of out only has to be positive here; the element count test below makes sure
  // that all N images fit.
  if (out.Dim() != 4 || out.shape.mData[0] <= 0 || out.shape.mData[1] != H || out.shape.mData[2] != W ||
      out.shape.mData[3] != C) {
    VELK_LOG_ERROR << "Illegal out shape";
    return false;
  }
  // The computation reads N x C biases and N x H x W x C features: every tensor must hold them.
  using NDnnDevice::IsUsableTensor;
  if (!IsUsableTensor(in0) || !IsUsableTensor(in1) || !IsUsableTensor(out)) return false;
  // The biases are checked by count alone, so both {2, 2, 1, 1} and {2, 2} can serve N = 2 and C =
  // 2.
  if (in0.shape.Count64() < N * C || in1.shape.Count64() < N * H * W * C || out.shape.Count64() < N * H * W * C)
    return false;
  if (mParams.axis != 1) {
    VELK_LOG_ERROR << "current we only support Bias in channel direction(axis == 1)";
    return false;
  }
  const float* b = in0.Data();
  const float* x = in1.Data();
  float* y = out.Data();
  for (int64_t n = 0; n < N; ++n)
    for (int64_t h = 0; h < H; ++h)
      for (int64_t w = 0; w < W; ++w)
        for (int64_t c = 0; c < C; ++c) {
          // With N 2, H and W 1 and C 2, image 1 and channel 0 give i = ((1 * 1 + 0) * 1 + 0) * 2
          // + 0 = 2 and bias index 1 * 2 + 0 = 2.
          const int64_t i = ((n * H + h) * W + w) * C + c;
          y[i] = x[i] + b[n * C + c];
        }
  return true;
}

}  // namespace velk::dnn::NDnnOperator
