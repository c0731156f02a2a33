// The OpenCV half of the similarity tests, built as a module the program loads on first use (see KySIFTModule.h).
#include "Lumarch/Components/ImageSimilarity/KySIFTModule.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#define KYSIFT_EXPORT __attribute__((visibility("default")))

namespace {

// The grey working picture: longer side 300 (smaller pictures are enlarged), the matrix's channels taken as blue,
// green, red as the stored descriptors expect.
cv::Mat workingGrey(const std::uint8_t* pixels, int width, int height, int bytesPerRow) {
  const cv::Mat rgbx(height, width, CV_8UC4, const_cast<std::uint8_t*>(pixels), static_cast<std::size_t>(bytesPerRow));
  const double x = 300.0 / std::max(height, width);
  cv::Mat scaled;
  cv::resize(rgbx, scaled, cv::Size(static_cast<int>(width * x), static_cast<int>(height * x)), 0, 0,
             cv::INTER_LINEAR);
  cv::Mat grey;
  cv::cvtColor(scaled, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

template <class T>
T* copyOut(const cv::Mat& m) {
  const std::size_t bytes = m.total() * m.elemSize();
  auto* out = static_cast<T*>(std::malloc(std::max<std::size_t>(bytes, 1)));
  if (out != nullptr && bytes != 0) std::memcpy(out, m.data, bytes);
  return out;
}

}  // namespace

extern "C" KYSIFT_EXPORT int kysift_describe_pixels(const std::uint8_t* pixels, int width, int height, int bytesPerRow,
                                                    float** values, int* rows, int* cols) {
  try {
    if (pixels == nullptr || width <= 0 || height <= 0 || bytesPerRow < width * 4) return -1;
    const cv::Mat grey = workingGrey(pixels, width, height, bytesPerRow);
    std::vector<cv::KeyPoint> points;
    cv::Mat desc;
    cv::SIFT::create(100, 3, 0.04, 10, 1.6)->detectAndCompute(grey, grey, points, desc);
    if (desc.empty()) desc = cv::Mat(0, 128, CV_32F);
    if (!desc.isContinuous()) desc = desc.clone();
    float* out = copyOut<float>(desc);
    if (out == nullptr) return -1;
    *values = out;
    *rows = desc.rows;
    *cols = desc.cols;
    return 0;
  } catch (...) {  // nothing may unwind into the caller
    return -1;
  }
}

extern "C" KYSIFT_EXPORT void kysift_free(void* values) { std::free(values); }

extern "C" KYSIFT_EXPORT int kysift_good_matches(const float* a, int rowsA, const float* b, int rowsB, int cols,
                                                 double ratio) {
  try {
    // The matcher only reads the descriptors.
    const cv::Mat ma(rowsA, cols, CV_32F, const_cast<float*>(a));
    const cv::Mat mb(rowsB, cols, CV_32F, const_cast<float*>(b));
    cv::FlannBasedMatcher matcher(cv::makePtr<cv::flann::KDTreeIndexParams>(5),
                                  cv::makePtr<cv::flann::SearchParams>(50, 0, true));
    std::vector<std::vector<cv::DMatch>> knn;
    matcher.knnMatch(ma, mb, knn, 2);
    int good = 0;
    for (const auto& m : knn)
      if (m.size() == 2 && static_cast<double>(std::abs(m[0].distance / m[1].distance)) < ratio) ++good;
    return good;
  } catch (...) {
    return -1;
  }
}

extern "C" KYSIFT_EXPORT int kyorb_describe_pixels(const std::uint8_t* pixels, int width, int height, int bytesPerRow,
                                                   std::uint8_t** descriptors, int* rows, int* cols, float** points) {
  try {
    if (pixels == nullptr || width <= 0 || height <= 0 || bytesPerRow < width * 4) return -1;
    const cv::Mat grey = workingGrey(pixels, width, height, bytesPerRow);
    std::vector<cv::KeyPoint> keys;
    cv::Mat desc;
    cv::ORB::create(100, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31)->detectAndCompute(grey, grey, keys, desc);
    if (desc.empty()) desc = cv::Mat(0, 32, CV_8U);
    if (!desc.isContinuous()) desc = desc.clone();
    cv::Mat xy(static_cast<int>(keys.size()), 2, CV_32F);
    for (int i = 0; i < xy.rows; ++i) {
      xy.at<float>(i, 0) = keys[static_cast<std::size_t>(i)].pt.x;
      xy.at<float>(i, 1) = keys[static_cast<std::size_t>(i)].pt.y;
    }
    std::uint8_t* d = copyOut<std::uint8_t>(desc);
    float* p = copyOut<float>(xy);
    if (d == nullptr || p == nullptr) {
      std::free(d);
      std::free(p);
      return -1;
    }
    *descriptors = d;
    *points = p;
    *rows = desc.rows;
    *cols = desc.cols;
    return 0;
  } catch (...) {
    return -1;
  }
}

extern "C" KYSIFT_EXPORT int kyorb_match(const std::uint8_t* a, int rowsA, const std::uint8_t* b, int rowsB, int cols,
                                         int* query, int* train, float* distance) {
  try {
    const cv::Mat ma(rowsA, cols, CV_8U, const_cast<std::uint8_t*>(a));
    const cv::Mat mb(rowsB, cols, CV_8U, const_cast<std::uint8_t*>(b));
    auto matcher = cv::DescriptorMatcher::create("BruteForce-Hamming");
    std::vector<cv::DMatch> matches;
    matcher->match(ma, mb, matches);
    const int n = static_cast<int>(std::min<std::size_t>(matches.size(), static_cast<std::size_t>(rowsA)));
    for (int i = 0; i < n; ++i) {
      query[i] = matches[static_cast<std::size_t>(i)].queryIdx;
      train[i] = matches[static_cast<std::size_t>(i)].trainIdx;
      distance[i] = matches[static_cast<std::size_t>(i)].distance;
    }
    return n;
  } catch (...) {
    return -1;
  }
}

extern "C" KYSIFT_EXPORT int kyorb_inliers(const float* from, const float* to, int count, unsigned char* mask) {
  try {
    if (count < 4) return -1;
    std::vector<cv::Point2f> p1, p2;
    for (int i = 0; i < count; ++i) {
      p1.emplace_back(from[2 * i], from[2 * i + 1]);
      p2.emplace_back(to[2 * i], to[2 * i + 1]);
    }
    std::vector<unsigned char> inliers;
    const cv::Mat h = cv::findHomography(p1, p2, cv::RANSAC, 3.0, inliers);
    if (h.empty() || inliers.size() != static_cast<std::size_t>(count)) return -1;
    int n = 0;
    for (int i = 0; i < count; ++i) {
      mask[i] = inliers[static_cast<std::size_t>(i)];
      n += inliers[static_cast<std::size_t>(i)] != 0;
    }
    return n;
  } catch (...) {
    return -1;
  }
}
