#include "kelvo/utils/bbox_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kelvo/include/check.h"
#include "kelvo/inst/kvoctrl.h"
#include "kelvo/tests/test_net.h"

namespace kelvo {
namespace {

NormalizedBBox box(float x0, float y0, float x1, float y1) {
  NormalizedBBox b;
  b.set_xmin(x0);
  b.set_ymin(y0);
  b.set_xmax(x1);
  b.set_ymax(y1);
  return b;
}

TEST(BBox, AreaIoUAndClamp) {
  struct AreaRow {
    NormalizedBBox b;
    bool normalized;
    float area;
  } rows[] = {
      {box(0.2f, 0.2f, 0.1f, 0.5f), true, 0.0f},
      {box(0.1f, 0.2f, 0.1f, 0.5f), true, 0.0f},
      {box(0.1f, 0.2f, 0.1f, 0.5f), false, 1.3f},
      {box(0, 0, 9, 4), false, 50.0f},
  };
  for (const auto& r : rows) EXPECT_FLOAT_EQ(BBoxArea(r.b, r.normalized), r.area);
  NormalizedBBox sized = box(0, 0, 1, 1);
  sized.set_size(0.25f);
  EXPECT_EQ(BBoxArea(sized), 0.25f) << "the stored size wins";
  EXPECT_FLOAT_EQ(BBoxIoU(sized, box(0, 0, 1, 1)), 1.0f / (0.25f + 1.0f - 1.0f));

  EXPECT_EQ(BBoxIoU(box(0, 0, 1, 1), box(1, 0, 2, 1)), 0.0f) << "sharing an edge";
  // Under the pixel rule the shared edge overlaps by one unit; the areas below stay normalised.
  EXPECT_FLOAT_EQ(BBoxIoU(box(0, 0, 3, 1), box(3, 0, 6, 1), false), 2.0f / (3 + 3 - 2));
  EXPECT_EQ(BBoxIoU(box(0.1f, 0.1f, 0.5f, 0.5f), box(0.1f, 0.1f, 0.5f, 0.5f)), 1.0f);
  EXPECT_EQ(BBoxIoU(box(0.1f, 0.1f, 0.1f, 0.5f), box(0.1f, 0.1f, 0.1f, 0.5f)), 0.0f);

  NormalizedBBox c = box(-0.2f, 0.5f, 1.3f, 0.9f);
  ClampBBox(c, &c);
  EXPECT_EQ(c.xmin(), 0.0f);
  EXPECT_EQ(c.xmax(), 1.0f);
  EXPECT_FLOAT_EQ(c.size(), 0.4f);
  EXPECT_FLOAT_EQ(CoverageRatio(box(0, 0, 1, 1), box(0.5f, 0, 1, 1)), 0.5f);
  NormalizedBBox proj;
  EXPECT_FALSE(ProjectBBoxInto(box(0, 0, 0.5f, 0.5f), box(0.6f, 0.6f, 1, 1), &proj));
  ASSERT_TRUE(ProjectBBoxInto(box(0, 0, 0.5f, 0.5f), box(0.25f, 0.25f, 1, 1), &proj));
  EXPECT_EQ(proj.xmin(), 0.5f);
  EXPECT_EQ(proj.xmax(), 1.0f);
}

TEST(BBox, CodingRoundTripsAndChecksPriors) {
  const std::vector<float> var = {0.1f, 0.1f, 0.2f, 0.2f};
  const NormalizedBBox prior = box(0.2f, 0.2f, 0.6f, 0.4f);
  NormalizedBBox out;
  DecodeBBox(prior, var, kCodeCenterSize, false, box(0, 0, 0, 0), &out);
  EXPECT_FLOAT_EQ(out.xmin(), 0.2f);
  EXPECT_FLOAT_EQ(out.ymax(), 0.4f);
  EXPECT_FLOAT_EQ(out.size(), 0.08f);
  for (int code : {kCodeCorner, kCodeCenterSize}) {
    const NormalizedBBox target = box(0.25f, 0.1f, 0.7f, 0.45f);
    NormalizedBBox enc, dec;
    EncodeBBox(prior, var, code, false, target, &enc);
    DecodeBBox(prior, var, code, false, enc, &dec);
    EXPECT_NEAR(dec.xmin(), target.xmin(), 1e-6f) << code;
    EXPECT_NEAR(dec.ymax(), target.ymax(), 1e-6f) << code;
  }
  EXPECT_THROW(DecodeBBox(box(0.5f, 0.5f, 0.5f, 0.6f), var, kCodeCenterSize, false, box(0, 0, 0, 0), &out), check_error);
  EXPECT_THROW(DecodeBBox(prior, var, 3, false, box(0, 0, 0, 0), &out), check_error);
  std::vector<NormalizedBBox> decoded;
  EXPECT_THROW(DecodeBBoxes({prior}, {}, kCodeCorner, false, {prior}, &decoded), check_error);
  // Shared locations with a background label of -1 decode nothing.
  std::vector<LabelBoxMap> all;
  LabelBoxMap m;
  m[-1] = {box(0, 0, 0, 0)};
  DecodeBBoxesAll({m}, {prior}, {var}, 1, true, 1, -1, kCodeCorner, false, &all);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0].empty());
}

