#include "mosswick/FaceCluster/Services/KyFaceLibsDetectionWorker.h"

#include <opencv2/imgproc.hpp>

#include <mutex>

#include "SharedFaceRecords/KyFaceRecordConversions.h"
#include "SharedFaceRecords/KyFaceRecords.h"
#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "mosswick/FaceCluster/Services/KyFaceThumbnail.h"
#include "mosswick/FaceLibs/FaceAlign/UxFaceAlignmentRunner.h"
#include "mosswick/FaceLibs/FaceDetect/FaceDetection.h"
#include "mosswick/FaceLibs/FaceFeature/FaceSimilarityCrop.h"
#include "mosswick/FaceLibs/FaceFeature/NzFaceEvaluateSdk.h"
#include "mosswick/FaceLibs/FaceFeature/NzFaceFeatureExtractSdk.h"
#include "mosswick/FaceLibs/ShippedNetworks.h"

namespace {

// The shared models of alignment, features and quality, loaded for the workers that use them: the first worker
// made loads them (or records why they failed), and they go again when no worker is left. One lock orders the
// loading, the making and ending of workers' instances and the release, so a release never meets a live instance
// and a worker made while the models go waits for them to load again.
struct ModelState {
  std::mutex mu;  // guards every field, the models' loading and release, and the workers' instances
  bool attempted = false;  // a load ran since the last release: `loaded` and `reason` tell its outcome
  bool loaded = false;
  std::string reason;
  std::filesystem::path folder;  // where the models are loaded from: the last one set up
  int liveWorkers = 0;
};

ModelState& modelState() {
  static ModelState s;
  return s;
}

bool loadModelsLocked(ModelState& s, const std::filesystem::path& folder) {
  if (s.attempted) return s.loaded;
  s.folder = folder;
  std::string failed;
  InstallShippedNetworkDescriptions();
  const int det = facedetection_init((folder / "detector.bundle").string().c_str());  // kept once loaded
  if (det != 0) failed += "detection " + std::to_string(det) + "; ";
  const std::string ufa = (folder / "ufa.bundle").string() + "/";
  Ux_FaceAlignmentRunner::iOS_setupEnvironment(ufa);
  const int align = UFA::Init(ufa);  // answers 0 at once when loaded, else the failure again
  if (align != 0) failed += "alignment " + std::to_string(align) + "; ";
  const int fr = NzFaceFeatureExtractSdk::GlobalInit(folder.string());
  if (fr != 0) failed += "features " + std::to_string(fr) + "; ";
  const int ev = fr == 0 ? NzFaceEvaluateSdk::GlobalInit(folder.string()) : fr;
  if (fr == 0 && ev != 0) failed += "quality " + std::to_string(ev) + "; ";
  s.attempted = true;
  s.loaded = failed.empty();
  s.reason = failed.empty() ? std::string() : "models under " + folder.string() + ": " + failed;
  return s.loaded;
}

constexpr const char* kFunction = "-[KyFaceDetectionWorker detectionImageModel:]";

}  // namespace

bool KyFaceLibsDetectionWorker::setUpModels(const std::filesystem::path& folder, std::string* reason) {
  ModelState& s = modelState();
  std::lock_guard lock(s.mu);
  const bool loaded = loadModelsLocked(s, folder);
  if (reason) *reason = s.reason;
  return loaded;
}

bool KyFaceLibsDetectionWorker::releaseModelsIfIdle() {
  ModelState& s = modelState();
  std::lock_guard lock(s.mu);
  if (s.liveWorkers > 0 || !s.attempted) return false;
  // The detection's cascade nets (about 2 MB) stay loaded: their set-up runs once per process.
  Ux_FaceAlignmentRunner::Release();
  NzFaceEvaluateSdk::GlobalRelease();
  NzFaceFeatureExtractSdk::GlobalRelease();
  s.attempted = false;
  s.loaded = false;
  s.reason.clear();
  return true;
}

void KyFaceLibsDetectionWorker::install(const std::filesystem::path& resourceFolder) {
  // A worker's runner and extractors are instances of the shared models, loaded with the first worker; between
  // batches (no worker left) the models go with the detection's idle nets.
  setWorkerFactory(
      [resourceFolder] {
        setUpModels(resourceFolder, nullptr);  // a failure is the model check's to report
        return std::make_unique<KyFaceLibsDetectionWorker>();
      },
      [resourceFolder](std::string* reason) { return setUpModels(resourceFolder, reason); },
      [] {
        facedetection_release_idle();
        releaseModelsIfIdle();
      });
  releaseModelsIfIdle();  // those of an earlier folder, once its idle workers have left the pool
}

