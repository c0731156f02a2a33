#pragma once
// Operator records of a model: kinds, the parameter record of each kind, window arithmetic, costs and the
// operator record itself. Operators refer to operands by index only. Plain values; one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Velk/DNN/Tensor/Tensor.h"

namespace velk::dnn {

namespace NDnnOperand {
struct DnnReadOnlyOperand;
struct DnnReadWriteOperand;
}  // namespace NDnnOperand

namespace NDnnOperator {

// Capacity of the float lists in a parameter record (ElementWise coefficients); the validators refuse longer.
inline constexpr int32_t MaxSerializableArraySize = 32;

// Stored in model files as these numbers: append new kinds, never renumber (kernel keys are built from them too).
enum OperatorKind : int32_t {
  OperatorKindActivation = 0,
  OperatorKindBatchNorm = 1,
  OperatorKindBias = 2,
  OperatorKindConcat = 3,
  OperatorKindConv2D = 4,
  OperatorKindConv2DTranspose = 5,
  OperatorKindCrop = 6,
  OperatorKindDropout = 7,
  OperatorKindElementWise = 8,
  OperatorKindFlatten = 9,
  OperatorKindFullyConnected = 10,
  OperatorKindGlobalPooling2D = 11,
  OperatorKindLRN = 12,
  OperatorKindPermute = 13,
  OperatorKindPooling2D = 14,
  OperatorKindReLayout = 15,
  OperatorKindReshape = 16,
  OperatorKindResize = 17,
  OperatorKindScale = 18,
  OperatorKindSoftmax = 19,
  OperatorKindCustom = 20,
};
inline constexpr int32_t OperatorKindCount = 21;

// What each kind computes with the record's constants A and B (the reference device's definitions):
// Linear x*A + B; ReLU x for x >= 0 else A*x; ReLU1 clamps to [-1, 1]; ReLUN min(x, B) for x >= 0 else
// A*x + min(0, B); SoftPlus A*log(1 + exp(B*x)); Tanh A*tanh(B*x); Sigmoid and SoftSign ignore A and B. PReLU
// takes its slopes from a weight (one shared slope or one per channel).
enum ActivationKind : int32_t {
  ActivationKindNone = 0,
  ActivationKindLinear = 1,
  ActivationKindPReLU = 2,
  ActivationKindReLU = 3,
  ActivationKindReLU1 = 4,
  ActivationKindReLUN = 5,
  ActivationKindSigmoid = 6,
  ActivationKindSoftPlus = 7,
  ActivationKindSoftSign = 8,
  ActivationKindTanh = 9,
};
inline constexpr int32_t ActivationKindCount = 10;

enum ElementWiseKind : int32_t { ElementWiseKindMax = 0, ElementWiseKindProd = 1, ElementWiseKindSum = 2 };
inline constexpr int32_t ElementWiseKindCount = 3;

enum PoolingKind : int32_t { PoolingKindAvg = 0, PoolingKindMax = 1 };
inline constexpr int32_t PoolingKindCount = 2;

enum ResizeKind : int32_t { ResizeKindNearest = 0, ResizeKindBilinear = 1 };
inline constexpr int32_t ResizeKindCount = 2;

// Each returns "Invalid" outside its range.
const char* GetOperatorKindName(int32_t kind);
const char* GetActivationKindName(int32_t kind);
const char* GetElementWiseKindName(int32_t kind);
const char* GetPoolingKindName(int32_t kind);
const char* GetResizeKindName(int32_t kind);

// A count and a fixed number of slots; the slots past the count are zero. Trivial, so it can live in the
// parameter union.
template <class T, int32_t Capacity>
// Nothing checks mSize against Capacity here: the validators refuse a record whose count is outside 0..Capacity
// before anything reads mData, and readers of a record index only below mSize.
struct SerializableArray {
  int32_t mSize;
  T mData[Capacity];
};

// The activation of an Activation operator and the fused activation that several kinds carry at the head of their
// record; constA and constB are finite (the validator refuses others) and read as listed at ActivationKind.
struct ActivationParams {
  int32_t activationKind;
  float constA;
  float constB;
};

// Window of a convolution or pooling. Arithmetic in int32 with truncating division, as the kernels use it.
struct Filter2DParams {
  // Window size, pads, strides and dilations in pixels; the validator refuses a size, stride or dilation below 1
  // and a negative pad.
  int32_t kernelH, kernelW;
  int32_t paddingKind;  // 1: SAME; anything else: the explicit pads
  int32_t padTop, padBottom, padLeft, padRight;
  int32_t strideH, strideW;
  int32_t dilationH, dilationW;

  static constexpr int32_t PaddingKindSame = 1;

