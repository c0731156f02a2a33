#pragma once
// The records of an album upload: one file, and one album's batch of files with the account that receives them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"

class KyPickedLittleThing;

// One file to upload into an album.
class KyFileUploadTask {
 public:
  // Files larger than this must be compressed before upload.
  static constexpr std::uintmax_t kMaxUploadBytes = 16777215;

  // A waiting task for the file; the file's size is read now (a missing file counts as 0 bytes).
  static std::shared_ptr<KyFileUploadTask> fileUploadTaskWithFilePath(const std::string& filePath,
                                                                       const std::string& albumName,
                                                                       std::optional<std::string> albumID);
  KyFileUploadTask(std::string filePath, std::string albumName, std::optional<std::string> albumID,
                   std::uintmax_t sizeBytes);

  const std::string& filePath() const { return filePath_; }
  const std::string& albumName() const { return albumName_; }
  const std::optional<std::string>& albumID() const { return albumID_; }
  std::uintmax_t sizeBytes() const { return sizeBytes_; }
  bool needCompress() const { return sizeBytes_ > kMaxUploadBytes; }

 private:
  std::string filePath_;
  std::string albumName_;
  std::optional<std::string> albumID_;
  std::uintmax_t sizeBytes_ = 0;
};

using KyFileUploadTasks = std::vector<std::shared_ptr<KyFileUploadTask>>;

// The upload of one memory album: its files and the account that receives them.
class KyFileBatchUploadTask {
 public:
  static constexpr int kAccountMessaging = 10;
  static constexpr int kAccountChat = 20;

  static std::shared_ptr<KyFileBatchUploadTask> batchUploadTaskWithLittleThing(
      std::shared_ptr<KyPickedLittleThing> littleThing, std::string userID, KyFileUploadTasks subTasks);

  const std::shared_ptr<KyPickedLittleThing>& littleThing() const { return littleThing_; }
  const std::string& userID() const { return userID_; }
  const KyFileUploadTasks& subTasks() const { return subTasks_; }
  int accountType() const { return accountType_; }
  void setAccountType(int type) { accountType_ = type; }

 private:
  std::shared_ptr<KyPickedLittleThing> littleThing_;
  std::string userID_;
  KyFileUploadTasks subTasks_;
  int accountType_ = kAccountChat;
};

// The tasks of one album that need compression, as the compression sheet lists them.
struct KyImageCompressChooseSet {
  static KyImageCompressChooseSet setWithTitle(std::string title, platform::Date date, std::string littleThingID,
                                               KyFileUploadTasks tasks) {
    return {std::move(title), date, std::move(littleThingID), std::move(tasks)};
  }
  std::string title;
  platform::Date date;
  std::string littleThingID;
  KyFileUploadTasks tasks;
};