TEST(BBox, RankingAndSuppression) {
  std::vector<std::pair<float, int32_t>> out;
  GetScoreIndexAbove({0.9f, 0.5f, 0.9f, 0.2f}, 0.5f, -1, &out);
  EXPECT_EQ(out, (std::vector<std::pair<float, int32_t>>{{0.9f, 0}, {0.9f, 2}}));
  out.clear();
  GetScoreIndexAbove({0.9f, 0.5f, 0.9f, 0.2f}, 0.5f, 1, &out);
  EXPECT_EQ(out.size(), 1u);
  out.clear();
  GetScoreIndexAbove({0.9f}, 0.5f, 0, &out);
  EXPECT_TRUE(out.empty());

  // IoU of exactly 0.5 survives a threshold of 0.5; 0.51 does not.
  const NormalizedBBox a = box(0, 0, 1, 1);
  const NormalizedBBox half = box(0, 0, 1, 2.0f / 3.0f);  // IoU (2/3) / 1
  std::vector<int32_t> kept;
  ApplyNMSFast({a, box(0, 0, 1, 0.5f)}, {0.9f, 0.8f}, 0.0f, 0.5f, -1, &kept);
  EXPECT_EQ(kept, (std::vector<int32_t>{0, 1}));
  ApplyNMSFast({a, half}, {0.9f, 0.8f}, 0.0f, 0.5f, -1, &kept);
  EXPECT_EQ(kept, (std::vector<int32_t>{0}));
  ApplyNMSFast({box(0, 0, 0, 0), box(0, 0, 0, 0)}, {0.9f, 0.8f}, 0.0f, 0.5f, -1, &kept);
  EXPECT_EQ(kept.size(), 2u) << "zero-area boxes do not overlap";
  EXPECT_THROW(ApplyNMSFast({a}, {0.1f, 0.2f}, 0, 0.5f, -1, &kept), check_error);

  std::map<int32_t, std::map<int32_t, float>> cache;
  ApplyNMS({a, half, box(0.5f, 0.5f, 1.5f, 1.5f), box(0, 0, 0, 0)}, {0.9f, 0.8f, 0.7f, 0.95f}, 0.5f, -1, true, &cache,
           &kept);
  EXPECT_EQ(kept, (std::vector<int32_t>{0, 2})) << "the tiny box is dropped, the overlapping one suppressed";
  EXPECT_FALSE(cache.empty());
  ApplyNMSMatrix({false, true, false, true, false, false, false, false, false}, 3, &kept);
  EXPECT_EQ(kept, (std::vector<int32_t>{0, 2}));
}

