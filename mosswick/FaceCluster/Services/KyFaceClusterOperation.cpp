#include "mosswick/FaceCluster/Services/KyFaceClusterOperation.h"

#include <algorithm>
#include <limits>

#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "mosswick/FaceLibs/NZFaceCluster.h"
#include "platform/foundation/DispatchQueue.h"

namespace {

std::mutex gClusterFunctionMu;  // guards gClusterFunction
KyFaceClusterOperation::ClusterFunction gClusterFunction;

std::shared_ptr<KyImageFaceInfo> faceInfoOf(const std::shared_ptr<KyImageItemModel>& m) {
  return m ? std::dynamic_pointer_cast<KyImageFaceInfo>(m->imageFaceInfo()) : nullptr;
}

bool sameImage(const KyImageItemModel& a, const KyImageItemModel& b) {
  return a.iNodeNumber() == b.iNodeNumber() && a.fileName() == b.fileName();
}

}  // namespace

bool KyFace::clusterable() const { return feature && feature->feature().size() == KyFaceFeature::kVectorLength; }

std::shared_ptr<KyFaceClusterOperation> KyFaceClusterOperation::clusterImageModels(
    std::vector<std::shared_ptr<KyImageItemModel>> models, std::weak_ptr<KyFaceClusterOperationDelegate> delegate) {
  auto op = std::make_shared<KyFaceClusterOperation>(std::move(models));
  op->setDelegate(std::move(delegate));
  return op;
}

KyFaceClusterOperation::KyFaceClusterOperation(std::vector<std::shared_ptr<KyImageItemModel>> models)
    : untreatedImageModels_(std::move(models)), face_cluster_(std::make_unique<NZFaceCluster>()) {}

KyFaceClusterOperation::~KyFaceClusterOperation() = default;

void KyFaceClusterOperation::setClusterFunction(ClusterFunction function) {
  std::lock_guard lock(gClusterFunctionMu);
  gClusterFunction = std::move(function);
}

std::int64_t KyFaceClusterOperation::countOfLabel(std::int64_t label) const {
  auto it = labelCountDic_.find(label);
  return it == labelCountDic_.end() ? 0 : it->second;
}

void KyFaceClusterOperation::increaseCountOfLabel(std::int64_t label) { ++labelCountDic_[label]; }


std::vector<KyFaceRef> KyFaceClusterOperation::facesArray() const {
  std::vector<KyFaceRef> faces;
  for (const auto& model : untreatedImageModels_) {
    const auto info = faceInfoOf(model);
    if (!info) continue;  // no record: no faces
    const auto features = info->faceFeatures();
    const auto ids = info->faceIDs();
    bool labelled = ids && ids->size() == features.size();
    // A stored label outside the 32-bit range is no label of ours: the image's labels do not fit its faces, and
    // its faces are clustered again (its record then gets labels that fit).
    if (labelled && std::any_of(ids->begin(), ids->end(), [](std::int64_t l) {
          return l < std::numeric_limits<std::int32_t>::min() || l > std::numeric_limits<std::int32_t>::max();
        })) {
      KyLogWarn("%s labels out of range in the record of %s; its faces are clustered again", __PRETTY_FUNCTION__,
                model->filePath().c_str());
      labelled = false;
    }
    for (std::size_t i = 0; i < features.size(); ++i) {
      auto face = std::make_shared<KyFace>();
      face->imageModel = model->copy();
      face->imageModel->setUsingFaceIndex(static_cast<std::int64_t>(i));
      std::int64_t label = labelled ? (*ids)[i] : -9;
      if (label == -2) label = -100;
      face->label = static_cast<std::int32_t>(label);
      face->feature = features[i];
      faces.push_back(std::move(face));
    }
  }
  return faces;
}

bool KyFaceClusterOperation::prepareFaceData(const std::vector<KyFaceRef>& faces, std::vector<KyFaceRef>& treated,
                                             std::vector<KyFaceRef>& untreated) {
  bool recluster = false;
  for (const auto& f : faces) {
    if (f->label == -9) recluster = true;
    // A face without a complete vector would fail the whole batch; it keeps its label and stays in its record.
    if ((f->label == -1 || f->label == -9) && f->clusterable())
      untreated.push_back(f);
    else
      treated.push_back(f);
  }
  return recluster;
}

