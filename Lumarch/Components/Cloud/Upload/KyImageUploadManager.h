#pragma once
// Runs album uploads. At its least for now: a batch handed over is logged and dropped, so nothing leaves the
// machine.
//
// Threads: safe from any thread; the "uploading" observers are told on the thread that changed the flag.
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "Lumarch/Components/Cloud/Upload/Task/KyFileUploadTask.h"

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
