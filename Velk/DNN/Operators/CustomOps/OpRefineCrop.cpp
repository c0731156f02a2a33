#include "Velk/DNN/Operators/CustomOps/OpRefineCrop.h"

#include <cstring>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Device/CPU/Reference/DnnDevCPURef.h"
#include "Velk/DNN/Model/BinaryIO.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn::NDnnOperator {

void OpRefineCrop::GetWSLayouts(DnnWSLayouts& layouts, int32_t& wsLayoutsHash) const {
  layouts.inLayoutKinds = {wsInLayout, 0};
  layouts.outLayoutKinds = {wsInLayout};
  wsLayoutsHash = wsInLayout;
}

bool OpRefineCrop::SetWSLayout(int32_t layoutKind) {
  if (!IsImageLayout(layoutKind)) return false;
  wsInLayout = layoutKind;
  return true;
}

bool OpRefineCrop::LoadBin(NStream::CSequentialInputStream& stream) {
  NDnnModelIO::FieldReader r(stream);
  return r.U32(mParams.patchH) && r.U32(mParams.patchW);
}

bool OpRefineCrop::SaveBin(NStream::CSequentialOutputStream& stream) const {
  NDnnModelIO::FieldWriter w(stream);
  return w.U32(mParams.patchH) && w.U32(mParams.patchW);
}

bool OpRefineCrop::CalculateShape(const DnnOperator& op, std::vector<NDnnOperand::DnnReadWriteOperand>& rw,
                                  bool calcCost) {
  if (calcCost) op.cost.Reset();
  auto fail = [](const char* text) {
    VELK_LOG_ERROR << text;
    return false;
  };
  if (op.inputs.size() != 2) return fail("RefineCrop op #inputs != 2");
  if (op.outputs.size() != 1) return fail("RefineCrop op #outputs != 1");
  for (int32_t i : {op.inputs[0], op.inputs[1], op.outputs[0]})
    if (i < 0 || static_cast<size_t>(i) >= rw.size()) return false;
  const auto& in0 = rw[op.inputs[0]].desc;
  const auto& in1 = rw[op.inputs[1]].desc;
  const int32_t l0 = in0.layoutKind;
  if (!NTensor::IsValidLayoutKind(l0)) return fail("RefineCrop op illegal input layout");
  const int32_t an = NTensor::TensorLayoutInfo::AxisN[l0];
  if (an < 0 || NTensor::TensorLayoutInfo::AxisC[l0] < 0 || NTensor::TensorLayoutInfo::AxisH[l0] < 0 ||
      NTensor::TensorLayoutInfo::AxisW[l0] < 0 || an >= in0.shape.mSize)
    return fail("RefineCrop op illegal input layout");
  const int32_t N0 = in0.shape.mData[an];
  // Coordinates come as N x 2P; a model that says otherwise is refused here.
  if (in1.shape.mSize < 2 || in1.shape.mData[0] != N0) return fail("RefineCrop op illegal input layout");
  const int32_t S = in1.shape.mData[1];
  if (S % 2 != 0 || S < 0) return fail("RefineCrop op illegal input layout");
  if (wsInLayout < 9 || wsInLayout > 13) return fail("RefineCrop op illegal input layout");
  if (mParams.patchH < 1 || mParams.patchW < 1 || mParams.patchH > 0x7FFFFFFFu || mParams.patchW > 0x7FFFFFFFu)
    return fail("RefineCrop op illegal patch size");
  auto& out = rw[op.outputs[0]].desc;
  out.dataKind = in0.dataKind;
  out.layoutKind = wsInLayout;
  out.shape.SetDim(4);
  out.shape.mData[NTensor::TensorLayoutInfo::AxisN[wsInLayout]] = N0;
  out.shape.mData[NTensor::TensorLayoutInfo::AxisC[wsInLayout]] = S / 2;
  out.shape.mData[NTensor::TensorLayoutInfo::AxisH[wsInLayout]] = static_cast<int32_t>(mParams.patchH);
  out.shape.mData[NTensor::TensorLayoutInfo::AxisW[wsInLayout]] = static_cast<int32_t>(mParams.patchW);
  return true;
}

