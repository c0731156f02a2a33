#include "Lumarch/Components/Tree/KyTreeNode.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <system_error>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/PhotoAlbum/KyPhotoAlbumManager.h"
#include "Lumarch/Components/Tree/KyTreePath.h"
#include "Lumarch/Components/Tree/KyTreeServices.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/system/Bundle.h"
#include "platform/system/Digest.h"
#include "platform/system/FileInfo.h"

namespace fs = std::filesystem;

namespace {

std::int64_t wholeSeconds(const platform::Date& d) {
  return static_cast<std::int64_t>(std::floor(d.timeIntervalSince1970()));
}

std::string localized(const char* key) { return platform::Bundle::main().localizedString(key); }

std::mutex gSinkMu;  // guards gSink
KyTreeDirectoryNode::ImageSink gSink;

void handToSink(const std::shared_ptr<KyTreeFileNode>& node) {
  KyTreeDirectoryNode::ImageSink sink;
  {
    std::lock_guard lock(gSinkMu);
    sink = gSink;
  }
  if (sink) {
    sink(node);
    return;
  }
  // The album keys its records by inode, which a tree file node does not carry: a file item is made for it.
  KyPhotoAlbumManager::addImageToTotalPhotoAlbum(std::make_shared<KyFSImageItem>(node->localPath()));
}

bool isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool isPackage(const fs::path& path) {
  // Bundles are folders with an extension that the desktop shows as one file; here the Photos library packages.
  return path.extension() == ".photoslibrary";
}

}  // namespace

// --- Base ---

std::optional<KyTreeBaseNode::List> KyTreeBaseNode::childrens() {
  if (!childrens_) {
    childrens_ = List{};
    loadChildrens();
  }
  return childrens_;
}

std::size_t KyTreeBaseNode::numberOfChildes() {
  const auto c = childrens();
  return c ? c->size() : 0;
}

KyTreeBaseNode::Ptr KyTreeBaseNode::childAtIndex(std::size_t index) {
  const auto c = childrens();
  if (!c || index >= c->size()) return nullptr;
  return (*c)[index];
}

// --- Categories ---

std::shared_ptr<KyTreeCategoryNode> KyTreeCategoryNode::initWithType(std::uint64_t type) {
  auto node = std::make_shared<KyTreeCategoryNode>(type);
  node->loadChildrens();
  return node;
}

std::optional<std::string> KyTreeCategoryNode::title() const {
  switch (categoryType_) {
    case 0: return localized("系统图片库");
    case 1: return localized("常用文件夹");
    case 2: return localized("设备");
    case 3: return localized("其他");
    default: return std::nullopt;
  }
}

void KyTreeCategoryNode::loadChildrens() {
  switch (categoryType_) {
    case 0: loadPhotos(); break;
    case 1: loadCustoms(); break;
    case 2: loadDevices(); break;
    case 3: loadOthers(); break;
    default: break;
  }
}

void KyTreeCategoryNode::updateDirectory() {
  if (categoryType_ == 1) updateCustom();
  if (categoryType_ == 3) updateOthers();
}

void KyTreeCategoryNode::loadPhotos() {
  KyLogDebug("%s", __func__);
  if (KyTreeServices::settings().isStoreVersion()) return;
  List list;
  if (const auto masters = LumarchPath::photosLibraryPath())
    list.push_back(std::make_shared<KyTreePhotoNode>(*masters, shared_from_this()));
  childrens_ = std::move(list);
}

void KyTreeCategoryNode::loadCustoms() {
  KyLogDebug("%s", __func__);
  List list;
  for (const auto& path : KyTreeServices::settings().favorPaths())
    list.push_back(std::make_shared<KyTreeDirectoryNode>(LumarchPath::localPath(path), shared_from_this()));
  childrens_ = std::move(list);
}

void KyTreeCategoryNode::loadDevices() {
  KyLogDebug("%s", __func__);
  if (KyTreeServices::settings().isStoreVersion()) return;
  childrens_ = List{};
}

void KyTreeCategoryNode::loadOthers() {
  KyLogDebug("%s", __func__);
  childrens_ = List{};
}

