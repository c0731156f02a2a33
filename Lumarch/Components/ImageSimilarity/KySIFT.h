#pragma once
// Whether two image files show the same picture, by SIFT features: each image is read in grey, scaled so its
// longer side is at most 512 pixels, and its SIFT descriptors are matched both ways (nearest of two, ratio test
// 0.75). Two images are similar when at least 12 matches pass and they make at least a fifth of the smaller image's
// keypoints. A file that does not decode is similar to nothing.
//
// Descriptors are cached in the key-value store under "ky_sift_v1_<path>", with the file's size and modification
// time, so a changed file is described again (format: KySIFT.cpp, "Cache record").
//
// The OpenCV work runs in a module loaded on the first comparison (modulePath(); KySIFTModule.h), so the program
// starts without OpenCV. Without the module nothing is similar (logged once).
//
// Threads: safe from any thread; synchronous (reads and describes both images when not cached).
#include <filesystem>
#include <string>

class KySIFT {
 public:
  KySIFT() = delete;
  static bool isImageFilePathSimilarWithImagePath(const std::string& a, const std::string& b);
  // <directory of the running executable>/../lib/halcyra/libkysift.so.
  static std::filesystem::path modulePath();
};
