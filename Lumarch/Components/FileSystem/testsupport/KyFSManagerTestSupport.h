#pragma once
// Test helpers of the file-system manager: a temporary home whose data folder is not hidden (so a favourite folder
// can hold the application's own folder), private settings, a Photos-library finder over the home's Pictures
// folder, a folder watch of its own with a short latency, a session of its own, and a clock the test sets.
// Header-only so the library's sources stay test-free.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Common/HGBookmark.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/FileSystem/KyFSFSEventPathMonitor.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyPhotosLibraryManager.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace kyfstest {

// Counts the posts of some notifications (on any thread) for the life of the object.
class NotificationCounter {
 public:
  explicit NotificationCounter(std::vector<std::string> names) {
    for (const auto& name : names) {
      counts_[name] = std::make_shared<std::atomic<int>>(0);
      auto count = counts_[name];
      tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, [count](const platform::Notification&) { count->fetch_add(1); }));
    }
  }
  ~NotificationCounter() {
    for (const auto& t : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(t);
  }
  int count(const std::string& name) const { return counts_.at(name)->load(); }

 private:
  std::map<std::string, std::shared_ptr<std::atomic<int>>> counts_;
  std::vector<platform::NotificationCenter::Token> tokens_;
};

class KyFSManagerTest : public KyFSTest {
 protected:
  void SetUp() override {
    KyFSTest::SetUp();
    suiteName_ = "fsmanager-test-" + std::to_string(::getpid()) + "-" + std::to_string(++suiteCounter());
    defaults_ = std::make_unique<platform::UserDefaults>(suiteName_);
    bookmarks_ = std::make_unique<HGBookmark>(*defaults_);
    settings_ = std::make_unique<KySetting>(*defaults_, *bookmarks_);
    settings_->setFavorPaths({});
    clock_ = std::make_shared<std::atomic<double>>(platform::Date::now().timeIntervalSince1970());
  }
  void TearDown() override {
    if (manager_) {
      waitIdle();
      manager_.reset();
    }
    KyFSTest::TearDown();
  }

  // A manager over the test's settings. `watchLatency` > 0 starts a real folder watch with that latency.
  std::shared_ptr<KyFSManager> makeManager(double watchLatency = 0) {
    KyFSManager::Environment env;
    env.settings = settings_.get();
    finder_ = KyPhotosLibraryManager::create(picturesFolder());
    env.libraryFinder = finder_;
    KySetting* settings = settings_.get();
    env.monitor = KyFSFSEventPathMonitor::create([settings] { return settings->favorPaths(); },
                                                 watchLatency > 0 ? watchLatency : 2.0);
    KyFileOperationSessionConfiguration config;
    config.setQueue(platform::DispatchQueue::serial("fsmanager-test-session"));
    config.setDelegateQueue(platform::DispatchQueue::main());
    env.session = KyFileOperationSession::sessionWithConfiguration(config, nullptr);
    auto clock = clock_;
    env.clock = [clock] { return clock->load(); };
    env.startMonitor = watchLatency > 0;
    manager_ = KyFSManager::create(env);
    return manager_;
  }

  fs::path picturesFolder() const { return fs::path(home_.home()) / "Pictures"; }
  // The application's own folder and trash in this home (the data folder is "<home>/data", not hidden).
  fs::path supportFolder() const { return dataHome() / "com.orvane.halcyra"; }
  fs::path trashFolder() const { return supportFolder() / "trash"; }
  fs::path dataHome() const { return fs::path(home_.home()) / "data"; }

  static bool runUntil(const std::function<bool()>& condition, double seconds = 20) {
    return platform::RunLoop::main().runUntil(condition, seconds);
  }
  // Runs the main loop until the manager's loader and load queue have no work left.
  void waitIdle() {
    for (int round = 0; round < 3; ++round) {
      auto done = std::make_shared<std::atomic<bool>>(false);
      manager_->filesLoadQueue().barrierAsync([done] { done->store(true); });
      ASSERT_TRUE(runUntil([&] { return done->load() && !manager_->isLoading(); }));
    }
  }
  std::vector<fs::path> pathsOf(const auto& snapshot) const {
    std::vector<fs::path> out;
    if (snapshot)
      for (const auto& node : *snapshot) out.push_back(node->fullPath());
    return out;
  }

  static int& suiteCounter() {
    static int n = 0;
    return n;
  }

  // Declared after the home, so the data folder moves into it before the store is opened.
  kytest::ScopedEnv dataEnv_{"XDG_DATA_HOME", (fs::path(home_.home()) / "data").string()};
  std::string suiteName_;
  std::unique_ptr<platform::UserDefaults> defaults_;
  std::unique_ptr<HGBookmark> bookmarks_;
  std::unique_ptr<KySetting> settings_;
  std::shared_ptr<std::atomic<double>> clock_;
  std::shared_ptr<KyPhotosLibraryManager> finder_;
  std::shared_ptr<KyFSManager> manager_;
};

}  // namespace kyfstest
