// The cascade's arithmetic with stub networks written by the test through kelvo's own weight writer: the proposal
// net scores each stride-2 position by its blue plane and proposes fixed offsets; the refine and output nets score
// a crop by its mean blue value and move it by fixed fractions. What the cascade makes of those is worked out by
// hand below.
#include "mosswick/FaceLibs/FaceDetect/DetectFaceNets.h"
#include "mosswick/FaceLibs/FaceDetect/FaceDetection.h"
#include "mosswick/FaceLibs/FaceDetect/MultitaskCnn.h"

#include "kelvo/codec/model_codec.h"
#include "kelvo/codec/model_key.h"
#include "kelvo/tests/test_net.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using kelvo::test::WeightsBuilder;

namespace {

std::string fillers(int count) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += ",\nReLU f" + std::to_string(i) + " 1 1 " + (i ? "a" + std::to_string(i - 1) : std::string("data")) + " a" +
         std::to_string(i);
  return s;
}

std::string convRecord(const std::string& name, const std::string& out, int no, int k, int stride, int bias) {
  return ",\nConvolution " + name + " 1 1 data " + out + " 1 3 " + std::to_string(no) + " " + std::to_string(k) + " " +
         std::to_string(k) + " " + std::to_string(stride) + " " + std::to_string(stride) + " 0 0 " +
         std::to_string(bias);
}

// Score net: `fill` pass-through layers, then the score layer (2 channels, channel 1 = mean blue over the kernel)
// and the offset layer (4 constant channels).
std::string netDescription(const std::string& size, int fill, int k, int stride) {
  return "net,data 1 3 " + size + ",,," + std::to_string(fill + 2) + fillers(fill) +
         convRecord("score", "s", 2, k, stride, 0) + convRecord("offset", "o", 4, k, stride, 1) + ",";
}

std::string netWeights(int k, const std::vector<float>& offsets) {
  const int plane = k * k;
  std::vector<float> score(2 * 3 * plane, 0.0f);
  for (int i = 0; i < plane; ++i) score[(1 * 3 + 0) * plane + i] = 1.0f / static_cast<float>(plane);
  std::vector<float> zeros(4 * 3 * plane, 0.0f);
  return WeightsBuilder().conv("score", score, nullptr).conv("offset", zeros, &offsets).bytes();
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string encipher(std::string text) {
  text.resize((text.size() + 7) / 8 * 8, '\0');
  xtea_encipher_buffer(reinterpret_cast<unsigned char*>(text.data()), static_cast<int32_t>(text.size()),
                       kelvo::kProjectModelKey.data());
  return text;
}

// An image of `w` × `h` in red, green, blue byte order, every pixel the given bytes.
cv::Mat rgb(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  return cv::Mat(h, w, CV_8UC3, cv::Scalar(r, g, b));
}

class FaceDetectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/facedetect_testXXXXXX";
    bundle_ = fs::path(mkdtemp(tmpl)) / "detector.bundle";
    fs::create_directories(bundle_);
    // Net1: stride 2, 1 × 1 window; offsets (0, 0, 0, 0) level pixels. Layers 9 and 10 are score and offsets.
    writeFile(bundle_ / "net1_bin.kelvoproto", encipher(netDescription("%d %d", 9, 1, 2)));
    writeFile(bundle_ / "net1.kelvomodel", netWeights(1, {0, 0, 0, 0}));
    // Net2: mean blue of the 24 × 24 crop; the box moves by (0.1, 0.1) and shrinks by 0.2 of the crop. Ids 12, 13.
    writeFile(bundle_ / "net2_bin.kelvoproto", encipher(netDescription("24 24", 12, 24, 1)));
    writeFile(bundle_ / "net2.kelvomodel", netWeights(24, {0.1f, 0.1f, -0.2f, -0.2f}));
    // Net3: mean blue of the 48 × 48 crop, no movement. Ids 15, 16.
    writeFile(bundle_ / "net3_bin.kelvoproto", encipher(netDescription("48 48", 15, 48, 1)));
    writeFile(bundle_ / "net3.kelvomodel", netWeights(48, {0, 0, 0, 0}));
  }
  static void TearDownTestSuite() { fs::remove_all(bundle_.parent_path()); }

  void SetUp() override { ASSERT_EQ(facedetection_init(bundle_.c_str()), 0); }
  void TearDown() override { facedetection_release(); }

  static fs::path bundle_;
};
fs::path FaceDetectionTest::bundle_;

}  // namespace