  // Output sizes of a convolution; false when the window does not fit (a size below 1 or an int32 overflow).
  bool CalcOutputSize(int32_t inH, int32_t inW, int32_t& outH, int32_t& outW) const;
  // Pooling sizes with optional ceil rounding; false where the last window would start beyond the input and its
  // leading pad, or a size below 1.
  bool CalcPoolingOutputSize(int32_t inH, int32_t inW, int32_t& outH, int32_t& outW, bool ceilMode) const;
  // Output sizes of a transposed convolution (the input sizes its forward window would have read); false for a
  // size below 1 or an int32 overflow.
  bool CalcTransposedOutputSize(int32_t inH, int32_t inW, int32_t& outH, int32_t& outW) const;
  // The pads that make a SAME window give outH x outW (the odd pixel goes to bottom and right). False, pads
  // untouched, when the output is not ceil(in / stride) or a pad would pass int32.
  bool CalcSamePadding(int32_t inH, int32_t inW, int32_t outH, int32_t outW, int32_t& top, int32_t& bottom,
                       int32_t& left, int32_t& right) const;
  // The same for a transposed window, whose SAME output is in * stride; false, pads untouched, otherwise.
  bool CalcSamePaddingTransposed(int32_t inH, int32_t inW, int32_t outH, int32_t outW, int32_t& top,
                                 int32_t& bottom, int32_t& left, int32_t& right) const;
};

struct BatchNormParams {
  int32_t inferenceMode;  // non-zero: normalise with the stored statistics (zero is refused)
  // in [0, 1]
  float movingAverageFraction;
  // above 0
  float eps;
};
// Adds a bias to input 0 from `axis` on. With a second input the bias is that input (its sizes match input 0's
// from `axis`); else it is the single 1-axis weight, one value per element of axes [axis, axis + numAxes)
// (numAxes -1: to the last axis).
struct BiasParams {
  int32_t axis;
  int32_t numAxes;
};
// Joins the inputs along `axis` (negative counts from the end); every other size must match input 0.
struct ConcatParams {
  int32_t axis;
};
// Conv2D and Conv2DTranspose share this record.
struct Conv2DParams {
  int32_t activationKind;
  float constA;
  float constB;
  Filter2DParams filter2DParams;
  // Channels of the input and the output, and the groups they are split into: each at least 1, and both
  // channel counts divisible by `groups`. Weight 0 is the filter; a non-zero hasBias makes weight 1 the bias.
  int32_t inputC;
  int32_t outputC;
  int32_t groups;
  int32_t hasBias;
};
// Cuts input 0 to the size of input 1 on the axes from `axis` on, starting at the offsets: none (all 0), one
// shared by the cropped axes, or one per cropped axis. An offset that leaves too little of input 0 fails the shapes.
struct CropParams {
  int32_t activationKind;
  float constA;
  float constB;
  int32_t axis;
  SerializableArray<int32_t, MaxTensorDim> offsets;
};
// Inference only: the output is the input times (1 - dropoutRatio), or a plain copy when skipScale is non-zero.
// The ratio lies in (0, 1).
struct DropoutParams {
  float dropoutRatio;
  int32_t skipScale;
};
// Combines two or more inputs of one shape by max, product or sum. For a sum, a non-empty `coeffs` holds one
// factor per input (input j is multiplied by coeffs[j]); the other kinds ignore it with a warning.
struct ElementWiseParams {
  int32_t activationKind;
  float constA;
  float constB;
  int32_t elementWiseKind;
  SerializableArray<float, MaxSerializableArraySize> coeffs;
};
// Merges axes startAxis..endAxis, both included (negative counts from the end); a reversed range is refused.
struct FlattenParams {
  int32_t startAxis;
  int32_t endAxis;
};
// Maps the numInputs values of the axes from `axis` on (their product must equal it) to numOutputs values; the
// output keeps the axes before `axis` and ends in one of numOutputs. A non-zero hasBias adds a bias weight.
struct FullyConnectedParams {
  int32_t activationKind;
  float constA;
  float constB;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t axis;
  int32_t hasBias;
};
// Max or average over each channel's whole H x W plane.
struct GlobalPooling2DParams {
  int32_t activationKind;
  float constA;
  float constB;
  int32_t poolingKind;
};
// Local response normalisation across channels, 4-axis inputs only; radius >= 1, bias, alpha and beta above 0.
// No device of this engine has a kernel for it (nor for BatchNorm): a model using either loads and validates
// but does not compile.
struct LRNParams {
  int32_t radius;
  float bias;
  float alpha;
  float beta;
  int32_t normWithinChannel;  // non-zero is refused
};
// orders[k] is the input axis that becomes output axis k; one entry per axis.
struct PermuteParams {
  SerializableArray<int32_t, MaxTensorDim> orders;
};
// Max or average over a window. A non-zero ceilMode rounds the output size up; a non-zero avgIncludesPadding
// divides an average by the window's cells inside the padded input (pads counted) instead of by those inside
// the input alone.
struct Pooling2DParams {
  int32_t activationKind;
  float constA;
  float constB;
  Filter2DParams filter2DParams;
  int32_t poolingKind;
  int32_t ceilMode;
  int32_t avgIncludesPadding;
};
// ReLayout moves a tensor between work-space layouts; what it does follows from its input and output layouts.
struct ReLayoutParams {};
// The new sizes, one per output axis: 0 keeps the input's size on that axis, one -1 is inferred from the element
// count, anything else must be at least 1; the element count must not change.
struct ReshapeParams {
  SerializableArray<int32_t, MaxTensorDim> shape;
};
// Scales the H and W axes. outH and outW, when both are at least 1, are the output sizes; otherwise the sizes
// are ceil(in * zoom), with zoomH and zoomW above 0. A non-zero alignCorners maps corner pixels onto corner
// pixels. Inputs of up to four axes; the devices compute the bilinear kind only.
struct ResizeParams {
  int32_t resizeKind;
  int32_t outH;
  int32_t outW;
  int32_t alignCorners;
  float zoomH;
  float zoomW;
};
// Multiplies input 0 from `axis` on. With a second input the factors are that input and a non-zero hasBias
// adds weight 0; with one input weight 0 holds the factors for axes [axis, axis + numAxes) (numAxes -1: to the
// last axis) and a non-zero hasBias adds weight 1. Factor and bias weights are 1-axis.
struct ScaleParams {
  int32_t axis;
  int32_t numAxes;
  int32_t hasBias;
};
// Softmax along `axis`: exp(beta * (x - max)) normalised to sum 1; beta is finite.
struct SoftmaxParams {
  int32_t axis;
  float beta;
};
// The registered type of the custom operator (see DnnCustomOperator.h); at least 0.
struct CustomParams {
  int32_t customOpTypeId;
};

// One record per kind; all bytes zero in a new operator. Members are named after their record types.
union DnnOperatorParams {
  struct ActivationParams ActivationParams;
  struct BatchNormParams BatchNormParams;
  struct BiasParams BiasParams;
  struct ConcatParams ConcatParams;
  struct Conv2DParams Conv2DParams;
  struct CropParams CropParams;
  struct DropoutParams DropoutParams;
  struct ElementWiseParams ElementWiseParams;
  struct FlattenParams FlattenParams;
  struct FullyConnectedParams FullyConnectedParams;
  struct GlobalPooling2DParams GlobalPooling2DParams;
  struct LRNParams LRNParams;
  struct PermuteParams PermuteParams;
  struct Pooling2DParams Pooling2DParams;
  struct ReLayoutParams ReLayoutParams;
  struct ReshapeParams ReshapeParams;
  struct ResizeParams ResizeParams;
  struct ScaleParams ScaleParams;
  struct SoftmaxParams SoftmaxParams;
  struct CustomParams CustomParams;
  // Spans the largest record (ElementWise), which gives the union its size.
  unsigned char bytes[sizeof(struct ElementWiseParams)];
};

// Six operation counters: multiply-adds, comparisons, additions, divisions, multiplications, transcendentals.
struct DnnOpCost {
  int64_t numMulAdds = 0;
  int64_t numCompares = 0;
  int64_t numAdds = 0;
  int64_t numDivs = 0;
  int64_t numMuls = 0;
  int64_t numTranscendentals = 0;