TEST(BBox, ReadersOfDetectionBlobs) {
  const float loc[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  std::vector<LabelBoxMap> preds;
  GetLocPredictions(loc, 1, 2, 1, true, &preds);
  ASSERT_EQ(preds[0].count(-1), 1u);
  EXPECT_EQ(preds[0][-1][1].xmin(), 0.5f);
  EXPECT_THROW(GetLocPredictions(loc, 1, 1, 2, true, &preds), check_error);

  const double conf[] = {0.1, 0.9, 0.3, 0.7};
  std::vector<ScoreMap> scores;
  GetClassScores(conf, 1, 2, 2, &scores);
  EXPECT_EQ(scores[0][1], (std::vector<float>{0.9f, 0.7f}));
  GetClassScores(conf, 1, 2, 2, true, &scores);
  EXPECT_EQ(scores[0][1], (std::vector<float>{0.3f, 0.7f}));

  const float gt[] = {0, 1, 0, 0.1f, 0.1f, 0.2f, 0.2f, 0, -1, 1, 0, 0, 0, 1, 1, 0, 1, 2, 0, 0.3f, 0.3f, 0.4f, 0.4f, 1};
  std::map<int32_t, std::vector<NormalizedBBox>> by_item;
  GetGroundTruth(gt, 3, 0, true, &by_item);
  EXPECT_EQ(by_item.size(), 2u) << "an item id of -1 is skipped";
  std::map<int32_t, LabelBoxMap> by_label;
  GetGroundTruth(gt, 3, 0, true, &by_label);
  EXPECT_EQ(by_label.size(), 1u) << "an item id of -1 ends the reading";
  GetGroundTruth(gt, 3, 0, false, &by_item);
  EXPECT_EQ(by_item.size(), 1u) << "difficult rows skipped";
  EXPECT_THROW(GetGroundTruth(gt, 1, 1, true, &by_item), check_error);

  std::vector<std::vector<float>> best;
  const float c3[] = {1.0f, 2.0f, 0.0f};
  GetMaxConfidenceScores(c3, 1, 1, 3, 1, 0, &best);
  EXPECT_NEAR(best[0][0], std::exp(-1.0f) / (std::exp(-1.0f) + 1 + std::exp(-2.0f)), 1e-6f);
  GetMaxConfidenceScores(c3, 1, 1, 3, 1, 1, &best);
  EXPECT_NEAR(best[0][0], 1 / (1 + std::exp(-1.0f)), 1e-6f);
}

TEST(BBox, MatchingAndAveragePrecision) {
  std::vector<int32_t> match;
  std::vector<float> overlaps;
  MatchBBox({box(0, 0, 1, 1), box(2, 2, 3, 3)}, {box(0, 0, 1, 0.9f), box(0, 0, 1, 0.8f), box(5, 5, 6, 6)}, -1, 0, 0.5f,
            &match, &overlaps);
  EXPECT_EQ(match, (std::vector<int32_t>{0, -1, -1}));
  EXPECT_NEAR(overlaps[1], 0.8f, 1e-6f);
  MatchBBox({box(0, 0, 1, 1), box(2, 2, 3, 3)}, {box(0, 0, 1, 0.9f), box(0, 0, 1, 0.8f), box(5, 5, 6, 6)}, -1, 1, 0.5f,
            &match, &overlaps);
  EXPECT_EQ(match, (std::vector<int32_t>{0, 0, -1})) << "per prediction matching reuses the ground truth";

  std::vector<float> prec, rec;
  float ap = -1;
  ComputeAP({}, 3, {}, "Integral", &prec, &rec, &ap);
  EXPECT_EQ(ap, 0.0f);
  EXPECT_TRUE(prec.empty());
  const std::vector<std::pair<float, int32_t>> tp = {{0.9f, 1}, {0.8f, 0}, {0.7f, 1}};
  const std::vector<std::pair<float, int32_t>> fp = {{0.9f, 0}, {0.8f, 1}, {0.7f, 0}};
  struct Row {
    const char* version;
    float ap;
  } rows[] = {
      // precision 1, 1/2, 2/3 at recall 1/2, 1/2, 1 over two positives.
      {"Integral", 0.5f * 1.0f + 0.5f * (2.0f / 3.0f)},
      {"MaxIntegral", 0.5f * 1.0f + 0.5f * (2.0f / 3.0f)},
      {"11point", (6 * 1.0f + 5 * (2.0f / 3.0f)) / 11},
  };
  for (const auto& r : rows) {
    ComputeAP(tp, 2, fp, r.version, &prec, &rec, &ap);
    EXPECT_NEAR(ap, r.ap, 1e-6f) << r.version;
  }
  EXPECT_EQ(rec, (std::vector<float>{0.5f, 0.5f, 1.0f}));
  EXPECT_THROW(ComputeAP(tp, 2, fp, "other", &prec, &rec, &ap), check_error);
  EXPECT_THROW(ComputeAP(tp, 2, {{0.9f, 1}, {0.8f, 1}, {0.7f, 0}}, "Integral", &prec, &rec, &ap), check_error);
}

// --- the two detection layers in a network ---

using test::LoadedNet;
using test::WeightsBuilder;

TEST(PriorBoxLayer, PriorsAndVariancesOfOneCell) {
  LoadedNet net;
  ASSERT_EQ(net.load(test::describe(1, 1, 300, 300, {"Pooling g 1 1 data f 0 0 0 1 1 0 0",
                                                    "PriorBox p 2 1 f data o 30 60 0 1 4 0.1 0.1 0.2 0.2 1 2"}),
                     WeightsBuilder().bytes()),
            kOk);
  std::vector<float> in(90000, 0.0f), got;
  kvo_blob<float> out;
  ASSERT_EQ(net.run(in, 1, 1, 300, 300, &got, &out), kOk);
  EXPECT_EQ(out.channel(), 2);
  EXPECT_EQ(out.height(), 16);
  const float want[16] = {0.45f,     0.45f,     0.55f,     0.55f,     0.429289f, 0.429289f, 0.570711f, 0.570711f,
                          0.4292893f, 0.4646447f, 0.5707107f, 0.5353553f, 0.4646447f, 0.4292893f, 0.5353553f, 0.5707107f};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[static_cast<size_t>(i)], want[i], 1e-5f) << i;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got[16 + static_cast<size_t>(i)], (i % 4 < 2 ? 0.1f : 0.2f));

  LoadedNet bad;
  EXPECT_EQ(bad.load(test::describe(1, 1, 8, 8, {"PriorBox p 2 1 data data o 30 30 0 0 0 0"}), WeightsBuilder().bytes()),
            kLayerConditionFailed)
      << "max_size equal to min_size";
  EXPECT_EQ(bad.load(test::describe(1, 1, 8, 8, {"PriorBox p 2 1 data data o 30 -1 0 0 2 0.1 0.2 0"}),
                     WeightsBuilder().bytes()),
            kLayerConditionFailed)
      << "two variances";
}