TEST(FaceDetectionInput, PlanesAreBlueGreenRedScaledAroundMidGrey) {
  cv::Mat px(1, 1, CV_8UC3, cv::Scalar(255, 128, 0));
  auto planes = detect_face_input_planes(px);
  EXPECT_EQ(planes, (std::vector<float>{-0.99609375f, 0.00390625f, 0.99609375f}));
  cv::Mat px4(1, 1, CV_8UC4, cv::Scalar(255, 128, 0, 77));
  EXPECT_EQ(detect_face_input_planes(px4), planes);
  cv::Mat grey(1, 2, CV_8UC1, cv::Scalar(0));
  grey.at<unsigned char>(0, 1) = 255;
  EXPECT_EQ(detect_face_input_planes(grey),
            (std::vector<float>{-0.99609375f, 0.99609375f, -0.99609375f, 0.99609375f, -0.99609375f, 0.99609375f}));
  // Every sample value, in rows of a few pixels: plane p at pixel i holds sample 2 - p of that pixel, mapped alike.
  cv::Mat all(16, 16, CV_8UC3);
  for (int i = 0; i < 256; ++i)
    all.at<cv::Vec3b>(i / 16, i % 16) = cv::Vec3b(static_cast<uchar>(i), static_cast<uchar>(255 - i),
                                                  static_cast<uchar>((i * 7) % 256));
  const auto got = detect_face_input_planes(all);
  ASSERT_EQ(got.size(), 3u * 256);
  for (int i = 0; i < 256; ++i)
    for (int p = 0; p < 3; ++p) {
      const float want = (static_cast<float>(all.at<cv::Vec3b>(i / 16, i % 16)[2 - p]) - 127.5f) * 0.0078125f;
      ASSERT_EQ(got[static_cast<size_t>(p * 256 + i)], want) << "pixel " << i << " plane " << p;
    }
}

TEST(FaceDetectionInput, TemplateTakesExactlyTwoIntegers) {
  std::string out;
  EXPECT_TRUE(detect_face_format_template("data 1 3 %d %d 100%%", 112, 150, out));
  EXPECT_EQ(out, "data 1 3 112 150 100%");
  for (const char* bad : {"%d", "%d %d %d", "%s %d", "%d %d %n", "%d %d %"})
    EXPECT_FALSE(detect_face_format_template(bad, 1, 2, out)) << bad;
}

TEST(MultitaskCnnSteps, PyramidLevels) {
  const multitaskcnn_param d = multitaskcnn_default_param();
  const auto p = multitaskcnn_pyramid(500, 375, d);
  const std::vector<cv::Size> sizes = {{150, 112}, {106, 79}, {75, 56}, {53, 39}, {37, 28}, {26, 19}, {18, 14}};
  EXPECT_EQ(p.sizes, sizes);
  ASSERT_EQ(p.scales.size(), 7u);
  EXPECT_NEAR(p.scales[6], 26.64f, 0.01f);
  const auto square = multitaskcnn_pyramid(500, 500, d);
  ASSERT_EQ(square.sizes.size(), 8u);
  EXPECT_EQ(square.sizes.back(), cv::Size(13, 13));
  EXPECT_TRUE(multitaskcnn_pyramid(39, 100, d).sizes.empty());
  EXPECT_EQ(multitaskcnn_pyramid(40, 40, d).sizes, std::vector<cv::Size>{cv::Size(12, 12)});
  multitaskcnn_param small = d;
  small.max_face = 30;
  EXPECT_TRUE(multitaskcnn_pyramid(500, 500, small).sizes.empty());
}

TEST(MultitaskCnnSteps, SquareBox) {
  struct Case {
    cv::Rect in;
    int cols, rows;
    cv::Rect out;
  } cases[] = {
      {{100, 50, 30, 35}, 640, 480, {100, 55, 30, 30}},
      {{620, 50, 40, 40}, 640, 480, {600, 53, 40, 40}},   // pushed left to end at the edge
      {{-10, -10, 50, 70}, 640, 480, {0, 0, 60, 60}},     // pushed right and down
      {{0, 0, 300, 300}, 200, 100, {100, 0, 100, 100}},    // never above the shorter side
      {{4, 6, 32, 32}, 40, 40, {4, 8, 32, 32}},
  };
  for (const Case& c : cases) EXPECT_EQ(square_box(c.in, c.cols, c.rows), c.out) << c.in.x << "," << c.in.y;
}

