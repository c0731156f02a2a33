#pragma once
// Test helpers of the file operations: a session with its own queues, a session delegate that records what it
// hears, progress recorders, and folder listings that show what an operation left behind (hidden names too).
// Header-only so the library's sources stay test-free.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationSession.h"
#include "Lumarch/Components/FileSystem/Operations/KyFileOperationTask.h"

namespace kyopstest {

namespace fs = std::filesystem;

constexpr double kBound = 20;  // seconds any wait may take at most

// Records "began", "finished" and "cancelled" per task, in order, as the session reports them.
class SessionRecorder : public KyFileOperationSessionDelegate {
 public:
  void name(const KyFileOperationTask& task, std::string n) {
    std::lock_guard<std::mutex> lock(mu_);
    names_[&task] = std::move(n);
  }
  void fileOperationSessionTaskDidBegan(KyFileOperationSession&, KyFileOperationTask& task) override {
    add("began " + nameOf(task));
  }
  void fileOperationSessionTaskDidFinished(KyFileOperationSession&, KyFileOperationTask& task) override {
    add("finished " + nameOf(task));
  }
  void fileOperationSessionTaskDidCancelled(KyFileOperationSession&, KyFileOperationTask& task) override {
    add("cancelled " + nameOf(task));
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  // Waits until `count` events were heard.
  bool waitForEvents(std::size_t count) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::duration<double>(kBound), [&] { return events_.size() >= count; });
  }
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  }

 private:
  std::string nameOf(const KyFileOperationTask& task) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = names_.find(&task);
    return it == names_.end() ? "?" : it->second;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<const KyFileOperationTask*, std::string> names_;
  std::vector<std::string> events_;
};

// A session running on its own serial queue, reporting to `delegate` on another serial queue.
inline std::shared_ptr<KyFileOperationSession> makeSession(const std::shared_ptr<KyFileOperationSessionDelegate>& d) {
  KyFileOperationSessionConfiguration config;
  config.setQueue(platform::DispatchQueue::serial("test.file-operations"));
  config.setDelegateQueue(platform::DispatchQueue::serial("test.file-operations.delegate"));
  return KyFileOperationSession::sessionWithConfiguration(config, d);
}

// Every name in a folder, hidden ones included, sorted: leftovers of a failed operation show here.
inline std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

}  // namespace kyopstest