// Two priors over a one-pixel map; the heads are 1x1 convolutions of a constant input whose biases hold the
// location offsets (prior-major) and the scores of three classes, so each case sets the heads directly.
struct DetectorCase {
  const char* name;
  std::vector<float> loc, conf;
  std::string params;  // num_classes loc_shared background in_target coding max_per_image score nms top_k
  std::vector<std::vector<float>> rows;
};

std::vector<std::vector<float>> run_detector(const DetectorCase& c, int runs = 1) {
  LoadedNet net;
  const std::string desc = test::describe(
      1, 1, 1, 1,
      {"Convolution loc 1 1 data l 1 1 8 1 1 1 1 0 0 1", "Convolution conf 1 1 data f 1 1 6 1 1 1 1 0 0 1",
       "PriorBox p 2 1 data data pr 0.4 0.9 0 0 1 0.1 0", "DetectionOutput d 3 1 l f pr o " + c.params});
  const std::vector<float> zeros8(8, 0.0f), zeros6(6, 0.0f);
  const std::string weights = WeightsBuilder().conv("loc", zeros8, &c.loc).conv("conf", zeros6, &c.conf).bytes();
  EXPECT_EQ(net.load(desc, weights), kOk) << c.name;
  std::vector<std::vector<float>> rows;
  for (int r = 0; r < runs; ++r) {
    std::vector<float> got;
    kvo_blob<float> out;
    EXPECT_EQ(net.run({1.0f}, 1, 1, 1, 1, &got, &out), kOk) << c.name;
    rows.clear();
    for (int i = 0; i < out.height(); ++i) rows.emplace_back(got.begin() + i * 7, got.begin() + i * 7 + 7);
  }
  return rows;
}

