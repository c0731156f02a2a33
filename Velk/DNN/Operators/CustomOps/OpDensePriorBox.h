#pragma once
// DensePriorBox (custom type 1001): prior boxes like PriorBox plus dense boxes (fixed sizes repeated on a
// density x density grid inside each cell). Block (little-endian): wsInLayout u32; minSizes, maxSizes,
// aspectRatios (u32 count + f32 each); flip u32; clip u32; variances (count + f32); imgH, imgW i32; stepH, stepW,
// offset f32; fixedSizes, densities (count + f32); generatorKind u32.
//
// Init refuses what PriorBox's SetParams refuses (except an empty min-size list: dense boxes alone will do), and
// fixed sizes and densities of different counts, a fixed size or density not above 0, and a density that is not a
// whole number up to 4096. The output is 3-D (1, 2, cells x
// boxes x 4) as PriorBox's; Compute checks it and the layout's H and W axes against the inputs and writes nothing
// past the box row.
#include <vector>

#include "Velk/DNN/Operators/DnnCustomOperator.h"
#include "Velk/DNN/Tensor/Tensor.h"

namespace velk::dnn::NDnnOperator {

// The block's fields in file order; sizes and steps in pixels of the image, `offset` the box centre's fraction
// of a cell. Read from a model file, so Init judges them before anything uses them.
struct DensePriorBoxParams {
  uint32_t wsInLayout = 9;
  std::vector<float> minSizes;
  std::vector<float> maxSizes;
  std::vector<float> aspectRatios;
  uint32_t flip = 0;
  uint32_t clip = 0;
  std::vector<float> variances;
  int32_t imgH = 0;
  int32_t imgW = 0;
  float stepH = 0.0f;
  float stepW = 0.0f;
  float offset = 0.5f;
  uint32_t generatorKind = 0;
  std::vector<float> fixedSizes;
  std::vector<float> densities;
};

// A value (Clone copies everything); shared between model copies, so only a clone may be given a new layout.
// One thread at a time.
class OpDensePriorBox : public DnnCustomOperator<kCustomTypeDensePriorBox> {
 public:
  std::shared_ptr<IDnnCustomOperator> Clone() const override { return std::make_shared<OpDensePriorBox>(*this); }
  void GetWSLayouts(DnnWSLayouts& layouts, int32_t& wsLayoutsHash) const override;
  // Accepts an image layout only; false, unchanged, for any other.
  bool SetWSLayout(int32_t layoutKind) override;
  void GetName(std::string& name) const override { name = "DensePriorBox"; }
  // Reads the whole block into a local record, then Init: false when the block ends early or Init refuses it.
  bool LoadBin(NStream::CSequentialInputStream& stream) override;
  bool SaveBin(NStream::CSequentialOutputStream& stream) const override;
  bool CalculateShape(const DnnOperator& op, std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands,
                      bool calcCost) override;

  // Copies, validates and derives the ratio and variance lists and the boxes per position.
  // On false, after its error line, `mParams` already holds the refused values and the derived lists may be part
  // built: the operator must not be used.
  bool Init(const DensePriorBoxParams& params);
  bool Compute(NTensor::CpuTensor& out, const NTensor::TensorShape& in0, const NTensor::TensorShape& in1) const;

  DensePriorBoxParams mParams;
  // Derived by Init: the ratios with 1 first, duplicates dropped and (with flip) each inverse added; the variances
  // (one 0.1 when none were given); the boxes per grid position.
  std::vector<float> mAspectRatios;
  std::vector<float> mVariances;
  int32_t numPriors = 0;
};

}  // namespace velk::dnn::NDnnOperator
