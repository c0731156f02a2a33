#include "Lumarch/Common/NSPathEx.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "Lumarch/Common/UvFileManagerAdditions.h"
#include "platform/foundation/PrivateFolder.h"
#include "platform/system/Bundle.h"
#include "platform/system/SearchPaths.h"

namespace fs = std::filesystem;

namespace {

std::mutex gPathsMu;  // guards the four members below
std::string gDocPath;
std::string gLibPath;
std::string gSharedFilePath;
bool gMovedFiles = false;

// The numbered table is replaced whole: readers take a reference to the current one under gTableMu and read it
// outside the lock, so a concurrent destroy never pulls a table from under a reader.
std::mutex gTableMu;  // guards gTable
std::shared_ptr<const std::map<std::uint32_t, std::string>> gTable;

std::string userFolder(platform::SearchPathDirectory dir) {
  auto p = platform::SearchPaths::directory(dir);
  return p ? p->string() : std::string();
}

std::string cachedLocked(std::string& slot, platform::SearchPathDirectory dir) {
  if (slot.empty()) slot = userFolder(dir);
  return slot;
}

std::shared_ptr<const std::map<std::uint32_t, std::string>> buildTable() {
  auto table = std::make_shared<std::map<std::uint32_t, std::string>>();
  const std::string doc = NSPathEx::DocPath();
  (*table)[1] = NSPathEx::HomePath();
  (*table)[2] = doc;
  (*table)[3] = NSPathEx::AppPath();
  (*table)[4] = NSPathEx::TempPath();
  (*table)[5] = NSPathEx::LibPath();
  if (!doc.empty()) {
    (*table)[NSPathEx::kStoryDataFolderId] = (fs::path(doc) / ".ovra" / "OvraStoryData").string();
    (*table)[NSPathEx::kStoryVideoFolderId] = (fs::path(doc) / ".ovra" / "OvraStoryVideo").string();
  }
  for (const auto& [id, folder] : *table) {
    std::error_code ec;
    if (folder.empty() || fs::exists(folder, ec)) continue;
    // The story folders keep place caches of the user's photos: owner-only, ".ovra" included.
    const bool ours = id == NSPathEx::kStoryDataFolderId || id == NSPathEx::kStoryVideoFolderId;
    UvFileManagerAdditions::createDirectoriesForPath(folder, ours ? platform::kPrivateFolderMode : 0777);
  }
  return table;
}

std::shared_ptr<const std::map<std::uint32_t, std::string>> currentTable() {
  std::lock_guard<std::mutex> lock(gTableMu);
  // Built under the lock so that concurrent first users never build it twice or see half of it.
  if (!gTable) gTable = buildTable();
  return gTable;
}

}  // namespace

std::string NSPathEx::HomePath() {
  auto h = platform::SearchPaths::home();
  return h ? h->string() : std::string();
}

std::string NSPathEx::TempPath() { return platform::SearchPaths::temporaryDirectory().string(); }

std::string NSPathEx::AppPath() { return platform::Bundle::main().bundlePath().string(); }

std::string NSPathEx::DocPath() {
  std::lock_guard<std::mutex> lock(gPathsMu);
  return cachedLocked(gDocPath, platform::SearchPathDirectory::kDocuments);
}

std::string NSPathEx::LibPath() {
  std::lock_guard<std::mutex> lock(gPathsMu);
  return cachedLocked(gLibPath, platform::SearchPathDirectory::kLibrary);
}

std::string NSPathEx::SharedFilePath() {
  std::lock_guard<std::mutex> lock(gPathsMu);
  return cachedLocked(gSharedFilePath, platform::SearchPathDirectory::kDocuments);
}

std::string NSPathEx::DownloadsPath() { return SharedFilePath() + "/files/Downloads"; }

void NSPathEx::setHasMovedFilesToSharedContainer(bool moved) {
  std::lock_guard<std::mutex> lock(gPathsMu);
  gMovedFiles = moved;
  gSharedFilePath.clear();
}

bool NSPathEx::hasMovedFilesToSharedContainer() {
  std::lock_guard<std::mutex> lock(gPathsMu);
  return gMovedFiles;
}

void NSPathEx::RemovePath(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  fs::remove_all(path, ec);  // failures ignored: callers remove caches that may already be gone
}

void NSPathEx::createFoldersPathFactory() { (void)currentTable(); }

void NSPathEx::destroyFoldersPathFactory() {
  std::lock_guard<std::mutex> lock(gTableMu);
  gTable.reset();
}

std::optional<std::string> NSPathEx::filePathInFolder(std::uint32_t folderId, const std::string& name) {
  if (folderId < 2 || folderId > 43) return std::nullopt;
  const auto table = currentTable();
  auto it = table->find(folderId);
  if (it == table->end() || it->second.empty()) return std::nullopt;
  if (name.empty()) return it->second;
  return (fs::path(it->second) / name).string();
}

void NSPathEx::resetCachesForTesting() {
  std::lock_guard<std::mutex> lock(gPathsMu);
  gDocPath.clear();
  gLibPath.clear();
  gSharedFilePath.clear();
}
