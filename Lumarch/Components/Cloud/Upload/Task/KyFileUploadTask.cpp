#include "Lumarch/Components/Cloud/Upload/Task/KyFileUploadTask.h"

#include <filesystem>
#include <system_error>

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

