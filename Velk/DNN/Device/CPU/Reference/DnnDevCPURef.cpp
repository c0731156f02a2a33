/*
 * Registers the reference kernels of the CPU device under numeric ids and holds the arithmetic for
 * fused activations and element-wise operators. A fused activation is set up once by Init, which
 * binds the slope tensor when the kind is PReLU; Apply then works from the stored parameters and
 * hands PReLU on to a walk that depends on the layout. ComputeElementWise folds its inputs one
 * after another into the output tensor, using CombinePair wherever no coefficients are involved.
 * Tensor and operand checks report failure by returning false, and the SSE2 paths are written to
 * give the same values as the scalar loops beside them.
 */
#include "Velk/DNN/Device/CPU/Reference/DnnDevCPURef.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Velk/DNN/Device/CPU/Reference/Kernels/FP32/RefKernels.h"
#include "Velk/DNN/Device/DnnCompilationImpl.h"

namespace velk::dnn::NDnnDevice {

using NDnnOperator::ActivationParams;
using NDnnOperator::DnnOperator;
using NTensor::CpuTensor;

namespace {

// The kind is a template argument so that each instance is a plain function whose address fits a
// kernel entry. The operand list is ignored: support depends on the operator kind alone, not on
// shapes or layouts.
template <int32_t K>
bool KindIs(const DnnOperator& op, const std::vector<NDnnOperand::DnnReadWriteOperand>&) {
  return NDnnOperator::GetKindKey(op) == K;
}

// Pairs a kernel's factory with the kind test. Kind must match the operator that KernelT
// implements, as nothing here compares the two.
template <class KernelT, int32_t Kind>
DnnKernelEntry Entry() {
  return DnnKernelEntry{&KernelT::Create, &KindIs<Kind>};
}

// y = a + b, a * b or (a > b ? a : b) element by element; y may be a or b itself. The vector lanes compute exactly
// what the scalar expressions do (maxps answers its second operand when either is NaN, as `a > b ? a : b` does).
template <int32_t Kind>
void CombinePair(const float* a, const float* b, float* y, int64_t n) {
  // Shared by both loops: for n = 10 the vector loop handles elements 0..7 and leaves i at 8 for
  // the scalar loop, which does all the work when SSE2 is absent.
  int64_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    // Both operands are loaded before the store, which is why y may be a or b itself. A y that
    // overlaps an input at an offset would read results already written. The unaligned loads put
    // no alignment demand on the tensors.
    const __m128 va = _mm_loadu_ps(a + i), vb = _mm_loadu_ps(b + i);
    __m128 r;
    if constexpr (Kind == NDnnOperator::ElementWiseKindSum)
      r = _mm_add_ps(va, vb);
    else if constexpr (Kind == NDnnOperator::ElementWiseKindProd)
      r = _mm_mul_ps(va, vb);
    else
      r = _mm_max_ps(va, vb);
    _mm_storeu_ps(y + i, r);
  }
#endif
  for (; i < n; ++i) {
    const float va = a[i], vb = b[i];
    if constexpr (Kind == NDnnOperator::ElementWiseKindSum)
      y[i] = va + vb;
    else if constexpr (Kind == NDnnOperator::ElementWiseKindProd)
      y[i] = va * vb;
    else
      y[i] = va > vb ? va : vb;
  }
}

}  // namespace

// These layout-independent ids equal the operator kind key, so the id and the second template
// argument must change together.
void DnnDevice<0, 1>::RegisterKernels() {
  RegisterKernel(0, Entry<CpuRefBf::KerActivation, 0>());
  RegisterKernel(3, Entry<CpuRefBf::KerConcat, 3>());
  RegisterKernel(7, Entry<CpuRefBf::KerDropout, 7>());
  RegisterKernel(8, Entry<CpuRefBf::KerElementWise, 8>());
  RegisterKernel(9, Entry<CpuRefBf::KerFlatten, 9>());
  RegisterKernel(10, Entry<CpuRefBf::KerFullCon, 10>());
  RegisterKernel(13, Entry<CpuRefBf::KerPermute, 13>());
  RegisterKernel(15, Entry<CpuRefBf::KerReLayout, 15>());
  RegisterKernel(16, Entry<CpuRefBf::KerReshape, 16>());
  RegisterKernel(19, Entry<CpuRefBf::KerSoftmax, 19>());
}

