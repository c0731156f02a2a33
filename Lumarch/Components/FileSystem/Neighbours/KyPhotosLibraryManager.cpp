#include "Lumarch/Components/FileSystem/Neighbours/KyPhotosLibraryManager.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/SearchPaths.h"

namespace fs = std::filesystem;

const std::shared_ptr<KyPhotosLibraryManager>& KyPhotosLibraryManager::defaultManager() {
  static const auto* shared = new std::shared_ptr<KyPhotosLibraryManager>(create());
  return *shared;
}

std::shared_ptr<KyPhotosLibraryManager> KyPhotosLibraryManager::create(std::optional<fs::path> folder) {
  return std::shared_ptr<KyPhotosLibraryManager>(new KyPhotosLibraryManager(std::move(folder)));
}

KyPhotosLibraryManager::Libraries KyPhotosLibraryManager::librariesInFolder(const fs::path& folder) {
  Libraries found;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return found;
  static constexpr std::string_view kSuffix = ".photoslibrary";
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) continue;
    const fs::path path = folder / e->d_name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    found.push_back({path.string(), ::access(path.c_str(), R_OK | W_OK) == 0});
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return found;
}

KyPhotosLibraryManager::Libraries KyPhotosLibraryManager::librariesNear(const fs::path& folder) {
  Libraries found = librariesInFolder(folder);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, fs::directory_options::skip_permission_denied, ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name[0] == '.' || !e.is_directory(ec) || e.is_symlink(ec)) continue;
    if (name.size() > 14 && name.substr(name.size() - 14) == ".photoslibrary") continue;
    auto inside = librariesInFolder(e.path());
    found.insert(found.end(), inside.begin(), inside.end());
  }
  std::sort(found.begin(), found.end(), [](const KyPhotosLibrary& a, const KyPhotosLibrary& b) { return a.path < b.path; });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::vector<fs::path> KyPhotosLibraryManager::roots() const {
  if (folder_) return {*folder_};
  // The user's Pictures folder and home.
  std::vector<fs::path> out;
  if (auto pictures = platform::SearchPaths::directory(platform::SearchPathDirectory::kPictures)) out.push_back(*pictures);
  if (const char* home = std::getenv("HOME"); home && *home) out.emplace_back(home);
  return out;
}

KyPhotosLibraryManager::Libraries KyPhotosLibraryManager::scanNow() const {
  // Each root with the folders directly inside it.
  Libraries found;
  for (const auto& root : roots()) {
    auto more = librariesNear(root);
    found.insert(found.end(), more.begin(), more.end());
  }
  std::sort(found.begin(), found.end(), [](const KyPhotosLibrary& a, const KyPhotosLibrary& b) { return a.path < b.path; });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

void KyPhotosLibraryManager::startWatching(double latencySeconds) {
  std::lock_guard lock(mu_);
  if (watcher_) return;
  platform::FolderWatcher::Options options;
  options.latencySeconds = latencySeconds;
  options.maxDepth = 1;  // as deep as the scan looks: a library appearing deeper would not be listed anyway
  std::weak_ptr<KyPhotosLibraryManager> weak = weak_from_this();
  watcher_ = std::make_unique<platform::FolderWatcher>(
      roots(),
      [weak](const std::vector<std::string>&, std::int64_t) {
        if (auto self = weak.lock()) self->rescan();
      },
      options);
  watcher_->start();
}

bool KyPhotosLibraryManager::isWatching() const {
  std::lock_guard lock(mu_);
  return watcher_ && watcher_->isRunning();
}

void KyPhotosLibraryManager::scanPhotosLibrariesWithCompletionHandler(Completion completion) {
  std::weak_ptr<KyPhotosLibraryManager> weak = weak_from_this();
  platform::DispatchQueue::global(platform::kDispatchPriorityDefault).async([weak, completion = std::move(completion)] {
    const auto self = weak.lock();
    if (!self) return;
    auto found = self->scanNow();
    platform::DispatchQueue::main().async([weak, found = std::move(found), completion] {
      const auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->mu_);
        self->libraries_ = found;
      }
      if (completion) completion(found);
      std::lock_guard lock(self->mu_);
      ++self->answeredScans_;
    });
  });
}

void KyPhotosLibraryManager::rescan() {
  std::weak_ptr<KyPhotosLibraryManager> weak = weak_from_this();
  platform::DispatchQueue::global(platform::kDispatchPriorityDefault).async([weak] {
    const auto self = weak.lock();
    if (!self) return;
    auto found = self->scanNow();
    platform::DispatchQueue::main().async([weak, found = std::move(found)] {
      const auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->mu_);
        if (self->libraries_ == found) return;
        self->libraries_ = found;
      }
      platform::NotificationCenter::defaultCenter().post(kPhotosLibrariesListUpdated);
    });
  });
}

KyPhotosLibraryManager::Libraries KyPhotosLibraryManager::libraries() const {
  std::lock_guard lock(mu_);
  return libraries_;
}

int KyPhotosLibraryManager::answeredScans() const {
  std::lock_guard lock(mu_);
  return answeredScans_;
}
