// The converted detection cascade against the source: each net in kelvo against a plain-loop run of the TFLite
// graph on the transposed R, G, B image it was made for, and the whole detection on packaged photos. Skipped with
// the reason when the fetched packages are absent (scripts/setup.sh fetches them).
#include "kelvo/inst/kvoctrl.h"
#include "mosswick/FaceLibs/FaceDetect/DetectFaceNets.h"
#include "mosswick/FaceLibs/FaceDetect/FaceDetection.h"
#include "tools/modelconv/CascadeConverter.h"
#include "tools/modelconv/Converter.h"
#include "tools/modelconv/ModelFiles.h"
#include "tools/modelconv/SourceRunner.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace modelconv {
namespace {

std::string sourceRoot() {
  const char* s = std::getenv("HALCYRA_MODEL_SOURCES");
  return s ? s : "";
}

bool loadSource(int stage, TfModel* model, std::string* why) {
  const std::string path = sourceRoot() + "/" + cascadeSource(stage);
  std::string bytes, error;
  if (!std::filesystem::exists(path)) {
    *why = "model package not fetched (" + path + "); scripts/setup.sh fetches it";
    return false;
  }
  if (!readWhole(path, kMaxTfliteBytes, &bytes, &error) || !readTflite(bytes, model, &error)) {
    *why = error;
    return false;
  }
  return true;
}

// An image of random bytes with smooth structure (so pooling and thresholds see more than noise).
cv::Mat randomImage(int rows, int cols, uint32_t seed) {
  std::mt19937 rng(seed);
  cv::Mat img(rows, cols, CV_8UC3);
  std::uniform_int_distribution<int> d(0, 255);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      for (int k = 0; k < 3; ++k)
        img.at<cv::Vec3b>(r, c)[k] = static_cast<uint8_t>((d(rng) + ((r * 7 + c * 3 + k * 50) % 256)) / 2);
  return img;
}

// The source's input: the R, G, B image transposed (rows and columns swapped), NHWC, (v - 127.5) / 128.
Tensor sourceInput(const cv::Mat& rgb) {
  Tensor t;
  t.shape = {1, rgb.cols, rgb.rows, 3};
  for (int x = 0; x < rgb.cols; ++x)
    for (int y = 0; y < rgb.rows; ++y)
      for (int k = 0; k < 3; ++k) t.data.push_back((rgb.at<cv::Vec3b>(y, x)[k] - 127.5f) / 128.0f);
  return t;
}

// Source output of a transposed map (1, W', H', C) at our (channel, y, x).
float sourceAt(const Tensor& t, int c, int y, int x) {
  if (t.shape.size() == 2) return t.data[static_cast<size_t>(c)];
  const int Hs = t.shape[1], Ws = t.shape[2], C = t.shape[3];
  (void)Hs;
  return t.data[(static_cast<size_t>(x) * Ws + y) * C + c];
}

struct Fidelity {
  float maxError = 0, range = 0;
};

// Runs the converted net and the source on one image; compares the score map and the recombined offsets.
Fidelity compare(CascadeStage stage, const TfModel& src, const cv::Mat& rgb) {
  const CascadeLayout& L = cascadeLayout(stage);
  KelvoNet net;
  std::string error;
  EXPECT_TRUE(convertCascade(src, stage, &net, &error)) << error;
  std::string text = net.description();
  if (stage == CascadeStage::Proposal) {
    std::string filled;
    EXPECT_TRUE(detect_face_format_template(text, rgb.rows, rgb.cols, filled));
    text = filled;
  }
  kelvo::kelvo ctrl;
  kelvo::new_ctrl(&ctrl);
  const std::string weights = net.weights();
  EXPECT_EQ(kelvo::init_ctrl_from_memory(&ctrl, text.c_str(), weights.data(), weights.size()), 0);
  kelvo::KelvoInstance* inst = nullptr;
  EXPECT_EQ(kelvo::create_inst_into(&ctrl, &inst), 0);
  std::vector<float> planes = detect_face_input_planes(rgb);
  kelvo::kvo_blob<float> in;
  in.set_shape(1, 3, rgb.rows, rgb.cols);
  in.data_ = planes.data();
  EXPECT_EQ(kelvo::reshape_inst(&ctrl, inst, &in), 0);
  kelvo::shared_blob_lists outs;
  EXPECT_EQ(kelvo::forward_inst(&ctrl, inst, &in, {L.scoreId, L.offsetsId}, &outs), 0);

  SourceRunner runner(src);
  EXPECT_TRUE(runner.run(sourceInput(rgb), &error)) << error;
  const Tensor* prob = runner.tensor(L.prefix + "/prob1");
  const Tensor* off = runner.tensor(L.offsetsTensor);
  Fidelity f;
  if (outs.size() != 2 || !prob || !off) {
    ADD_FAILURE() << "outputs missing";
    kelvo::destroy_inst(&ctrl, inst);
    kelvo::delete_ctrl(&ctrl);
    return f;
  }
  const kelvo::SharedBlob<float>& score = *outs[0][0];
  const kelvo::SharedBlob<float>& offs = *outs[1][0];
  const int H = score.height(), W = score.width();
  float lo = 1e30f, hi = -1e30f;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float s = L.offsetScale;
      const float b[4] = {sourceAt(*off, 0, y, x), sourceAt(*off, 1, y, x), sourceAt(*off, 2, y, x),
                          sourceAt(*off, 3, y, x)};
      const float want[5] = {sourceAt(*prob, 1, y, x), s * b[0], s * b[1], s * (b[2] - b[0]), s * (b[3] - b[1])};
      const float got[5] = {score.data[(1 * H + y) * W + x], offs.data[(0 * H + y) * W + x],
                            offs.data[(1 * H + y) * W + x], offs.data[(2 * H + y) * W + x],
                            offs.data[(3 * H + y) * W + x]};
      for (int k = 0; k < 5; ++k) {
        f.maxError = std::max(f.maxError, std::fabs(want[k] - got[k]));
        lo = std::min(lo, want[k]);
        hi = std::max(hi, want[k]);
      }
    }
  f.range = hi - lo;
  kelvo::destroy_inst(&ctrl, inst);
  kelvo::delete_ctrl(&ctrl);
  return f;
}

