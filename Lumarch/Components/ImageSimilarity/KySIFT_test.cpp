#include "Lumarch/Components/ImageSimilarity/KySIFT.h"

#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"

namespace {

kytest::TempHome& home() {
  static kytest::TempHome h;
  return h;
}

// A picture with structure SIFT can find: blurred random blobs from `seed`.
cv::Mat picture(unsigned seed) {
  cv::Mat m(300, 400, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(m, m, cv::Size(0, 0), 3);
  for (int i = 0; i < 40; ++i)
    cv::circle(m, {rng.uniform(0, 400), rng.uniform(0, 300)}, rng.uniform(5, 30),
               cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), -1);
  return m;
}

std::string save(const cv::Mat& m, const std::string& name) {
  const auto p = (home().home() / name).string();
  cv::imwrite(p, m);
  return p;
}

}  // namespace

TEST(KySIFT, SimilarPicturesAndOthers) {
  home();
  KyDatabaseManager::sharedDB().reopenForTesting();
  const auto a = picture(1);
  cv::Mat smaller;
  cv::resize(a, smaller, cv::Size(), 0.8, 0.8, cv::INTER_AREA);
  const auto original = save(a, "a.png");
  const auto copy = save(a, "a-copy.jpg");
  const auto scaled = save(smaller, "a-small.jpg");
  const auto other = save(picture(2), "b.png");
  const auto broken = (home().home() / "broken.jpg").string();
  std::ofstream(broken) << "not an image";
  struct Row {
    std::string x, y;
    bool similar;
  } rows[] = {
      {original, copy, true},     {original, scaled, true}, {original, other, false},
      {original, broken, false},  {original, (home().home() / "missing.jpg").string(), false},
  };
  for (int pass = 0; pass < 2; ++pass)  // the second pass reads the cached descriptors
    for (const auto& row : rows)
      EXPECT_EQ(KySIFT::isImageFilePathSimilarWithImagePath(row.x, row.y), row.similar) << row.x << " ~ " << row.y;
  // A changed file is described again.
  cv::imwrite(copy, picture(3));
  EXPECT_FALSE(KySIFT::isImageFilePathSimilarWithImagePath(original, copy));
}
