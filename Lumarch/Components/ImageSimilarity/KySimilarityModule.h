#pragma once
// Loads the similarity module (lib/halcyra/libkysift.so, KySIFTModule.h) once, on first use, for KySIFT and KyORB.
// Null when it cannot be loaded (logged once). Safe from any thread.
#include <filesystem>

#include "Lumarch/Components/ImageSimilarity/KySIFTModule.h"

struct KySimilarityModule {
  KySIFTDescribePixelsFunction siftDescribe = nullptr;
  KySIFTGoodMatchesFunction siftGoodMatches = nullptr;
  KyORBDescribePixelsFunction orbDescribe = nullptr;
  KyORBMatchFunction orbMatch = nullptr;
  KyORBInliersFunction orbInliers = nullptr;
  KySIFTFreeFunction free = nullptr;

  static const KySimilarityModule* functions();
  // <directory of the running executable>/../lib/halcyra/libkysift.so.
  static std::filesystem::path path();
};