void KyTreeCategoryNode::updateCustom() {
  std::vector<std::string> remaining;
  for (const auto& p : KyTreeServices::settings().favorPaths()) remaining.push_back(LumarchPath::localPath(p));
  if (remaining.empty()) {
    childrens_.reset();
    return;
  }
  List list;
  list.reserve(remaining.size());
  if (childrens_) {
    for (const auto& child : *childrens_) {
      const auto path = child->fullPath();
      if (!path) continue;
      auto it = std::find_if(remaining.begin(), remaining.end(),
                             [&](const std::string& r) { return KyTreePath::isSamePath(r, *path); });
      if (it == remaining.end()) continue;
      remaining.erase(it);
      list.push_back(child);
    }
  }
  for (const auto& path : remaining) list.push_back(std::make_shared<KyTreeDirectoryNode>(path, shared_from_this()));
  childrens_ = std::move(list);
}

std::optional<std::string> KyTreeFavorCategoryNode::title() const { return localized("个人收藏"); }
std::optional<std::string> KyTreeAlbumCategoryNode::title() const { return localized("相册"); }

// --- Child nodes ---

KyTreeChildNode::KyTreeChildNode(const std::string& path, const Ptr& parent)
    : absolutePath_(path), relativePath_(fs::path(path).filename().string()) {
  parent_ = parent;
  // The file system's display name is the last component here (no localised folder names on this desktop).
  localizedName_ = relativePath_;
}

std::optional<std::string> KyTreeChildNode::title() const {
  if (!localizedName_.empty()) return localizedName_;
  return fs::path(absolutePath_).filename().string();
}

bool KyTreeChildNode::isExist() const {
  std::error_code ec;
  return fs::exists(absolutePath_, ec);
}

std::optional<KyTreeBaseNode::List> KyTreeChildNode::childrens() {
  if (!isExist()) return std::nullopt;
  return KyTreeBaseNode::childrens();
}

std::optional<KyTreeChildNode::Images> KyTreeChildNode::images() {
  if (!isExist()) return std::nullopt;
  if (!images_) {
    images_ = Images{};
    loadImages();
  }
  return images_;
}

std::optional<std::vector<std::shared_ptr<KyTreeFileNode>>> KyTreeChildNode::searchInDirectory(const std::string& path,
                                                                                             unsigned options,
                                                                                             int* errorCode) {
  KyLogDebug("%s start %s", __func__, path.c_str());
  std::string stripped = path;
  while (stripped.size() > 1 && (stripped.back() == '/' || stripped.back() == '\\')) stripped.pop_back();
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    if (errorCode) *errorCode = errno;
    return std::nullopt;
  }
  const bool files = options & 1u, folders = options & 2u, descend = options & 4u;
  std::vector<std::shared_ptr<KyTreeFileNode>> out;
  const auto add = [&](const std::string& name, bool entryIsFolder) {
    const std::string joined = stripped + "/" + name;
    const auto facts = platform::fileFacts(joined);
    if (!facts) return;  // vanished or a dangling link: skipped
    auto node = KyTreeFileNode::createNewFileNodeWithURL(joined, facts->sizeBytes, wholeSeconds(facts->creationDate),
                                                         wholeSeconds(facts->modificationTime));
    node->isDirectory_ = entryIsFolder;
    node->folderStyleURL_ = true;  // every entry, files included
    out.push_back(std::move(node));
  };
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    bool entryIsFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      entryIsFolder = ::lstat((stripped + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (files && folders) {
      if (descend && entryIsFolder)
        if (auto sub = searchInDirectory(stripped + "/" + name, options)) out.insert(out.end(), sub->begin(), sub->end());
      add(name, entryIsFolder);
    } else if (files) {
      if (entryIsFolder) {
        if (descend)
          if (auto sub = searchInDirectory(stripped + "/" + name, options)) out.insert(out.end(), sub->begin(), sub->end());
      } else {
        add(name, false);
      }
    } else if (folders) {
      if (entryIsFolder) add(name, true);
    } else {
      add(name, entryIsFolder);
    }
  }
  ::closedir(dir);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->createdTime() > b->createdTime(); });
  if (out.empty()) return std::nullopt;
  return out;
}

