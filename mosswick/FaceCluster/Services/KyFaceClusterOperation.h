#pragma once
// One cluster pass over every analysed image: each stored face feature becomes a KyFace; faces still without a
// person (-1, -9) are clustered in batches of at most 1000 against up to 20 reference faces of each known person;
// the new labels are written back into the images' face records; the images are grouped by person; the changed
// images and the result are reported to the delegate (the cluster manager) on the main thread.
//
// Only faces whose vector holds exactly 257 values (256 feature values and the quality) enter a batch or a
// reference sample; any other face keeps its label and stays in its image's record, joining no new person.
//
// Threads: runs on the manager's one-at-a-time cluster queue; the face records it rewrites are shared with the
// manager's models (one pass at a time writes them). A cancelled pass stops at its next check without reporting
// the finish; changed-image reports already queued to the main queue still arrive.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/Operation.h"

class KyFaceFeature;
class KyImageItemModel;
class KyFaceClusterOperation;
class NZFaceCluster;

class KyFaceClusterOperationDelegate {
 public:
  virtual ~KyFaceClusterOperationDelegate() = default;
  virtual void imageModelsFaceModified(const std::shared_ptr<KyImageItemModel>& model) = 0;
  virtual void imageModelsClusterFinished(const std::shared_ptr<KyFaceClusterOperation>& operation) = 0;
};

// One face to cluster: a copy of its image's record selecting the face (sharing the image's face record), its
// label and its feature.
struct KyFace {
  std::shared_ptr<KyImageItemModel> imageModel;
  std::int32_t label = -1;
  std::shared_ptr<KyFaceFeature> feature;
  bool clusterable() const;  // a vector of exactly 257 values
};
// Faces are shared between the lists of a pass: relabelling a reference face relabels it everywhere.
using KyFaceRef = std::shared_ptr<KyFace>;

class KyFaceClusterOperation : public platform::Operation {
 public:
  static constexpr std::size_t kBatchSize = 1000;
  static constexpr std::int64_t kReferenceFacesPerPerson = 20;
  // Runs the clustering library over one batch; by default an NZFaceCluster's NzFaceClusterClusterFeatures.
  using ClusterFunction = std::function<int(const std::vector<std::vector<float>>&, std::vector<std::int32_t>&)>;

  static std::shared_ptr<KyFaceClusterOperation> clusterImageModels(
      std::vector<std::shared_ptr<KyImageItemModel>> models, std::weak_ptr<KyFaceClusterOperationDelegate> delegate);
  explicit KyFaceClusterOperation(std::vector<std::shared_ptr<KyImageItemModel>> models);
  ~KyFaceClusterOperation() override;

  // Replaces the clustering run of every later pass (the seam the clustering library and tests use); null
  // restores the library's entry point.
  static void setClusterFunction(ClusterFunction function);

  void setDelegate(std::weak_ptr<KyFaceClusterOperationDelegate> d) { delegate_ = std::move(d); }
  std::int64_t countOfLabel(std::int64_t label) const;
  void increaseCountOfLabel(std::int64_t label);

  std::vector<KyFaceRef> facesArray() const;
  // Clusterable faces labelled -1 or -9 go to `untreated`, all others to `treated`; true when at least one face
  // is labelled -9.
  bool prepareFaceData(const std::vector<KyFaceRef>& faces, std::vector<KyFaceRef>& treated,
                       std::vector<KyFaceRef>& untreated);
  // The first 20 clusterable faces of each person, in list order.
  std::vector<KyFaceRef> sampleArrayFromFaces(const std::vector<KyFaceRef>& faces);
  // Clusters the batch against the sample; writes every label back, the sample's included; returns the batch.
  std::vector<KyFaceRef> clusterFaces(const std::vector<KyFaceRef>& faces, const std::vector<KyFaceRef>& sample);
  void saveFacesResult(std::vector<KyFaceRef>& faces, bool reclustered);
  void main() override;

  // Results, read by the delegate after the finish report.
  std::vector<std::vector<std::shared_ptr<KyImageItemModel>>> clusteredImageModels() const;
  std::int64_t maxPeopelNumber() const;

 private:
  const std::vector<std::shared_ptr<KyImageItemModel>> untreatedImageModels_;
  std::unique_ptr<NZFaceCluster> face_cluster_;
  std::weak_ptr<KyFaceClusterOperationDelegate> delegate_;
  std::map<std::int64_t, std::int64_t> labelCountDic_;  // the running pass's only
  mutable std::mutex mu_;                              // guards the two results below
  std::vector<std::vector<std::shared_ptr<KyImageItemModel>>> clusteredImageModels_;
  std::int64_t maxPeopelNumber_ = 0;
};
