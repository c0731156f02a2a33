#pragma once
// A persistent index of every image's path, name, extension and day in "searchData.sqlite" beside the scene-label
// database. Once made it refreshes itself after each load of the file-system model; the find pages search through
// the find engine instead, so nothing in the program makes it yet.
//
// A pass rebuilds the table in one transaction: a file listed twice or gone since the last pass leaves no row.
// Threads: any; a pass runs on a serial utility queue, the database on its own serial queue.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class KyFSImageItem;

namespace platform {
class SqliteDatabaseQueue;
}

class KySearchDataManager {
 public:
  using ImageSource = std::function<std::vector<std::shared_ptr<KyFSImageItem>>()>;

  // The program's index over <app group>/ImageLabel/searchData.sqlite and the file-system model's images.
  static KySearchDataManager& sharedInstance();
  // An index at `dbPath` over `images` (tests); it observes the finish-loading notification like the shared one.
  KySearchDataManager(std::filesystem::path dbPath, ImageSource images);
  ~KySearchDataManager();
  KySearchDataManager(const KySearchDataManager&) = delete;
  KySearchDataManager& operator=(const KySearchDataManager&) = delete;

  // One pass unless one is queued or running.
  void start();
  // The finish-loading notification's handler.
  void imageManagerLoaded() { start(); }
  // Waits until the passes queued so far have finished (tests, shutdown).
  void waitUntilIdle();

  const std::filesystem::path& dbPath() const { return dbPath_; }
  // Integrity test (a damaged file is replaced by an empty database) and schema.
  void initDB();
  bool started() const;
  void setStarted(bool started);
  const std::shared_ptr<platform::SqliteDatabaseQueue>& dbqueue() const { return dbqueue_; }
  void setDbqueue(std::shared_ptr<platform::SqliteDatabaseQueue> queue) { dbqueue_ = std::move(queue); }
  // Writes the debug line "Singleton".
  void operation();

 private:
  void pass();

  std::filesystem::path dbPath_;
  ImageSource images_;
  std::shared_ptr<platform::SqliteDatabaseQueue> dbqueue_;
  mutable std::mutex mu_;  // guards started_
  bool started_ = false;
  std::shared_ptr<void> queue_;       // the serial pass queue (a platform::DispatchQueue)
  std::shared_ptr<void> observer_;    // the notification registration
};