std::vector<KyFaceRef> KyFaceClusterOperation::sampleArrayFromFaces(const std::vector<KyFaceRef>& faces) {
  labelCountDic_.clear();
  std::vector<KyFaceRef> sample;
  for (const auto& f : faces) {
    if (f->label < 0 || !f->clusterable()) continue;
    if (countOfLabel(f->label) < kReferenceFacesPerPerson) {
      sample.push_back(f);
      increaseCountOfLabel(f->label);
    }
  }
  return sample;
}

std::vector<KyFaceRef> KyFaceClusterOperation::clusterFaces(const std::vector<KyFaceRef>& faces,
                                                            const std::vector<KyFaceRef>& sample) {
  std::vector<KyFaceRef> all = sample;
  all.insert(all.end(), faces.begin(), faces.end());
  std::vector<std::vector<float>> features;
  std::vector<std::int32_t> labels;
  features.reserve(all.size());
  labels.reserve(all.size());
  for (const auto& f : all) {
    features.push_back(f->feature ? f->feature->feature() : std::vector<float>{});
    labels.push_back(f->label);
  }
  ClusterFunction fn;
  {
    std::lock_guard lock(gClusterFunctionMu);
    fn = gClusterFunction;
  }
  const int result = fn ? fn(features, labels) : face_cluster_->NzFaceClusterClusterFeatures(features, labels);
  if (result != 0) KyLogError("face cluster error, error code %d", result);
  for (std::size_t i = 0; i < all.size() && i < labels.size(); ++i) all[i]->label = labels[i];
  return std::vector<KyFaceRef>(all.begin() + static_cast<std::ptrdiff_t>(sample.size()), all.end());
}

void KyFaceClusterOperation::saveFacesResult(std::vector<KyFaceRef>& faces, bool reclustered) {
  std::stable_sort(faces.begin(), faces.end(), [](const KyFaceRef& a, const KyFaceRef& b) {
    const auto ia = a->imageModel->iNodeNumber(), ib = b->imageModel->iNodeNumber();
    if (ia != ib) return ia > ib;
    const auto na = a->imageModel->fileName(), nb = b->imageModel->fileName();
    if (na != nb) return na < nb;
    return a->imageModel->usingFaceIndex() < b->imageModel->usingFaceIndex();
  });

  std::map<std::int64_t, std::map<std::string, std::shared_ptr<KyImageItemModel>>> persons;
  std::vector<std::shared_ptr<KyImageItemModel>> changed;
  std::int64_t largest = 0;

  // Assembly of the current image's rebuilt record (reclustering passes only).
  struct Assembly {
    std::shared_ptr<KyImageItemModel> image;
    std::shared_ptr<KyImageFaceInfo::Labels> labels;
    std::vector<std::shared_ptr<KyFaceFeature>> features;
    std::vector<std::shared_ptr<KyFaceRect>> rects;
    std::vector<std::shared_ptr<KyFaceShape>> shapes;
    std::int64_t dropped = 0;
  } cur;
  auto finish = [&] {
    if (!cur.image) return;
    auto info = faceInfoOf(cur.image);
    if (info) {
      const bool noFaces = cur.labels->empty();
      info->setFaceIDs(cur.labels);
      info->setFaceFeatures(std::move(cur.features));
      info->setFaceRects(std::move(cur.rects));
      // Shapes are rebuilt alongside, so the record's lists stay aligned face by face.
      if (!info->faceShapes().empty()) info->setFaceShapes(std::move(cur.shapes));
      if (noFaces) info->setFaceInfo(2);
    }
    changed.push_back(cur.image);
    cur = Assembly{};
  };

  for (std::size_t n = 0; n < faces.size(); ++n) {
    if (isCancelled()) return;
    const auto& face = faces[n];
    const bool last = n + 1 == faces.size();
    largest = std::max<std::int64_t>(largest, face->label);
    if (reclustered) {
      if (!cur.image || !sameImage(*cur.image, *face->imageModel)) {
        finish();
        cur.image = face->imageModel;
        cur.labels = std::make_shared<KyImageFaceInfo::Labels>();
      }
      const auto info = faceInfoOf(face->imageModel);
      if (face->label == -2 || face->label == -100) {
        face->imageModel->setUsingFaceIndex(-1);
        ++cur.dropped;
        if (auto ci = faceInfoOf(cur.image)) ci->setModified(true);
        if (last) finish();
        continue;  // joins no person
      }
      const std::int64_t k = face->imageModel->usingFaceIndex();
      face->imageModel->setUsingFaceIndex(k - cur.dropped);
      cur.labels->push_back(face->label);
      cur.features.push_back(KyFaceFeature::KyFaceFeatureWithFeatures(face->feature ? face->feature->feature()
                                                                                    : std::vector<float>{}));
      if (info) {
        const auto rects = info->faceRects();
        if (k >= 0 && static_cast<std::size_t>(k) < rects.size()) cur.rects.push_back(rects[static_cast<std::size_t>(k)]);
        const auto shapes = info->faceShapes();
        if (k >= 0 && static_cast<std::size_t>(k) < shapes.size())
          cur.shapes.push_back(shapes[static_cast<std::size_t>(k)]);
      }
      if (last) finish();
    }
    if (face->label >= 0) persons[face->label][face->imageModel->filePath().string()] = face->imageModel;
  }

  std::int64_t maxPeople = 0;
  if (largest > 0) maxPeople = largest + 1;

  auto delegate = delegate_.lock();
  for (const auto& image : changed) {
    if (isCancelled()) return;
    auto info = faceInfoOf(image);
    if (info && info->modified()) {
      if (delegate) {
        if (platform::DispatchQueue::isMainQueueCurrent())
          delegate->imageModelsFaceModified(image);
        else
          platform::DispatchQueue::main().async([delegate, image] { delegate->imageModelsFaceModified(image); });
      }
      info->setModified(false);
    }
  }

  std::vector<std::vector<std::shared_ptr<KyImageItemModel>>> result;
  for (auto& [label, byFile] : persons) {
    std::vector<std::shared_ptr<KyImageItemModel>> images;
    for (auto& [path, m] : byFile) images.push_back(m);
    auto modTime = [](const std::shared_ptr<KyImageItemModel>& m) {
      const auto node = m->fileNode();
      return node ? node->lastModifyTime() : std::nullopt;
    };
    std::stable_sort(images.begin(), images.end(), [&](const auto& a, const auto& b) { return modTime(a) > modTime(b); });
    result.push_back(std::move(images));
  }
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  {
    std::lock_guard lock(mu_);
    clusteredImageModels_ = std::move(result);
    maxPeopelNumber_ = maxPeople;
  }
  if (isCancelled()) return;
  KyLogInfo("%s %zu models need save", __PRETTY_FUNCTION__, changed.size());
  auto self = std::static_pointer_cast<KyFaceClusterOperation>(shared_from_this());
  platform::DispatchQueue::runOnMainSync([&] {
    if (!delegate) return;
    KyLogInfo("%s total people count %zu", __PRETTY_FUNCTION__, clusteredImageModels().size());
    delegate->imageModelsClusterFinished(self);
  });
}