TEST(CascadeConversion, EachNetMatchesItsSourceGraph) {
  struct Case {
    CascadeStage stage;
    int rows, cols;
  } cases[] = {
      {CascadeStage::Proposal, 37, 52},  // odd sizes: the proposal net's padding at the end of each axis
      {CascadeStage::Proposal, 64, 48},
      {CascadeStage::Refine, 24, 24},
      {CascadeStage::Output, 48, 48},
  };
  for (const Case& c : cases) {
    TfModel src;
    std::string why;
    if (!loadSource(static_cast<int>(c.stage), &src, &why)) GTEST_SKIP() << why;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      const Fidelity f = compare(c.stage, src, randomImage(c.rows, c.cols, seed));
      EXPECT_GT(f.range, 0.0f);
      EXPECT_LE(f.maxError, 1e-3f * f.range) << cascadeLayout(c.stage).prefix << " " << c.rows << "x" << c.cols;
      std::printf("fidelity %s %dx%d seed %u: max error %.3g of range %.3g\n", cascadeLayout(c.stage).prefix.c_str(),
                  c.rows, c.cols, seed, f.maxError, f.range);
    }
  }
}

TEST(CascadeConversion, IsDeterministic) {
  for (int stage = 0; stage < 3; ++stage) {
    TfModel src;
    std::string why, e1, e2;
    if (!loadSource(stage, &src, &why)) GTEST_SKIP() << why;
    KelvoNet a, b;
    ASSERT_TRUE(convertCascade(src, static_cast<CascadeStage>(stage), &a, &e1)) << e1;
    ASSERT_TRUE(convertCascade(src, static_cast<CascadeStage>(stage), &b, &e2)) << e2;
    EXPECT_EQ(a.description(), b.description());
    EXPECT_EQ(a.weights(), b.weights());
  }
}