// Each id is 9 * 1024 plus the kind key, 9 being the NCHW layout kind: Conv2D with kind 4 gets
// 9216 + 4 = 9220.
void DnnDevice<0, 1>::RegisterNCHWKernels() {
  RegisterKernel(9216, Entry<CpuRefNCHWf::KerActivation, 0>());
  RegisterKernel(9220, Entry<CpuRefNCHWf::KerConv2D, 4>());
  RegisterKernel(9221, Entry<CpuRefNCHWf::KerConv2DTrans, 5>());
  RegisterKernel(9224, Entry<CpuRefNCHWf::KerElementWise, 8>());
  RegisterKernel(9227, Entry<CpuRefNCHWf::KerGlobalPooling2D, 11>());
  RegisterKernel(9230, Entry<CpuRefNCHWf::KerPooling2D, 14>());
  RegisterKernel(9233, Entry<CpuRefNCHWf::KerResize, 17>());
  // Concat, Dropout and Softmax use the same classes as the layout-independent set, registered
  // again under the NCHW ids.
  RegisterKernel(9219, Entry<CpuRefBf::KerConcat, 3>());
  RegisterKernel(9223, Entry<CpuRefBf::KerDropout, 7>());
  RegisterKernel(9235, Entry<CpuRefBf::KerSoftmax, 19>());
}

// The same scheme with layout kind 10, so the ids start at 10 * 1024 = 10240 and Conv2D is 10244.
void DnnDevice<0, 1>::RegisterNHWCKernels() {
  RegisterKernel(10240, Entry<CpuRefNHWCf::KerActivation, 0>());
  RegisterKernel(10244, Entry<CpuRefNHWCf::KerConv2D, 4>());
  RegisterKernel(10248, Entry<CpuRefNHWCf::KerElementWise, 8>());
  RegisterKernel(10251, Entry<CpuRefNHWCf::KerGlobalPooling2D, 11>());
  RegisterKernel(10254, Entry<CpuRefNHWCf::KerPooling2D, 14>());
  RegisterKernel(10257, Entry<CpuRefNHWCf::KerResize, 17>());
  RegisterKernel(10243, Entry<CpuRefBf::KerConcat, 3>());
  RegisterKernel(10247, Entry<CpuRefBf::KerDropout, 7>());
  RegisterKernel(10259, Entry<CpuRefBf::KerSoftmax, 19>());
}

const DnnExecutionOptions& DnnExecutionOptions::Default() {
  // One constant instance, built on the first call and shared by all callers; the language makes
  // that first construction thread-safe, and the reference stays valid until program exit.
  static const DnnExecutionOptions options;
  return options;
}

// `slot` selects an entry of `weights`, and that entry is in turn an index into the context's
// read-only operands; both steps are range-checked.
bool DnnFusedActivation::Init(const ActivationParams& params, const DnnCompileContext& context,
                              const std::vector<int32_t>& weights, uint32_t slot) {
  mParams = params;
  // Released before anything can return, so a second Init with another kind, or one that fails,
  // does not keep the earlier slopes.
  mWeight.Release();
  if (params.activationKind != NDnnOperator::ActivationKindPReLU) return true;
  if (slot >= weights.size() || !context.pReadOnlyOperands) return false;
  const int32_t idx = weights[slot];
  if (idx < 0 || static_cast<size_t>(idx) >= context.pReadOnlyOperands->size()) return false;
  return detail::BindOperandTensor((*context.pReadOnlyOperands)[idx], idx, -1, mWeight);
}

