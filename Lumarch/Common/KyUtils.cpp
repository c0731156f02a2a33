/*
 * Finds the folder that holds the user's photo library and answers a few small questions about
 * preferences, appearance and processor. The search starts in the Pictures folder: findLibraries()
 * collects candidate folders, bestGuessLibraryPath() ranks them, and photosLibraryPath() keeps the
 * first answer behind a mutex until it is reset. The preference methods go straight to the shared
 * defaults on each call.
 */
#include "Lumarch/Common/KyUtils.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "Lumarch/Common/KyPaths_p.h"
#include "Lumarch/Common/KyUserDefaults.h"
#include "platform/data/UserDefaults.h"
#include "platform/system/Appearance.h"
#include "platform/system/Collation.h"
#include "platform/system/SearchPaths.h"

namespace fs = std::filesystem;

namespace {

// Counts the folder levels that are listed, Pictures included: Pictures/a/b/c/X.photoslibrary is
// found, while a library inside Pictures/a/b/c/d is not.
constexpr int kSearchDepth = 4;

std::mutex gLibraryMu;  // guards gLibraryPath
// No value means not computed yet; an empty string is a computed answer, kept when there is no
// Pictures folder.
std::optional<std::string> gLibraryPath;

std::string picturesFolder() {
  auto p = platform::SearchPaths::directory(platform::SearchPathDirectory::kPictures);
  return p ? ky::internal::localPath(p->string()) : std::string();
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void findLibraries(const fs::path& folder, int depth, std::set<std::string>& found) {
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  // An error in opening or advancing ends this folder only; what was found so far stays.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code sec;
    if (!it->is_directory(sec) || it->is_symlink(sec)) continue;  // links are not followed: no loops
    const std::string name = it->path().filename().string();
    // Tested before the leading dot, so a library whose own name is hidden still counts. The set
    // records the containing folder, once even if it holds several libraries.
    if (endsWith(name, KyUtils::kLibraryExtension)) {
      found.insert(folder.string());
      continue;  // never look inside a library
    }
    if (name.empty() || name[0] == '.' || depth <= 1) continue;
    findLibraries(it->path(), depth - 1, found);
  }
}

}  // namespace

std::vector<std::string> KyUtils::findAllPhotosLibraryDir() {
  const std::string pictures = picturesFolder();
  if (pictures.empty()) return {};
  std::set<std::string> found;
  findLibraries(pictures, kSearchDepth, found);
  return {found.begin(), found.end()};
}

std::string KyUtils::bestGuessLibraryPath() {
  std::string answer = picturesFolder();
  const auto found = findAllPhotosLibraryDir();
  if (found.empty()) return answer;
  const auto firstContaining = [&](std::initializer_list<const char*> needles) -> std::optional<std::string> {
    for (const auto& folder : found)
      for (const char* needle : needles)
        if (platform::containsIgnoringCaseAndDiacritics(folder, needle)) return folder;
    return std::nullopt;
  };
  const auto home = platform::SearchPaths::home();
  // The match may be anywhere in the path. When the search root is itself named "Pictures", each
  // found folder matches and the first in sorted order wins.
  if (auto f = firstContaining({"/Pictures"})) return *f;
  if (auto f = firstContaining({"/media/", "/run/media/", "/mnt/"})) return *f;
  if (home) {
    // The closing slash keeps a home of "/home/a" from matching "/home/ab/x".
    const std::string homePrefix = home->string() + "/";
    if (auto f = firstContaining({homePrefix.c_str()})) return *f;
  }
  return found.front();
}

std::string KyUtils::photosLibraryPath() {
  {
    std::lock_guard<std::mutex> lock(gLibraryMu);
    if (gLibraryPath) return *gLibraryPath;
  }
  // Computed outside the lock: concurrent first callers may each look, and they find the same answer.
  std::string candidate = picturesFolder();
  const auto found = findAllPhotosLibraryDir();
  if (!found.empty() && std::find(found.begin(), found.end(), candidate) == found.end()) {
    candidate = bestGuessLibraryPath();
  }
  std::lock_guard<std::mutex> lock(gLibraryMu);
  // Checked again because another caller may have stored its answer meanwhile; the first one
  // stored wins, so callers agree.
  if (!gLibraryPath) gLibraryPath = candidate;
  return *gLibraryPath;
}

void KyUtils::resetPhotosLibraryPathForTesting() {
  std::lock_guard<std::mutex> lock(gLibraryMu);
  gLibraryPath.reset();
}

bool KyUtils::mouseScrollZoom() {
  return KyUserDefaults::standardUserDefaults().stringForKey(kMouseScrollZoomKey) != "disable";
}

void KyUtils::enableMouseScrollZoom() { KyUserDefaults::standardUserDefaults().removeObjectForKey(kMouseScrollZoomKey); }

void KyUtils::disableMouseScrollZoom() {
  (void)KyUserDefaults::standardUserDefaults().setObject(platform::Value("disable"), kMouseScrollZoomKey);  // a string
}

bool KyUtils::isDarkMode() { return platform::Appearance::shared().isDark(); }

void KyUtils::performThemeBlock(const std::function<void()>& block) {
  if (block) block();
}

bool KyUtils::avx2supported() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return supported;
}
