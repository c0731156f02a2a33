/*
 * Turns folders on disk into lists of nodes for images, videos, subfolders and photo libraries. In
 * the one-folder searches, scan lists and sorts the entries, resolves the folder once and passes
 * each entry to a lambda that picks the node type by option. The library search instead recurses
 * through searchLibrary, which fills two lists shared by all levels. Except for external disks,
 * the lists are finally sorted by creation time. A null result can mean an unlistable folder, and
 * in one search also an empty one.
 */
#include "Lumarch/Components/FileSystem/KyFileSystemUtitlity.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"

namespace fs = std::filesystem;

namespace {

using NodeList = KyFileSystemUtitlity::NodeList;

// Photo libraries nest folders, but not without end; a deeper tree is not a library worth following.
constexpr int kMaxLibraryDepth = 128;

// The flags describe the entry itself, never a link's target: a link to a folder has isLink set
// and isFolder false. Both stay false for ordinary files and when the type cannot be found out.
struct Entry {
  std::string name;
  bool isFolder = false;
  bool isLink = false;
};

// The folder's visible entries in the C library's collation order, with their entry types. False (and `error`)
// when the folder cannot be listed.
bool listFolder(const fs::path& folder, std::vector<Entry>* out, platform::Error* error) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    // Saved at once, because the calls that build the error may change errno.
    const int err = errno;
    if (error) *error = platform::Error(::strerror(err), err, folder.string() + ": " + ::strerror(err));
    return false;
  }
  out->reserve(100);
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;  // hidden entries, "." and ".."
    // The name is copied into the Entry, since a later readdir may overwrite the buffer e points
    // to.
    Entry entry{e->d_name, e->d_type == DT_DIR, e->d_type == DT_LNK};
    if (e->d_type == DT_UNKNOWN) {
      // Some file systems do not report types in listings; the entry's own status stands in.
      struct stat st {};
      // Not following links keeps this equal to what DT_LNK would have told. If the call fails,
      // the entry goes on as neither folder nor link.
      if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.isFolder = S_ISDIR(st.st_mode);
        entry.isLink = S_ISLNK(st.st_mode);
      }
    }
    out->push_back(std::move(entry));
  }
  ::closedir(dir);
  // strcoll follows the process locale; in the "C" locale this is plain byte order. The order
  // lasts in the external-disk search and decides ties in sortNewestFirst.
  std::sort(out->begin(), out->end(),
            [](const Entry& a, const Entry& b) { return ::strcoll(a.name.c_str(), b.name.c_str()) < 0; });
  return true;
}

// A new node of type T for the entry: a link is resolved by the node itself; any other entry of a resolved folder
// already has its final path.
template <class T>
std::shared_ptr<T> makeNode(const fs::path& resolvedFolder, const Entry& entry) {
  const fs::path full = resolvedFolder / entry.name;
  if (entry.isLink) return std::make_shared<T>(full);
  // Right only when resolvedFolder has been through LumarchPath::localPath, as in scan and
  // searchLibrary; otherwise a path that still contains links would be stored as final.
  return std::make_shared<T>(KyFileSystemItem::ResolvedPath{full, nullptr});
}

// A node without a creation time counts as distantPast and goes last: times 10, none, 30 become
// 30, 10, none. The stable sort keeps equal times in their earlier order.
void sortNewestFirst(NodeList& nodes) {
  std::stable_sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
    const auto ta = a->createdTime().value_or(platform::Date::distantPast());
    const auto tb = b->createdTime().value_or(platform::Date::distantPast());
    return tb < ta;
  });
}

bool endsWith(std::string_view s, std::string_view suffix) {
  // The length test must come first, as the unsigned subtraction would wrap for a name shorter
  // than the suffix.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The match is case-sensitive and needs no dot before the suffix, unlike isBundleName.
bool isLibraryName(const std::string& name) { return endsWith(name, "photoslibrary"); }

// Application and plug-in bundles are folders with these extensions (any letter case).
bool isBundleName(const std::string& name) {
  std::string ext = fs::path(name).extension().string();
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes of UTF-8 names can be.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".app" || ext == ".bundle";
}

// The common walk: list the folder (resolved once), hand each entry to `keep`, which may add a node.
bool scan(const fs::path& folder, platform::Error* error, const std::function<void(const fs::path&, const Entry&)>& keep) {
  std::vector<Entry> entries;
  // On failure keep is never called, so the caller's list stays empty.
  if (!listFolder(folder, &entries, error)) return false;
  const fs::path resolved = LumarchPath::localPath(folder.native());
  for (const auto& e : entries) keep(resolved, e);
  return true;
}

// Walks depth first and appends to the caller's lists. Links to folders are not entered because
// their isFolder is false, so a link cannot lead the walk in circles. listFolder closes its
// directory before returning, so deep nesting does not pile up open descriptors.
bool searchLibrary(const fs::path& folder, platform::Error* error, int depth, NodeList* images, NodeList* videos) {
  std::vector<Entry> entries;
  if (!listFolder(folder, &entries, error)) return false;
  const fs::path resolved = LumarchPath::localPath(folder.native());
  for (const auto& e : entries) {
    const fs::path full = resolved / e.name;
    // The top folder has depth 0, so folders down to depth 128 are listed and those below are
    // skipped. Passing a null error keeps the caller's error for the top folder alone.
    if (e.isFolder) {
      // An unreadable subfolder adds nothing; the rest of the library is still searched.
      if (depth < kMaxLibraryDepth) (void)searchLibrary(full, nullptr, depth + 1, images, videos);
      continue;
    }
    std::shared_ptr<KyFileSystemItem> node;
    // Images are tested first, so a file that both tests accept is listed once, as an image.
    if (LumarchPath::isSupportedMediaFile(full)) {
      node = makeNode<KyFSImageItem>(resolved, e);
      images->push_back(node);
    } else if (LumarchPath::isSupportedVideoFile(full)) {
      node = makeNode<KyFSVideoItem>(resolved, e);
      videos->push_back(node);
    }
    if (node) node->setIsPhotoLibraryFile(true);
  }
  return true;
}

}  // namespace

