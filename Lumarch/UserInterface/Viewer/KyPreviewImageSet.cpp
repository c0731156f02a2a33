/*
 * Builds the list of images the viewer pages through from a folder or a photo library.
 * imageSetWithPath picks the folder to read, readImagesIn turns its entries into file nodes, and
 * createImageModelsWithFiles turns nodes into models on a few threads. Entries that do not qualify
 * are dropped silently at each stage, so the result can be shorter than the folder or empty. Both
 * lists are sorted newest first, nodes by modification time and models by original date.
 */
#include "Lumarch/UserInterface/Viewer/KyPreviewImageSet.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"

namespace {
bool isValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte announces: 0xC3 >> 5 is 6, so one
    // follows. 4 marks a byte that cannot start a character, such as a stray continuation byte.
    const std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    // A character cut off by the end of the string is refused here, before the loop below would
    // index past the last byte.
    if (n == 4 || i + n >= s.size()) {
      if (n != 0) return false;
    }
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}
}  // namespace

std::string KyPreviewImageSet::photosLibraryMastersFor(const std::string& path) {
  std::filesystem::path library;
  for (const auto& part : std::filesystem::path(path)) {
    library /= part;
    // The outermost matching component wins: /a/b.photoslibrary/c gives
    // /a/b.photoslibrary/Masters.
    if (part.string().find(".photoslibrary") != std::string::npos) return (library / "Masters").string();
  }
  return {};
}

KyPreviewImageSet KyPreviewImageSet::imageSetWithPath(const std::string& folder) {
  KyPreviewImageSet set;
  const bool library = folder.find(".photoslibrary") != std::string::npos;
  const std::string read = library ? photosLibraryMastersFor(folder) : folder;
  if (read.empty()) return set;
  // A library is read with its subfolders, an ordinary folder at its top level only.
  auto nodes = readImagesIn(read, library);
  if (library)
    for (auto& node : nodes) node->setIsPhotoLibraryFile(true);
  set.models_ = createImageModelsWithFiles(nodes);
  return set;
}

std::vector<std::shared_ptr<KyFSImageItem>> KyPreviewImageSet::readImagesIn(const std::string& folder,
                                                                            bool includeSubPath,
                                                                            platform::Error* error) {
  KyLogVerbose("%s start %s", "readImagesIn:includeSubPath:error:", folder.c_str());
  std::string trimmed = folder;
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  std::vector<std::shared_ptr<KyFSImageItem>> nodes;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (error) *error = platform::Error(std::strerror(errno), errno);
    return nodes;
  }
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // This also skips "." and "..", without which the recursion below would never end.
    if (name.empty() || name[0] == '.') continue;
    const std::string full = (trimmed == "/" ? "" : trimmed) + "/" + name;
    bool isDir = entry->d_type == DT_DIR;
    // Some file systems do not report the entry type. lstat does not follow links, so a link to a
    // folder is not entered and cannot lead the recursion in a circle.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir) {
      if (!includeSubPath) continue;
      // No error is passed on, so a subfolder that cannot be opened simply adds nothing.
      auto sub = readImagesIn(full, true);
      nodes.insert(nodes.end(), sub.begin(), sub.end());
      continue;
    }
    if (!isValidUtf8(full)) continue;
    if (!LumarchPath::isSupportedMediaFile(full) || LumarchPath::isSupportedVideoFile(full)) continue;
    if (auto node = KyFSImageItem::createNewFileNodeWithURL(full)) nodes.push_back(std::move(node));
  }
  ::closedir(dir);
  std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
    const auto ta = a->lastModifyTime(), tb = b->lastModifyTime();
    // Nodes without a time go last; two of them compare as equal, which the sort needs for a
    // consistent order.
    if (!tb) return ta.has_value();
    return ta && *ta > *tb;
  });
  return nodes;
}

std::vector<std::shared_ptr<KyImageItemModel>> KyPreviewImageSet::createImageModelsWithFiles(
    const std::vector<std::shared_ptr<KyFSImageItem>>& nodes) {
  std::vector<std::shared_ptr<KyImageItemModel>> result;
  std::mutex mu;  // guards result
  std::atomic<std::size_t> nextIndex{0};
  auto worker = [&] {
    // The atomic increment hands each index to exactly one worker, so no node is handled twice.
    for (std::size_t i = nextIndex++; i < nodes.size(); i = nextIndex++) {
      const auto& node = nodes[i];
      std::error_code ec;
      if (!node || !std::filesystem::exists(node->localPath(), ec)) continue;
      auto model = KyImageItemModel::recordForNode(node);
      if (!model) continue;
      // Reading the dimensions stays outside the lock, so workers wait for each other only while
      // appending.
      if (model->width() == 0 || model->height() == 0) model->updateImageDimensionInfo();
      std::lock_guard<std::mutex> lock(mu);
      result.push_back(std::move(model));
    }
  };
  // At most three files are opened at a time.
  std::vector<std::thread> threads;
  // The calling thread is one of the workers: ten nodes start two extra threads, and an empty list
  // starts none.
  const std::size_t workers = std::min<std::size_t>(3, nodes.size());
  for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(worker);
  worker();
  // The threads use this function's locals by reference, so they must finish before result is
  // sorted and returned.
  for (auto& t : threads) t.join();
  // Workers append as they finish, which loses the order of nodes, so the list is sorted again
  // here; models without a date go last.
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
    const auto da = a->originalDate(), db = b->originalDate();
    if (!db) return da.has_value();
    return da && *da > *db;
  });
  return result;
}
