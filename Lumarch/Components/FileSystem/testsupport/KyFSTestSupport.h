#pragma once
// Test helpers of the file-system model: a temporary home with the shared key-value store opened in it, a media
// probe that answers from a table, and small file helpers. Header-only so the library's sources stay test-free.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "Lumarch/Common/testsupport/KyTestHome.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFileSystemClasses.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "Lumarch/Components/FileSystem/internal/KyMediaProbe.h"
#include "platform/system/FileInfo.h"

namespace kyfstest {

namespace fs = std::filesystem;

// Answers from tables keyed by path; anything else has no properties and no duration.
class FakeMediaProbe : public ky::internal::KyMediaProbe {
 public:
  std::map<fs::path, platform::Value> properties;
  std::map<fs::path, ky::internal::MediaDuration> durations;
  std::map<fs::path, std::pair<double, double>> trackSizes;
  int propertyReads = 0;
  int durationReads = 0;

  std::optional<platform::Value> imageProperties(const fs::path& path) override {
    ++propertyReads;
    const auto it = properties.find(path);
    return it == properties.end() ? std::nullopt : std::optional<platform::Value>(it->second);
  }
  std::optional<ky::internal::MediaDuration> videoDuration(const fs::path& path) override {
    ++durationReads;
    const auto it = durations.find(path);
    return it == durations.end() ? std::nullopt : std::optional<ky::internal::MediaDuration>(it->second);
  }
  std::optional<std::pair<double, double>> firstVideoTrackSize(const fs::path& path) override {
    const auto it = trackSizes.find(path);
    return it == trackSizes.end() ? std::nullopt : std::optional<std::pair<double, double>>(it->second);
  }
};

// A temporary home (HOME and XDG folders), the shared store reopened inside it, the tag migration off, and a
// folder for the test's files. Everything is put back when the test ends.
class KyFSTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyFileSystemRegisterClasses();
    KyDatabaseManager::sharedDB().reopenForTesting();
    ASSERT_NE(KyDatabaseManager::sharedDB().db(), nullptr);
    KyMigrationManager::setFileTagMigrated(false);
    root_ = fs::path(home_.home()) / "files";
    fs::create_directories(root_);
  }
  void TearDown() override {
    ky::internal::setMediaProbeForTesting(nullptr);
    KyMigrationManager::setFileTagMigrated(false);
    KyDatabaseManager::sharedDB().closeForTesting();
  }

  // Writes `bytes` at root()/relative (folders made as needed) and returns the path.
  fs::path write(const std::string& relative, const std::string& bytes = "x") {
    const fs::path p = root_ / relative;
    kytest::writeFile(p, bytes);
    return p;
  }
  fs::path mkdir(const std::string& relative) {
    const fs::path p = root_ / relative;
    fs::create_directories(p);
    return p;
  }
  // Returns once the wall clock has passed the whole second in which `path` was made, so that the next file gets
  // a later creation time in whole seconds. File times come from the kernel's coarse clock, which may lag the
  // wall clock by a tick: the wait keeps a margin of 50 ms.
  static void waitPastCreationSecond(const fs::path& path) {
    const auto facts = platform::fileFacts(path);
    ASSERT_TRUE(facts);
    const double created = std::floor(facts->birthTime.timeIntervalSince1970());
    ASSERT_TRUE(kytest::waitFor(
        [&] { return std::floor(platform::Date::now().timeIntervalSince1970() - 0.05) > created; }, 5));
  }
  static std::shared_ptr<FakeMediaProbe> installFakeProbe() {
    auto probe = std::make_shared<FakeMediaProbe>();
    ky::internal::setMediaProbeForTesting(probe);
    return probe;
  }
  static bool runningAsRoot() { return ::geteuid() == 0; }

  const fs::path& root() const { return root_; }

  kytest::TempHome home_;
  fs::path root_;
};

}  // namespace kyfstest
