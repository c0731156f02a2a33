#pragma once
// Test helpers: image records with face records made in memory, and a recording cluster delegate.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "mosswick/FaceCluster/Services/KyFaceClusterOperation.h"

namespace mosswick::testing {

inline std::shared_ptr<KyFSImageItem> fileNode(std::uint64_t inode, const std::string& path) {
  auto n = std::make_shared<KyFSImageItem>();
  n->setINodeNumber(inode);
  n->setFullPath(path);
  n->setFileURL(path);
  return n;
}

// A record of image `inode` with one face per label (labels empty: a newly analysed image without labels), each
// with a complete 257-value vector unless `vectorLength` says otherwise.
inline std::shared_ptr<KyImageItemModel> imageWithFaces(std::uint64_t inode, std::size_t faces,
                                                       std::vector<std::int64_t> labels = {},
                                                       std::size_t vectorLength = KyFaceFeature::kVectorLength) {
  auto node = fileNode(inode, "/photos/img" + std::to_string(inode) + ".jpg");
  auto m = std::make_shared<KyImageItemModel>(node);
  auto info = std::make_shared<KyImageFaceInfo>();
  std::vector<std::shared_ptr<KyFaceRect>> rects;
  std::vector<std::shared_ptr<KyFaceFeature>> features;
  for (std::size_t i = 0; i < faces; ++i) {
    rects.push_back(std::make_shared<KyFaceRect>(static_cast<double>(i * 10), 0, 5, 5, 0.9));
    features.push_back(KyFaceFeature::KyFaceFeatureWithFeatures(std::vector<float>(vectorLength, 0.5f)));
  }
  info->setFaceRects(rects);
  info->setFaceFeatures(features);
  info->setFaceInfo(faces > 0 ? 1 : 2);
  if (!labels.empty()) info->setFaceIDs(std::make_shared<KyImageFaceInfo::Labels>(std::move(labels)));
  info->setModified(false);
  m->setImageFaceInfo(info);
  return m;
}

inline std::shared_ptr<KyImageFaceInfo> faceInfo(const std::shared_ptr<KyImageItemModel>& m) {
  return std::dynamic_pointer_cast<KyImageFaceInfo>(m->imageFaceInfo());
}

class RecordingClusterDelegate : public KyFaceClusterOperationDelegate {
 public:
  void imageModelsFaceModified(const std::shared_ptr<KyImageItemModel>& m) override {
    std::lock_guard lock(mu);
    modified.push_back(m);
  }
  void imageModelsClusterFinished(const std::shared_ptr<KyFaceClusterOperation>& op) override {
    std::lock_guard lock(mu);
    finished.push_back(op);
  }
  std::mutex mu;
  std::vector<std::shared_ptr<KyImageItemModel>> modified;
  std::vector<std::shared_ptr<KyFaceClusterOperation>> finished;
};

// Installs a clustering run for the life of the object: every face gets `label` (-1 keeps faces unclustered).
class ScopedClusterFunction {
 public:
  explicit ScopedClusterFunction(KyFaceClusterOperation::ClusterFunction f) {
    KyFaceClusterOperation::setClusterFunction(std::move(f));
  }
  ~ScopedClusterFunction() { KyFaceClusterOperation::setClusterFunction(nullptr); }
};

}  // namespace mosswick::testing