TEST(DetectionOutputLayer, RowsOrderCapsAndSuppression) {
  // Priors: (0.3, 0.3, 0.7, 0.7) and (0.2, 0.2, 0.8, 0.8); their IoU is 0.444.
  const std::vector<float> no_offset(8, 0.0f);
  const std::vector<float> scores = {0.1f, 0.9f, 0.6f, 0.1f, 0.8f, 0.5f};
  const std::vector<float> p0 = {0.3f, 0.3f, 0.7f, 0.7f}, p1 = {0.2f, 0.2f, 0.8f, 0.8f};
  auto row = [](float label, float score, const std::vector<float>& b) {
    return std::vector<float>{0, label, score, b[0], b[1], b[2], b[3]};
  };
  const DetectorCase cases[] = {
      {"by class, then score; 0.5 itself never passes", no_offset, scores, "3 1 0 0 1 -1 0.5 0.45 -1",
       {row(1, 0.9f, p0), row(1, 0.8f, p1), row(2, 0.6f, p0)}},
      {"capped at two per image, regrouped by class", no_offset, scores, "3 1 0 0 1 2 0.5 0.45 -1",
       {row(1, 0.9f, p0), row(1, 0.8f, p1)}},
      {"a tighter overlap threshold suppresses the second prior", no_offset, scores, "3 1 0 0 1 -1 0.5 0.4 -1",
       {row(1, 0.9f, p0), row(2, 0.6f, p0)}},
      {"top k 1 per class", no_offset, scores, "3 1 0 0 1 -1 0.5 0.45 1", {row(1, 0.9f, p0), row(2, 0.6f, p0)}},
      {"offsets past the image are clamped", {-5, 0, 5, 0, 0, 0, 0, 0}, {0, 0.9f, 0, 0, 0, 0},
       "3 1 0 0 1 -1 0.5 0.45 -1", {row(1, 0.9f, {0.0f, 0.3f, 1.0f, 0.7f})}},
  };
  for (const auto& c : cases) {
    const auto rows = run_detector(c, 2);
    ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
    for (size_t i = 0; i < rows.size(); ++i)
      for (size_t k = 0; k < 7; ++k) EXPECT_NEAR(rows[i][k], c.rows[i][k], 1e-6f) << c.name << " row " << i << " " << k;
  }
}

TEST(DetectionOutputLayer, NoDetectionGivesOneRowOfSetBits) {
  DetectorCase c{"none", std::vector<float>(8, 0.0f), {0.9f, 0.1f, 0.2f, 0.9f, 0.3f, 0.4f}, "3 1 0 0 1 -1 0.5 0.45 -1",
                 {}};
  const auto rows = run_detector(c);
  ASSERT_EQ(rows.size(), 1u);
  for (float v : rows[0]) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    EXPECT_EQ(b, 0xFFFFFFFFu);
  }
  LoadedNet net;
  EXPECT_EQ(net.load(test::describe(1, 1, 1, 1, {"Convolution loc 1 1 data l 1 1 8 1 1 1 1 0 0 1",
                                                "Convolution conf 1 1 data f 1 1 6 1 1 1 1 0 0 1",
                                                "PriorBox p 2 1 data data pr 0.4 0.9 0 0 1 0.1 0",
                                                "DetectionOutput d 3 1 l f pr o 3 1 0 0 3 -1 0.5 0.45 -1"}),
                     WeightsBuilder()
                         .conv("loc", std::vector<float>(8, 0.0f), nullptr)
                         .conv("conf", std::vector<float>(6, 0.0f), nullptr)
                         .bytes()),
            kLayerConditionFailed)
      << "box coding 3";
}

}  // namespace
}  // namespace kelvo
