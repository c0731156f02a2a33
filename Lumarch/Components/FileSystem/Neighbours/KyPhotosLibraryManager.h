#pragma once
// The finder of the Photos libraries on this computer: the library packages (folders whose name ends in
// ".photoslibrary") in the user's Pictures folder and home, and in the folders directly inside them. Once
// startWatching() ran, a change in those folders (one level deep, as far as the scan looks) rescans them.
//
// Threads: safe from any thread. Scans run on a global queue; answers and kPhotosLibrariesListUpdated come on the
// main thread, never inside the call that asked.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/FolderWatcher.h"

// Posted on the main thread (object null, no userInfo) when a rescan finds another list than the current one; the
// new list is already in libraries() then.
inline constexpr const char* kPhotosLibrariesListUpdated = "kPhotosLibrariesListUpdated";

// One library package.
struct KyPhotosLibrary {
  std::string path;         // the package's path, ending in ".photoslibrary"
  bool accessable = false;  // the current user may both read and write it
  bool operator==(const KyPhotosLibrary&) const = default;
};

class KyPhotosLibraryManager : public std::enable_shared_from_this<KyPhotosLibraryManager> {
 public:
  using Libraries = std::vector<KyPhotosLibrary>;
  using Completion = std::function<void(const Libraries& libraries)>;

  // The shared finder over the user's Pictures folder, created once.
  static const std::shared_ptr<KyPhotosLibraryManager>& defaultManager();
  // A finder over `folder` (tests, tools); nothing: the user's Pictures folder, looked up at each scan.
  static std::shared_ptr<KyPhotosLibraryManager> create(std::optional<std::filesystem::path> folder = std::nullopt);

  // Looks for the libraries and calls `completion` once, on the main thread, with the list sorted by path (plain
  // string order); that list becomes libraries(). Returns at once. No error is reported: an unreadable or missing
  // folder gives an empty list.
  void scanPhotosLibrariesWithCompletionHandler(Completion completion);
  // Looks again and, when the list differs from the current one, replaces it and posts kPhotosLibrariesListUpdated
  // on the main thread.
  void rescan();
  // Watches the scanned folders and the folders directly inside them, and rescans after changes settled for
  // `latencySeconds`. Idempotent; the watch ends with the finder.
  void startWatching(double latencySeconds = 2.0);
  bool isWatching() const;
  // A copy of the current list (empty before the first scan has answered).
  Libraries libraries() const;
  // How many scans have answered so far (their completions have run).
  int answeredScans() const;

  // The libraries in `folder` now, sorted by path; synchronous (the scans use it).
  static Libraries librariesInFolder(const std::filesystem::path& folder);
  // The libraries in `folder` and in the folders directly inside it (hidden folders left out), sorted by path.
  static Libraries librariesNear(const std::filesystem::path& folder);

  // The platform's photo application has no counterpart here: it never runs, has no version, and neither makes
  // libraries nor imports into them.
  static bool PhotosAppIsRunning() { return false; }
  static std::optional<std::string> PhotosAppVersion() { return std::nullopt; }
  static bool importImagesToLibrary(const std::vector<std::string>& /*paths*/) { return false; }

 private:
  explicit KyPhotosLibraryManager(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}
  Libraries scanNow() const;
  std::vector<std::filesystem::path> roots() const;

  const std::optional<std::filesystem::path> folder_;
  mutable std::mutex mu_;  // guards libraries_
  Libraries libraries_;
  int answeredScans_ = 0;
  std::unique_ptr<platform::FolderWatcher> watcher_;  // guarded by mu_
};
