// The aligned face frame (similarity solver, 248 and 112 crops) against plain loops, and the alignment, feature and
// quality runners on stub networks written through kelvo's weight writer: identity-like nets hand their input
// back, so what the runner fed the network is checked value by value.
#include "mosswick/FaceLibs/FaceAlign/FaceShapeConversion.h"
#include "mosswick/FaceLibs/FaceAlign/UxFaceAlignmentRunner.h"
#include "mosswick/FaceLibs/FaceFeature/FaceSimilarityCrop.h"
#include "mosswick/FaceLibs/FaceFeature/NzFaceEvaluateSdk.h"
#include "mosswick/FaceLibs/FaceFeature/NzFaceFeatureExtractSdk.h"

#include "kelvo/tests/test_net.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using kelvo::test::WeightsBuilder;

namespace {

std::vector<cv::Point2f> referenceAnchors(float scale = 1.0f, cv::Point2f shift = {0, 0}) {
  std::vector<cv::Point2f> a;
  for (const auto& r : kFaceFrameReference) a.push_back(cv::Point2f(r[0] * scale, r[1] * scale) + shift);
  return a;
}

// A smooth 3-channel image whose values differ per channel and position (no steps, so the interpolation of the
// crop and of the loops agree within rounding).
cv::Mat pattern(int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b((x + y) / 3, 200 - y / 2, 60 + x / 3);
  return m;
}

// Plain-loop bilinear sample with a black border: the value the crop should hold at image point (fx, fy).
float sample(const cv::Mat& img, float fx, float fy, int c) {
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const float ax = fx - x0, ay = fy - y0;
  auto at = [&](int x, int y) -> float {
    if (x < 0 || y < 0 || x >= img.cols || y >= img.rows) return 0.0f;
    return img.at<cv::Vec3b>(y, x)[c];
  };
  return (1 - ay) * ((1 - ax) * at(x0, y0) + ax * at(x0 + 1, y0)) + ay * ((1 - ax) * at(x0, y0 + 1) + ax * at(x0 + 1, y0 + 1));
}

void expectCropMatchesLoops(const cv::Mat& img, const cv::Mat& crop, const std::array<float, 4>& p, float f) {
  const auto [a, b, x0, y0] = p;
  int off = 0;
  for (int v = 0; v < crop.rows; ++v)
    for (int u = 0; u < crop.cols; ++u) {
      const float fx = a * f * u - b * f * v + x0, fy = b * f * u + a * f * v + y0;
      for (int c = 0; c < 3; ++c)
        if (std::abs(crop.at<cv::Vec3b>(v, u)[c] - sample(img, fx, fy, c)) > 1.5f) ++off;
    }
  EXPECT_EQ(off, 0);
}

std::string fillers(int count, const std::string& from, const std::string& prefix = "f") {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += ",\nReLU " + prefix + std::to_string(i) + " 1 1 " + from + " " + prefix + "out" + std::to_string(i);
  return s;
}

std::string describe(const std::string& input, int layers, const std::string& records) {
  return "net,data " + input + ",,," + std::to_string(layers) + records + ",";
}

fs::path tempDir() {
  char tmpl[] = "/tmp/facefeature_testXXXXXX";
  return fs::path(mkdtemp(tmpl));
}

void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

}  // namespace

TEST(FaceFrame, SimilaritySolverRecoversScaleRotationAndShift) {
  struct Case {
    float a, b, x0, y0;
  } cases[] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {0.8f, 0.3f, 40, -12}, {0.5f, -0.5f, 300, 200}};
  for (const Case& c : cases) {
    std::vector<cv::Point2f> anchors;
    for (const auto& r : kFaceFrameReference)
      anchors.push_back({c.a * r[0] - c.b * r[1] + c.x0, c.b * r[0] + c.a * r[1] + c.y0});
    const auto p = FaceFrameSimilarity(anchors);
    EXPECT_NEAR(p[0], c.a, 1e-4);
    EXPECT_NEAR(p[1], c.b, 1e-4);
    EXPECT_NEAR(p[2], c.x0, 2e-2);
    EXPECT_NEAR(p[3], c.y0, 2e-2);
  }
}

