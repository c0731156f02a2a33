#include "Velk/DNN/Operators/CustomOps/OpPriorBox.h"

#include <cmath>
#include <limits>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Device/CPU/Reference/DnnDevCPURef.h"
#include "Velk/DNN/Model/BinaryIO.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn::NDnnOperator {

void OpPriorBox::GetWSLayouts(DnnWSLayouts& layouts, int32_t& wsLayoutsHash) const {
  const int32_t l = static_cast<int32_t>(mParams.wsInLayout);
  layouts.inLayoutKinds = {l};
  layouts.outLayoutKinds = {0};
  wsLayoutsHash = l;
}

bool OpPriorBox::SetWSLayout(int32_t layoutKind) {
  if (!IsImageLayout(layoutKind)) return false;
  mParams.wsInLayout = static_cast<uint32_t>(layoutKind);
  return true;
}

bool OpPriorBox::LoadBin(NStream::CSequentialInputStream& stream) {
  NDnnModelIO::FieldReader r(stream);
  PriorBoxParams& p = mParams;
  if (!r.U32(p.wsInLayout) || !r.List(p.minSizes) || !r.List(p.maxSizes) || !r.List(p.aspectRatios)) return false;
  if (!r.I32(p.flip) || !r.I32(p.clip) || !r.List(p.variances)) return false;
  if (!r.I32(p.imgH) || !r.I32(p.imgW) || !r.F32(p.stepH) || !r.F32(p.stepW) || !r.F32(p.offset) ||
      !r.I32(p.generatorKind))
    return false;
  return SetParams(mParams);
}

bool OpPriorBox::SaveBin(NStream::CSequentialOutputStream& stream) const {
  NDnnModelIO::FieldWriter w(stream);
  const PriorBoxParams& p = mParams;
  return w.U32(p.wsInLayout) && w.List(p.minSizes) && w.List(p.maxSizes) && w.List(p.aspectRatios) &&
         w.I32(p.flip) && w.I32(p.clip) && w.List(p.variances) && w.I32(p.imgH) && w.I32(p.imgW) &&
         w.F32(p.stepH) && w.F32(p.stepW) && w.F32(p.offset) && w.I32(p.generatorKind);
}