TEST(CascadeConversion, DetectionFindsFacesInPhotosAndNoneInLandscapes) {
  TfModel src;
  std::string why;
  if (!loadSource(0, &src, &why)) GTEST_SKIP() << why;
  const std::string out = ::testing::TempDir() + "/cascade_models";
  ConvertReport report;
  ASSERT_TRUE(convertAll(sourceRoot(), out, &report)) << report.error;
  ASSERT_EQ(facedetection_init((out + "/detector.bundle").c_str()), 0);
  struct Photo {
    const char* path;
    int minFaces, maxFaces;
  } photos[] = {
      {"/usr/share/doc/opencv-doc/examples/data/messi5.jpg", 1, 1},
      {"/usr/share/doc/opencv-doc/opencv4/html/facereg.jpg", 4, 4},  // four people
      {"/usr/share/darknet/data/person.jpg", 0, 0},                  // seen from behind
      {"/usr/share/darknet/data/giraffe.jpg", 0, 0},
      {"/usr/share/darknet/data/eagle.jpg", 0, 0},
  };
  for (const Photo& p : photos) {
    cv::Mat bgr = cv::imread(p.path);
    if (bgr.empty()) GTEST_SKIP() << "sample photos not installed (" << p.path << ", Debian packages darknet, opencv-doc)";
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    std::vector<FaceRect> faces;
    FaceDetectionParam param;
    const int n = facedetection(rgb, faces, param);
    for (const FaceRect& f : faces)
      std::printf("%s: face %d,%d %dx%d score %.3f\n", p.path, f.x, f.y, f.w, f.h, f.confidence);
    EXPECT_GE(n, p.minFaces) << p.path;
    EXPECT_LE(n, p.maxFaces) << p.path;
  }
  facedetection_release();
}

}  // namespace
}  // namespace modelconv

#include "mosswick/FaceLibs/FaceAlign/UxFaceAlignmentRunner.h"
#include "mosswick/FaceLibs/FaceFeature/FaceSimilarityCrop.h"
#include "mosswick/FaceLibs/FaceFeature/NzFaceEvaluateSdk.h"
#include "mosswick/FaceLibs/FaceFeature/NzFaceFeatureExtractSdk.h"
#include "mosswick/FaceLibs/ShippedNetworks.h"

#include <opencv2/imgproc.hpp>

namespace modelconv {
namespace {

// Each face of a packaged group photo through detection, alignment and quality as the service calls them, with
// the descriptions built into the service (which must be the converter's current ones).
TEST(ConvertedFaceNets, AlignAndScoreTheFacesOfAPhoto) {
  TfModel src;
  std::string why, committed, error;
  if (!loadSource(2, &src, &why)) GTEST_SKIP() << why;
  const std::string out = ::testing::TempDir() + "/face_models";
  ConvertReport report;
  ASSERT_TRUE(convertAll(sourceRoot(), out, &report)) << report.error;
  if (report.alignmentDescription.empty()) GTEST_SKIP() << "landmark package not fetched";
  ASSERT_TRUE(readWhole(HALCYRA_SOURCE_DIR "/mosswick/FaceLibs/ShippedNetworkDescriptions.inc", 1u << 22, &committed,
                        &error));
  EXPECT_TRUE(committed == descriptionsSource(report))
      << "the built-in descriptions differ from the converter's; regenerate with: halcyra-modelconv build/modelsrc build/share/halcyra --descriptions "
         "mosswick/FaceLibs/ShippedNetworkDescriptions.inc";
  const cv::Mat bgr = cv::imread("/usr/share/doc/opencv-doc/opencv4/html/facereg.jpg");
  if (bgr.empty()) GTEST_SKIP() << "sample photo not installed (Debian package opencv-doc)";
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);