// --- Folder nodes ---

void KyTreeDirectoryNode::setImageSink(ImageSink sink) {
  std::lock_guard lock(gSinkMu);
  gSink = std::move(sink);
}

const KySortDescriptor& KyTreeDirectoryNode::sortDescriptor() {
  // Read once per process: a later change of the setting applies from the next launch.
  static const KySortDescriptor descriptor = KyTreeServices::settings().dirSortDescriptor();
  return descriptor;
}

void KyTreeDirectoryNode::sortChildren(List& children) const {
  const auto& d = sortDescriptor();
  const bool byName = d.key != "fullPath" && d.key != "absolutePath";
  std::stable_sort(children.begin(), children.end(), [&](const Ptr& a, const Ptr& b) {
    auto* ca = static_cast<KyTreeChildNode*>(a.get());
    auto* cb = static_cast<KyTreeChildNode*>(b.get());
    const std::string& ka = byName ? ca->relativePath() : ca->absolutePath();
    const std::string& kb = byName ? cb->relativePath() : cb->absolutePath();
    return d.ascending ? ka < kb : kb < ka;
  });
}

std::uint64_t KyTreeDirectoryNode::count() {
  const auto i = images();
  return i ? i->size() : 0;
}

void KyTreeDirectoryNode::loadChildrens() {
  KyLogDebug("%s path:%s isMain:%d", __func__, absolutePath_.c_str(), platform::DispatchQueue::isMainQueueCurrent());
  int error = 0;
  if (isFolder(absolutePath_)) {
    auto entries = searchInDirectory(absolutePath_, 2, &error);
    if (error == EACCES) {
      KyLogDebug("%s path:%s do not have permission", __func__, absolutePath_.c_str());
      return;
    }
    if (entries) {
      setSubDirDetails(*entries);
      return;
    }
  }
  KyLogDebug("%s Error path:%s is not directory", __func__, absolutePath_.c_str());
}

void KyTreeDirectoryNode::setSubDirDetails(const std::vector<std::shared_ptr<KyTreeFileNode>>& entries) {
  List list;
  const auto self = shared_from_this();
  for (const auto& e : entries)
    if (e->isDirectoryEntry() && !isPackage(e->localPath()))
      list.push_back(std::make_shared<KyTreeDirectoryNode>(e->localPath().string(), self));
  if (list.empty()) {
    childrens_.reset();  // read again on the next request
    return;
  }
  sortChildren(list);
  childrens_ = std::move(list);
}

fs::path KyTreeDirectoryNode::fileURL() const { return fs::path(absolutePath_) / ""; }

void KyTreeDirectoryNode::setFileAndDirDetails(const std::vector<fs::path>& urls) {
  List folders;
  std::vector<fs::path> others;
  const auto self = shared_from_this();
  for (const auto& url : urls) {
    std::string local = LumarchPath::localPath(url.string());
    while (local.size() > 1 && local.back() == '/') local.pop_back();  // a folder-style URL
    std::error_code ec;
    if (fs::is_directory(local, ec)) {
      if (!isPackage(local)) folders.push_back(std::make_shared<KyTreeDirectoryNode>(local, self));
    } else {
      others.push_back(local);
    }
  }
  if (folders.empty()) {
    childrens_.reset();
  } else {
    sortChildren(folders);
    childrens_ = std::move(folders);
  }
  if (others.empty()) {
    images_.reset();
    return;
  }
  Images list;
  for (const auto& other : others)
    if (LumarchPath::isImageFile(other))
      if (auto node = KyTreeFileNode::createNewFileNodeWithURL(other)) list.push_back(std::move(node));
  images_ = std::move(list);
}

std::optional<std::vector<fs::path>> KyTreeDirectoryNode::readContentsDirectory(const std::string& path, bool,
                                                                               int* errorCode) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) {
    if (errorCode) *errorCode = ec.value();
    return std::nullopt;
  }
  std::vector<fs::path> out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    out.push_back(it->path());
  }
  if (ec) {
    if (errorCode) *errorCode = ec.value();
    return std::nullopt;
  }
  return out;
}

