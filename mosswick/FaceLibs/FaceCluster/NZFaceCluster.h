#pragma once
// The clustering library's entry point as the face service calls it: one wrapper object that owns the library
// object, and the run over one batch of face vectors (257 values each: 256 feature values, then the quality).
//
// This is the seam the clustering library plugs into. Until that library is built in, the wrapper holds no
// library object and every run answers kNoLibrary without touching the labels; the cluster operation logs that as
// a failed run and leaves the faces unclustered (they keep their labels and join no person).
#include <cstdint>
#include <memory>
#include <vector>

class NzFaceClusterSdk;  // the library object, defined by the clustering library

class NZFaceCluster {
 public:
  // The wrapper holds no library object.
  static constexpr int kNoLibrary = -1025;

  NZFaceCluster();
  NZFaceCluster(const NZFaceCluster&) = delete;
  NZFaceCluster& operator=(const NZFaceCluster&) = delete;
  ~NZFaceCluster();

  // One clustering run. `labels` is empty or as long as `features`; on success (0) it holds one label per face:
  // a person number, -1 joined nobody, -2 low-quality group. Any other result leaves the labels untouched.
  int NzFaceClusterClusterFeatures(const std::vector<std::vector<float>>& features, std::vector<std::int32_t>& labels);
  static const char* NzFaceClusterVersion();

 private:
  std::unique_ptr<NzFaceClusterSdk> sdk_;  // null until the library is built in
};
