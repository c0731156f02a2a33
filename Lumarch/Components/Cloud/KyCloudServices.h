#pragma once
// Login and album upload as the rest of the program sees them, at their least until the online services land:
// nobody is ever logged in, and the upload manager takes no batch (it logs and drops it), so nothing leaves the
// machine. The types are the ones the memories page builds its upload batches from.
//
// Threads: safe from any thread; the "uploading" observers are told on the thread that changed the flag.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"

class KyPickedLittleThing;

// Posted on the main queue after the user logged out.
inline constexpr const char* KyNLogoutSuccess = "KyNLogoutSuccess";

class KyLoginManager {
 public:
  // Login states: nobody, the messaging service, the chat service.
  static constexpr std::int32_t kLoginStateNone = 0;
  static constexpr std::int32_t kLoginStateWk = 1;
  static constexpr std::int32_t kLoginStateTillo = 2;

  static KyLoginManager& sharedManager();
  // Sign-in is not set up in this build: the state stays 0 (logged out) unless a test sets an account.
  std::int32_t loginState() const;
  bool isLogin() const { return loginState() != kLoginStateNone; }
  // True when the login is the messaging service (account type 10), false for the chat service (20).
  bool isWkAccountLogin() const { return loginState() == kLoginStateWk; }
  // The logged-in user's id; empty without login.
  std::string openid() const { return {}; }
  // The nickname of the logged-in account; the empty string when logged out.
  std::string userNickname() const;

  // Test hook: pretends an account of that state and nickname is logged in (state 0 logs out).
  void setAccountForTesting(std::int32_t state, std::string nickname);

 private:
  mutable std::mutex mu_;  // guards the two members below
  std::int32_t loginState_ = kLoginStateNone;
  std::string nickname_;
};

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

// Runs album uploads. In this build it never uploads: a batch handed over is logged and dropped.
class KyImageUploadManager {
 public:
  using Observer = std::function<void(bool uploading)>;
  static KyImageUploadManager& sharedManager();

  // True while a batch uploads.
  bool uploading() const;
  void excuteUploadTask(const std::shared_ptr<KyFileBatchUploadTask>& batch);
  // Observers of "uploading": told after every change. Returns a token for removeUploadingObserver().
  int addUploadingObserver(Observer observer);
  void removeUploadingObserver(int token);

 private:
  mutable std::mutex mu_;  // guards the members below
  bool uploading_ = false;
  int nextToken_ = 1;
  std::map<int, Observer> observers_;
};
