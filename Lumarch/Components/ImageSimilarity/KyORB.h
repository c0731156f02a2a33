#pragma once
// A developer test of image similarity by ORB features, beside KySIFT; nothing in the program calls it. Pictures are
// decoded by the image layer, scaled to a longer side of 300 pixels and turned grey as for KySIFT; at most 100 ORB
// key points are kept. Two descriptor lists are matched by Hamming distance; matches within max(30, min + (max -
// min) / 3) count as good, and the pictures are similar when the good matches that agree with one homography
// (RANSAC) make more than 30% of all matches. The OpenCV work runs in the similarity module (KySIFTModule.h).
//
// Threads: an object is used by one thread at a time; it keeps no state of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/Value.h"
#include "platform/foundation/Data.h"

// ORB descriptors: rows of `cols` bytes (type 0: 8-bit unsigned, one channel).
struct KyORBMatrix {
  int rows = 0;
  int cols = 0;
  int type = 0;
  std::vector<std::uint8_t> bytes;
  bool empty() const { return rows <= 0 || cols <= 0; }
};

class KyORB {
 public:
  using Points = std::vector<std::pair<float, float>>;
  static constexpr int kMinimumKeyPoints = 21;
  static constexpr int kMinimumMatches = 20;

  // {"rows", "cols", "type", "descriptors", "keypointsPt" ([x, y] pairs)}; nothing for a picture that does not
  // decode or has fewer than 21 key points.
  std::optional<platform::Value::Dictionary> imageDescriptors(const std::string& path) const;
  std::pair<int, int> normalizedSize(int rows, int cols) const;
  platform::Data matToNSData(const KyORBMatrix& matrix) const;
  // A matrix over a copy of the bytes; nothing unless they are exactly rows x cols bytes of type 0.
  std::optional<KyORBMatrix> nsdataToMat(const platform::Data& data, int rows, int cols, int type) const;
  bool matchMat(const KyORBMatrix& first, const Points& firstPoints, const KyORBMatrix& second,
                const Points& secondPoints) const;
  // Times the test on two pictures and logs the verdict.
  void demo(const std::string& first, const std::string& second) const;

  // The good-match distance of matches between `minDistance` and `maxDistance`.
  static double goodMatchThreshold(double minDistance, double maxDistance);
};
