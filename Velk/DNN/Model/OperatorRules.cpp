// Rules every engine stage applies to single operators and operands: names, structural checks, layout lists,
// window arithmetic, fused activations and the move of an operator to another work-space layout.
#include <cmath>
#include <cstring>
#include <limits>

#include "Velk/DNN/Base/Logging.h"
#include "Velk/DNN/Model/DnnOperand.h"
#include "Velk/DNN/Model/DnnOperator.h"
#include "Velk/DNN/Operators/DnnCustomOperator.h"
#include "Velk/DNN/Operators/DnnOperatorVisitor.h"
#include "Velk/DNN/Tensor/Layout.h"

namespace velk::dnn {

namespace NDnnOperand {

// Multiplies the extents from dimStart to the last axis in 32 bits. Rank 0 gives 0, while a
// dimStart at or past the rank gives the empty product 1: for {2, 3, 4}, dimStart 1 gives 12 and
// dimStart 3 gives 1.
int32_t NumElements(const DnnOperandDesc& desc, int32_t dimStart) {
  const int32_t dim = desc.shape.mSize;
  if (dim <= 0) return 0;
  VELK_ASSERT(0 <= dimStart);
  if (dimStart >= dim) return 1;
  int32_t p = 1;
  for (int32_t i = dimStart; i < dim && i < MaxTensorDim; ++i) p *= desc.shape.mData[i];
  return p;
}

// Works on the half-open range [dimStart, dimEnd), so an empty range gives 1, except on a rank 0
// shape, which gives 0.
int32_t NumElementsRange(const DnnOperandDesc& desc, int32_t dimStart, int32_t dimEnd) {
  const int32_t dim = desc.shape.mSize;
  VELK_ASSERT(0 <= dimStart && dimStart <= dimEnd && dimEnd <= dim);
  if (dim == 0) return 0;
  int32_t p = 1;
  for (int32_t i = dimStart; i < dimEnd; ++i) p *= desc.shape.mData[i];
  return p;
}

int64_t NumElements64(const DnnOperandDesc& desc) { return desc.shape.Count64(); }

bool IsEmptyShape(const DnnOperandDesc& desc) {
  if (desc.shape.mSize <= 0) return true;
  for (int32_t i = 0; i < desc.shape.mSize && i < MaxTensorDim; ++i)
    if (desc.shape.mData[i] <= 0) return true;
  return false;
}

uint64_t GetElementSize(const DnnOperandDesc& desc) {
  const int32_t dataKind = desc.dataKind;
  VELK_ASSERT(dataKind >= 0 && dataKind < NStorage::StorageDataKindCount);
  return NStorage::kStorageElementSizes[dataKind];
}

// Checks the data kind, the layout kind and the rank. Extents are not looked at, so a shape with a
// zero extent passes here; IsEmptyShape detects that case.
bool ValidateOperand(const DnnOperandDesc& desc) {
  if (desc.dataKind < 0 || desc.dataKind >= NStorage::StorageDataKindCount) {
    VELK_LOG_ERROR << "Illegal parameter: dataKind MUST in [0, StorageDataKindCount)";
    return false;
  }
  if (desc.layoutKind < 0 || desc.layoutKind >= NTensor::TensorLayoutKindCount) {
    VELK_LOG_ERROR << "Illegal parameter: layoutKind MUST in [0, TensorLayoutKindCount)";
    return false;
  }
  if (desc.shape.mSize < 0 || desc.shape.mSize > MaxTensorDim) {
    VELK_LOG_ERROR << "Illegal parameter: Tensor dimension MUST in [0, MaxTensorDim]";
    return false;
  }
  return true;
}

}  // namespace NDnnOperand

namespace NDnnOperator {
namespace {

// Indexed by operator kind, so the order has to agree with the case numbers in both Accept
// methods: Conv2D stands at 4, Custom at 20.
const char* const kOperatorKindNames[OperatorKindCount] = {
    "Activation", "BatchNorm",       "Bias", "Concat",  "Conv2D",    "Conv2DTranspose", "Crop",
    "Dropout",    "ElementWise",     "Flatten", "FullyConnected", "GlobalPooling2D", "LRN", "Permute",
    "Pooling2D",  "ReLayout",        "Reshape", "Resize",  "Scale",     "Softmax",         "Custom"};
const char* const kActivationNames[ActivationKindCount] = {"None",    "Linear",  "PReLU",    "ReLU",     "ReLU1",
                                                           "ReLUN",   "Sigmoid", "SoftPlus", "SoftSign", "Tanh"};
const char* const kElementWiseNames[ElementWiseKindCount] = {"Max", "Prod", "Sum"};
const char* const kPoolingNames[PoolingKindCount] = {"Avg", "Max"};
const char* const kResizeNames[ResizeKindCount] = {"Nearest", "Bilinear"};

bool FitsSize(int64_t v) { return v >= 1 && v <= std::numeric_limits<int32_t>::max(); }

// Explicit-pad output size of one axis, in 64 bits.
int64_t WindowSpan(int64_t in, int64_t before, int64_t after, int64_t k, int64_t d) {
  // The value is the farthest offset at which a window can start; callers divide it by the stride
  // and add 1. With in 7, pads 1 and 1, k 3 and d 1 it is 6, so stride 2 gives 6 / 2 + 1 = 4.
  return in + before + after - (k - 1) * d - 1;
}

// ok is only ever cleared here, never set, so one flag can gather the verdict for both axes.
int64_t PoolingAxis(int64_t in, int64_t before, int64_t after, int64_t k, int64_t s, int64_t d, bool ceilMode,
                    bool& ok) {
  const int64_t h = WindowSpan(in, before, after, k, d);
  if (!ceilMode) return h / s + 1;
  if (before + after == 0) return (h + s - 1) / s + 1;
  // Rounding up can add a window that starts in the trailing padding, so its start s * c is
  // compared with A, the end of the input. With pads 1 and 1, s 2 and d 1: in 6 and k 3 give h 5,
  // c 3 and 6 < 7, so 4 windows; in 5 and k 2 give h 5, c 3 and 6 is not below 6, so 3.
  const int64_t c = (h + s - 1) / s;
  const int64_t A = in + before;
  if (s * c < A) return c + 1;
  // The last window must start inside the input or the padding before it.
  if (!(s * (c - 1) < A)) ok = false;
  return c;
}

}  // namespace

const char* GetOperatorKindName(int32_t kind) {
  return kind >= 0 && kind < OperatorKindCount ? kOperatorKindNames[kind] : "Invalid";
}
const char* GetActivationKindName(int32_t kind) {
  return kind >= 0 && kind < ActivationKindCount ? kActivationNames[kind] : "Invalid";
}
const char* GetElementWiseKindName(int32_t kind) {
  return kind >= 0 && kind < ElementWiseKindCount ? kElementWiseNames[kind] : "Invalid";
}
const char* GetPoolingKindName(int32_t kind) {
  return kind >= 0 && kind < PoolingKindCount ? kPoolingNames[kind] : "Invalid";
}
const char* GetResizeKindName(int32_t kind) {
  return kind >= 0 && kind < ResizeKindCount ? kResizeNames[kind] : "Invalid";
}

// Writes outH and outW together and only on success; a false return leaves both as they were. The
// strides are divisors and must not be zero, which ValidateFilter2DParams checks.
bool Filter2DParams::CalcOutputSize(int32_t inH, int32_t inW, int32_t& outH, int32_t& outW) const {
  int64_t h, w;
  if (paddingKind == PaddingKindSame) {
    // Same padding rounds input / stride up, whatever the kernel: 7 with stride 2 gives 8 / 2 = 4.
    // Widening first keeps the sum from overflowing int32_t.
    h = (int64_t{inH} + strideH - 1) / strideH;
    w = (int64_t{inW} + strideW - 1) / strideW;
  } else {
    h = WindowSpan(inH, padTop, padBottom, kernelH, dilationH) / strideH + 1;
    w = WindowSpan(inW, padLeft, padRight, kernelW, dilationW) / strideW + 1;
  }
  if (!FitsSize(h) || !FitsSize(w)) return false;
  outH = static_cast<int32_t>(h);
  outW = static_cast<int32_t>(w);
  return true;
}

// ceilMode matters for explicit padding only, because the same-padding formula already rounds up.
bool Filter2DParams::CalcPoolingOutputSize(int32_t inH, int32_t inW, int32_t& outH, int32_t& outW,
                                           bool ceilMode) const {
  int64_t h, w;
  bool ok = true;
  if (paddingKind == PaddingKindSame) {
    h = (int64_t{inH} + strideH - 1) / strideH;
    w = (int64_t{inW} + strideW - 1) / strideW;
  } else {
    h = PoolingAxis(inH, padTop, padBottom, kernelH, strideH, dilationH, ceilMode, ok);
    w = PoolingAxis(inW, padLeft, padRight, kernelW, strideW, dilationW, ceilMode, ok);
  }
  if (!ok || !FitsSize(h) || !FitsSize(w)) return false;
  outH = static_cast<int32_t>(h);
  outW = static_cast<int32_t>(w);
  return true;
}

bool Filter2DParams::CalcTransposedOutputSize(int32_t inH, int32_t inW, int32_t& outH, int32_t& outW) const {
  int64_t h, w;
  if (paddingKind == PaddingKindSame) {
    h = int64_t{inH} * strideH;
    w = int64_t{inW} * strideW;
  } else {
    if (kernelH < strideH || kernelW < strideW) {
      VELK_LOG_WARNING
          << "TensorFlow-Slim behaves differently to Caffe when stride > kernelSize in transposed convolution";
    }
    // Runs the convolution formula backwards: in 4, stride 2, kernel 4, dilation 1 and pads 1 and
    // 1 give 3 + 6 - 1 - 1 + 1 = 8, and CalcOutputSize takes 8 back to 4. Padding trims the result
    // here.
    h = (int64_t{kernelH} - 1) * dilationH + int64_t{strideH} * (inH - 1) - padTop - padBottom + 1;
    w = (int64_t{kernelW} - 1) * dilationW + int64_t{strideW} * (inW - 1) - padLeft - padRight + 1;
  }
  if (!FitsSize(h) || !FitsSize(w)) return false;
  outH = static_cast<int32_t>(h);
  outW = static_cast<int32_t>(w);
  return true;
}

// Turns same padding into explicit amounts. The output size passed in must be the one
// CalcOutputSize gives for same padding; any other is refused before a pad is written.
bool Filter2DParams::CalcSamePadding(int32_t inH, int32_t inW, int32_t outH, int32_t outW, int32_t& top,
                                     int32_t& bottom, int32_t& left, int32_t& right) const {
  if (outH != (int64_t{inH} + strideH - 1) / strideH || outW != (int64_t{inW} + strideW - 1) / strideW) return false;
  // The total is what the last window needs beyond the input: in 8, out 4, stride 2, kernel 3 and
  // dilation 1 give 6 + 2 - 8 + 1 = 1.
  int64_t th = int64_t{strideH} * (outH - 1) + int64_t{kernelH - 1} * dilationH - inH + 1;
  int64_t tw = int64_t{strideW} * (outW - 1) + int64_t{kernelW - 1} * dilationW - inW + 1;
  // A kernel smaller than the stride can leave input uncovered: kernel 1 in the same case gives
  // -1, which becomes 0.
  if (th < 0) th = 0;
  if (tw < 0) tw = 0;
  if (th > std::numeric_limits<int32_t>::max() || tw > std::numeric_limits<int32_t>::max()) return false;
  top = static_cast<int32_t>(th / 2);
  // An odd total puts the extra row at the bottom and the extra column at the right, so 1 splits
  // into 0 and 1.
  bottom = static_cast<int32_t>(th - th / 2);
  left = static_cast<int32_t>(tw / 2);
  right = static_cast<int32_t>(tw - tw / 2);
  return true;
}

bool Filter2DParams::CalcSamePaddingTransposed(int32_t inH, int32_t inW, int32_t outH, int32_t outW, int32_t& top,
                                               int32_t& bottom, int32_t& left, int32_t& right) const {
  if (outH != int64_t{inH} * strideH || outW != int64_t{inW} * strideW) return false;
  // The total is now what gets trimmed from the full transposed result. In 4, out 8, stride 2,
  // kernel 4 and dilation 1 give 6 + 3 - 8 + 1 = 2, one per side, and CalcTransposedOutputSize
  // with those pads returns 8 again.
  int64_t th = int64_t{strideH} * (inH - 1) + int64_t{kernelH - 1} * dilationH - outH + 1;
  int64_t tw = int64_t{strideW} * (inW - 1) + int64_t{kernelW - 1} * dilationW - outW + 1;
  if (th < 0) th = 0;
  if (tw < 0) tw = 0;
  if (th > std::numeric_limits<int32_t>::max() || tw > std::numeric_limits<int32_t>::max()) return false;
  top = static_cast<int32_t>(th / 2);
  bottom = static_cast<int32_t>(th - th / 2);
  left = static_cast<int32_t>(tw / 2);
  right = static_cast<int32_t>(tw - tw / 2);
  return true;
}

// Clears the raw bytes of params, so whichever parameter record the kind selects starts out as
// zeros.
DnnOperator::DnnOperator() { std::memset(&params, 0, sizeof params); }

DnnOperator::DnnOperator(const std::shared_ptr<IDnnCustomOperator>& spCustomOp) : DnnOperator() {
  VELK_ASSERT(spCustomOp.get());
  SetCustomOperator(spCustomOp);
}

// Takes the layouts, their hash and the type id from the custom object at this moment, so a layout
// changed directly on the object afterwards needs another call here.
void DnnOperator::SetCustomOperator(const std::shared_ptr<IDnnCustomOperator>& spCustomOp) {
  VELK_ASSERT(spCustomOp.get());
  customOp = spCustomOp;
  kind = OperatorKindCustom;
  customOp->GetWSLayouts(wsLayouts, wsLayoutsHash);
  params.CustomParams.customOpTypeId = customOp->GetTypeId();
}

// The literals are kind numbers in the order of kOperatorKindNames. An unknown kind returns false,
// which a caller cannot tell from a visitor method that returned false.
bool DnnOperator::Accept(DnnOperatorVisitor<true>& v) const {
  switch (kind) {
    case 0: return v.VisitActivation(*this);
    case 1: return v.VisitBatchNorm(*this);
    case 2: return v.VisitBias(*this);
    case 3: return v.VisitConcat(*this);
    case 4: return v.VisitConv2D(*this);
    case 5: return v.VisitConv2DTranspose(*this);
    case 6: return v.VisitCrop(*this);
    case 7: return v.VisitDropout(*this);
    case 8: return v.VisitElementWise(*this);
    case 9: return v.VisitFlatten(*this);
    case 10: return v.VisitFullyConnected(*this);
    case 11: return v.VisitGlobalPooling2D(*this);
    case 12: return v.VisitLRN(*this);
    case 13: return v.VisitPermute(*this);
    case 14: return v.VisitPooling2D(*this);
    case 15: return v.VisitReLayout(*this);
    case 16: return v.VisitReshape(*this);
    case 17: return v.VisitResize(*this);
    case 18: return v.VisitScale(*this);
    case 19: return v.VisitSoftmax(*this);
    case 20: return v.VisitCustom(*this);
    default: return false;
  }
}

// Lets a visitor change the operator, as ConvertWSLayout needs. A new kind needs a case in both
// switches.
bool DnnOperator::Accept(DnnOperatorVisitor<false>& v) {
  switch (kind) {
    case 0: return v.VisitActivation(*this);
    case 1: return v.VisitBatchNorm(*this);
    case 2: return v.VisitBias(*this);
    case 3: return v.VisitConcat(*this);
    case 4: return v.VisitConv2D(*this);
    case 5: return v.VisitConv2DTranspose(*this);
    case 6: return v.VisitCrop(*this);
    case 7: return v.VisitDropout(*this);
    case 8: return v.VisitElementWise(*this);
    case 9: return v.VisitFlatten(*this);
    case 10: return v.VisitFullyConnected(*this);
    case 11: return v.VisitGlobalPooling2D(*this);
    case 12: return v.VisitLRN(*this);
    case 13: return v.VisitPermute(*this);
    case 14: return v.VisitPooling2D(*this);
    case 15: return v.VisitReLayout(*this);
    case 16: return v.VisitReshape(*this);
    case 17: return v.VisitResize(*this);
    case 18: return v.VisitScale(*this);
    case 19: return v.VisitSoftmax(*this);
    case 20: return v.VisitCustom(*this);
    default: return false;
  }
}

bool DnnOperator::Validate() const {
  constexpr size_t kMax = std::numeric_limits<int32_t>::max();
  if (kind < 0 || kind >= OperatorKindCount) {
    VELK_LOG_ERROR << "Illegal parameter: kind MUST in [0, OperatorKindCount)";
    return false;
  }
  if (weights.size() > kMax) {
    VELK_LOG_ERROR << "Illegal parameter: Operator has too many weights";
    return false;
  }
  if (inputs.size() > kMax) {
    VELK_LOG_ERROR << "Illegal parameter: Operator has too many inputs";
    return false;
  }
  if (outputs.empty()) {
    VELK_LOG_ERROR << "Illegal parameter: Number of operator outputs should >= 1";
    return false;
  }
  if (outputs.size() > kMax) {
    VELK_LOG_ERROR << "Illegal parameter: Operator has too many outputs";
    return false;
  }
  // The lists are compared entry by entry, so an empty list and {0} differ here although
  // IsAnyLayoutList accepts both.
  if (kind == OperatorKindActivation && wsLayouts.inLayoutKinds != wsLayouts.outLayoutKinds) {
    VELK_LOG_ERROR << "Illegal parameter: Activation should not change wsLayouts";
    return false;
  }
  return true;
}

// The cases are Conv2D, Conv2DTranspose, Crop, ElementWise, FullyConnected, GlobalPooling2D and
// Pooling2D. A kind may be listed only if its parameter record starts with the activation fields,
// because SetFusedActivation and GetFusedActivation treat the start of params as ActivationParams.
bool HasFusedActivation(const DnnOperator& op) {
  switch (op.kind) {
    case 4: case 5: case 6: case 8: case 10: case 11: case 14: return true;
    default: return false;
  }
}

bool SetFusedActivation(DnnOperator& op, const ActivationParams& p) {
  if (!HasFusedActivation(op)) return false;
  // The seven records all begin with the three activation fields.
  std::memcpy(&op.params, &p, sizeof p);
  return true;
}

// Returns a view into op.params, not a copy, so it must not outlive op and shows later changes.
// Null means that the kind has no fused activation.
const ActivationParams* GetFusedActivation(const DnnOperator& op) {
  if (!HasFusedActivation(op)) return nullptr;
  return reinterpret_cast<const ActivationParams*>(&op.params);
}

// Reads a list that may be shortened: empty means 0 for every index and a single entry serves
// every index. So {9} gives 9 for i = 5, while {9, 0} requires i to be 0 or 1.
int32_t GetPerIndexValue(int32_t i, const std::vector<int32_t>& list) {
  const size_t N = list.size();
  if (N == 0) return 0;
  if (N == 1) return list[0];
  VELK_ASSERT(i >= 0 && static_cast<size_t>(i) < N);
  return list[static_cast<size_t>(i)];
}

bool IsAnyLayoutList(const std::vector<int32_t>& list) { return list.empty() || (list.size() == 1 && list[0] == 0); }

// Zero entries match every layout and an empty list passes: with layout 10, {0, 10} passes and {9}
// fails.
bool AllZeroOr(int32_t layout, const std::vector<int32_t>& list) {
  for (int32_t v : list)
    if (v != 0 && v != layout) return false;
  return true;
}

// Zero entries stay zero, so an operand that accepted any layout still does after a conversion.
void ReplaceNonZero(int32_t layout, std::vector<int32_t>& list) {
  for (int32_t& v : list)
    if (v != 0) v = layout;
}

bool ValidateWSLayouts(const DnnWSLayouts& layouts) {
  for (int32_t v : layouts.inLayoutKinds)
    if (v < 0 || v >= NTensor::TensorLayoutKindCount) {
      VELK_LOG_ERROR << "Illegal parameter: inLayoutKind MUST in [0, TensorLayoutKindCount)";
      return false;
    }
  for (int32_t v : layouts.outLayoutKinds)
    if (v < 0 || v >= NTensor::TensorLayoutKindCount) {
      VELK_LOG_ERROR << "Illegal parameter: outLayoutKind MUST in [0, TensorLayoutKindCount)";
      return false;
    }
  return true;
}

bool ValidateFilter2DParams(const Filter2DParams& p) {
  if (p.kernelH < 1 || p.kernelW < 1) {
    VELK_LOG_ERROR << "Illegal parameter: Kernel size should >= 1";
    return false;
  }
  if (p.padTop < 0 || p.padBottom < 0 || p.padLeft < 0 || p.padRight < 0) {
    VELK_LOG_ERROR << "Illegal parameter: Padding should >= 0";
    return false;
  }
  if (p.strideH < 1 || p.strideW < 1) {
    VELK_LOG_ERROR << "Illegal parameter: Stride should >= 1";
    return false;
  }
  if (p.dilationH < 1 || p.dilationW < 1) {
    VELK_LOG_ERROR << "Illegal parameter: Dilation should >= 1";
    return false;
  }
  return true;
}

// Covers inputs and outputs but not weights. An index outside rwOperands gives false instead of
// being read, and an operator without operands passes for every rank.
bool HaveOperandsRank(const DnnOperator& op, int32_t rank,
                      const std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands) {
  for (const auto* list : {&op.inputs, &op.outputs})
    for (int32_t idx : *list) {
      if (idx < 0 || static_cast<size_t>(idx) >= rwOperands.size()) return false;
      if (rwOperands[idx].desc.shape.mSize != rank) return false;
    }
  return true;
}

bool ConvertWSLayout(DnnOperator& op, int32_t L) {
  if (L < 0 || L >= NTensor::TensorLayoutKindCount || op.wsLayoutsHash < 0 ||
      op.wsLayoutsHash >= NTensor::TensorLayoutKindCount)
    return false;
  const bool inOk = AllZeroOr(L, op.wsLayouts.inLayoutKinds);
  const bool outOk = AllZeroOr(L, op.wsLayouts.outLayoutKinds);
  if (inOk && outOk) return true;
  // A zero hash names no source layout that could be compared with L.
  if (op.wsLayoutsHash == 0 && L != 0) return false;
  if (NTensor::TensorLayoutInfo::Dimension[NTensor::GetBaseLayout(op.wsLayoutsHash)] !=
      NTensor::TensorLayoutInfo::Dimension[NTensor::GetBaseLayout(L)])
    return false;
  // The converter runs before the lists and the hash are changed, so when it refuses, both still
  // describe the old layout.
  DnnWSLayoutsConverter converter(L);
  if (!op.Accept(converter)) return false;
  if (!inOk) ReplaceNonZero(L, op.wsLayouts.inLayoutKinds);
  if (!outOk) ReplaceNonZero(L, op.wsLayouts.outLayoutKinds);
  op.wsLayoutsHash = L;
  return true;
}

// Custom operators share one kind, so the type id is added to tell them apart. Built-in kinds use
// 0 to 19, and a custom type id of 5 gives 25.
int32_t GetKindKey(const DnnOperator& op) {
  if (op.kind == OperatorKindCustom) return OperatorKindCustom + op.params.CustomParams.customOpTypeId;
  return op.kind;
}

// Negative axes count from the end: with rank 4, -1 gives 3 and -4 gives 0. An axis past the end
// wraps, so 4 gives 0, while -5 leaves a negative remainder and gives -1.
int32_t NormalizeAxis(int32_t axis, int32_t rank) {
  if (rank <= 0) return -1;
  const int32_t a = (axis + rank) % rank;
  return a < 0 ? -1 : a;
}

}  // namespace NDnnOperator
}  // namespace velk::dnn
