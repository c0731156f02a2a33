#pragma once
// Keeps the whole-library duplicate finder task, so that whatever deletes files elsewhere (the viewer) can tell it
// (FindDuplicatedTask::deleteItems), and tasks by folder path. It makes tasks but never starts, cancels or observes
// them: the caller sets the delegate and calls resume().
//
// Threads: sharedInstance() from any thread; the other operations on the main thread.
#include <map>
#include <memory>
#include <string>

#include "Lumarch/Components/FindDuplicatedFiles/Task/FindDuplicatedTask.h"

class FindDuplicatedFileManager {
 public:
  using FileList = FindDuplicatedTask::FileList;

  static FindDuplicatedFileManager& sharedInstance();
  FindDuplicatedFileManager() = default;
  FindDuplicatedFileManager(const FindDuplicatedFileManager&) = delete;
  FindDuplicatedFileManager& operator=(const FindDuplicatedFileManager&) = delete;

  // A new task over `items` (empty: the library's images, taken when it runs), replacing the current one without
  // cancelling it. Not started.
  std::shared_ptr<FindDuplicatedTask> startTask(FileList items, FindDuplicatedTask::Environment environment = {});
  // A new task over `items` kept under `dirPath`; null, with nothing kept, for an empty path or list.
  std::shared_ptr<FindDuplicatedTask> startTask(FileList items, const std::string& dirPath,
                                                FindDuplicatedTask::Environment environment = {});
  std::shared_ptr<FindDuplicatedTask> taskWithDirPath(const std::string& dirPath) const;
  std::shared_ptr<FindDuplicatedTask> task() const { return task_; }

 private:
  std::shared_ptr<FindDuplicatedTask> task_;
  std::map<std::string, std::shared_ptr<FindDuplicatedTask>> taskDict_;
};