  // Counts are per run of the operator over its current shapes; they feed the profiler's FLOP figures and the
  // compile log, never a decision.
  void Reset() { *this = DnnOpCost(); }
  // Adds n times each counter of other. Counts from absurd model sizes saturate instead of overflowing.
  void AddScaled(int64_t n, const DnnOpCost& other) {
    Add(numMulAdds, n, other.numMulAdds);
    Add(numCompares, n, other.numCompares);
    Add(numAdds, n, other.numAdds);
    Add(numDivs, n, other.numDivs);
    Add(numMuls, n, other.numMuls);
    Add(numTranscendentals, n, other.numTranscendentals);
  }
  // a * b, saturated to the int64 range.
  static int64_t SatMul(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return r;
  }

 private:
  static void Add(int64_t& counter, int64_t n, int64_t v) {
    int64_t r;
    if (__builtin_add_overflow(counter, SatMul(n, v), &r)) r = SatMul(n, v) < 0 ? INT64_MIN : INT64_MAX;
    counter = r;
  }

 public:
};

// Work-space layout kind of every input and output: empty list = no preference, one entry = for all, else one
// entry per operand; 0 also means no preference.
struct DnnWSLayouts {
  std::vector<int32_t> inLayoutKinds;
  std::vector<int32_t> outLayoutKinds;
  bool operator==(const DnnWSLayouts&) const = default;
};

class IDnnCustomOperator;
template <bool IsConst>
class DnnOperatorVisitor;

// An operator record: kind, the parameter record of its kind, operand indices and work-space layouts. A plain
// value, except that a Custom operator shares its IDnnCustomOperator between copies: a compilation's copy of the
// model shares them with the model it was copied from. Whatever changes a custom operator's layout must give the
// record its own Clone first, or the change reaches every model sharing it (the layout transform does).
// Not validated on construction: anything read from a file passes Validate, ValidateOperatorParams and the
// model's index checks before it is compiled.
struct DnnOperator {
  DnnOperator();
  // A Custom operator sharing `spCustomOp` (which must not be empty).
  explicit DnnOperator(const std::shared_ptr<IDnnCustomOperator>& spCustomOp);