  InstallShippedNetworkDescriptions();
  ASSERT_EQ(facedetection_init((out + "/detector.bundle").c_str()), 0);
  ASSERT_EQ(UFA::Init(out + "/ufa.bundle/"), 0);
  ASSERT_EQ(NzFaceFeatureExtractSdk::GlobalInit(out.c_str()), 0);
  ASSERT_EQ(NzFaceEvaluateSdk::GlobalInit(out.c_str()), 0);
  {
    Ux_FaceAlignmentRunner runner;
    NzFaceEvaluateSdk quality;
    NzFaceFeatureExtractSdk extractor;
    std::vector<FaceRect> faces;
    ASSERT_EQ(facedetection(rgb, faces, FaceDetectionParam()), 4);
    for (const FaceRect& f : faces) {
      const cv::Rect box(f.x, f.y, f.w, f.h);
      Ux_FaceShape shape;
      float score = 0;
      ASSERT_EQ(runner.doFaceAlignmentWithCls(rgb, box, shape, score), 0);
      ASSERT_EQ(shape[Ux_Pupil].size(), 2u);
      const cv::Rect2f inside(static_cast<float>(f.x), static_cast<float>(f.y), static_cast<float>(f.w),
                              static_cast<float>(f.h));
      for (const auto* group : {&shape[Ux_Pupil], &shape[Ux_Nose], &shape[Ux_Mouth], &shape[Ux_LeftEye]})
        for (const cv::Point2f& p : *group) EXPECT_TRUE(inside.contains(p)) << p << " outside " << box;
      // Image-left pupil first, both above the nose tip, the nose above the mouth corners.
      EXPECT_LT(shape[Ux_Pupil][0].x, shape[Ux_Pupil][1].x);
      EXPECT_LT(shape[Ux_Pupil][0].y, shape[Ux_Nose][0].y);
      EXPECT_LT(shape[Ux_Nose][0].y, shape[Ux_Mouth][0].y);
      const std::vector<cv::Point2f> anchors = FaceFrameAnchors(shape);
      float q = 0;
      ASSERT_EQ(quality.EvaluateFace(bgr, anchors, q), 0);
      std::printf("face %d,%d %dx%d: pupils (%.0f,%.0f) (%.0f,%.0f) quality %.3f\n", f.x, f.y, f.w, f.h,
                  shape[Ux_Pupil][0].x, shape[Ux_Pupil][0].y, shape[Ux_Pupil][1].x, shape[Ux_Pupil][1].y, q);
      EXPECT_GT(q, 0.5f);
      std::vector<float> feature;
      ASSERT_EQ(extractor.ExtractFaceFeature(bgr, anchors, feature), 0);
      EXPECT_EQ(feature.size(), 256u);
    }
  }
  NzFaceFeatureExtractSdk::GlobalRelease();
  NzFaceEvaluateSdk::GlobalRelease();
  Ux_FaceAlignmentRunner::Release();
  facedetection_release();
}

}  // namespace
}  // namespace modelconv

namespace modelconv {
namespace {

float cosine(const std::vector<float>& a, const std::vector<float>& b) {
  double d = 0, na = 0, nb = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    d += double{a[k]} * b[k];
    na += double{a[k]} * a[k];
    nb += double{b[k]} * b[k];
  }
  return static_cast<float>(d / std::sqrt(na * nb));
}

// Variants of one photo as a camera or an editor would give them: shifted, brighter, darker, slightly turned,
// recompressed.
std::vector<cv::Mat> variants(const cv::Mat& bgr) {
  std::vector<cv::Mat> out;
  const cv::Point2f centre(bgr.cols / 2.0f, bgr.rows / 2.0f);
  for (double angle : {-6.0, 6.0}) {
    cv::Mat r;
    cv::warpAffine(bgr, r, cv::getRotationMatrix2D(centre, angle, 1.0), bgr.size(), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    out.push_back(r);
  }
  cv::Mat shifted;
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 3, 0, 1, -2);
  cv::warpAffine(bgr, shifted, shift, bgr.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  out.push_back(shifted);
  for (double gain : {0.75, 1.25}) {
    cv::Mat g;
    bgr.convertTo(g, -1, gain, 0);
    out.push_back(g);
  }
  std::vector<unsigned char> jpeg;
  cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, 35});
  out.push_back(cv::imdecode(jpeg, cv::IMREAD_COLOR));
  return out;
}

// Features of every face of a photo through the service's steps: detection, alignment, anchors, feature.
std::vector<std::pair<cv::Rect, std::vector<float>>> faceFeatures(const cv::Mat& bgr, Ux_FaceAlignmentRunner& runner,
                                                                  NzFaceFeatureExtractSdk& extractor) {
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  std::vector<FaceRect> faces;
  facedetection(rgb, faces, FaceDetectionParam());
  std::vector<std::pair<cv::Rect, std::vector<float>>> out;
  for (const FaceRect& f : faces) {
    Ux_FaceShape shape;
    float score = 0;
    std::vector<float> feature;
    const cv::Rect box(f.x, f.y, f.w, f.h);
    if (runner.doFaceAlignmentWithCls(rgb, box, shape, score) != 0) continue;
    if (extractor.ExtractFaceFeature(bgr, FaceFrameAnchors(shape), feature) != 0) continue;
    out.push_back({box, feature});
  }
  return out;
}

