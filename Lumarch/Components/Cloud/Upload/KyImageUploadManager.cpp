#include "Lumarch/Components/Cloud/Upload/KyImageUploadManager.h"

#include "Lumarch/Common/KyLog.h"

KyImageUploadManager& KyImageUploadManager::sharedManager() {
  static KyImageUploadManager manager;
  return manager;
}

bool KyImageUploadManager::uploading() const {
  std::lock_guard<std::mutex> lock(mu_);
  return uploading_;
}

void KyImageUploadManager::excuteUploadTask(const std::shared_ptr<KyFileBatchUploadTask>& batch) {
  if (!batch) return;
  KyLogInfo("upload: album upload is not set up; a batch of %zu files was dropped", batch->subTasks().size());
}

int KyImageUploadManager::addUploadingObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(mu_);
  const int token = nextToken_++;
  observers_[token] = std::move(observer);
  return token;
}

void KyImageUploadManager::removeUploadingObserver(int token) {
  std::lock_guard<std::mutex> lock(mu_);
  observers_.erase(token);
}
