#include "Lumarch/Components/Cloud/KyCloudServices.h"

#include <filesystem>
#include <system_error>

#include "Lumarch/Common/KyLog.h"

KyLoginManager& KyLoginManager::sharedManager() {
  static KyLoginManager manager;
  return manager;
}

std::int32_t KyLoginManager::loginState() const {
  std::lock_guard<std::mutex> lock(mu_);
  return loginState_;
}

std::string KyLoginManager::userNickname() const {
  std::lock_guard<std::mutex> lock(mu_);
  return loginState_ == kLoginStateNone ? std::string() : nickname_;
}

void KyLoginManager::setAccountForTesting(std::int32_t state, std::string nickname) {
  std::lock_guard<std::mutex> lock(mu_);
  loginState_ = state;
  nickname_ = state == kLoginStateNone ? std::string() : std::move(nickname);
}

std::shared_ptr<KyFileUploadTask> KyFileUploadTask::fileUploadTaskWithFilePath(const std::string& filePath,
                                                                               const std::string& albumName,
                                                                               std::optional<std::string> albumID) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(filePath, ec);
  // A file that went away is left to the upload, which reports it; here it only decides the compression.
  return std::make_shared<KyFileUploadTask>(filePath, albumName, std::move(albumID), ec ? 0 : size);
}

KyFileUploadTask::KyFileUploadTask(std::string filePath, std::string albumName, std::optional<std::string> albumID,
                                   std::uintmax_t sizeBytes)
    : filePath_(std::move(filePath)), albumName_(std::move(albumName)), albumID_(std::move(albumID)),
      sizeBytes_(sizeBytes) {}

std::shared_ptr<KyFileBatchUploadTask> KyFileBatchUploadTask::batchUploadTaskWithLittleThing(
    std::shared_ptr<KyPickedLittleThing> littleThing, std::string userID, KyFileUploadTasks subTasks) {
  auto batch = std::make_shared<KyFileBatchUploadTask>();
  batch->littleThing_ = std::move(littleThing);
  batch->userID_ = std::move(userID);
  batch->subTasks_ = std::move(subTasks);
  return batch;
}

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