  // the model's name for the operator, used in logs and dumps only
  std::string name;
  // an OperatorKind; -1 until set
  int32_t kind = -1;
  // Indices into the model's read-only operands (weights) and read-write operands (inputs, outputs); checked by
  // the model, not here.
  std::vector<int32_t> weights;
  std::vector<int32_t> inputs;
  std::vector<int32_t> outputs;
  DnnWSLayouts wsLayouts;
  int32_t wsLayoutsHash = 0;  // the layout the operator computes in; 0 until the layout transform sets one
  DnnOperatorParams params;
  // Written by the shape calculator even through the reading visitors, hence mutable.
  mutable DnnOpCost cost;
  std::shared_ptr<IDnnCustomOperator> customOp;

  // Calls the visit of this operator's kind; false for a kind outside 0..20. The second form lets the visitor
  // change the record (its parameters and, for Custom, the shared custom operator).
  bool Accept(DnnOperatorVisitor<true>& visitor) const;
  bool Accept(DnnOperatorVisitor<false>& visitor);

  // Structural check (kind, list sizes, at least one output, Activation layouts) with an "Illegal parameter: "
  // line on failure; the parameters are ValidateOperatorParams' business and the indices the model's.
  bool Validate() const;
  // Attaches a custom operator: kind 20, its work-space layouts and type id.
  void SetCustomOperator(const std::shared_ptr<IDnnCustomOperator>& spCustomOp);
};

// Kinds whose parameter record starts with a fused activation: 4, 5, 6, 8, 10, 11, 14.
// The kinds whose record starts with an ActivationParams. These reinterpret the record by the operator's kind
// and never judge what it holds.
bool HasFusedActivation(const DnnOperator& op);
// False, the record unchanged, for a kind without one.
bool SetFusedActivation(DnnOperator& op, const ActivationParams& params);
// The fused activation of a kind that has one, else null.
const ActivationParams* GetFusedActivation(const DnnOperator& op);

// Layout lists. GetPerIndexValue: 0 for an empty list, the one entry of a single list, else entry i.
// Requires: 0 <= i < list.size() for a list of two or more (checked in debug builds only).
int32_t GetPerIndexValue(int32_t i, const std::vector<int32_t>& list);
// IsAnyLayoutList: empty, or the single entry 0 (a longer list of zeros does not count). AllZeroOr: every
// entry 0 or `layout`.
// ReplaceNonZero: every non-zero entry becomes `layout`.
bool IsAnyLayoutList(const std::vector<int32_t>& list);
bool AllZeroOr(int32_t layout, const std::vector<int32_t>& list);
void ReplaceNonZero(int32_t layout, std::vector<int32_t>& list);

// Each logs an "Illegal parameter: " line and answers false for the first bad field; nothing is changed.
bool ValidateWSLayouts(const DnnWSLayouts& layouts);
bool ValidateFilter2DParams(const Filter2DParams& p);
// Whether every input and output index is in the table and its operand has that rank.
bool HaveOperandsRank(const DnnOperator& op, int32_t rank,
                      const std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands);

// Moves an operator to work-space layout L (rewriting axis parameters where its kind has them): its non-zero
// layout entries and its hash become L. True with nothing changed (the hash included) when every entry is already
// 0 or L. False, the record unchanged, for a layout outside the kinds, an operator with no layout yet, layouts of
// different rank, or a kind that cannot compute in L. A custom operator is changed in place: clone it first (see
// DnnOperator).
bool ConvertWSLayout(DnnOperator& op, int32_t L);

// Kernel-key kind part: the kind, or 20 + customOpTypeId for Custom.
int32_t GetKindKey(const DnnOperator& op);

// Normalises an axis as (axis + rank) mod rank with truncating remainder; -1 when the result is negative or the
// rank is not positive.
int32_t NormalizeAxis(int32_t axis, int32_t rank);

}  // namespace NDnnOperator
}  // namespace velk::dnn
