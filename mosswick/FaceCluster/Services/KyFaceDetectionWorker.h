#pragma once
// The face-detection worker as the extraction operations use it: it analyses one image at a time, filling the
// image's face record (rectangles, shapes, 257-value features, faceInfo 1 or 2). Workers are pooled
// (KyFaceDetectionWorkerPool) and created through a factory.
//
// This is the seam the detection, alignment, feature and quality libraries plug into: they install a factory
// (setWorkerFactory) and a model check at start-up. Without them no worker can analyse: detectionImageModel
// answers false and leaves the record at faceInfo 0, so the image stays "not analysed" and is analysed again on a
// later run, never stored as "analysed, no faces".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class KyImageItemModel;

class KyFaceDetectionWorker {
 public:
  using Factory = std::function<std::unique_ptr<KyFaceDetectionWorker>()>;
  // True when the process-wide models loaded; `reason` says what failed otherwise.
  using ModelCheck = std::function<bool(std::string* reason)>;
  // Frees what the face libraries keep between batches for their next one (idle network instances and their work
  // buffers, and the models no live worker uses).
  using IdleRelease = std::function<void()>;

  virtual ~KyFaceDetectionWorker() = default;

  // Analyses the image of `model` (whose face record is already set, empty) on the caller's thread. True when the
  // record now says what the image holds (faceInfo 1 or 2: faces found, or a file that cannot be read). False
  // when the analysis could not run for a reason that may pass (models missing, a detection error): the record is
  // then left at faceInfo 0 with no faces, so the image is retried later.
  virtual bool detectionImageModel(KyImageItemModel& model) = 0;

  // Installs how workers are made and how model loading is checked (once, at start-up, before the first image);
  // idle workers of the previous factory leave the pool. `release` frees the libraries' shared idle state.
  static void setWorkerFactory(Factory factory, ModelCheck check, IdleRelease release = {});
  // A new worker from the installed factory; the built-in one when none is installed.
  static std::unique_ptr<KyFaceDetectionWorker> create();
  // Whether the face models are available (the built-in check: never).
  static bool modelsLoaded(std::string* reason = nullptr);
  // Runs the installed idle release (nothing without one); safe from any thread, beside analysing workers.
  static void releaseIdleState();

  // The pool's bookkeeping: which factory made this worker.
  std::uint64_t poolGeneration() const { return poolGeneration_; }
  void setPoolGeneration(std::uint64_t g) { poolGeneration_ = g; }

 private:
  std::uint64_t poolGeneration_ = 0;
};
