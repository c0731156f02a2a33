/*
 * Drives the public labelling object against a scripted network instead of a real model. A test
 * fills the shared script, Init makes a fake network that LastNetwork exposes, and Apply is judged
 * by its code, the caller's vectors and what the network received. The codes expected are 0 for
 * success, 1 for not initialised, 2 for a failed load, 3 for a refused argument and 7 for failed
 * processing.
 */
#include "Brelan/SDK/Include/BImageLabel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Brelan/SDK/Src/classify_image_label/LabelTables.h"
#include "Brelan/SDK/testing/FakeLabelNetwork.h"

namespace {

using bsdk::BImageLabel;
using bsdk::ImageLabelCategoryPair;
using bsdk::ImageLabelRequest;
using bsdk::NetElapsedTime;
namespace fake = bsdk::testing;

// The number of values in pixel sets the channel count. Rows allocated by this constructor are
// dense, so pixel i starts at i * pixel.size() without regard to the step.
SimpleImage<unsigned char> Uniform(int h, int w, std::vector<unsigned char> pixel, int order) {
  SimpleImage<unsigned char> image(h, w, static_cast<int>(pixel.size()), order);
  for (size_t i = 0; i < static_cast<size_t>(h) * w; ++i) {
    std::copy(pixel.begin(), pixel.end(), image.Data() + i * pixel.size());
  }
  return image;
}

// Leaves the scores out, so results holding a NaN score can still be compared; NaN is not equal
// even to itself.
std::vector<std::string> Labels(const std::vector<ImageLabelCategoryPair>& pairs) {
  std::vector<std::string> labels;
  for (const auto& p : pairs) labels.push_back(p.label);
  return labels;
}

// Gives every test a default script and output vectors with recognisable old values, so an
// unwanted write to them shows up.
class BImageLabelTest : public testing::Test {
 protected:
  // The script outlives a single test; without the reset, a failure scripted by one test would
  // leak into the next.
  void SetUp() override { fake::Script() = fake::FakeScript{}; }

  // Initialises `label` against the fake network and returns its code.
  int32_t InitFake(BImageLabel& label, const std::string& path = "model.velk") { return label.Init(path, 1); }

  // The image passes every check of the input stage, so a call with it can fail only through the
  // script, the object's state or topK.
  ImageLabelRequest Request(int topK = 3) {
    ImageLabelRequest request;
    request.image = Uniform(300, 400, {10, 128, 255, 77}, 1);
    request.topK = topK;
    return request;
  }