TEST(MultitaskCnnSteps, SortIsDescendingAndKeepsBoxesWithScores) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> score(0, 9);
  for (int round = 0; round < 50; ++round) {
    std::vector<cv::Rect> boxes;
    std::vector<float> scores;
    for (int i = 0; i < 1 + round % 13; ++i) {
      scores.push_back(static_cast<float>(score(rng)) / 10.0f);
      boxes.emplace_back(static_cast<int>(scores.back() * 100), i, 1, 1);
    }
    sort_boxes_by_score(boxes, scores, 0, static_cast<int>(boxes.size()) - 1);
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (i) {
        EXPECT_GE(scores[i - 1], scores[i]);
      }
      EXPECT_EQ(boxes[i].x, static_cast<int>(scores[i] * 100));
    }
  }
}

TEST_F(FaceDetectionTest, ProposalNetMapsFollowTheBluePlane) {
  cv::Mat image = rgb(8, 6, 0, 0, 0);
  image.at<cv::Vec3b>(2, 4) = cv::Vec3b(0, 0, 255);  // blue at row 2, column 4: position (1, 2) of the map
  image.at<cv::Vec3b>(4, 0) = cv::Vec3b(255, 0, 0);  // red only: no score
  cv::Mat score, offsets[4];
  ASSERT_EQ(detect_face_p(image, 8, 6, score, offsets), 0);
  ASSERT_EQ(score.size(), cv::Size(4, 3));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_FLOAT_EQ(score.at<float>(r, c), r == 1 && c == 2 ? 0.99609375f : -0.99609375f) << r << "," << c;
  for (const cv::Mat& o : offsets) EXPECT_EQ(cv::countNonZero(o), 0);
}

TEST_F(FaceDetectionTest, ProposalMapsDoNotDependOnTheLevelsRunBefore) {
  // Proposal nets are kept between levels and reshaped to each: a level's maps are those of a net built for it,
  // whatever sizes ran before (larger, smaller, odd and even), and so are the crop nets' answers.
  cv::Mat image(31, 45, CV_8UC3);
  cv::randu(image, 0, 256);
  const cv::Size sizes[] = {{9, 7}, {45, 31}, {20, 14}, {9, 7}, {33, 25}, {46, 32}};
  auto maps = [&](cv::Size s) {
    cv::Mat score, offsets[4];
    EXPECT_EQ(detect_face_p(image, s.width, s.height, score, offsets), 0) << s;
    std::vector<cv::Mat> out{score};
    out.insert(out.end(), offsets, offsets + 4);
    float crop = 0, r[4] = {};
    detect_face_r(image(cv::Rect(3, 2, 20, 20)), 0.0f, crop, r[0], r[1], r[2], r[3]);
    out.push_back(cv::Mat(1, 1, CV_32F, cv::Scalar(crop)));
    return out;
  };
  std::vector<std::vector<cv::Mat>> kept;
  for (const cv::Size& s : sizes) kept.push_back(maps(s));
  for (size_t i = 0; i < std::size(sizes); ++i) {
    facedetection_release();  // drops the kept nets: the next run builds one for its own size
    ASSERT_EQ(facedetection_init(bundle_.c_str()), 0);
    const std::vector<cv::Mat> fresh = maps(sizes[i]);
    ASSERT_EQ(fresh.size(), kept[i].size());
    for (size_t m = 0; m < fresh.size(); ++m) {
      ASSERT_EQ(fresh[m].size(), kept[i][m].size()) << sizes[i] << " map " << m;
      EXPECT_EQ(cv::norm(fresh[m], kept[i][m], cv::NORM_INF), 0.0) << sizes[i] << " map " << m;
    }
  }
}

TEST_F(FaceDetectionTest, DetectionsOnSeveralThreadsShareTheKeptNets) {
  // Every thread takes kept nets from the one pool, or builds its own while they are taken: each finds what a
  // detection of its image on its own finds.
  const std::vector<cv::Mat> images = {rgb(40, 40, 0, 0, 255), rgb(90, 60, 0, 0, 255), rgb(41, 120, 0, 0, 255),
                                       rgb(64, 65, 0, 0, 255)};
  auto boxes = [](const std::vector<FaceRect>& faces) {
    std::vector<std::vector<float>> out;
    for (const FaceRect& f : faces)
      out.push_back({static_cast<float>(f.x), static_cast<float>(f.y), static_cast<float>(f.w),
                     static_cast<float>(f.h), f.confidence});
    return out;
  };
  std::vector<std::vector<std::vector<float>>> alone;
  for (const cv::Mat& image : images) {
    std::vector<FaceRect> faces;
    ASSERT_GE(facedetection(image, faces), 1);
    alone.push_back(boxes(faces));
  }
  std::vector<std::vector<std::vector<std::vector<float>>>> seen(images.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < images.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        std::vector<FaceRect> faces;
        facedetection(images[i], faces);
        seen[i].push_back(boxes(faces));
      }
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < images.size(); ++i)
    for (const auto& found : seen[i]) EXPECT_EQ(found, alone[i]) << "image " << i;
}