// Each result depends only on the input element at the same position, so in and out may be the
// same tensor. The shapes must match exactly, padding lanes of a blocked tensor included.
bool DnnFusedActivation::Apply(const CpuTensor& in, CpuTensor& out) const {
  if (!IsUsableTensor(in) || !IsUsableTensor(out) || !out.HasShape(in.Shape())) return false;
  const float* x = in.Data();
  float* y = out.Data();
  const int64_t n = in.shape.Count64();
  const float A = mParams.constA, B = mParams.constB;
  switch (mParams.activationKind) {
    case NDnnOperator::ActivationKindNone:
      // Running in place needs no copy at all.
      if (x != y) std::memmove(y, x, static_cast<size_t>(n) * sizeof(float));
      return true;
    case NDnnOperator::ActivationKindLinear:
      for (int64_t i = 0; i < n; ++i) y[i] = x[i] * A + B;
      return true;
    case NDnnOperator::ActivationKindPReLU:
      return ApplyPReLU(in, out);
    case NDnnOperator::ActivationKindReLU: {
      int64_t i = 0;
#if defined(__SSE2__)
      // Lane by lane the scalar rule: x where x >= 0, A * x otherwise (NaN included).
      const __m128 zero = _mm_setzero_ps(), a = _mm_set1_ps(A);
      for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        // An all-ones mask where x >= 0. It selects x there and A * x elsewhere; a NaN compares
        // false and so takes the product, which is NaN too.
        const __m128 keep = _mm_cmpge_ps(v, zero);
        _mm_storeu_ps(y + i, _mm_or_ps(_mm_and_ps(keep, v), _mm_andnot_ps(keep, _mm_mul_ps(a, v))));
      }
#endif
      for (; i < n; ++i) y[i] = x[i] >= 0.0f ? x[i] : A * x[i];
      return true;
    }
    case NDnnOperator::ActivationKindReLU1:
      // fmax returns its other argument for a NaN, so a NaN input comes out as -1.
      for (int64_t i = 0; i < n; ++i) y[i] = std::fmin(std::fmax(x[i], -1.0f), 1.0f);
      return true;
    case NDnnOperator::ActivationKindReLUN: {
      // Zero for a cap B >= 0. A negative cap lowers the branch below zero by the same amount, so
      // the two halves meet at x = 0: with B = -1 and A = 0.1, x = 0 gives -1 and x = -2 gives
      // -1.2.
      const float low = std::fmin(0.0f, B);
      for (int64_t i = 0; i < n; ++i) y[i] = x[i] >= 0.0f ? std::fmin(x[i], B) : A * x[i] + low;
      return true;
    }
    case NDnnOperator::ActivationKindSigmoid:
      for (int64_t i = 0; i < n; ++i) y[i] = 1.0f / (expf(-x[i]) + 1.0f);
      return true;
    case NDnnOperator::ActivationKindSoftPlus:
      for (int64_t i = 0; i < n; ++i) y[i] = logf(expf(x[i] * B) + 1.0f) * A;
      return true;
    case NDnnOperator::ActivationKindSoftSign:
      for (int64_t i = 0; i < n; ++i) y[i] = x[i] / (std::fabs(x[i]) + 1.0f);
      return true;
    case NDnnOperator::ActivationKindTanh:
      for (int64_t i = 0; i < n; ++i) y[i] = tanhf(x[i] * B) * A;
      return true;
    default:
      return false;
  }
}