TEST(FaceFrame, CropsMatchPlainLoops) {
  const cv::Mat img = pattern(300, 260);
  // Reference anchors: the top-left 248 × 248 block, black beyond the image.
  cv::Mat crop = FrExtractorLocal::cropImage(pattern(200, 200), referenceAnchors());
  ASSERT_EQ(crop.size(), cv::Size(248, 248));
  const cv::Mat small = pattern(200, 200);
  EXPECT_EQ(crop.at<cv::Vec3b>(10, 20), small.at<cv::Vec3b>(10, 20));
  EXPECT_EQ(crop.at<cv::Vec3b>(220, 230), cv::Vec3b(0, 0, 0));
  // Half size, rotated and shifted frames against the loops.
  for (auto anchors : {referenceAnchors(2.0f), referenceAnchors(0.9f, {17.5f, -8.25f})}) {
    const auto p = FaceFrameSimilarity(anchors);
    expectCropMatchesLoops(img, FrExtractorLocal::cropImage(img, anchors), p, 1.0f);
    const cv::Mat q = FaceEvaluateLocal::cropImage(img, anchors);
    ASSERT_EQ(q.size(), cv::Size(112, 112));
    expectCropMatchesLoops(img, q, p, 1.0f / FaceEvaluateLocal::scale);
  }
  EXPECT_EQ(FaceEvaluateLocal::cropSide(), 112);
}

class FaceNetsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = tempDir();
    // Features: one ReLU, so the output is the input planes (byte values, never negative).
    NzFaceFeatureExtractSdk::SetNetworkDescription(describe("1 3 248 248", 1, ",\nReLU r 1 1 data o"));
    writeFile(dir_ / "kvn_fr_cluster_256_norelu.model", WeightsBuilder().prelu("unused", {0}).bytes());
    // Quality: layer 40 hands back its input; the second value is the first plane's second pixel.
    NzFaceEvaluateSdk::SetNetworkDescription(
        describe("1 3 112 112", 42, fillers(40, "data") + ",\nDropout q 1 1 data o 0.5,\nDropout q2 1 1 data o2 0.5"));
    writeFile(dir_ / "fc_eval.kvom", WeightsBuilder().prelu("unused", {0}).bytes());
    // Alignment: layer 22 the 82 points, layer 32 the score, both as biases after a global pooling.
    std::vector<float> pts;
    for (int i = 0; i < 82; ++i) pts.insert(pts.end(), {static_cast<float>(i), static_cast<float>(111 - i)});
    points_ = pts;
    UFA::SetNetworkDescription(describe(
        "1 1 112 112", 33,
        fillers(21, "data") + ",\nPooling gp 1 1 data g 0 112 112 112 112 0 0,\nInnerProduct lm 1 1 g pts 164 1 0 1" +
            fillers(9, "data", "g") + ",\nInnerProduct cls 1 1 g sc 2 1 0 1"));
    writeFile(dir_ / "net_align.kelvomodel", WeightsBuilder()
                                                 .inner_product("lm", std::vector<float>(164, 0.0f), pts)
                                                 .inner_product("cls", {0, 0}, {0.25f, 0.75f})
                                                 .bytes());
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static fs::path dir_;
  static std::vector<float> points_;
};
fs::path FaceNetsTest::dir_;
std::vector<float> FaceNetsTest::points_;

