#pragma once
// Small checks shared by the reference kernels.
#include <algorithm>
#include <cstdint>

#include "Velk/DNN/Device/CPU/Reference/DnnDevCPURef.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn::NDnnDevice::kernelutil {

// The work-space tensors of an operator's first input and output, both usable, or false.
// The pointers are into the work space, valid until it rebinds its tensors; they may be written even on false.
inline bool InOut(DnnCpuWorkspace& ws, const NDnnOperator::DnnOperator& op, NTensor::CpuTensor*& in,
                  NTensor::CpuTensor*& out) {
  if (op.inputs.empty() || op.outputs.empty()) return false;
  in = ws.Tensor(op.inputs[0]);
  out = ws.Tensor(op.outputs[0]);
  return in && out && IsUsableTensor(*in) && IsUsableTensor(*out);
}

// Channel count of a read-write operand (from its own layout), or -1 when its layout has no channel axis.
inline int64_t OperandChannels(const DnnCompileContext& context, int32_t rwIdx) {
  if (!context.pReadWriteOperands || rwIdx < 0 || static_cast<size_t>(rwIdx) >= context.pReadWriteOperands->size())
    return -1;
  const auto& d = (*context.pReadWriteOperands)[rwIdx].desc;
  if (!NTensor::IsValidLayoutKind(d.layoutKind)) return -1;
  const int32_t c = NTensor::TensorLayoutInfo::AxisC[d.layoutKind];
  return c >= 0 && c < d.shape.mSize ? d.shape.mData[c] : -1;
}

// PReLU slopes must be one shared slope or one per channel.
// True for any other activation, and when the channel count is unknown (-1): the kernel's Apply checks again
// against the live tensor. Logs the mismatch with the operator's index.
inline bool SlopesFit(const DnnFusedActivation& act, int64_t channels, int32_t operatorIndex) {
  if (act.mParams.activationKind != NDnnOperator::ActivationKindPReLU) return true;
  const int64_t n = act.NumSlopes();
  if (n == 1 || channels < 0 || n == channels) return true;
  VELK_LOG_ERROR << "Operator " << operatorIndex << ": PReLU has " << n << " slopes for " << channels
                 << " channels";
  return false;
}

// The window taps i in [0, count) whose position start + i * step lies in [lo, hi), as [first, end). Loops over
// these taps skip exactly the taps outside the input, so their cost is bounded by the input, not the window.
// Requires: step >= 1 and count >= 0.
inline void TapRange(int64_t start, int64_t step, int64_t count, int64_t lo, int64_t hi, int64_t& first,
                     int64_t& end) {
  const int64_t a = lo - start;
  first = a <= 0 ? 0 : (a + step - 1) / step;
  const int64_t b = hi - 1 - start;
  end = b < 0 ? 0 : std::min(count, b / step + 1);
  if (first > end) first = end;
}

}  // namespace velk::dnn::NDnnDevice::kernelutil
