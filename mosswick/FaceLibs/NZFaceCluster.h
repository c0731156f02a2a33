#pragma once
// The face-clustering library: groups faces into persons from their 257-value vectors (a 256-value feature followed
// by a quality score) and returns one label per face. Used by the face service's cluster operation and manager.
// Plain C++ with no state between runs apart from the two run timings; a wrapper may serve several runs at once,
// from any thread. Failures are reported as the negative result codes listed below, never by exceptions.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One face vector: values 0..255 are the feature, value 256 the quality score.
using NzFaceVector = std::vector<float>;

// Result codes of a run.
inline constexpr int kNzFaceClusterOk = 0;
inline constexpr int kNzFaceClusterBadCount = -1;      // no faces, one face, or 2^32 faces or more
inline constexpr int kNzFaceClusterBadLength = -2;     // label list of the wrong length, or a vector not as long as the first
inline constexpr int kNzFaceClusterBadLabel = -3;      // a given label of -2, or given labels so high that a new person
                                                       // would pass 2^31-1; for sampling: a size of 0 or less
inline constexpr int kNzFaceClusterBadDimension = -4;  // the first vector does not hold 257 values
inline constexpr int kNzFaceClusterNoLibrary = -1025;  // the wrapper holds no library object

// Labels: 0 .. 2^30-1 a person; -1 no person; -2 a low-quality group (output only); -9 a face to cluster (input only);
// 2^30 .. 2^31-1 a flagged label (bit 30 set), clustered like a new face.
inline constexpr int32_t kNzFaceClusterFlag = int32_t{1} << 30;

// The library object. It has no fields: everything a run needs lives in that run.
class NzFaceClusterSdk {
 public:
  // One clustering run. `labels` is empty (no given labels) or one label per face; on success it holds one label per
  // face. A failed input check returns its code with `labels` untouched.
  int NzFaceClusterCore(const std::vector<NzFaceVector>& features, std::vector<int32_t>& labels);

  // Marks `size` evenly spaced items in `mask` (one entry per item, 1 marked, 0 not); all of them when there are no
  // more than `size`. Returns -3 for a size of 0 or less (mask cleared only on success paths).
  int NzFaceClusterPickEvenly(std::size_t itemCount, std::vector<int32_t>& mask, int size);
  int NzFaceClusterPickEvenly(const std::vector<NzFaceVector>& items, std::vector<int32_t>& mask, int size) {
    return NzFaceClusterPickEvenly(items.size(), mask, size);
  }
};

// The wrapper the face service owns: one library object, created with the wrapper.
class NZFaceCluster {
 public:
  NZFaceCluster();
  NZFaceCluster(const NZFaceCluster&) = delete;
  NZFaceCluster& operator=(const NZFaceCluster&) = delete;
  ~NZFaceCluster();

  // "FaceCluster_2_0_0_r201704".
  static std::string NzFaceClusterVersion();

  // -1025 without a library object; otherwise the run's result.
  int NzFaceClusterClusterFeatures(const std::vector<NzFaceVector>& features, std::vector<int32_t>& labels);
  // -1025 without a library object; otherwise the sample's result.
  int NzFaceClusterSampleFeatures(const std::vector<NzFaceVector>& items, std::vector<int32_t>& mask, int size);

  // Destroys the library object; later calls answer -1025.
  void releaseLibrary();

 private:
  std::unique_ptr<NzFaceClusterSdk> sdk_;
};

// Timings of the most recent run in the process, in milliseconds (every run overwrites both).
double NzFaceClusterSimilarityTime();
double NzFaceClusterClusteringTime();

// Whole-set entry points for offline evaluation; they print progress and timings to standard error and write
// "<prefix>.label" with one "<name> <label>\n" line per face. The face service does not call them.
// `names` holds at least one name per face.
void NzFaceClusterClusterAndSave(const std::vector<NzFaceVector>& features, const std::string& outputPrefix);
void NzFaceClusterClusterInBatches(const std::vector<NzFaceVector>& features, const std::string& outputPrefix,
                                   const std::vector<std::string>& names);
void NzFaceClusterSplitTest(const std::vector<NzFaceVector>& features, const std::string& outputPrefix,
                            const std::vector<std::string>& names);
// Fits `batch` to the persons of the accumulated set (faces borrowed from the caller: they must outlive the set)
// and appends it; `accumulatedLabels` holds one label per accumulated face and is updated in place.
void NzFaceClusterAddBatch(std::vector<const NzFaceVector*>& accumulated, std::vector<int32_t>& accumulatedLabels,
                           const std::vector<const NzFaceVector*>& batch);
