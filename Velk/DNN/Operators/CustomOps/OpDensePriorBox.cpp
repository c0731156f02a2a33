#include "Velk/DNN/Operators/CustomOps/OpDensePriorBox.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Device/CPU/Reference/DnnDevCPURef.h"
#include "Velk/DNN/Model/BinaryIO.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn::NDnnOperator {

void OpDensePriorBox::GetWSLayouts(DnnWSLayouts& layouts, int32_t& wsLayoutsHash) const {
  const int32_t l = static_cast<int32_t>(mParams.wsInLayout);
  layouts.inLayoutKinds = {l};
  layouts.outLayoutKinds = {0};
  wsLayoutsHash = l;
}

bool OpDensePriorBox::SetWSLayout(int32_t layoutKind) {
  if (!IsImageLayout(layoutKind)) return false;
  mParams.wsInLayout = static_cast<uint32_t>(layoutKind);
  return true;
}

bool OpDensePriorBox::LoadBin(NStream::CSequentialInputStream& stream) {
  NDnnModelIO::FieldReader r(stream);
  DensePriorBoxParams p;
  if (!r.U32(p.wsInLayout) || !r.List(p.minSizes) || !r.List(p.maxSizes) || !r.List(p.aspectRatios)) return false;
  if (!r.U32(p.flip) || !r.U32(p.clip) || !r.List(p.variances)) return false;
  if (!r.I32(p.imgH) || !r.I32(p.imgW) || !r.F32(p.stepH) || !r.F32(p.stepW) || !r.F32(p.offset)) return false;
  if (!r.List(p.fixedSizes) || !r.List(p.densities) || !r.U32(p.generatorKind)) return false;
  return Init(p);
}

bool OpDensePriorBox::SaveBin(NStream::CSequentialOutputStream& stream) const {
  NDnnModelIO::FieldWriter w(stream);
  const DensePriorBoxParams& p = mParams;
  return w.U32(p.wsInLayout) && w.List(p.minSizes) && w.List(p.maxSizes) && w.List(p.aspectRatios) &&
         w.U32(p.flip) && w.U32(p.clip) && w.List(p.variances) && w.I32(p.imgH) && w.I32(p.imgW) &&
         w.F32(p.stepH) && w.F32(p.stepW) && w.F32(p.offset) && w.List(p.fixedSizes) && w.List(p.densities) &&
         w.U32(p.generatorKind);
}

bool OpDensePriorBox::Init(const DensePriorBoxParams& params) {
  mParams = params;
  auto fail = [](const char* text) {
    VELK_LOG_ERROR << text;
    return false;
  };
  const DensePriorBoxParams& p = mParams;
  if (p.wsInLayout >= static_cast<uint32_t>(NTensor::TensorLayoutKindCount))
    return fail("Illegal parameter: wsInLayout MUST in [0, TensorLayoutKindCount)");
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
  if (p.generatorKind >= 2u) return fail("Illegal parameter: generatorKind MUST in [0, GeneratorKindCount)");
  // The output is sized from the boxes the generation writes per position: the dense boxes (density squared per
  // fixed size), one box per aspect ratio for each min size, and one per max size.
  uint64_t count = static_cast<uint64_t>(mAspectRatios.size()) * p.minSizes.size() + p.maxSizes.size();
  if (!p.fixedSizes.empty() || !p.densities.empty()) {
    if (p.fixedSizes.size() != p.densities.size())
      return fail("Illegal parameter: Require same number of fixed/density sizes");
    for (size_t i = 0; i < p.fixedSizes.size(); ++i) {
      const float d = p.densities[i];
      if (!(p.fixedSizes[i] > 0.0f) || !(d > 0.0f)) return fail("Illegal parameter: Min size MUST > 0");
      // Densities are grid sizes: whole numbers of a sane size only.
      if (d != std::floor(d) || d > 4096.0f) return fail("Illegal parameter: density MUST be a whole number");
      count += static_cast<uint64_t>(d) * static_cast<uint64_t>(d);
    }
  }
  if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
  numPriors = static_cast<int32_t>(count);
  return true;
}