// Relies on Apply for the checks that both tensors are usable and equal in shape. The layout
// decides where the channel index lies, and thus which slope an element gets.
bool DnnFusedActivation::ApplyPReLU(const CpuTensor& in, CpuTensor& out) const {
  // Empty when Init has not bound slopes, for instance because it failed.
  if (mWeight.IsEmpty()) return false;
  const float* w = mWeight.Data();
  const int64_t numWeights = mWeight.shape.Count64();
  // A single slope serves all channels; otherwise there must be one per channel.
  const bool channelShared = numWeights == 1;
  const float* x = in.Data();
  float* y = out.Data();
  auto slopeCountError = [&](int64_t C) {
    VELK_LOG_ERROR << "PReLU has " << numWeights << " slopes for " << C << " channels";
    return false;
  };
  const auto& s = in.shape;
  switch (mLayout) {
    case 9: {  // NCHW
      if (s.Dim() != 4) return false;
      // Widened to 64 bits before multiplying so that a large plane does not overflow 32-bit
      // arithmetic.
      const int64_t N = s.mData[0], C = s.mData[1], HW = int64_t{s.mData[2]} * s.mData[3];
      if (!channelShared && C != numWeights) return slopeCountError(C);
      for (int64_t n = 0; n < N; ++n)
        for (int64_t c = 0; c < C; ++c) {
          const float sl = channelShared ? w[0] : w[c];
          const int64_t base = (n * C + c) * HW;
          for (int64_t i = 0; i < HW; ++i) {
            const float v = x[base + i];
            y[base + i] = v >= 0.0f ? v : v * sl;
          }
        }
      return true;
    }
    case 10: {  // NHWC
      if (s.Dim() != 4) return false;
      // N, H and W collapse into one row count, because the channels of each pixel lie next to
      // each other.
      const int64_t C = s.mData[3], rows = int64_t{s.mData[0]} * s.mData[1] * s.mData[2];
      if (!channelShared && C != numWeights) return slopeCountError(C);
      for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < C; ++c) {
          const float sl = channelShared ? w[0] : w[c];
          const float v = x[r * C + c];
          y[r * C + c] = v >= 0.0f ? v : v * sl;
        }
      return true;
    }
    case 14: {  // NCHWcB
      if (s.Dim() != 5) return false;
      const int64_t N = s.mData[0], CBlks = s.mData[1], HW = int64_t{s.mData[2]} * s.mData[3], B = s.mData[4];
      // The tensor shape shows only whole blocks, so the real channel count has to come from the
      // slopes. With 20 slopes and blocks of 16 the tensor must have 2 blocks; 10 or 40 slopes
      // would be refused. A shared slope gives no count, so every lane is treated as a channel.
      const int64_t C = channelShared ? CBlks * B : numWeights;
      // The slopes must fill exactly the blocks the tensor holds, so that no slope index passes their end.
      if (B < 1 || (B & (B - 1)) != 0 || C > CBlks * B || (C + B - 1) / B != CBlks) return slopeCountError(C);
      // Channels in the last block: 20 in blocks of 16 leave 4, while 32 leave a remainder of 0,
      // which means a full 16.
      const int64_t lastLanes = C % B == 0 ? B : C % B;
      for (int64_t n = 0; n < N; ++n)
        for (int64_t cb = 0; cb < CBlks; ++cb) {
          // The padding lanes of the last block have no slope of their own, so they are skipped
          // and the output keeps what it held there.
          const int64_t lanes = cb == CBlks - 1 ? lastLanes : B;
          for (int64_t p = 0; p < HW; ++p) {
            // Start of one pixel's block of B lanes. With CBlks = 2, HW = 4 and B = 8, pixel 3 of
            // block 1 in the first image starts at (1 * 4 + 3) * 8 = 56.
            const int64_t base = ((n * CBlks + cb) * HW + p) * B;
            for (int64_t l = 0; l < lanes; ++l) {
              const float sl = channelShared ? w[0] : w[cb * B + l];
              const float v = x[base + l];
              y[base + l] = v >= 0.0f ? v : v * sl;
            }
          }
        }
      return true;
    }
    default:
      return false;
  }
}