void KyTreeDirectoryNode::loadImages() {
  int error = 0;
  if (isFolder(absolutePath_)) {
    auto entries = searchInDirectory(absolutePath_, 1, &error);
    if (error == EACCES) {
      KyLogDebug("%s path:%s do not have permission", __func__, absolutePath_.c_str());
      loaded_ = true;
      return;
    }
    if (entries) {
      setSubImages(*entries);
      loaded_ = true;
      return;
    }
  }
  loaded_ = true;
  KyLogDebug("%s Error path:%s is not directory", __func__, absolutePath_.c_str());
}

void KyTreeDirectoryNode::setSubImages(const std::vector<std::shared_ptr<KyTreeFileNode>>& entries) {
  Images list;
  for (const auto& e : entries)
    if (e->isSupportedImageFile()) list.push_back(e);
  if (list.empty()) {
    images_.reset();
    return;
  }
  for (const auto& e : list) handToSink(e);
  images_ = std::move(list);
}

void KyTreeDirectoryNode::updateDirectory() {
  KyLogDebug("%s %s", __func__, absolutePath_.c_str());
  int error = 0;
  auto entries = searchInDirectory(absolutePath_, 3, &error);
  if (!entries || error != 0) {
    if (error == EACCES) KyLogDebug("%s path:%s do not have permission", __func__, absolutePath_.c_str());
    childrens_.reset();
    images_.reset();
    return;
  }
  std::vector<std::string> folders;
  Images rest;
  for (const auto& e : *entries) {
    if (e->isDirectoryEntry() && !isPackage(e->localPath()))
      folders.push_back(e->localPath().string());
    else if (!e->isDirectoryEntry())
      rest.push_back(e);
  }
  List list;
  if (childrens_) {
    for (const auto& child : *childrens_) {
      const auto path = child->fullPath();
      auto it = std::find_if(folders.begin(), folders.end(),
                             [&](const std::string& f) { return path && KyTreePath::isSamePath(f, *path); });
      if (it == folders.end()) continue;
      folders.erase(it);
      list.push_back(child);
    }
  }
  const auto self = shared_from_this();
  for (const auto& f : folders) list.push_back(std::make_shared<KyTreeDirectoryNode>(f, self));
  sortChildren(list);
  childrens_ = std::move(list);
  Images imgs;
  for (const auto& e : rest)
    if (e->isSupportedImageFile()) imgs.push_back(e);
  if (rest.empty())
    images_.reset();
  else
    images_ = std::move(imgs);
}

KyTreeBaseNode::Ptr KyTreeDirectoryNode::findDirectory(const std::string& path) {
  KyLogDebug("%s self:%s %s", __func__, absolutePath_.c_str(), path.c_str());
  if (KyTreePath::isSamePath(absolutePath_, path)) {
    KyLogDebug("%s found %s", __func__, absolutePath_.c_str());
    return shared_from_this();
  }
  if (!KyTreePath::isBelow(absolutePath_, path)) return nullptr;
  if (const auto c = childrens())
    for (const auto& child : *c)
      if (auto found = child->findDirectory(path)) return found;
  return nullptr;
}

void KyTreeDirectoryNode::deleteDirecotry() { KyLogDebug("%s %s", __func__, absolutePath_.c_str()); }

// --- Photos library ---

std::uint64_t KyTreePhotoNode::count() {
  const auto i = images();
  return i ? i->size() : 0;
}

std::optional<std::string> KyTreePhotoNode::title() const {
  const fs::path p(absolutePath_);
  const std::string package = p.parent_path().filename().string();
  return package.substr(0, package.find('.'));
}

fs::path KyTreePhotoNode::fileURL() const { return fs::path(LumarchPath::localPath(absolutePath_)) / ""; }

std::vector<std::string> KyTreePhotoNode::readImagesDirectory(const std::string& path) {
  std::vector<std::string> out;
  std::vector<fs::path> pending{fs::path(LumarchPath::localPath(path))};
  while (!pending.empty()) {
    const fs::path folder = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      std::error_code typeError;
      if (it->is_directory(typeError) && !it->is_symlink(typeError))
        pending.push_back(it->path());
      else if (LumarchPath::isImageFile(it->path()))
        out.push_back(it->path().string());
    }
    if (ec) KyLogInfo("read url %s  error:%s", LumarchPath::fileURLString(folder, true).c_str(), ec.message().c_str());
  }
  return out;
}