std::optional<NodeList> KyFileSystemUtitlity::searchInDirectory(const fs::path& folder, unsigned option,
                                                                platform::Error* error) {
  NodeList nodes;
  nodes.reserve(100);
  const bool listed = scan(folder, error, [&](const fs::path& resolved, const Entry& e) {
    const fs::path full = resolved / e.name;
    switch (option) {
      case kImages:
        // The type test drops a folder whatever its name looks like; a link passes it and is
        // resolved by its node.
        if (!e.isFolder && LumarchPath::isSupportedMediaFile(full)) nodes.push_back(makeNode<KyFSImageItem>(resolved, e));
        break;
      case kSubfolders:
        // Libraries are left to kPhotoLibraries, so no folder turns up under both options.
        if (e.isFolder && !isBundleName(e.name) && !isLibraryName(e.name))
          nodes.push_back(makeNode<KyFSDirectoryItem>(resolved, e));
        break;
      case kPhotoLibraries:
        if (e.isFolder && isLibraryName(e.name)) nodes.push_back(makeNode<KyFSLibraryItem>(resolved, e));
        break;
      case kVideos:
        if (LumarchPath::isSupportedVideoFile(full)) nodes.push_back(makeNode<KyFSVideoItem>(resolved, e));
        break;
      default:
        break;
    }
  });
  if (!listed) return std::nullopt;
  sortNewestFirst(nodes);
  return nodes;
}

std::optional<NodeList> KyFileSystemUtitlity::searchResInDirectory(const fs::path& folder, unsigned option,
                                                                   platform::Error* error) {
  NodeList nodes;
  nodes.reserve(100);
  const bool listed = scan(folder, error, [&](const fs::path& resolved, const Entry& e) {
    const bool filesOnly = option == kImages || option == kVideos || option == kImagesAndVideos;
    const bool foldersOnly = option == kSubfolders || option == kPhotoLibraries;
    // Links count as files here, so the folder options drop a link even if it points to a folder.
    if ((filesOnly && e.isFolder) || (foldersOnly && !e.isFolder)) return;
    const fs::path full = resolved / e.name;
    switch (option) {
      case kImages:
        if (LumarchPath::isSupportedMediaFile(full)) nodes.push_back(makeNode<KyFSImageItem>(resolved, e));
        break;
      case kVideos:
        if (LumarchPath::isSupportedVideoFile(full)) nodes.push_back(makeNode<KyFSVideoItem>(resolved, e));
        break;
      case kImagesAndVideos:
        if (LumarchPath::isSupportedMediaFile(full)) {
          nodes.push_back(makeNode<KyFSImageItem>(resolved, e));
        } else if (LumarchPath::isSupportedVideoFile(full)) {
          nodes.push_back(makeNode<KyFSVideoItem>(resolved, e));
        }
        break;
      case kSubfolders:
        if (!isLibraryName(e.name)) nodes.push_back(makeNode<KyFSDirectoryItem>(resolved, e));
        break;
      case kPhotoLibraries:
        if (isLibraryName(e.name)) nodes.push_back(makeNode<KyFSLibraryItem>(resolved, e));
        break;
      default:
        break;
    }
  });
  // Both cases give null, but only a failed listing writes to error; a caller who must tell them
  // apart should pass in a cleared one.
  if (!listed || nodes.empty()) return std::nullopt;
  sortNewestFirst(nodes);
  return nodes;
}

std::optional<NodeList> KyFileSystemUtitlity::searchInExternalDirectory(const fs::path& folder, platform::Error* error) {
  NodeList nodes;
  nodes.reserve(100);
  const bool listed = scan(folder, error, [&](const fs::path& resolved, const Entry& e) {
    if (e.isFolder && !isBundleName(e.name) && !isLibraryName(e.name))
      nodes.push_back(makeNode<KyFSExtDiskDirectoryItem>(resolved, e));
  });
  if (!listed) return std::nullopt;
  // Left unsorted on purpose of the contract: the nodes stay in listFolder's collation order.
  return nodes;
}

std::optional<std::map<std::string, NodeList>> KyFileSystemUtitlity::searchResInLibrary(const fs::path& folder,
                                                                                        platform::Error* error) {
  NodeList images;
  NodeList videos;
  // Only an unlistable top folder gives null; a library without media gives an empty map.
  if (!searchLibrary(folder, error, 0, &images, &videos)) return std::nullopt;
  std::map<std::string, NodeList> out;
  if (!images.empty()) {
    // Sorted once after the whole walk, so files from different subfolders are merged into one
    // order by time.
    sortNewestFirst(images);
    out.emplace(kLibraryImagesKey, std::move(images));
  }
  if (!videos.empty()) {
    sortNewestFirst(videos);
    out.emplace(kLibraryVideosKey, std::move(videos));
  }
  return out;
}