// Made and ended under the models' lock, so no release runs between a load and the instances made from it. A
// worker made after a release loads the models again from the folder they were set up from.
KyFaceLibsDetectionWorker::KyFaceLibsDetectionWorker() {
  ModelState& s = modelState();
  std::lock_guard lock(s.mu);
  if (!s.folder.empty()) loadModelsLocked(s, s.folder);
  faceAlignment_ = std::make_unique<Ux_FaceAlignmentRunner>();
  feature_ = std::make_unique<NzFaceFeatureExtractSdk>();
  quality_ = std::make_unique<NzFaceEvaluateSdk>();
  ++s.liveWorkers;
}

KyFaceLibsDetectionWorker::~KyFaceLibsDetectionWorker() {
  ModelState& s = modelState();
  std::lock_guard lock(s.mu);
  faceAlignment_.reset();
  feature_.reset();
  quality_.reset();
  --s.liveWorkers;
}

bool KyFaceLibsDetectionWorker::detectionImageModel(KyImageItemModel& model) {
  auto info = std::dynamic_pointer_cast<KyImageFaceInfo>(model.imageFaceInfo());
  if (!info) return false;
  const std::filesystem::path path = model.filePath();
  const cv::Mat bgr = KyFaceThumbnail(path);
  if (bgr.empty()) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    info->setFaceInfo(2);
    KyLogError("无法生成照片缩略图 : %s; 是否存在照片: %d, %s", path.string().c_str(), exists ? 1 : 0, kFunction);
    return true;
  }
  return analysePicture(bgr, *info);
}

bool KyFaceLibsDetectionWorker::analysePicture(const cv::Mat& bgr, KyImageFaceInfo& info) {
  std::string reason;
  if (!modelsLoaded(&reason)) return false;  // not analysed: retried once the models are there

  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  FaceDetectionParam param;
  param.min_face = 40;
  param.bigfaceonly = false;
  std::vector<FaceRect> faces;
  const int found = facedetection(rgb, faces, param);
  if (found < 0) {
    KyLogError("人脸识别错误 返回值为 :%d %s, %d", found, kFunction, 138);
    return false;  // a detection error is not "no faces": the record stays at faceInfo 0
  }

  std::vector<std::shared_ptr<KyFaceRect>> rects;
  for (const FaceRect& f : faces) rects.push_back(KyFaceRectFaceRect(f));
  info.setFaceRects(rects);

  std::vector<Ux_FaceShape> shapes(faces.size());
  std::vector<std::vector<cv::Point2f>> anchors(faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    float score = 0;
    const int r = faceAlignment_->doFaceAlignmentWithCls(rgb, cv::Rect(faces[i].x, faces[i].y, faces[i].w, faces[i].h),
                                                         shapes[i], score);
    if (r != 0) KyLogError("人脸识别doFaceAlignmentWithCls错误 返回值为 :%d %s, %d", r, kFunction, 158);
    anchors[i] = FaceFrameAnchors(shapes[i]);
  }
  std::vector<std::shared_ptr<KyFaceShape>> shapeRecords;
  for (const Ux_FaceShape& s : shapes) shapeRecords.push_back(KyFaceShapeWithUxFaceShape(s));
  info.setFaceShapes(shapeRecords);

  // Features and quality see the blue-green-red picture.
  std::vector<std::shared_ptr<KyFaceFeature>> features;
  for (size_t i = 0; i < faces.size(); ++i) {
    std::vector<float> values;
    const int r = anchors[i].size() == 5 ? feature_->ExtractFaceFeature(bgr, anchors[i], values) : -1;
    if (r != 0) values.clear();
    values.push_back(0.0f);
    if (r == 0) quality_->EvaluateFace(bgr, anchors[i], values.back());
    features.push_back(KyFaceFeature::KyFaceFeatureWithFeatures(std::move(values)));
  }
  info.setFaceFeatures(features);
  info.setFaceInfo(shapeRecords.empty() ? 2 : 1);
  return true;
}