bool OpDensePriorBox::CalculateShape(const DnnOperator& op, std::vector<NDnnOperand::DnnReadWriteOperand>& rw,
                                     bool calcCost) {
  if (calcCost) op.cost.Reset();
  auto fail = [](const char* text) {
    VELK_LOG_ERROR << text;
    return false;
  };
  if (numPriors < 1) return fail("PriorBox op no prior");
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
  const int64_t n = int64_t{in0.shape.mData[ah]} * in0.shape.mData[aw] * numPriors * 4;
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

bool OpDensePriorBox::Compute(NTensor::CpuTensor& out, const NTensor::TensorShape& in0,
                              const NTensor::TensorShape& in1) const {
  const DensePriorBoxParams& p = mParams;
  if (p.wsInLayout > 24) return false;
  const int32_t l = static_cast<int32_t>(p.wsInLayout);
  const int32_t ah = NTensor::TensorLayoutInfo::AxisH[l], aw = NTensor::TensorLayoutInfo::AxisW[l];
  if (ah < 0 || aw < 0 || ah >= in0.mSize || aw >= in0.mSize) {
    VELK_LOG_ERROR << "H/W index out of range for in0";
    return false;
  }
  const int32_t fh = in0.mData[ah], fw = in0.mData[aw];
  if (fh <= 0 || fw <= 0) return false;
  const int64_t N = int64_t{fh} * fw * numPriors * 4;
  if (out.Dim() != 3 || out.shape.mData[0] != 1 || out.shape.mData[1] != 2 || out.shape.mData[2] != N ||
      !NDnnDevice::IsUsableTensor(out)) {
    VELK_LOG_ERROR << "Illegal out shape";
    return false;
  }
  int32_t imgH = p.imgH, imgW = p.imgW;
  if (imgH == 0 || imgW == 0) {
    if (ah >= in1.mSize || aw >= in1.mSize) {
      VELK_LOG_ERROR << "H/W index out of range for in1";
      return false;
    }
    imgH = in1.mData[ah];
    imgW = in1.mData[aw];
  }
  float stepH = p.stepH, stepW = p.stepW;
  if (stepH == 0.0f || stepW == 0.0f) {
    stepH = static_cast<float>(imgH) / static_cast<float>(fh);
    stepW = static_cast<float>(imgW) / static_cast<float>(fw);
  }
  if (!p.maxSizes.empty() && p.maxSizes.size() != p.minSizes.size()) return false;
  if (p.fixedSizes.size() != p.densities.size()) return false;
  const double dIH = imgH, dIW = imgW;
  const float fIH = static_cast<float>(imgH), fIW = static_cast<float>(imgW);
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
  for (int32_t h = 0; h < fh; ++h) {
    const float cy = (static_cast<float>(h) + p.offset) * stepH;
    for (int32_t w = 0; w < fw; ++w) {
      const float cx = (static_cast<float>(w) + p.offset) * stepW;
      for (size_t i = 0; i < p.fixedSizes.size(); ++i) {
        const float fs = p.fixedSizes[i];
        const int32_t s = fs < 2147483520.0f ? static_cast<int32_t>(fs) : std::numeric_limits<int32_t>::max();
        const int32_t d = static_cast<int32_t>(p.densities[i]);
        if (d <= 0) continue;
        const float shiftF = fs / static_cast<float>(d);
        const int64_t shift = shiftF < 9.0e18f ? static_cast<int64_t>(shiftF) : 0;
        const double xStart = static_cast<double>(cx - static_cast<float>(s / 2)) + static_cast<double>(shift) * 0.5;
        const double yStart = static_cast<double>(cy - static_cast<float>(s / 2)) + static_cast<double>(shift) * 0.5;
        const double half = static_cast<double>(s) * 0.5;
        for (int32_t r = 0; r < d; ++r)
          for (int32_t c = 0; c < d; ++c) {
            const double ccy = static_cast<float>(yStart + static_cast<double>(r) * shift);
            const double ccx = static_cast<float>(xStart + static_cast<double>(c) * shift);
            put(static_cast<float>(std::max(0.0, (ccx - half) / dIW)), static_cast<float>(std::max(0.0, (ccy - half) / dIH)),
                static_cast<float>(std::min(1.0, (ccx + half) / dIW)), static_cast<float>(std::min(1.0, (ccy + half) / dIH)));
          }
      }
      for (size_t i = 0; i < p.minSizes.size(); ++i) {
        const float m = p.minSizes[i];
        auto box0 = [&](float a, float b) { put((cx - a) / fIW, (cy - b) / fIH, (cx + a) / fIW, (cy + b) / fIH); };
        auto box1 = [&](float a, float b) { put((cy - b) / fIH, (cx - a) / fIW, (cy + b) / fIH, (cx + a) / fIW); };
        auto ratios = [&](auto&& emit) {
          for (float r : mAspectRatios) {
            if (std::fabs(static_cast<double>(r) - 1.0) < static_cast<double>(1e-6f)) continue;
            emit(m * std::sqrt(r) * 0.5f, m / std::sqrt(r) * 0.5f);
          }
        };
        if (p.generatorKind == 0) {
          box0(m * 0.5f, m * 0.5f);
          if (!p.maxSizes.empty()) {
            const float a = std::sqrt(m * p.maxSizes[i]) * 0.5f;
            box0(a, a);
          }
          ratios(box0);
        } else {
          float half = m * 0.5f;
          if (m >= 60.0f && m < 61.0f) half = m * 0.25f;  // m truncated to an integer is 60
          box1(half, half);
          ratios(box1);
          if (!p.maxSizes.empty()) {
            const float a = std::sqrt(m * p.maxSizes[i]) * 0.5f;
            box1(a, a);
          }
        }
      }
    }
  }
  if (k != N) return false;  // the sizing above guarantees equality
  if (p.clip)
    for (int64_t i = 0; i < N; ++i) {
      const float v = box[i];
      box[i] = (v < 0.0f || std::isnan(v)) ? 0.0f : (v > 1.0f ? 1.0f : v);
    }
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

}  // namespace velk::dnn::NDnnOperator