  // Outputs as they were before a failing call; a failure must leave them like this.
  std::vector<ImageLabelCategoryPair> pairs_ = {{"previous", 0.5f}};
  std::vector<float> features_ = {42.0f};
  NetElapsedTime times_;
};

// Takes one object through refused Inits, a load, a second Init, a move and a release, checking
// the state that each step leaves for the next.
TEST_F(BImageLabelTest, LifecycleFromInitToRelease) {
  BImageLabel label;
  EXPECT_EQ(label.Apply(Request(), pairs_, features_, times_), 1) << "not initialised";
  EXPECT_EQ(label.Init("", 1), 3);
  EXPECT_EQ(label.Init("model.velk", 0), 3) << "no bands";
  EXPECT_FALSE(label.IsInited());

  ASSERT_EQ(InitFake(label, "first.velk"), 0);
  EXPECT_TRUE(label.IsInited());
  fake::FakeLabelNetwork* network = fake::LastNetwork();
  EXPECT_EQ(network->loadedPath, "first.velk");
  EXPECT_EQ(network->options.bandCount, 1);
  EXPECT_TRUE(network->options.planMemory);

  // These arguments are valid but ignored: the same network pointer afterwards shows that no
  // second network was made.
  EXPECT_EQ(label.Init("second.velk", 4), 0) << "keeps the first model";
  EXPECT_EQ(fake::LastNetwork(), network);

  EXPECT_EQ(label.Apply(Request(), pairs_, features_, times_), 0);
  BImageLabel moved = std::move(label);
  EXPECT_TRUE(moved.IsInited());
  // Reads the moved-from object on purpose: the move must leave it uninitialised, not sharing the
  // network.
  EXPECT_FALSE(label.IsInited());
  moved.Release();
  // A second Release finds nothing to free and must do no harm.
  moved.Release();
  EXPECT_EQ(moved.Apply(Request(), pairs_, features_, times_), 1);
}

// Covers both ways to code 2: no network is created at all, or one is created and its
// LoadAndCompile returns false. Both log the same line.
TEST_F(BImageLabelTest, ModelThatCannotBeLoadedLeavesTheObjectUninitialised) {
  for (const bool createFails : {true, false}) {
    SCOPED_TRACE(createFails ? "engine set-up fails" : "model load fails");
    fake::Script().createFails = createFails;
    fake::Script().loadFails = !createFails;
    BImageLabel label;
    testing::internal::CaptureStderr();
    EXPECT_EQ(InitFake(label, "missing.velk"), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[ERROR  ] load model error.\n"), std::string::npos);
    EXPECT_FALSE(label.IsInited());
  }
}

// The first two images are stopped in Apply itself, the others by the checks at the start of
// Preprocess, so the network never runs.
TEST_F(BImageLabelTest, UnusableImagesAreRefusedWithoutTouchingAnything) {
  BImageLabel label;
  ASSERT_EQ(InitFake(label), 0);
  // Backs the views that are built on outside memory; its 16,384 bytes are more than any of them
  // describes.
  std::vector<unsigned char> pixels(64 * 64 * 4, 0);
  struct Case {
    const char* name;
    SimpleImage<unsigned char> image;
    const char* logged;
  };
  // The checks go in the order empty, channels, size, step, so each case has to pass the earlier
  // ones to reach its own message. A 0 x 0 image does not count as empty and is refused for its
  // size. With 4 channels, 8 pixels need 32 bytes and a step of 16 is too short.
  const Case cases[] = {
      {"no buffer", SimpleImage<unsigned char>(), "Input Image is empty"},
      {"no pixel data", SimpleImage<unsigned char>(10, 10, 3, 30, 0, nullptr), "Input Image is empty"},
      {"one channel", SimpleImage<unsigned char>(10, 10, 1, 0), "Input Image's channels is not 3 or 4"},
      {"five channels", SimpleImage<unsigned char>(10, 10, 5, 0), "Input Image's channels is not 3 or 4"},
      {"zero size", SimpleImage<unsigned char>(0, 0, 3, 0), "smaller than 2 x 2"},
      {"one row", SimpleImage<unsigned char>(1, 50, 3, 0), "smaller than 2 x 2"},
      {"negative width", SimpleImage<unsigned char>(10, -5, 3, 30, 0, pixels.data()), "smaller than 2 x 2"},
      {"row step not whole pixels", SimpleImage<unsigned char>(8, 8, 3, 28, 0, pixels.data()), "step 28"},
      {"row step shorter than a row", SimpleImage<unsigned char>(8, 8, 4, 16, 0, pixels.data()), "step 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageLabelRequest request;
    request.image = c.image;
    testing::internal::CaptureStderr();
    EXPECT_EQ(label.Apply(request, pairs_, features_, times_), 3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.logged), std::string::npos);
    EXPECT_EQ(Labels(pairs_), std::vector<std::string>{"previous"});
    EXPECT_EQ(features_, std::vector<float>{42.0f});
    EXPECT_EQ(fake::LastNetwork()->runs, 0);
  }
  EXPECT_TRUE(label.IsInited());
}

// Every source has one colour throughout, so resizing to 224 x 224 leaves the values unchanged and
// exact comparison is possible. Swapped channels or padding read as pixels would change them.
TEST_F(BImageLabelTest, InputIsResizedAndNormalisedInRgbOrder) {
  BImageLabel label;
  ASSERT_EQ(InitFake(label), 0);
  // Same expression as the library's mScale; the comparison below is for exact equality, so the
  // float arithmetic has to agree as well.
  const float s = 2.0f / 255.0f;
  struct Case {
    const char* name;
    SimpleImage<unsigned char> image;
  };
  std::vector<unsigned char> padded(7 * 40, 0);  // 7 rows of 9 B, G, R pixels, rows padded to 40 bytes
  // Only 9 x 4 = 36 bytes of each 40-byte row are filled. The last 4 stay 0, the size of one black
  // pixel, so padding taken for image data would darken the result.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      padded[y * 40 + x * 4] = 10, padded[y * 40 + x * 4 + 1] = 128, padded[y * 40 + x * 4 + 2] = 255;
      padded[y * 40 + x * 4 + 3] = 77;
    }
  const Case cases[] = {
      {"B, G, R, X with order 1", Uniform(300, 400, {10, 128, 255, 77}, 1)},
      {"R, G, B with order 0", Uniform(50, 60, {255, 128, 10}, 0)},
      {"B, G, R with any non-zero order", Uniform(2, 2, {10, 128, 255}, 7)},
      {"padded rows", SimpleImage<unsigned char>(7, 9, 4, 40, 1, padded.data())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageLabelRequest request;
    request.image = c.image;
    ASSERT_EQ(label.Apply(request, pairs_, features_, times_), 0);
    const fake::FakeLabelNetwork* network = fake::LastNetwork();
    EXPECT_EQ(network->inputShape, (std::array<int32_t, 3>{224, 224, 3}));
    ASSERT_EQ(network->input.size(), 224u * 224 * 3);
    // Every pixel carries R 255 -> 1, G 128, B 10; the 4th byte never reaches the network.
    const std::vector<float> expected = {1.0f, 128 * s - 1.0f, 10 * s - 1.0f};
    // Steps one pixel at a time; a failure prints the pixel number, i / 3.
    for (size_t i = 0; i < network->input.size(); i += 3) {
      ASSERT_EQ(std::vector<float>(network->input.begin() + i, network->input.begin() + i + 3), expected) << i / 3;
    }
  }
}

// Covers ranking, the topK cut and the thresholds together, since a class has to get through all
// three to be reported.
TEST_F(BImageLabelTest, BestClassesAreReportedWhenTheyReachTheirThresholds) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, float>> scores;  // class, score; all others 0
    int topK;
    std::vector<std::string> expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In the tie case the script names class 4 before class 1, yet class 1 must come first. In the
  // NaN case class 4 leads with 0.3, the 79 zero scores fail their thresholds, and the NaN of
  // class 5 comes 81st; only a topK of 81 or more reaches it, and it stays because no threshold
  // compares greater than NaN.
  const Case cases[] = {
      // cat 0.95 >= 0.6 and dog 0.5 >= 0.3 pass; rabbit 0.1 < 0.8 is skipped and nothing takes its place.
      {"skipped third", {{0, 0.95f}, {1, 0.5f}, {2, 0.1f}, {13, 0.09f}}, 3, {"猫", "狗"}},
      {"score equal to its threshold", {{0, 0.6f}}, 1, {"猫"}},
      {"equal scores keep class order", {{4, 0.5f}, {1, 0.5f}, {13, 0.5f}}, 3, {"狗", "鱼", "零食"}},
      {"topK beyond the classes considers all", {{80, 0.9f}, {13, 0.2f}}, 100, {"演唱会", "零食"}},
      {"not a number is never skipped but ranks last", {{5, nan}, {4, 0.3f}}, 81, {"鱼", "动物"}},
      {"nothing reaches its threshold", {{8, 0.84f}}, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears all 81 scores, because those of the previous case are still in the script.
    fake::Script().scores.assign(81, 0.0f);
    for (const auto& [cls, score] : c.scores) fake::Script().scores[cls] = score;
    // A different value at each position makes a shifted or reordered copy visible.
    for (int i = 0; i < 128; ++i) fake::Script().features[i] = static_cast<float>(i) * 0.5f;
    BImageLabel label;
    ASSERT_EQ(InitFake(label), 0);
    ASSERT_EQ(label.Apply(Request(c.topK), pairs_, features_, times_), 0);
    EXPECT_EQ(Labels(pairs_), c.expected);
    EXPECT_EQ(features_, fake::Script().features) << "all 128 features in model order";
  }
}

// Complements the ranking test, which compares names only: the score reported must be the
// network's own value, unscaled.
TEST_F(BImageLabelTest, ReportedPairsCarryTheirScores) {
  fake::Script().scores[0] = 0.95f;
  fake::Script().scores[1] = 0.5f;
  BImageLabel label;
  ASSERT_EQ(InitFake(label), 0);
  ASSERT_EQ(label.Apply(Request(), pairs_, features_, times_), 0);
  ASSERT_EQ(pairs_.size(), 2u);
  EXPECT_EQ(pairs_[0].score, 0.95f);
  EXPECT_EQ(pairs_[1].score, 0.5f);
  EXPECT_GE(times_.preprocessMs, 0.0f);
  EXPECT_GE(times_.netMs, 0.0f);
  EXPECT_GE(times_.postprocessMs, 0.0f);
}

// Pins the order of work in Apply: a bad topK is noticed only in the last stage, so it costs a
// full network run and the first two times are already written.
TEST_F(BImageLabelTest, TopKIsCheckedOnlyAfterTheNetworkHasRun) {
  fake::Script().scores[0] = 0.95f;
  BImageLabel label;
  ASSERT_EQ(InitFake(label), 0);
  for (int topK : {0, -3}) {
    SCOPED_TRACE(topK);
    // No measurement gives -1, so a field that still holds it was not written.
    times_ = NetElapsedTime{-1.0f, -1.0f, -1.0f};
    const int32_t runsBefore = fake::LastNetwork()->runs;
    testing::internal::CaptureStdout();
    EXPECT_EQ(label.Apply(Request(topK), pairs_, features_, times_), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "topK MUST > 0\n");
    EXPECT_EQ(fake::LastNetwork()->runs, runsBefore + 1);
    EXPECT_EQ(Labels(pairs_), std::vector<std::string>{"previous"});
    EXPECT_EQ(features_, std::vector<float>{42.0f});
    EXPECT_GE(times_.preprocessMs, 0.0f);
    EXPECT_GE(times_.netMs, 0.0f);
    EXPECT_EQ(times_.postprocessMs, -1.0f);
  }
}

// Failures past the argument checks give 7, leave the caller's vectors alone and do not undo Init.
TEST_F(BImageLabelTest, ProcessingFailuresGiveSevenAndKeepTheObjectUsable) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*script)(fake::FakeScript&);
    const char* logged;
  };
  // The 64 features would be read past their end if 128 were assumed. The misshapen scores do
  // number 81, so only a check of each axis catches them.
  const Case cases[] = {
      {"network run fails", [](fake::FakeScript& s) { s.runFails = true; }, "[ERROR  ] Failed in execution\n"},
      {"input cannot be made", [](fake::FakeScript& s) { s.inputFails = true; }, ""},
      {"features of another size", [](fake::FakeScript& s) { s.featureSizes = {1, 1, 1, 64}; }, "outputs"},
      {"scores of another shape", [](fake::FakeScript& s) { s.scoreSizes = {1, 1, 81, 1}; }, "outputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from defaults, so that only its own failure is in force.
    fake::Script() = fake::FakeScript{};
    c.script(fake::Script());
    BImageLabel label;
    ASSERT_EQ(InitFake(label), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(label.Apply(Request(), pairs_, features_, times_), 7);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.logged), std::string::npos);
    EXPECT_EQ(Labels(pairs_), std::vector<std::string>{"previous"});
    EXPECT_EQ(features_, std::vector<float>{42.0f});
    EXPECT_TRUE(label.IsInited());
  }
}