// Same-person pairs (a face against its variants) score above different-person pairs (the four people of a
// packaged photo and one of another photo). Prints both distributions against the clustering's 0.55 and 0.75.
TEST(ConvertedFaceNets, SamePersonPairsScoreAboveDifferentPersonPairs) {
  TfModel src;
  std::string why;
  if (!loadSource(2, &src, &why)) GTEST_SKIP() << why;
  const std::string out = ::testing::TempDir() + "/face_models_pairs";
  ConvertReport report;
  ASSERT_TRUE(convertAll(sourceRoot(), out, &report)) << report.error;
  if (report.featureDescription.empty()) GTEST_SKIP() << "recognition package not fetched";
  const cv::Mat group = cv::imread("/usr/share/doc/opencv-doc/opencv4/html/facereg.jpg");
  const cv::Mat single = cv::imread("/usr/share/doc/opencv-doc/examples/data/messi5.jpg");
  if (group.empty() || single.empty()) GTEST_SKIP() << "sample photos not installed (Debian package opencv-doc)";
  InstallShippedNetworkDescriptions();
  ASSERT_EQ(facedetection_init((out + "/detector.bundle").c_str()), 0);
  ASSERT_EQ(UFA::Init(out + "/ufa.bundle/"), 0);
  ASSERT_EQ(NzFaceFeatureExtractSdk::GlobalInit(out.c_str()), 0);
  std::vector<float> same, different;
  {
    Ux_FaceAlignmentRunner runner;
    NzFaceFeatureExtractSdk extractor;
    // Person k: its feature in the original photo and in each variant (matched by the box's centre).
    std::vector<std::vector<std::vector<float>>> people;
    for (const cv::Mat* photo : {&group, &single}) {
      const auto base = faceFeatures(*photo, runner, extractor);
      const size_t first = people.size();
      for (const auto& f : base) people.push_back({f.second});
      for (const cv::Mat& v : variants(*photo))
        for (const auto& f : faceFeatures(v, runner, extractor)) {
          const cv::Point c = (f.first.tl() + f.first.br()) / 2;
          for (size_t k = 0; k < base.size(); ++k)
            if (base[k].first.contains(c)) people[first + k].push_back(f.second);
        }
    }
    ASSERT_EQ(people.size(), 5u);
    for (size_t a = 0; a < people.size(); ++a) {
      for (size_t i = 1; i < people[a].size(); ++i) same.push_back(cosine(people[a][0], people[a][i]));
      for (size_t b = a + 1; b < people.size(); ++b)
        for (const auto& fa : people[a])
          for (const auto& fb : people[b]) different.push_back(cosine(fa, fb));
    }
  }
  NzFaceFeatureExtractSdk::GlobalRelease();
  Ux_FaceAlignmentRunner::Release();
  facedetection_release();
  ASSERT_FALSE(same.empty());
  std::sort(same.begin(), same.end());
  std::sort(different.begin(), different.end());
  auto at = [](const std::vector<float>& v, double q) { return v[static_cast<size_t>(q * (v.size() - 1))]; };
  std::printf("cosine same-person  (%zu pairs): min %.3f  p10 %.3f  median %.3f  max %.3f\n", same.size(), same.front(),
              at(same, 0.1), at(same, 0.5), same.back());
  std::printf("cosine diff-person  (%zu pairs): min %.3f  median %.3f  p90 %.3f  max %.3f\n", different.size(),
              different.front(), at(different, 0.5), at(different, 0.9), different.back());
  EXPECT_GT(at(same, 0.1), at(different, 0.9));
  // On the clustering's scale: one person links strictly (above 0.75), different people stay below the loose 0.55.
  EXPECT_GT(at(same, 0.5), 0.75f);
  EXPECT_LT(at(different, 0.5), 0.55f);
}

}  // namespace
}  // namespace modelconv