TEST_F(FaceDetectionTest, CascadeScalesRegressesAndSquares) {
  // 40 × 40: one level of 12 × 12 at scale 40/12. Every proposal is pushed back to (0, 0, 12, 12), suppression keeps
  // one, scaled to (0, 0, 40, 40). Refine: crop (0, 0, 40, 40), moved to (4, 4, 32, 32). Output: crop
  // square_box(4, 4, 32, 32) = (4, 6, 32, 32), kept as it is. Final squaring: (4, 8, 32, 32).
  const cv::Mat image = rgb(40, 40, 0, 0, 255);
  std::vector<cv::Rect> rects;
  std::vector<float> scores;
  multitaskcnn(image, rects, scores, multitaskcnn_default_param());
  ASSERT_EQ(rects, std::vector<cv::Rect>{cv::Rect(4, 6, 32, 32)});
  EXPECT_NEAR(scores[0], 0.99609375f, 1e-5);

  std::vector<FaceRect> faces;
  ASSERT_EQ(facedetection(image, faces), 1);
  EXPECT_EQ((std::vector<int>{faces[0].x, faces[0].y, faces[0].w, faces[0].h}), (std::vector<int>{4, 8, 32, 32}));
  FaceDetectionParam raw;
  raw.keep_raw_rect = true;
  ASSERT_EQ(facedetection(image, faces, raw), 1);
  EXPECT_EQ((std::vector<int>{faces[0].x, faces[0].y, faces[0].w, faces[0].h}), (std::vector<int>{4, 6, 32, 32}));

  // Red and green never make a face: the nets see the blue plane.
  EXPECT_EQ(facedetection(rgb(40, 40, 255, 255, 0), faces), 0);
  // Below the minimum face there is no level and no face.
  EXPECT_EQ(facedetection(rgb(39, 100, 0, 0, 255), faces), 0);
  EXPECT_EQ(facedetection(cv::Mat(), faces), 0);
}

TEST_F(FaceDetectionTest, PreResizedSearchReportsOriginalCoordinates) {
  FaceDetectionParam p;
  p.pre_resize = 40;
  p.keep_raw_rect = true;
  std::vector<FaceRect> faces;
  ASSERT_EQ(facedetection(rgb(80, 80, 0, 0, 255), faces, p), 1);
  EXPECT_EQ((std::vector<int>{faces[0].x, faces[0].y, faces[0].w, faces[0].h}), (std::vector<int>{8, 12, 64, 64}));
}

TEST_F(FaceDetectionTest, InitCountsAndReleasePairUp) {
  const cv::Mat image = rgb(40, 40, 0, 0, 255);
  std::vector<FaceRect> faces;
  EXPECT_EQ(facedetection_init(bundle_.c_str()), 0);  // second init: counted only
  facedetection_release();
  EXPECT_EQ(facedetection(image, faces), 1);
  facedetection_release();
  EXPECT_EQ(facedetection(image, faces), -2000);
  EXPECT_TRUE(faces.empty());
  EXPECT_EQ(facedetection_init(std::vector<std::string>(5)), -1);
  EXPECT_EQ(facedetection(image, faces), -2000);
  ASSERT_EQ(facedetection_init(bundle_.c_str()), 0);  // for TearDown
}

TEST_F(FaceDetectionTest, MissingFilesFailLoudlyWithoutCrashing) {
  facedetection_release();
  EXPECT_EQ(facedetection_init(static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(facedetection_init((bundle_.parent_path() / "nowhere").c_str()), -1004);
  std::vector<FaceRect> faces;
  EXPECT_EQ(facedetection(rgb(40, 40, 0, 0, 255), faces), -2000);
  // An empty refine description fails the set-up and leaves detection off.
  std::vector<std::string> models = {"x", "y", "", "z", "w", "v"};
  EXPECT_EQ(facedetection_init(models), -1);
  EXPECT_EQ(facedetection(rgb(40, 40, 0, 0, 255), faces), -2000);
  ASSERT_EQ(facedetection_init(bundle_.c_str()), 0);

  // A proposal weight file that disappears: every level fails, no face, detection keeps running.
  const fs::path weights = bundle_ / "net1.kelvomodel", moved = bundle_ / "net1.moved";
  fs::rename(weights, moved);
  EXPECT_EQ(facedetection(rgb(40, 40, 0, 0, 255), faces), 0);
  fs::rename(moved, weights);
  EXPECT_EQ(facedetection(rgb(40, 40, 0, 0, 255), faces), 1);
}
