/*
 * Keeps one process-wide set of three callbacks that make workers, check the models and free idle
 * state, and forwards the static calls to them. A call copies its callback under gMu and runs the
 * copy after unlocking, so a slow model load does not hold up others that need gMu.
 */
#include "mosswick/FaceCluster/Services/KyFaceDetectionWorker.h"

#include <mutex>

#include "mosswick/FaceCluster/Services/KyFaceFeatureResolveService.h"

namespace {

// Stands in for the face libraries until they are built in: analyses nothing and says so.
class UnavailableWorker : public KyFaceDetectionWorker {
 public:
  bool detectionImageModel(KyImageItemModel&) override { return false; }
};

std::mutex gMu;  // guards the three below
KyFaceDetectionWorker::Factory gFactory;
KyFaceDetectionWorker::ModelCheck gCheck;
KyFaceDetectionWorker::IdleRelease gRelease;

}  // namespace

void KyFaceDetectionWorker::setWorkerFactory(Factory factory, ModelCheck check, IdleRelease release) {
  {
    std::lock_guard lock(gMu);
    gFactory = std::move(factory);
    gCheck = std::move(check);
    gRelease = std::move(release);
  }
  // Must stay outside gMu: dequeueWorker() holds the pool's lock while create() takes gMu, so
  // taking the two in the opposite order here could deadlock.
  KyFaceDetectionWorkerPool::defaultPool().removeIdleWorkers();
}

std::unique_ptr<KyFaceDetectionWorker> KyFaceDetectionWorker::create() {
  Factory f;
  {
    std::lock_guard lock(gMu);
    f = gFactory;
  }
  // A factory that answers null also ends in the built-in worker, so dequeueWorker() can use the
  // result unchecked.
  if (f)
    if (auto w = f()) return w;
  return std::make_unique<UnavailableWorker>();
}

bool KyFaceDetectionWorker::modelsLoaded(std::string* reason) {
  ModelCheck check;
  {
    std::lock_guard lock(gMu);
    check = gCheck;
  }
  if (check) return check(reason);
  if (reason) *reason = "the face detection libraries are not built into this service";
  return false;
}

void KyFaceDetectionWorker::releaseIdleState() {
  IdleRelease release;
  {
    std::lock_guard lock(gMu);
    release = gRelease;
  }
  if (release) release();
}