bool OpPriorBox::SetParams(const PriorBoxParams& params) {
  if (&params != &mParams) mParams = params;
  auto fail = [](const char* text) {
    VELK_LOG_ERROR << text;
    return false;
  };
  const PriorBoxParams& p = mParams;
  if (p.wsInLayout >= static_cast<uint32_t>(NTensor::TensorLayoutKindCount))
    return fail("Illegal parameter: wsInLayout MUST in [0, TensorLayoutKindCount)");
  if (p.minSizes.empty()) return fail("Illegal parameter: Require min size");
  if (!p.maxSizes.empty() && p.maxSizes.size() != p.minSizes.size())
    return fail("Illegal parameter: Require same number of max/min sizes");
  for (size_t i = 0; i < p.minSizes.size(); ++i) {
    if (!(p.minSizes[i] > 0.0f)) return fail("Illegal parameter: Min size MUST > 0");
    if (!p.maxSizes.empty() && !(p.maxSizes[i] > p.minSizes[i])) return fail("Illegal parameter: Max size MUST > min size");
  }
  mAspectRatios.assign(1, 1.0f);
  for (float r : p.aspectRatios) {
    // A ratio at or below 0 (or NaN) gives boxes of infinite or NaN size, and every detection through them is lost.
    if (!(r > 0.0f)) return fail("Illegal parameter: Aspect ratio MUST > 0");
    bool duplicate = false;
    for (float e : mAspectRatios)
      if (std::fabs(r - e) < 1e-6f) duplicate = true;
    if (duplicate) continue;
    mAspectRatios.push_back(r);
    if (p.flip) mAspectRatios.push_back(1.0f / r);
  }
  mVariances = p.variances;
  if (mVariances.empty()) mVariances.assign(1, 0.1f);
  if (mVariances.size() >= 2 && mVariances.size() != 4) return fail("Illegal parameter: MUST provide 4 variances");
  for (float v : mVariances)
    if (!(v > 0.0f)) return fail("Illegal parameter: Variance MUST > 0");
  if (static_cast<uint32_t>(p.generatorKind) >= static_cast<uint32_t>(GeneratorKindCount))
    return fail("Illegal parameter: generatorKind MUST in [0, GeneratorKindCount)");
  const uint64_t numPriors = static_cast<uint64_t>(mAspectRatios.size()) * p.minSizes.size() + p.maxSizes.size();
  if (numPriors > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
  mNumPriors = static_cast<int32_t>(numPriors);
  return true;
}

bool OpPriorBox::CalculateShape(const DnnOperator& op, std::vector<NDnnOperand::DnnReadWriteOperand>& rw,
                                bool calcCost) {
  if (calcCost) op.cost.Reset();
  auto fail = [](const char* text) {
    VELK_LOG_ERROR << text;
    return false;
  };
  if (mNumPriors < 1) return fail("PriorBox op no prior");
  if (op.inputs.size() != 2) return fail("PriorBox op #inputs != 2");
  if (op.outputs.size() != 1) return fail("PriorBox op #outputs != 1");
  for (int32_t i : {op.inputs[0], op.inputs[1], op.outputs[0]})
    if (i < 0 || static_cast<size_t>(i) >= rw.size()) return false;
  const auto& in0 = rw[op.inputs[0]].desc;
  const int32_t l = in0.layoutKind;
  const int32_t ah = NTensor::IsValidLayoutKind(l) ? NTensor::TensorLayoutInfo::AxisH[l] : -1;
  const int32_t aw = NTensor::IsValidLayoutKind(l) ? NTensor::TensorLayoutInfo::AxisW[l] : -1;
  if (ah < 0 || aw < 0 || ah >= in0.shape.mSize || aw >= in0.shape.mSize)
    return fail("PriorBox op illegal input layout");
  const int64_t n = int64_t{in0.shape.mData[ah]} * in0.shape.mData[aw] * mNumPriors * 4;
  if (n < 1 || n > std::numeric_limits<int32_t>::max() / 2) return fail("PriorBox op illegal input layout");
  auto& out = rw[op.outputs[0]].desc;
  out.dataKind = in0.dataKind;
  out.layoutKind = NTensor::TensorLayoutKind3D;
  out.shape.SetDim(3);
  out.shape.mData[0] = 1;
  out.shape.mData[1] = 2;
  out.shape.mData[2] = static_cast<int32_t>(n);
  return true;
}

bool OpPriorBox::GeneratePriors(NTensor::CpuTensor& out, int32_t FH, int32_t FW, int32_t IH, int32_t IW) const {
  if (FH <= 0 || FW <= 0) return false;
  const int64_t N = int64_t{FH} * FW * mNumPriors * 4;
  if (out.Dim() != 3 || out.shape.mData[0] != 1 || out.shape.mData[1] != 2 || out.shape.mData[2] != N ||
      !NDnnDevice::IsUsableTensor(out)) {
    VELK_LOG_ERROR << "Illegal out shape";
    return false;
  }
  const PriorBoxParams& p = mParams;
  if (!p.maxSizes.empty() && p.maxSizes.size() != p.minSizes.size()) return false;
  if (p.imgH != 0 && p.imgW != 0) {
    IH = p.imgH;
    IW = p.imgW;
  }
  float stepH = p.stepH, stepW = p.stepW;
  if (stepH == 0.0f || stepW == 0.0f) {
    stepH = static_cast<float>(IH) / static_cast<float>(FH);
    stepW = static_cast<float>(IW) / static_cast<float>(FW);
  }
  const float fIH = static_cast<float>(IH), fIW = static_cast<float>(IW);
  float* box = out.Data();
  int64_t k = 0;
  // Never writes past the row, whatever the parameters make of the box count.
  auto put = [&](float a, float b, float c, float d) {
    if (k + 4 > N) return;
    box[k++] = a;
    box[k++] = b;
    box[k++] = c;
    box[k++] = d;
  };
  for (int32_t h = 0; h < FH; ++h) {
    const float cy = (static_cast<float>(h) + p.offset) * stepH;
    for (int32_t w = 0; w < FW; ++w) {
      const float cx = (static_cast<float>(w) + p.offset) * stepW;
      for (size_t i = 0; i < p.minSizes.size(); ++i) {
        const float m = p.minSizes[i];
        auto square = [&](float half) {
          if (p.generatorKind == 1)
            put((cy - half) / fIH, (cx - half) / fIW, (cy + half) / fIH, (cx + half) / fIW);
          else
            put((cx - half) / fIW, (cy - half) / fIH, (cx + half) / fIW, (cy + half) / fIH);
        };
        auto ratios = [&]() {
          for (float r : mAspectRatios) {
            if (std::fabs(static_cast<double>(r) - 1.0) < static_cast<double>(1e-6f)) continue;
            const float hw = m * std::sqrt(r) * 0.5f;
            const float hh = m / std::sqrt(r) * 0.5f;
            if (p.generatorKind == 1)
              put((cy - hh) / fIH, (cx - hw) / fIW, (cy + hh) / fIH, (cx + hw) / fIW);
            else
              put((cx - hw) / fIW, (cy - hh) / fIH, (cx + hw) / fIW, (cy + hh) / fIH);
          }
        };
        if (p.generatorKind == 1) {
          float half = m * 0.5f;
          if (m >= 60.0f && m < 61.0f) half = half * 0.5f;  // m truncated to an integer is 60
          square(half);
          ratios();
          if (!p.maxSizes.empty()) square(std::sqrt(m * p.maxSizes[i]) * 0.5f);
        } else {
          square(m * 0.5f);
          if (!p.maxSizes.empty()) square(std::sqrt(m * p.maxSizes[i]) * 0.5f);
          ratios();
        }
      }
    }
  }
  if (p.clip)
    for (int64_t i = 0; i < N; ++i) box[i] = box[i] < 0.0f ? 0.0f : (box[i] > 1.0f ? 1.0f : box[i]);
  float* var = out.Data() + out.strides[1];
  if (mVariances.size() == 1) {
    for (int64_t i = 0; i < N; ++i) var[i] = mVariances[0];
  } else if (mVariances.size() == 4) {
    for (int64_t i = 0; i < N; ++i) var[i] = mVariances[i % 4];
  } else {
    return false;
  }
  return true;
}

std::unique_ptr<IDnnCustomOperator> CreatePriorBoxOperator() { return std::make_unique<OpPriorBox>(); }

}  // namespace velk::dnn::NDnnOperator
