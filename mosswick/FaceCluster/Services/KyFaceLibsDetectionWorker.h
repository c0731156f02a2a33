#pragma once
// The detection worker built on the face libraries: thumbnail, detection (minimum face 40), a 90-point shape per
// face, a 256-value feature and a quality score per face, written into the image's face record. The models come
// from the service's resource folder: "detector.bundle", "ufa.bundle/", and the feature and quality models in the
// folder itself. They are loaded with the first worker and, except the detection's small cascade nets (loaded
// once per process), let go when no worker is left (releaseModelsIfIdle, at a batch's end); the next worker loads
// them again, and analyses exactly as before.
//
// Unlike a bare "no faces", a detection error or missing models leave the record at faceInfo 0 (the image is
// retried on a later run). A face whose alignment failed gets no feature (a one-value vector, which never enters a
// clustering batch). Each face is aligned afresh (the landmark stabiliser is reset per face), so a face's result
// does not depend on which worker analysed it.
#include <filesystem>
#include <memory>
#include <string>

#include "mosswick/FaceCluster/Services/KyFaceDetectionWorker.h"

namespace cv {
class Mat;
}

class KyImageFaceInfo;
class Ux_FaceAlignmentRunner;
class NzFaceFeatureExtractSdk;
class NzFaceEvaluateSdk;

class KyFaceLibsDetectionWorker : public KyFaceDetectionWorker {
 public:
  KyFaceLibsDetectionWorker();
  ~KyFaceLibsDetectionWorker() override;

  bool detectionImageModel(KyImageItemModel& model) override;
  // The analysis of one picture (blue-green-red, 8-bit) into `info`: rectangles, shapes, features and quality,
  // faceInfo 1 or 2. False, with `info` untouched, when the models are not loaded or detection failed.
  bool analysePicture(const cv::Mat& bgr, KyImageFaceInfo& info);

  // Loads the models unless a load ran since the last release (callers meanwhile wait for it) and answers whether
  // all loaded; `reason` says what failed otherwise.
  static bool setUpModels(const std::filesystem::path& resourceFolder, std::string* reason);
  // Frees the alignment, feature and quality models when no worker is alive (true when it did); with a worker
  // alive it does nothing, and a worker made meanwhile waits and loads them again.
  static bool releaseModelsIfIdle();
  // Installs this worker as the pool's factory, with the model check over `resourceFolder` and the models' release
  // as the libraries' idle release; models of an earlier folder go first when no worker holds them.
  static void install(const std::filesystem::path& resourceFolder);

 private:
  std::unique_ptr<Ux_FaceAlignmentRunner> faceAlignment_;
  std::unique_ptr<NzFaceFeatureExtractSdk> feature_;
  std::unique_ptr<NzFaceEvaluateSdk> quality_;
};
