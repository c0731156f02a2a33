// Concat, Dropout, Flatten, Reshape, Permute and ReLayout kernels.
#include <cstring>

#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/KernelUtil.h"
#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/RefKernels.h"

namespace velk::dnn::CpuRefBf {

using NDnnDevice::LogKernelExecuteError;
using NDnnDevice::kernelutil::InOut;
using NTensor::CpuTensor;

// The axis is stored as given. It can only be normalized in Execute, where the rank of the input
// tensor is at hand.
bool KerConcat::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  if (mOperator.inputs.empty() || mOperator.outputs.size() != 1) return false;
  axis = mOperator.params.ConcatParams.axis;
  return RequireOutputMemory(context, 4, 64);
}

bool KerConcat::Execute(DnnCpuWorkspace& ws) {
  CpuTensor *in0, *out;
  if (!InOut(ws, mOperator, in0, out)) return false;
  const int32_t r = in0->Dim();
  const int32_t a = NDnnOperator::NormalizeAxis(axis, r);
  // The ranks must match before the output's size at the axis is read and its other sizes are
  // compared below.
  if (a < 0 || out->Dim() != r) {
    LogKernelExecuteError(*this, "Illegal concat axis or output");
    return false;
  }
  int64_t M = 1, I = 1;
  for (int32_t k = 0; k < a; ++k) M *= in0->shape.mData[k];
  for (int32_t k = a + 1; k < r; ++k) I *= in0->shape.mData[k];
  const int64_t U = out->shape.mData[a];
  // Every input must agree with the output outside the axis and the axis sizes must add up to the output's.
  int64_t total = 0;
  for (int32_t x : mOperator.inputs) {
    CpuTensor* t = ws.Tensor(x);
    if (!t || !NDnnDevice::IsUsableTensor(*t) || t->Dim() != r) return false;
    for (int32_t k = 0; k < r; ++k)
      if (k != a && t->shape.mData[k] != out->shape.mData[k]) {
        LogKernelExecuteError(*this, "Illegal concat input shape");
        return false;
      }
    total += t->shape.mData[a];
  }
  // The sum has to be exact: a smaller one would leave a gap in each slice, a larger one would
  // write beyond it.
  if (total != U) {
    LogKernelExecuteError(*this, "Illegal concat output shape");
    return false;
  }
  float* y = out->Data();
  for (int64_t m = 0; m < M; ++m) {
    // The position along the axis restarts with each outer slice and grows by the size of each
    // input copied.
    int64_t offset = 0;
    for (int32_t x : mOperator.inputs) {
      const CpuTensor* t = ws.Tensor(x);
      const int64_t W = t->shape.mData[a];
      std::memcpy(y + (m * U + offset) * I, t->Data() + m * W * I, static_cast<size_t>(W * I) * sizeof(float));
      offset += W;
    }
  }
  return true;
}

bool KerDropout::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  if (mOperator.inputs.size() != 1 || mOperator.outputs.size() != 1) return false;
  dropoutRatio = mOperator.params.DropoutParams.dropoutRatio;
  skipScale = mOperator.params.DropoutParams.skipScale != 0;
  return RequireOutputMemory(context, 4, 64);
}

// No element is dropped at random here. The input is either copied unchanged or scaled by 1 -
// dropoutRatio, so a ratio of 0.25 multiplies each value by 0.75.
bool KerDropout::Execute(DnnCpuWorkspace& ws) {
  CpuTensor *in, *out;
  if (!InOut(ws, mOperator, in, out) || !in->HasShape(out->Shape())) return false;
  const int64_t n = out->shape.Count64();
  if (skipScale) {
    // memmove stays well defined when input and output overlap or are the same memory.
    std::memmove(out->Data(), in->Data(), static_cast<size_t>(n) * sizeof(float));
    return true;
  }
  const float f = 1.0f - dropoutRatio;
  const float* x = in->Data();
  float* y = out->Data();
  for (int64_t i = 0; i < n; ++i) y[i] = x[i] * f;
  return true;
}