TEST_F(FaceNetsTest, FeatureAndQualityFeedTheAlignedCrop) {
  NzFaceFeatureExtractSdk early;
  EXPECT_FALSE(early.valid());
  std::vector<float> feature = {42};
  const cv::Mat img = pattern(300, 260);
  EXPECT_EQ(early.ExtractFaceFeature(img, referenceAnchors(), feature), 8194);

  ASSERT_EQ(NzFaceFeatureExtractSdk::GlobalInit(dir_.string()), 0);
  EXPECT_EQ(NzFaceFeatureExtractSdk::GlobalInit(dir_.string()), 8193);
  ASSERT_EQ(NzFaceEvaluateSdk::GlobalInit(dir_.string()), 0);
  EXPECT_EQ(NzFaceEvaluateSdk::GlobalInit(dir_.string()), 12289);
  {
    NzFaceFeatureExtractSdk fr;
    NzFaceEvaluateSdk ev;
    ASSERT_TRUE(fr.valid());
    const auto anchors = referenceAnchors(0.9f, {17.5f, -8.25f});
    ASSERT_EQ(fr.ExtractFaceFeature(img, anchors, feature), 0);
    const cv::Mat crop = FrExtractorLocal::cropImage(img, anchors);
    ASSERT_EQ(feature.size(), 3u * 248 * 248);
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(feature[c * 248 * 248 + 5 * 248 + 7], crop.at<cv::Vec3b>(5, 7)[c]);
    EXPECT_EQ(fr.ExtractFaceFeature(img, {{0, 0}}, feature), 8195);
    EXPECT_EQ(fr.ExtractFaceFeature(cv::Mat(10, 10, CV_8UC4), anchors, feature), 8195);

    float score = -5;
    ASSERT_EQ(ev.EvaluateFace(img, anchors, score), 0);
    const cv::Mat q = FaceEvaluateLocal::cropImage(img, anchors);
    EXPECT_FLOAT_EQ(score, q.at<cv::Vec3b>(0, 1)[0] * 0.0078125f - 1.0f);
    // The border outside the image enters as -1.
    float border = 0;
    ASSERT_EQ(ev.EvaluateFace(img, referenceAnchors(1.0f, {-200, -200}), border), 0);
    EXPECT_EQ(border, -1.0f);

    NzFaceFeatureExtractSdk::GlobalRelease();
    NzFaceEvaluateSdk::GlobalRelease();
    EXPECT_FALSE(fr.valid());
    EXPECT_EQ(fr.ExtractFaceFeature(img, anchors, feature), 8194);
    EXPECT_EQ(ev.EvaluateFace(img, anchors, score), 12290);
  }  // destruction after the release frees nothing twice
}

TEST_F(FaceNetsTest, AlignmentDecodesIntoTheRectangleAndWidensTo90Points) {
  EXPECT_EQ(UFA::Init((dir_ / "nowhere").string()), -1);
  Ux_FaceAlignmentRunner::iOS_setupEnvironment(dir_.string());
  EXPECT_EQ(UFA::Init(dir_.string() + "/"), 0);  // already initialised
  Ux_FaceAlignmentRunner runner;
  const cv::Mat img = pattern(120, 100);
  const cv::Rect rect(10, 20, 56, 28);

  std::vector<cv::Point2f> expected;
  for (int i = 0; i < 82; ++i)
    expected.push_back({points_[2 * i] / 112.0f * 56 + 10, points_[2 * i + 1] / 112.0f * 28 + 20});
  Ux_FaceShape grouped, want;
  ASSERT_TRUE(UxGroupFlat82Points(expected, grouped));
  Convert82ptsTo90pts(grouped, want);

  Ux_FaceShape shape;
  float score = 0;
  ASSERT_EQ(runner.doFaceAlignmentWithCls(img, cv::Rect(0, 0, 120, 100), shape, score), 0);  // another face first
  ASSERT_EQ(runner.doFaceAlignmentWithCls(img, rect, shape, score), 0);
  EXPECT_EQ(shape, want);  // the earlier face does not steer this one
  EXPECT_FLOAT_EQ(score, 0.75f);

  // Flush with the right and bottom edges is inside; one pixel further, an empty rectangle, four channels: -1.
  EXPECT_EQ(runner.doFaceAlignmentWithCls(img, cv::Rect(64, 72, 56, 28), shape, score), 0);
  const Ux_FaceShape kept = shape;
  EXPECT_EQ(runner.doFaceAlignmentWithCls(img, cv::Rect(65, 72, 56, 28), shape, score), -1);
  EXPECT_EQ(runner.doFaceAlignmentWithCls(img, cv::Rect(10, 10, 0, 20), shape, score), -1);
  EXPECT_EQ(runner.doFaceAlignmentWithCls(cv::Mat(100, 120, CV_8UC4), rect, shape, score), -1);
  EXPECT_EQ(shape, kept);

  // Tracking: an empty previous shape, and one far left of the image.
  EXPECT_EQ(runner.doFaceAlignmentTrackWithCls(img, Ux_FaceShape(), shape, score), -10001);
  Ux_FaceShape far = want;
  for (auto& c : far.components)
    for (auto& p : c) p.x -= 500;
  EXPECT_EQ(runner.doFaceAlignmentTrackWithCls(img, far, shape, score), -10002);

  Ux_FaceAlignmentRunner::Release();
  EXPECT_EQ(runner.doFaceAlignmentWithCls(img, rect, shape, score), -1);
}
