#include "Lumarch/Components/FileSystem/Neighbours/KyPhotosLibraryManager.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

KyPhotosLibraryManager::Libraries KyPhotosLibraryManager::scanNow() const {
  std::optional<fs::path> folder = folder_;
  if (!folder) folder = platform::SearchPaths::directory(platform::SearchPathDirectory::kPictures);
  return folder ? librariesInFolder(*folder) : Libraries{};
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