// Seeds the output from the first input, or from the first two in one pass, then folds in the
// rest. Later inputs are checked only when their turn comes, so a false result can leave the
// output partly computed.
bool ComputeElementWise(std::vector<CpuTensor>& tensors, const DnnOperator& op) {
  using namespace NDnnOperator;
  if (op.kind != OperatorKindElementWise || op.outputs.size() != 1 || op.inputs.size() < 2) return false;
  // Gives null for an index outside the tensor list, so bad operator indices end in a false result
  // instead of a stray read.
  auto at = [&](int32_t idx) -> CpuTensor* {
    return idx >= 0 && static_cast<size_t>(idx) < tensors.size() ? &tensors[idx] : nullptr;
  };
  CpuTensor* out = at(op.outputs[0]);
  CpuTensor* in0 = at(op.inputs[0]);
  if (!out || !in0 || !IsUsableTensor(*out) || !IsUsableTensor(*in0) || !in0->HasShape(out->Shape())) return false;
  const ElementWiseParams& ep = op.params.ElementWiseParams;
  const size_t numInputs = op.inputs.size();
  const int64_t n = out->shape.Count64();
  const int32_t k = ep.coeffs.mSize;
  const int32_t kind = ep.elementWiseKind;
  float* y = out->Data();
  const float* x0 = in0->Data();
  // First input not yet folded into the output; the loop below starts there.
  size_t next = 1;
  const bool plainKind = kind == ElementWiseKindMax || kind == ElementWiseKindProd ||
                         (kind == ElementWiseKindSum && k == 0);
  // Stays null for a weighted sum, which needs its coefficients applied. A second input that fails
  // the next test is not an error yet: the loop examines it again.
  const CpuTensor* in1 = plainKind ? at(op.inputs[1]) : nullptr;
  if (in1 && IsUsableTensor(*in1) && in1->HasShape(out->Shape()) && (in1->Data() != y || y == x0)) {
    // The first two inputs in one pass, with the values the copy of the first and the loop over the second give.
    const float* x1 = in1->Data();
    if (kind == ElementWiseKindSum)
      CombinePair<ElementWiseKindSum>(x1, x0, y, n);
    else if (kind == ElementWiseKindProd)
      CombinePair<ElementWiseKindProd>(x1, x0, y, n);
    else
      CombinePair<ElementWiseKindMax>(x0, x1, y, n);
    next = 2;
  } else if (kind == ElementWiseKindSum && k > 0) {
    // One coefficient per input is required, which also keeps the indexing by j below in range.
    // With coefficients {2, 3} and elements 1 and 4, this pass writes 2 and the loop makes it 3 *
    // 4 + 2 = 14.
    if (static_cast<size_t>(k) != numInputs) return false;
    for (int64_t i = 0; i < n; ++i) y[i] = x0[i] * ep.coeffs.mData[0];
  } else if (y != x0) {
    std::memmove(y, x0, static_cast<size_t>(n) * sizeof(float));
  }
  for (size_t j = next; j < numInputs; ++j) {
    CpuTensor* in = at(op.inputs[j]);
    if (!in || !IsUsableTensor(*in) || !in->HasShape(out->Shape())) return false;
    const float* x = in->Data();
    switch (kind) {
      case ElementWiseKindSum:
        if (k > 0) {
          const float c = ep.coeffs.mData[j];
          for (int64_t i = 0; i < n; ++i) y[i] = x[i] * c + y[i];
        } else {
          CombinePair<ElementWiseKindSum>(x, y, y, n);
        }
        break;
      case ElementWiseKindProd:
        CombinePair<ElementWiseKindProd>(x, y, y, n);
        break;
      case ElementWiseKindMax:
        // Operand order matters for NaN: the comparison is then false and the second operand wins.
        // A NaN held in y is thus replaced by the new input, while a NaN in the new input is taken
        // over.
        CombinePair<ElementWiseKindMax>(y, x, y, n);
        break;
      default:
        break;
    }
  }
  return true;
}

// Explicit instantiation generates the members of these templates for the reference device in this
// source file.
template class DnnCompilationBase<CpuRefDevice>;
template class DnnCompilation<CpuRefDevice>;
template class DnnExecutionBase<CpuRefDevice>;

}  // namespace velk::dnn::NDnnDevice
