/*
 * Hands out one process-wide inhibitor, built on first request under a mutex; after
 * setShared(nullptr) the next shared() builds a fresh one, while earlier callers keep theirs
 * alive.
 */
#include "mosswick/FaceCluster/Services/KyIdleSleepInhibitor.h"

#include <mutex>

namespace {
std::mutex gMu;  // guards gShared
std::shared_ptr<KyIdleSleepInhibitor> gShared;
}  // namespace

std::shared_ptr<KyIdleSleepInhibitor> KyIdleSleepInhibitor::shared() {
  std::lock_guard lock(gMu);
  if (!gShared) gShared = std::make_shared<KyIdleSleepInhibitor>();
  return gShared;
}

void KyIdleSleepInhibitor::setShared(std::shared_ptr<KyIdleSleepInhibitor> inhibitor) {
  std::lock_guard lock(gMu);
  gShared = std::move(inhibitor);
}