namespace {

// The output becomes a view of the input's memory under its own shape.
bool Relabel(DnnCpuWorkspace& ws, const NDnnOperator::DnnOperator& op) {
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  CpuTensor* in = ws.Tensor(op.inputs[0]);
  CpuTensor* out = ws.Tensor(op.outputs[0]);
  if (!in || !out || !NDnnDevice::IsUsableTensor(*in)) return false;
  const int32_t r = out->Dim();
  if (r < 1 || r > MaxTensorDim) return false;
  // Only the shape may change, never the number of elements: 2x3x4 can become 2x12 or 24, but not
  // 2x10.
  if (out->shape.Count64() != in->shape.Count64()) return false;
  if (!NTensor::DenseStrides(out->shape, out->strides)) return true;  // a size below 1: nothing to view
  out->storage = in->storage;
  // The kind is taken over together with the storage, so that the output describes the memory it
  // now refers to.
  out->dataKind = in->dataKind;
  return true;
}

}  // namespace

bool KerFlatten::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  if (mOperator.inputs.size() != 1 || mOperator.outputs.size() != 1) return false;
  (void)context;
  // The output asks for the input's memory instead of a buffer of its own, in line with Relabel,
  // which points the output at the input's storage at run time.
  return ShareMemory(mOperator.outputs[0], mOperator.inputs[0]);
}

bool KerFlatten::Execute(DnnCpuWorkspace& ws) { return Relabel(ws, mOperator); }

bool KerReshape::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  if (mOperator.inputs.size() != 1 || mOperator.outputs.size() != 1) return false;
  (void)context;
  return ShareMemory(mOperator.outputs[0], mOperator.inputs[0]);
}

// The target shape is already on the output tensor, so the same relabelling serves both Reshape
// and Flatten.
bool KerReshape::Execute(DnnCpuWorkspace& ws) { return Relabel(ws, mOperator); }

namespace {

// Shared by KerPermute and KerReLayout, which differ only in where orders comes from. Output axis
// k takes input axis orders[k]: a 2x3x4 input with orders {2,0,1} needs a 4x2x3 output.
bool PermuteExecute(const NDnnDevice::IDnnKernel& kernel, DnnCpuWorkspace& ws, const std::vector<int32_t>& orders) {
  CpuTensor *in, *out;
  if (!InOut(ws, kernel.mOperator, in, out)) return false;
  const int32_t r = in->Dim();
  if (out->Dim() != r) {
    LogKernelExecuteError(kernel, "Illegal out dim");
    return false;
  }
  if (static_cast<int32_t>(orders.size()) != r) {
    LogKernelExecuteError(kernel, "Illegal orders");
    return false;
  }
  // The copy writes as many elements as the input holds, into the output's own shape.
  for (int32_t k = 0; k < r; ++k)
    if (orders[k] < 0 || orders[k] >= r || out->shape.mData[k] != in->shape.mData[orders[k]]) {
      LogKernelExecuteError(kernel, "Illegal out dim");
      return false;
    }
  // The input's own strides are passed along with its shape. For the output only the data pointer
  // goes in, which is why its shape had to be checked first.
  return NTensor::PermuteCopyStrided<float, float>(out->Data(), in->Data(), r, in->shape.mData, in->strides,
                                                   orders.data());
}

}  // namespace

bool KerPermute::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  if (mOperator.inputs.size() != 1 || mOperator.outputs.size() != 1) return false;
  const auto& o = mOperator.params.PermuteParams.orders;
  // The size is bounded before the entries are examined, and orders that repeat an axis, such as
  // {0,0,1}, are refused. The match with the tensor's rank is left to PermuteExecute.
  if (o.mSize < 1 || o.mSize > MaxTensorDim || !NTensor::IsPermutation(o.mData, o.mSize)) return false;
  orders.assign(o.mData, o.mData + o.mSize);
  return RequireOutputMemory(context, 4, 64);
}

bool KerPermute::Execute(DnnCpuWorkspace& ws) { return PermuteExecute(*this, ws, orders); }

bool KerReLayout::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  if (mOperator.inputs.size() != 1 || mOperator.outputs.size() != 1) return false;
  const auto& l = mOperator.wsLayouts;
  // Only the entry for index 0 is read below, so lists with more than one layout are refused
  // rather than partly ignored.
  if (l.inLayoutKinds.size() > 1 || l.outLayoutKinds.size() > 1) return false;
  inLayout = NDnnOperator::GetPerIndexValue(0, l.inLayoutKinds);
  outLayout = NDnnOperator::GetPerIndexValue(0, l.outLayoutKinds);
  if (!NTensor::GetLayoutPermutation(orders, inLayout, outLayout)) {
    // An empty orders is the sign Execute uses to refuse to run, so nothing may remain from a
    // failed lookup.
    orders.clear();
    VELK_LOG_ERROR << "Not implemented when no transpose-axes exist";
    return false;
  }
  return RequireOutputMemory(context, 4, 64);
}

