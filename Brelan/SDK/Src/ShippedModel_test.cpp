// libBrelanSDK with the scene model the build converts (build/share/halcyra/image_label81.velk), labelling photos
// as the program does: a B, G, R, X image, topK 3, one Init per object. Skips, saying why, when the model was not
// converted (the model packages were not fetched) or the photos' package (darknet) is not installed.
#include <BImageLabel.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string ShippedModel() {
  const char* build = std::getenv("HALCYRA_BUILD_DIR");
  return std::string(build ? build : ".") + "/share/halcyra/image_label81.velk";
}

constexpr const char* kPhotos = "/usr/share/darknet/data/";

TEST(ShippedLabelModel, LabelsPackagedPhotos) {
  if (!std::filesystem::exists(ShippedModel())) GTEST_SKIP() << "scene model not converted (" << ShippedModel() << ")";
  if (!std::filesystem::exists(std::string(kPhotos) + "dog.jpg")) GTEST_SKIP() << "darknet's photos not installed";
  const struct {
    const char* photo;
    const char* label;
  } cases[] = {{"dog.jpg", "狗"},     {"eagle.jpg", "鸟"},     {"person.jpg", "人像"},
               {"horses.jpg", "动物"}, {"giraffe.jpg", "动物"}, {"kite.jpg", "人像"}};
  for (const auto& c : cases) {
    cv::Mat bgr = cv::imread(std::string(kPhotos) + c.photo, cv::IMREAD_COLOR), bgrx;
    ASSERT_FALSE(bgr.empty()) << c.photo;
    cv::cvtColor(bgr, bgrx, cv::COLOR_BGR2BGRA);
    bsdk::BImageLabel label;
    ASSERT_EQ(label.Init(ShippedModel(), 1), 0);
    bsdk::ImageLabelRequest request;
    request.image = SimpleImage<unsigned char>(bgrx.rows, bgrx.cols, 4, static_cast<int32_t>(bgrx.step), 1, bgrx.data);
    request.topK = 3;
    std::vector<bsdk::ImageLabelCategoryPair> pairs;
    std::vector<float> features;
    bsdk::NetElapsedTime times;
    ASSERT_EQ(label.Apply(request, pairs, features, times), 0) << c.photo;
    ASSERT_EQ(features.size(), 128u);
    std::string found;
    bool hit = false;
    for (const auto& p : pairs) {
      found += p.label + " " + std::to_string(p.score) + "; ";
      hit = hit || p.label == c.label;
    }
    EXPECT_TRUE(hit) << c.photo << ": " << found << "expected " << c.label;
  }
}

}  // namespace
