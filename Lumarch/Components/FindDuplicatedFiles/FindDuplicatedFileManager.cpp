#include "Lumarch/Components/FindDuplicatedFiles/FindDuplicatedFileManager.h"

FindDuplicatedFileManager& FindDuplicatedFileManager::sharedInstance() {
  static FindDuplicatedFileManager* const manager = new FindDuplicatedFileManager;  // lives as long as the program
  return *manager;
}

std::shared_ptr<FindDuplicatedTask> FindDuplicatedFileManager::startTask(FileList items,
                                                                         FindDuplicatedTask::Environment environment) {
  task_ = FindDuplicatedTask::initWithFileitemsArray(std::move(items), std::move(environment));
  return task_;
}

std::shared_ptr<FindDuplicatedTask> FindDuplicatedFileManager::startTask(FileList items, const std::string& dirPath,
                                                                         FindDuplicatedTask::Environment environment) {
  if (dirPath.empty() || items.empty()) return nullptr;
  auto task = FindDuplicatedTask::initWithFileitemsArray(std::move(items), std::move(environment));
  taskDict_[dirPath] = task;
  return task;
}

std::shared_ptr<FindDuplicatedTask> FindDuplicatedFileManager::taskWithDirPath(const std::string& dirPath) const {
  auto it = taskDict_.find(dirPath);
  return it == taskDict_.end() ? nullptr : it->second;
}