void KyFaceClusterOperation::main() {
  KyLogInfo("KyFaceClusterOperation prepare cluster images count %zu", untreatedImageModels_.size());
  auto faces = facesArray();
  KyLogInfo("KyFaceClusterOperation prepare cluster faces count %zu", faces.size());
  std::vector<KyFaceRef> treated, untreated;
  const bool recluster = prepareFaceData(faces, treated, untreated);
  KyLogInfo("KyFaceClusterOperation need recluster %d clustered faces %zu unclustered faces count %zu", recluster,
            treated.size(), untreated.size());
  if (!recluster) {
    saveFacesResult(treated, false);  // faces labelled -1 wait for a pass with at least one -9 face
    return;
  }
  KyLogInfo("开始聚合人脸");
  std::size_t next = 0;
  while (next < untreated.size()) {
    if (isCancelled()) return;
    const std::size_t end = std::min(untreated.size(), next + kBatchSize);
    std::vector<KyFaceRef> batch(untreated.begin() + static_cast<std::ptrdiff_t>(next),
                                 untreated.begin() + static_cast<std::ptrdiff_t>(end));
    next = end;
    const auto sample = sampleArrayFromFaces(treated);
    auto clustered = clusterFaces(batch, sample);
    treated.insert(treated.end(), clustered.begin(), clustered.end());
  }
  KyLogInfo("结束聚合人脸");
  saveFacesResult(treated, true);
}

std::vector<std::vector<std::shared_ptr<KyImageItemModel>>> KyFaceClusterOperation::clusteredImageModels() const {
  std::lock_guard lock(mu_);
  return clusteredImageModels_;
}

std::int64_t KyFaceClusterOperation::maxPeopelNumber() const {
  std::lock_guard lock(mu_);
  return maxPeopelNumber_;
}
