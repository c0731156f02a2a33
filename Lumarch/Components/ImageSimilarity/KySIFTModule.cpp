// The OpenCV half of KySIFT, built as a module the program loads on first use (see KySIFTModule.h).
#include "Lumarch/Components/ImageSimilarity/KySIFTModule.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#define KYSIFT_EXPORT __attribute__((visibility("default")))

extern "C" KYSIFT_EXPORT int kysift_describe(const char* path, int maxSide, float** values, int* rows, int* cols) {
  try {
    cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (grey.empty()) return -1;
    const int longer = std::max(grey.cols, grey.rows);
    if (longer > maxSide) {
      const double f = static_cast<double>(maxSide) / longer;
      cv::resize(grey, grey, cv::Size(), f, f, cv::INTER_AREA);
    }
    std::vector<cv::KeyPoint> points;
    cv::Mat desc;
    cv::SIFT::create()->detectAndCompute(grey, cv::noArray(), points, desc);
    if (desc.empty()) desc = cv::Mat(0, 128, CV_32F);
    desc.convertTo(desc, CV_32F);
    if (!desc.isContinuous()) desc = desc.clone();
    const std::size_t count = static_cast<std::size_t>(desc.rows) * static_cast<std::size_t>(desc.cols);
    auto* out = static_cast<float*>(std::malloc(std::max<std::size_t>(count, 1) * sizeof(float)));
    if (out == nullptr) return -1;
    if (count != 0) std::memcpy(out, desc.ptr<float>(), count * sizeof(float));
    *values = out;
    *rows = desc.rows;
    *cols = desc.cols;
    return 0;
  } catch (...) {  // nothing may unwind into the caller
    return -1;
  }
}

extern "C" KYSIFT_EXPORT void kysift_free(float* values) { std::free(values); }

extern "C" KYSIFT_EXPORT int kysift_good_matches(const float* a, int rowsA, const float* b, int rowsB, int cols,
                                                 float ratio) {
  try {
    // The matcher only reads the descriptors.
    const cv::Mat ma(rowsA, cols, CV_32F, const_cast<float*>(a));
    const cv::Mat mb(rowsB, cols, CV_32F, const_cast<float*>(b));
    cv::BFMatcher matcher(cv::NORM_L2);
    std::vector<std::vector<cv::DMatch>> knn;
    matcher.knnMatch(ma, mb, knn, 2);
    int good = 0;
    for (const auto& m : knn)
      if (m.size() == 2 && m[0].distance < ratio * m[1].distance) ++good;
    return good;
  } catch (...) {
    return -1;
  }
}