bool OpRefineCrop::Compute(NTensor::CpuTensor& out, const NTensor::CpuTensor& in0,
                           const NTensor::CpuTensor& in1) const {
  return ComputeIn(out, in0, in1, true);
}

bool OpRefineCropNCHW::Compute(NTensor::CpuTensor& out, const NTensor::CpuTensor& in0,
                               const NTensor::CpuTensor& in1) const {
  return ComputeIn(out, in0, in1, false);
}

bool OpRefineCrop::ComputeIn(NTensor::CpuTensor& out, const NTensor::CpuTensor& in0, const NTensor::CpuTensor& in1,
                             bool nhwc) const {
  if (wsInLayout < 0 || wsInLayout > 24) return false;
  if (wsInLayout != (nhwc ? NTensor::TensorLayoutKindNHWC : NTensor::TensorLayoutKindNCHW)) return false;
  const int32_t an = NTensor::TensorLayoutInfo::AxisN[wsInLayout], ac = NTensor::TensorLayoutInfo::AxisC[wsInLayout];
  const int32_t ah = NTensor::TensorLayoutInfo::AxisH[wsInLayout], aw = NTensor::TensorLayoutInfo::AxisW[wsInLayout];
  if (in0.Dim() != 4 || out.Dim() != 4) {
    VELK_LOG_ERROR << "H/W index out of range for in0";
    return false;
  }
  using NDnnDevice::IsUsableTensor;
  if (!IsUsableTensor(in0) || !IsUsableTensor(in1) || !IsUsableTensor(out) || in1.Dim() != 2) return false;
  const int64_t N = in0.shape.mData[an], C0 = in0.shape.mData[ac], H0 = in0.shape.mData[ah],
                W0 = in0.shape.mData[aw];
  const int64_t P = in1.shape.mData[1] / 2;
  const int64_t pH = mParams.patchH, pW = mParams.patchW;
  if (C0 != 1 || in1.shape.mData[0] != N || out.shape.mData[an] != N || out.shape.mData[ah] != pH ||
      out.shape.mData[aw] != pW || out.shape.mData[ac] != P)
    return false;
  const float* x = in0.Data();
  const float* pos = in1.Data();
  float* y = out.Data();
  for (int64_t n = 0; n < N; ++n)
    for (int64_t p = 0; p < P; ++p) {
      const float cx = pos[n * in1.shape.mData[1] + 2 * p];
      const float cy = pos[n * in1.shape.mData[1] + 2 * p + 1];
      const float fx = (cx + 0.5f) * static_cast<float>(W0) - 7.0f;
      const float fy = (cy + 0.5f) * static_cast<float>(H0) - 7.0f;
      // Out-of-range coordinates (including NaN) make the patch count as outside.
      const bool finite = fx > -2147483648.0f && fx < 2147483647.0f && fy > -2147483648.0f && fy < 2147483647.0f;
      const int64_t x0 = finite ? static_cast<int64_t>(fx) : -1;
      const int64_t y0 = finite ? static_cast<int64_t>(fy) : -1;
      const bool outside = x0 < 0 || y0 < 0 || y0 + pH > H0 || x0 + pW > W0;
      for (int64_t r = 0; r < pH; ++r)
        for (int64_t c = 0; c < pW; ++c) {
          const float v = outside ? 0.0f : x[n * H0 * W0 + (y0 + r) * W0 + x0 + c];
          const int64_t o = nhwc ? ((n * pH + r) * pW + c) * P + p : ((n * P + p) * pH + r) * pW + c;
          y[o] = v;
        }
    }
  return true;
}

}  // namespace velk::dnn::NDnnOperator