bool KerReLayout::Execute(DnnCpuWorkspace& ws) {
  if (orders.empty()) return false;
  return PermuteExecute(*this, ws, orders);
}

// Weights sit in slot 0 and the optional bias in slot 1, and their sizes are checked against the
// parameters before use. The weight count is computed in 64 bits, because 70000 x 70000 is
// 4900000000 and does not fit in 32.
bool KerFullCon::Compile(const DnnCompileContext& context, const DnnCompileOptions*) {
  const auto& op = mOperator;
  if (op.inputs.size() != 1 || op.outputs.size() != 1) return false;
  const auto& p = op.params.FullyConnectedParams;
  numInputs = p.numInputs;
  numOutputs = p.numOutputs;
  axis = p.axis;
  hasBias = p.hasBias;
  // The product reads numInputs x numOutputs weights and numOutputs biases: both must be there.
  if (!BindWeightTensor(mWeight, 0) ||
      mWeight.shape.Count64() != static_cast<int64_t>(numInputs) * numOutputs) {
    VELK_LOG_ERROR << "Operator " << mIndex << ": FullyConnected weights do not hold " << numInputs << " x "
                   << numOutputs << " floats";
    return false;
  }
  if (hasBias && (!BindWeightTensor(mBias, 1) || mBias.shape.Count64() != numOutputs)) {
    VELK_LOG_ERROR << "Operator " << mIndex << ": FullyConnected bias does not hold " << numOutputs << " floats";
    return false;
  }
  const auto& a = *NDnnOperator::GetFusedActivation(op);
  mHasActivation = a.activationKind != NDnnOperator::ActivationKindNone;
  if (mHasActivation) {
    // Init would look for PReLU slopes in slot 0, which holds the weight matrix here, so this kind
    // has to be turned away before the call.
    if (a.activationKind == NDnnOperator::ActivationKindPReLU) {
      VELK_LOG_ERROR << "General KerFullCon does not support fused PReLU";
      return false;
    }
    if (!mActivation.Init(a, context, op.weights, 0)) return false;
  }
  return RequireOutputMemory(context, 4, 64);
}

// Axes before the chosen one form M rows, and the rest are flattened into K inputs. A 2x3x4 input
// with axis 1 gives M=2 and K=12; with 5 outputs the result must hold 10 floats.
bool KerFullCon::Execute(DnnCpuWorkspace& ws) {
  CpuTensor *in, *out;
  if (!InOut(ws, mOperator, in, out)) return false;
  const int32_t r = in->Dim();
  const int32_t a = NDnnOperator::NormalizeAxis(axis, r);
  if (a < 0) return false;
  int64_t M = 1, K = 1;
  for (int32_t k = 0; k < a; ++k) M *= in->shape.mData[k];
  // The product starts at the axis itself, unlike in concat, because that axis belongs to the
  // flattened inputs.
  for (int32_t k = a; k < r; ++k) K *= in->shape.mData[k];
  const int64_t N = numOutputs;
  if (K != numInputs) return false;
  if (mWeight.IsEmpty() || mWeight.shape.Count64() != N * K) return false;
  if (out->shape.Count64() != M * N) return false;
  const float* x = in->Data();
  const float* W = mWeight.Data();
  float* y = out->Data();
  // The product below adds onto what is already in each row, so the rows must first hold the bias,
  // or zeros when there is none.
  if (hasBias) {
    if (mBias.IsEmpty() || mBias.shape.Count64() != N) return false;
    for (int64_t m = 0; m < M; ++m) std::memcpy(y + m * N, mBias.Data(), static_cast<size_t>(N) * sizeof(float));
  } else {
    std::memset(y, 0, static_cast<size_t>(M * N) * sizeof(float));
  }
  for (int64_t m = 0; m < M; ++m) {
    float* row = y + m * N;
    for (int64_t k = 0; k < K; ++k) {
      const float xv = x[m * K + k];
      const float* wrow = W + k * N;
      // Weights are stored with the input index first: with N=3, the weight from input 2 to output
      // 1 is at 2*3+1 = 7. Keeping n innermost reads the weights and writes the row contiguously.
      // Changing the order in which k is summed could change the rounded result.
      for (int64_t n = 0; n < N; ++n) row[n] = wrow[n] * xv + row[n];
    }
  }
  if (mHasActivation) return mActivation.Apply(*out, *out);
  return true;
}

}  // namespace velk::dnn::CpuRefBf