void KyTreePhotoNode::loadImages() {
  KyLogDebug("%s photo path:%s isMain:%d", __func__, absolutePath_.c_str(), platform::DispatchQueue::isMainQueueCurrent());
  if (isFolder(absolutePath_)) {
    auto entries = searchInDirectory(absolutePath_, 1 | 4);
    if (!entries || entries->size() < 2) {
      images_.reset();
    } else {
      Images list;
      for (const auto& e : *entries)
        if (e->isSupportedImageFile()) list.push_back(e);
      if (list.empty()) {
        images_.reset();
      } else {
        for (const auto& e : list) handToSink(e);
        images_ = std::move(list);
      }
    }
  }
  loaded_ = true;
}

void KyTreePhotoNode::updateDirectory() {
  auto entries = searchInDirectory(absolutePath_, 1 | 4);
  if (entries)
    images_ = Images(entries->begin(), entries->end());
  else
    images_.reset();
}

KyTreeBaseNode::Ptr KyTreePhotoNode::findDirectory(const std::string& path) {
  const std::string local = LumarchPath::localPath(path);
  if (KyTreePath::isSamePath(absolutePath_, local) || KyTreePath::isBelow(absolutePath_, local)) return shared_from_this();
  return nullptr;
}

// --- File nodes ---

std::shared_ptr<KyTreeFileNode> KyTreeFileNode::createNewFileNodeWithURL(const fs::path& url, std::int64_t fileSize,
                                                                         std::int64_t createdTime,
                                                                         std::int64_t lastModifyTime) {
  auto node = std::make_shared<KyTreeFileNode>();
  std::string text = url.string();
  // A URL written folder-style keeps that in its flag; the path itself is held without the trailing "/".
  node->folderStyleURL_ = text.size() > 1 && text.back() == '/';
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  node->path_ = text;
  node->fileSize_ = fileSize;
  node->createdTime_ = createdTime;
  node->lastModifyTime_ = lastModifyTime;
  return node;
}

std::shared_ptr<KyTreeFileNode> KyTreeFileNode::createNewFileNodeWithURL(const fs::path& url) {
  const std::string local = LumarchPath::localPath(url.string());
  const auto facts = platform::fileFacts(local);
  if (!facts) return nullptr;
  auto node = createNewFileNodeWithURL(local, facts->sizeBytes, wholeSeconds(facts->creationDate),
                                       wholeSeconds(facts->modificationTime));
  node->isDirectory_ = facts->kind == platform::FileKind::kDirectory;
  const std::string text = url.string();
  node->folderStyleURL_ = text.size() > 1 && text.back() == '/';
  return node;
}

fs::path KyTreeFileNode::fileURL() const { return folderStyleURL_ ? path_ / "" : path_; }

std::string KyTreeFileNode::absoluteString() const { return LumarchPath::fileURLString(path_, folderStyleURL_); }

const std::string& KyTreeFileNode::identifier() {
  if (!identifier_) {
    char date[32] = "(null)";
    const std::time_t t = lastModifyTime_;
    std::tm tm {};
    if (gmtime_r(&t, &tm)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S +0000", &tm);
    const std::string text = absoluteString() + date + std::to_string(fileSize_);
    identifier_ = platform::md5Hex(text);
  }
  return *identifier_;
}

bool KyTreeFileNode::isEqual(const KyTreeFileNode& other) const {
  return this == &other || (path_ == other.path_ && folderStyleURL_ == other.folderStyleURL_ &&
                            createdTime_ == other.createdTime_ &&
                            lastModifyTime_ == other.lastModifyTime_ && fileSize_ == other.fileSize_);
}

bool KyTreeFileNode::isImageFile() const { return LumarchPath::isImageFile(path_); }

bool KyTreeFileNode::isSupportedImageFile() const { return !isDirectory_ && LumarchPath::isImageFile(path_); }
