#pragma once
// Whether two image files show the same scene, by SIFT features. Each picture is decoded by the image layer, scaled
// so its longer side is 300 pixels, turned grey, and described by at most 100 SIFT key points (key points on pure
// black pixels are dropped). The first picture's descriptors are matched against the second's (FLANN k-d tree, two
// nearest, ratio 0.7): the pictures are similar when more than 35% of the first picture's key points match. The
// test is one way: exchanging the paths can change the answer.
//
// Descriptors are cached in the key-value store under "KySIFT_IMAGE_DES_" + the MD5 of the path text, as a
// dictionary {"rows", "cols", "type" (5: 32-bit float), "data" (rows x 512 bytes), "size", "mtime"}; a record is
// used only while it is well formed and the file still has that size and modification time, else the file is
// described again.
//
// The OpenCV work runs in a module loaded on the first comparison (modulePath(); KySIFTModule.h), so the program
// starts without OpenCV. Without the module nothing is similar (logged once).
//
// Threads: safe from any thread; synchronous.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/Value.h"
#include "platform/foundation/Data.h"

// A descriptor matrix: rows x cols elements of OpenCV type `type`, row after row.
struct KySIFTMatrix {
  int rows = 0;
  int cols = 0;
  int type = 5;  // 32-bit float, one channel
  std::vector<float> values;
  bool empty() const { return rows <= 0 || cols <= 0; }
};

class KySIFT {
 public:
  KySIFT() = delete;
  static constexpr int kWorkingSide = 300;
  static constexpr const char* kKeyPrefix = "KySIFT_IMAGE_DES_";

  static bool isImageFilePathSimilarWithImagePath(const std::string& first, const std::string& second);
  // The descriptor record of the image ("rows", "cols", "type", "data"), or nothing when the file does not decode,
  // has no pixels or no key points.
  static std::optional<platform::Value::Dictionary> imageDescriptors(const std::string& path);
  // True when more than 35% of the query's rows find a good match in the train matrix.
  static bool matchMat(const KySIFTMatrix& query, const KySIFTMatrix& train);
  // The working size of a picture of `rows` x `cols` pixels: width and height.
  static std::pair<int, int> normalizedSize(int rows, int cols);
  static std::string imageDiscriptorKeyFromPath(const std::string& path);
  static platform::Data matToNSData(const KySIFTMatrix& matrix);
  // A matrix over a copy of the bytes; nothing unless they are exactly rows x cols floats of type 5.
  static std::optional<KySIFTMatrix> nsdataToMat(const platform::Data& data, int rows, int cols, int type);

  // <directory of the running executable>/../lib/halcyra/libkysift.so.
  static std::filesystem::path modulePath();
};
