#include "Lumarch/Components/FileSystem/Neighbours/KyGeoIndexHook.h"

#include <mutex>

namespace {
std::mutex hookMu;  // guards `hook`
std::function<void(const KyGeoIndexHook::Files&)> hook;
}  // namespace

void KyGeoIndexHook::setRemoveAnnotations(std::function<void(const Files& files)> h) {
  std::lock_guard lock(hookMu);
  hook = std::move(h);
}

void KyGeoIndexHook::removeAnnotations(const Files& files) {
  std::function<void(const Files&)> h;
  {
    std::lock_guard lock(hookMu);
    h = hook;
  }
  if (h) h(files);
}