// Each thread has its own object and writes only its own elements of results and codes, whose
// sizes are fixed before the first thread starts. That is why no lock is needed here; the test
// also sets the script before starting any thread.
TEST_F(BImageLabelTest, ObjectsOnDifferentThreadsLabelIndependently) {
  fake::Script().scores[3] = 0.99f;  // bird
  constexpr int kThreads = 6;
  std::vector<std::vector<ImageLabelCategoryPair>> results(kThreads);
  // No stage returns -1, so a thread that never got as far as Init would be noticed.
  std::vector<int32_t> codes(kThreads, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        BImageLabel label;
        std::vector<float> features;
        NetElapsedTime times;
        // Band counts run from 1 to 6 across the threads, and the labels must not depend on them.
        codes[t] = label.Init("model.velk", 1 + t);
        if (codes[t] == 0) codes[t] = label.Apply(Request(), results[t], features, times);
        // Stops at the first failure, so a later good round cannot overwrite its code.
        if (codes[t] != 0) return;
      }
    });
  }
  // The results are read only after every thread has been joined.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(codes[t], 0) << t;
    EXPECT_EQ(Labels(results[t]), std::vector<std::string>{"鸟"}) << t;
  }
}

TEST(LabelTablesTest, EveryClassHasALabelAndAThresholdInRange) {
  for (int i = 0; i < bsdk::kImageLabelClassCount; ++i) {
    EXPECT_FALSE(bsdk::kImageLabelNames[i].empty()) << i;
    // A threshold above 0 keeps classes with a zero score out of the results; one below 1 can
    // still be reached by a score of 1.
    EXPECT_GT(bsdk::kImageLabelThresholds[i], 0.0f) << i;
    EXPECT_LT(bsdk::kImageLabelThresholds[i], 1.0f) << i;
  }
  // Class 80 is the last of the 81, so an entry lost or added earlier in the names would shift it
  // and fail here.
  EXPECT_EQ(bsdk::kImageLabelNames[80], "演唱会");
  EXPECT_EQ(bsdk::kImageLabelThresholds[13], 0.15f);
}

}  // namespace
