#include "mosswick/FaceLibs/FaceCluster/NZFaceCluster.h"

// The library object; the clustering library replaces this file with its own definition and core.
class NzFaceClusterSdk {};

NZFaceCluster::NZFaceCluster() = default;
NZFaceCluster::~NZFaceCluster() = default;

int NZFaceCluster::NzFaceClusterClusterFeatures(const std::vector<std::vector<float>>&, std::vector<std::int32_t>&) {
  if (!sdk_) return kNoLibrary;
  return kNoLibrary;
}

const char* NZFaceCluster::NzFaceClusterVersion() { return "FaceCluster_2_0_0_r201704"; }
