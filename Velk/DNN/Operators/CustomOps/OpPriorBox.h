#pragma once
// PriorBox (custom type 1002): the anchor boxes of a single-shot detector for every cell of a feature map, in
// coordinates normalised by the image size, followed by four variances per box. The output depends only on the
// input shapes. Block (little-endian): wsInLayout u32; minSizes, maxSizes, aspectRatios (u32 count + f32 each);
// flip i32; clip i32; variances (count + f32); imgH, imgW i32; stepH, stepW, offset f32; generatorKind i32.
//
// Boxes per cell: for each min size one square, one of sqrt(min * max) when max sizes are given, and one per aspect
// ratio other than 1 (ratios within 1e-6 of one taken are dropped; flip adds each inverse). Generator 0 writes
// (xmin, ymin, xmax, ymax) with the max square before the ratios; generator 1 writes (ymin, xmin, ymax, xmax) with
// the ratios first and halves the square of a min size in [60, 61). A non-zero imgH/imgW and stepH/stepW override
// the sizes taken from the inputs. The output is 3-D (1, 2, cells x boxes x 4): boxes, clipped to [0, 1] with clip,
// then the variances (one repeated, or four per box).
#include <vector>

#include "Velk/DNN/Operators/DnnCustomOperator.h"
#include "Velk/DNN/Tensor/Tensor.h"

namespace velk::dnn::NDnnOperator {

inline constexpr int32_t GeneratorKindCount = 2;

struct PriorBoxParams {
  uint32_t wsInLayout = 9;
  std::vector<float> minSizes;
  std::vector<float> maxSizes;
  std::vector<float> aspectRatios;
  int32_t flip = 0;
  int32_t clip = 0;
  std::vector<float> variances;
  int32_t imgH = 0;
  int32_t imgW = 0;
  float stepH = 0.0f;
  float stepW = 0.0f;
  float offset = 0.5f;
  int32_t generatorKind = 0;
};

class OpPriorBox : public DnnCustomOperator<kCustomTypePriorBox> {
 public:
  std::shared_ptr<IDnnCustomOperator> Clone() const override { return std::make_shared<OpPriorBox>(*this); }
  void GetWSLayouts(DnnWSLayouts& layouts, int32_t& wsLayoutsHash) const override;
  bool SetWSLayout(int32_t layoutKind) override;
  void GetName(std::string& name) const override { name = "PriorBox"; }
  bool LoadBin(NStream::CSequentialInputStream& stream) override;
  bool SaveBin(NStream::CSequentialOutputStream& stream) const override;
  bool CalculateShape(const DnnOperator& op, std::vector<NDnnOperand::DnnReadWriteOperand>& rwOperands,
                      bool calcCost) override;

  // Copies, validates and derives the ratio and variance lists and the boxes per cell. Refuses (error line, false)
  // a layout outside the kinds, no min size, a min size not above 0, max sizes of another count or not above their
  // min, variances that are neither one nor four positive values (none means one of 0.1), and a generator other
  // than 0 or 1. Aspect ratios are not range-checked: a ratio of 0 or below gives non-finite boxes, not a failure.
  bool SetParams(const PriorBoxParams& params);
  // Writes the boxes and variances into out, which must be 1 x 2 x (fh x fw x priors x 4) and usable (false, with
  // an error line, otherwise). Never writes past the box row.
  bool GeneratePriors(NTensor::CpuTensor& out, int32_t featureH, int32_t featureW, int32_t imageH,
                      int32_t imageW) const;

  const PriorBoxParams& GetParams() const { return mParams; }
  PriorBoxParams mParams;
  std::vector<float> mAspectRatios;
  std::vector<float> mVariances;
  int32_t mNumPriors = 0;
};

std::unique_ptr<IDnnCustomOperator> CreatePriorBoxOperator();

}  // namespace velk::dnn::NDnnOperator
