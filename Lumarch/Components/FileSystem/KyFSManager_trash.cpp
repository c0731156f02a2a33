// The file-system manager: the application's trash, the system Trash, new folders, renames and tags.
#include <sys/stat.h>

#include <algorithm>
#include <any>
#include <cerrno>
#include <cstdint>
#include <set>
#include <string_view>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Common/KySetting.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"
#include "Lumarch/Components/FileSystem/KyFSFSEventPathMonitor.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemUtitlity.h"
#include "Lumarch/Components/FileSystem/LumarchPath.h"
#include "Lumarch/Components/FileSystem/Neighbours/KyGeoIndexHook.h"
#include "Lumarch/Components/FileSystem/internal/KyFSMove.h"
#include "Lumarch/Components/FileSystem/internal/KyTrashTimeStore.h"
#include "platform/data/PropertyList.h"
#include "platform/foundation/PrivateFolder.h"
#include "platform/system/Bundle.h"
#include "platform/system/ExtendedAttributes.h"
#include "platform/system/FileInfo.h"
#include "platform/system/Trash.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDomain = "KyFSManager";
// Bound shared by the file-name and the folder-name search: both try the numbers 1 to 999999 and
// then fall back on the clock.
constexpr int kMaxFreeNameAttempts = 1000000;

// Tests the directory entry itself: a symbolic link whose target is gone still occupies its name,
// which a test that follows links would miss. Any lstat failure counts as "not there", so a free
// name is a proposal that the later move or create has to confirm.
bool existsNoFollow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// A file inside a Photos library package (a path component ending in ".photoslibrary"), or the package itself.
bool isInsidePhotosLibrary(const fs::path& path) {
  static constexpr std::string_view kSuffix = ".photoslibrary";
  // Every component is tested, so a file deep inside "Main.photoslibrary/Masters/2020" matches as
  // well as the package. The strict size test leaves out a component that is nothing but the
  // suffix, and the comparison is case-sensitive.
  for (const auto& part : path) {
    const std::string& s = part.native();
    if (s.size() > kSuffix.size() && s.compare(s.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) return true;
  }
  return false;
}

// Either sign is enough: the node's own flag, or a path that runs through a library package.
bool isLibraryNode(const KyFileSystemItem& node) {
  return node.isPhotoLibraryFile() || isInsidePhotosLibrary(node.fullPath());
}

// One trash attribute, stored as the nodes store it: a binary property list in a "user." attribute.
platform::XattrStatus writeAttribute(const fs::path& path, const char* name, const platform::Value& value) {
  // A value that cannot be serialised is reported like a failed attribute write, so callers have a
  // single failure path to handle.
  const auto bytes = platform::PropertyList::write(value, platform::PlistFormat::Binary);
  if (!bytes) return platform::XattrStatus::kFailed;
  return platform::ExtendedAttributes::set(path, name, *bytes);
}

bool trashToSystemTrash(const fs::path& path, platform::Error* error) {
  return platform::Trash().trashItem(path, error).has_value();
}

// Folds the paths that stayed behind into one error: two paths with "delete" give "delete: 2
// file(s) stayed", with the paths themselves under the userInfo keys "path0" and "path1".
platform::Error failureFor(const std::vector<std::string>& paths, const char* what) {
  platform::Error error(kDomain, EIO, std::string(what) + ": " + std::to_string(paths.size()) + " file(s) stayed");
  for (std::size_t i = 0; i < paths.size(); ++i) error.userInfo["path" + std::to_string(i)] = paths[i];
  return error;
}

// Goes through LumarchPath::localPath, so the result may only be compared with a folder that went
// through it too, as the "already in the trash" tests do.
std::string parentOf(const fs::path& path) { return LumarchPath::localPath(path.parent_path().string()); }

// The longest file name the file systems we meet accept, in bytes (NAME_MAX).
constexpr std::size_t kNameMaxBytes = 255;

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // n counts the continuation bytes after the lead byte, and cp starts with the lead byte's
    // payload bits. For C3 A9, n is 1 and cp starts at 3; the loop below makes it (3 << 6) | 0x29
    // = 0xE9.
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The last byte of the character sits at i + n and must lie inside the text. A three-byte lead
    // at i with a single byte after it has size i + 2, so i + 2 >= i + 2 refuses it before the
    // loop reads past the end.
    if (i + n >= s.size()) return false;  // cut short
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Smallest code point that needs n continuation bytes; anything below it is an overlong form.
    // C0 80 decodes to 0, which is under kMin[1] = 0x80, and is refused.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// `stem` + `suffix` + `ext`, with the stem shortened when the whole would pass NAME_MAX: cut at a character
// boundary when the name is valid UTF-8 (else at any byte), the extension kept unless it alone leaves no room.
std::string fittedName(const std::string& stem, const std::string& suffix, std::string ext, bool utf8) {
  if (stem.size() + suffix.size() + ext.size() <= kNameMaxBytes) return stem + suffix + ext;
  // Besides making room, this keeps the unsigned subtraction below from wrapping round. It relies
  // on the suffix alone being shorter than the limit, which holds for the numbers and clock values
  // passed in here.
  if (suffix.size() + ext.size() >= kNameMaxBytes) ext.clear();
  // A 251-byte stem with " (1)" and ".jpg" would make 259 bytes, so keep becomes 255 - 4 - 4 =
  // 247.
  std::size_t keep = std::min(stem.size(), kNameMaxBytes - suffix.size() - ext.size());
  // stem[keep] is the first byte cut off. If it is a continuation byte the cut falls inside a
  // character, so keep moves back to that character's lead byte and the whole character goes. The
  // test against stem.size() keeps the index in range when nothing is cut.
  if (utf8)
    while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
  return stem.substr(0, keep) + suffix + ext;
}

}  // namespace

// --- Names ---

std::string KyFSManager::findEmptyFileNameWithDirectory(const fs::path& folder, const std::string& fileName) {
  // The wanted name is returned unchanged when it is free. Otherwise the number goes before the
  // last extension: "a.jpg" becomes "a (1).jpg", "x.tar.gz" becomes "x.tar (1).gz", and ".hidden",
  // which has no extension, becomes ".hidden (1)".
  if (!existsNoFollow(folder / fileName)) return fileName;
  const fs::path name(fileName);
  const std::string stem = name.stem().string();
  const std::string ext = name.extension().string();
  // A long name leaves no room for " (n)": the stem gives way, so the candidate stays a name the file system takes.
  const bool utf8 = isValidUtf8(fileName);
  for (int n = 1; n < kMaxFreeNameAttempts; ++n) {
    std::string candidate = fittedName(stem, " (" + std::to_string(n) + ")", ext, utf8);
    if (!existsNoFollow(folder / candidate)) return candidate;
  }
  // Out of numbers (a folder of a million copies): a name made unique by the clock.
  return fittedName(
      stem, " (" + std::to_string(static_cast<long long>(platform::Date::now().timeIntervalSince1970() * 1e6)) + ")",
      ext, utf8);
}

// --- Into the application's trash ---

bool KyFSManager::moveIntoTrash(const fs::path& source, const std::optional<std::string>& trashFromFolder,
                                fs::path* destination) {
  const auto trash = KySetting::appTrashPath();
  if (!trash) return false;
  const fs::path folder(*trash);
  std::error_code ec;
  // The error code is not looked at here: if the folder could not be made, the move below fails
  // and reports it.
  platform::createPrivateDirectories(folder, ec);  // the user's deleted photos: owner-only
  platform::Error error;
  fs::path target;
  bool moved = false;
  // The free name may be taken between the test and the move; the move never replaces, so try the next one.
  for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
    target = folder / findEmptyFileNameWithDirectory(folder, LumarchPath::lastPathComponent(source));
    moved = ky::internal::moveItemWithoutReplacing(source, target, &error);
    // Only a name that was taken in the meantime is worth another try; a different name would not
    // cure any other error.
    if (!moved && error.code != EEXIST) break;
  }
  if (!moved) {
    KyLogError("Cannot move %s into the trash: %s", source.c_str(), error.description().c_str());
    return false;
  }
  // The attributes are written at the file's new place, so a failed move leaves the user's file untouched.
  const double time = now();
  const auto status = writeAttribute(target, KyFileSystemItem::kLastTrashTimeAttribute, platform::Value(time));
  if (status != platform::XattrStatus::kOk) {
    // A file system without extended attributes: keep the time in our own record, so the file ages normally.
    const auto facts = platform::fileFacts(target, false);
    // Keyed by the name the file got in the trash, which may differ from its original name, plus
    // the inode, or 0 when the file's facts cannot be read. loadTrash looks the time up again by
    // the same pair.
    trashTimes_->record(folder, {LumarchPath::lastPathComponent(target), facts ? facts->inode : 0}, time);
  }
  // An empty trashFromFolder means the origin is deliberately not recorded. Failing to write it
  // only logs a warning: the file has already moved, so the result must still be true.
  if (trashFromFolder &&
      writeAttribute(target, KyFileSystemItem::kTrashFromFolderAttribute, platform::Value(*trashFromFolder)) !=
          platform::XattrStatus::kOk)
    KyLogWarn("Cannot mark where %s came from; it cannot be restored by itself", target.c_str());
  if (destination) *destination = target;
  return true;
}

// Moves one node and returns whether it is in the trash afterwards, so a node that already lies
// there counts as success and nothing is written to it. Library nodes are refused here again,
// which also covers callers that did not sort them out first.
bool KyFSManager::trashFileItem(const std::shared_ptr<KyFileSystemItem>& node) {
  if (!node || node->fullPathText().empty()) return false;
  if (isLibraryNode(*node)) {
    KyLogInfo("%s lies in a Photos library; it stays there", node->fullPathText().c_str());
    return false;
  }
  const auto trash = KySetting::appTrashPath();
  if (!trash) return false;
  std::error_code ec;
  platform::createPrivateDirectories(*trash, ec);
  if (parentOf(node->fullPath()) == LumarchPath::localPath(*trash)) return true;  // already in the trash
  // Despite the attribute's name, this is the full path of the file itself, file name included.
  // Files of external devices get no origin.
  const std::optional<std::string> from =
      node->isExternalDeviceFile() ? std::nullopt : std::optional<std::string>(node->fullPathText());
  if (!moveIntoTrash(node->fullPath(), from, nullptr)) return false;
  // Comes after the move, so an image that stayed where it was keeps its annotations. Nodes that
  // are not images are skipped.
  if (std::dynamic_pointer_cast<KyFSImageItem>(node)) KyGeoIndexHook::removeAnnotations({node});
  return true;
}

void KyFSManager::trashFileItems(const NodeList& nodes, ItemsCompletion completion, MoveCheck check) {
  // The pause begins here, before anything is queued, and ends in trashNodesOnLoadQueue once the
  // moves are over. Each path from here has to reach that function, or the watch stays paused.
  monitor_->pauseForOwnChanges();
  NodeList working, refused;
  // Null nodes are dropped and turn up in neither result list. Library nodes are not attempted;
  // they reach the completion among the items not done.
  for (const auto& node : nodes)
    if (node) (isLibraryNode(*node) ? refused : working).push_back(node);
  trashNodesOnLoadQueue(std::move(working), std::move(refused), false, std::move(completion), std::move(check));
}

// Same course as trashFileItems, except that the files go to the system Trash instead of the
// application's own.
void KyFSManager::deleteFileItems(const NodeList& nodes, ItemsCompletion completion, MoveCheck check) {
  monitor_->pauseForOwnChanges();
  NodeList working, refused;
  for (const auto& node : nodes)
    if (node) (isLibraryNode(*node) ? refused : working).push_back(node);
  trashNodesOnLoadQueue(std::move(working), std::move(refused), true, std::move(completion), std::move(check));
}

void KyFSManager::trashFileItemsSystemPhotoLibrary(const NodeList& nodes, LibraryItemsCallback libraryItems,
                                                   ItemsCompletion completion) {
  monitor_->pauseForOwnChanges();
  NodeList working, library;
  for (const auto& node : nodes)
    if (node) (isLibraryNode(*node) ? library : working).push_back(node);
  // Library nodes go to their own callback at once, on the caller's thread and before the other
  // moves are queued. They are not among the items the completion receives.
  if (!library.empty() && libraryItems) libraryItems(library);
  // Queued even when no working node is left, because the task is what resumes the watch and calls
  // the completion.
  trashNodesOnLoadQueue(std::move(working), {}, false, std::move(completion));
}

void KyFSManager::deleteFileItemsSystemPhotoLibrary(const NodeList& nodes, LibraryItemsCallback libraryItems,
                                                    ItemsCompletion completion) {
  monitor_->pauseForOwnChanges();
  NodeList working, library;
  for (const auto& node : nodes)
    if (node) (isLibraryNode(*node) ? library : working).push_back(node);
  if (!library.empty() && libraryItems) libraryItems(library);
  // As in the trash variant, an empty list still has to go through the queue to end the pause.
  trashNodesOnLoadQueue(std::move(working), {}, true, std::move(completion));
}

void KyFSManager::trashNodesOnLoadQueue(NodeList nodes, NodeList refused, bool toSystemTrash,
                                        ItemsCompletion completion, MoveCheck check) {
  // The task keeps the manager alive until it has resumed the watch.
  auto self = shared_from_this();
  filesLoadQueue_.async([self, nodes = std::move(nodes), refused = std::move(refused), toSystemTrash,
                         completion = std::move(completion), check = std::move(check)] {
    NodeList done;
    // A copy, because the captures of this non-mutable lambda are const.
    NodeList notDone = refused;
    for (const auto& node : nodes) {
      // The check runs on the load queue right before each node's own move, not when the request
      // was made, so it judges the state at that moment. A refused node is left alone and reported
      // as not done.
      if (check && !check(*node)) {
        notDone.push_back(node);
        continue;
      }
      bool ok;
      if (toSystemTrash) {
        platform::Error error;
        ok = trashToSystemTrash(node->fileURL(), &error);
        if (!ok) KyLogError("Cannot trash %s: %s", node->fullPathText().c_str(), error.description().c_str());
      } else {
        ok = self->trashFileItem(node);
      }
      // One failure does not stop the batch; the remaining nodes are still tried.
      if (!ok) {
        notDone.push_back(node);
        continue;
      }
      // Only now that the file has really moved may its grade and faces go.
      if (node->iNodeNumber() != 0) KyDatabaseManager::sharedDB().removeObjectForKey(node->iNodeIdentifier());
      done.push_back(node);
    }
    // The wait for the main queue is what lets the block capture the local lists by reference. It
    // also means that the main thread must not block on this load queue, or both would wait for
    // each other.
    platform::DispatchQueue::runOnMainSync([&] {
      // The order matters to the completion: the watch runs again and the trash lists are re-read
      // before it is called, so it can query the manager for the new state.
      self->monitor_->resumeAfterOwnChanges();
      if (!toSystemTrash) self->updateTrashImage();
      if (completion) completion(done, notDone);
    });
  });
}

// --- By path ---

bool KyFSManager::deleteFiles(const std::vector<std::string>& paths, bool fromDevice, bool toTrash,
                              PathsCompletion completion) {
  // Unlike the node variants, this does all its work on the calling thread and has resumed the
  // watch by the time it returns. The result is true when no path failed.
  monitor_->pauseForOwnChanges();
  std::vector<std::string> working = paths;
  std::vector<std::string> failed;
  bool metLibrary = false;
  // Runs from the back so that the index stays valid for both vectors: with {A, B, C}, dropping C
  // at 2 leaves A and B at 0 and 1 in working. Going forward, the first erase would shift the rest
  // and later drops would hit the wrong paths.
  for (std::size_t i = paths.size(); i-- > 0;) {
    const std::string& path = paths[i];
    const bool library = isInsidePhotosLibrary(path);
    const auto drop = [&] { working.erase(working.begin() + static_cast<std::ptrdiff_t>(i)); };
    // A library file passes in one case only: fromDevice set and toTrash not set, when it goes on
    // to the system Trash. The notification below is posted for library files met outside a device
    // page.
    if (library && (!fromDevice || toTrash)) {
      // Left where it is: never out of a library into our trash, nor (unless a device page asks) to the Trash.
      metLibrary = metLibrary || !fromDevice;
      failed.push_back(path);
      drop();
      continue;
    }
    if (!toTrash) continue;
    const auto trash = KySetting::appTrashPath();
    // Neither moved nor counted as a failure.
    if (trash && parentOf(path) == LumarchPath::localPath(*trash)) {
      drop();  // already in our trash
      continue;
    }
    // Handled here whether or not the move succeeds: a file that could not go into our trash is not handed to
    // the system Trash instead.
    drop();
    if (!moveIntoTrash(path, fromDevice ? std::nullopt : std::optional<std::string>(path), nullptr))
      failed.push_back(path);
  }
  if (metLibrary) platform::NotificationCenter::defaultCenter().post(Ky_DeleteLibraryImageNotification);
  // With toTrash set, the loop has dropped each path from working, so only requests for the system
  // Trash have anything left to do.
  if (!toTrash) {
    const auto stayed = deleteImagesByPaths(working);
    failed.insert(failed.end(), stayed.begin(), stayed.end());
  }
  monitor_->resumeAfterOwnChanges();
  if (completion) {
    if (toTrash) updateTrashImage();
    // The list is null until images have been collected for the first time; the completion then
    // gets an empty one.
    const auto images = totalImages();
    completion(images ? *images : ImageList{},
               failed.empty() ? std::nullopt : std::optional<platform::Error>(failureFor(failed, "delete")));
  }
  return failed.empty();
}

std::vector<std::string> KyFSManager::deleteImagesByPaths(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& p : paths) joined += (joined.empty() ? "" : ", ") + p;
  KyLogDebug("delete images %s", joined.c_str());
  // Collects what could not be moved, in the order given; a failure does not keep the later paths
  // from being tried.
  std::vector<std::string> stayed;
  for (const auto& path : paths) {
    platform::Error error;
    if (!trashToSystemTrash(fs::path(path), &error)) {
      KyLogError("Cannot trash %s: %s", path.c_str(), error.description().c_str());
      stayed.push_back(path);
    }
  }
  return stayed;
}

void KyFSManager::deleteDeviceForeverByPaths(const std::vector<std::string>& paths, TrashCompletion completion) {
  // Moves the files to the system Trash, in spite of the "forever" in the name.
  const auto stayed = deleteImagesByPaths(paths);
  monitor_->flushSync();
  if (!completion) return;
  updateTrashImage();
  const auto items = trashItems();
  completion(*items, stayed.empty() ? std::nullopt
                                    : std::optional<platform::Error>(failureFor(stayed, "move to the Trash")));
}

// --- Reading and purging the trash ---

void KyFSManager::updateTrashImage() {
  // loadTrash has to come first: it publishes the items and the recorded times from which
  // loadTrashImages builds its sorted list. Observers get the finish notification from
  // loadTrashImages before the count notification here.
  loadTrash();
  loadTrashImages();
  platform::NotificationCenter::defaultCenter().post(Ky_TrashFileCountChangedNotification);
}

void KyFSManager::loadTrash() {
  const auto trash = KySetting::appTrashPath();
  if (!trash) return;
  platform::Error imageError, videoError;
  const auto images = KyFileSystemUtitlity::searchInDirectory(*trash, KyFileSystemUtitlity::kImages, &imageError);
  const auto videos = KyFileSystemUtitlity::searchInDirectory(*trash, KyFileSystemUtitlity::kVideos, &videoError);
  // Without permission the previously published lists stay as they are, rather than the trash
  // appearing empty. With any other error, the kind that could not be read simply contributes no
  // items.
  if ((!images && imageError.code == EACCES) || (!videos && videoError.code == EACCES)) {
    KyLogDebug("%s path:%s do not have permission", __func__, trash->c_str());
    return;
  }
  NodeList items;
  if (images) items.insert(items.end(), images->begin(), images->end());
  if (videos) items.insert(items.end(), videos->begin(), videos->end());

  // Files that cannot carry "LastTrashTime" age by the time recorded for them.
  std::vector<ky::internal::KyTrashTimeStore::Item> withoutAttribute;
  std::vector<std::string> names;
  // names takes in all the items, withoutAttribute only those whose own trash time is not
  // positive; reconcile needs both to work out the recorded times.
  for (const auto& item : items) {
    const std::string name = LumarchPath::lastPathComponentOfText(item->fullPathText());
    names.push_back(name);
    if (item->lastTrashTime() <= 0) withoutAttribute.push_back({name, item->iNodeNumber()});
  }
  auto recorded = trashTimes_->reconcile(*trash, withoutAttribute, names, now());
  // The lock covers just the exchange of the pointers, not the disk work above. Readers hold a
  // shared pointer to a const list, so one they already took stays valid and unchanged after the
  // swap.
  std::lock_guard lock(listsMu_);
  trashItems_ = std::make_shared<const NodeList>(std::move(items));
  recordedTrashTimes_ = std::make_shared<const std::map<std::string, double>>(std::move(recorded));
}

// The file's own attribute wins over the recorded time. An item with neither yields 0, which sorts
// it ahead of all dated items in loadTrashImages.
double KyFSManager::trashTimeOfItem(const KyFileSystemItem& item) const {
  const double attribute = item.lastTrashTime();
  if (attribute > 0) return attribute;
  std::shared_ptr<const std::map<std::string, double>> recorded;
  {
    std::lock_guard lock(listsMu_);
    // Only the pointer is copied under the lock; the map is const, so the lookup can run after the
    // lock is released.
    recorded = recordedTrashTimes_;
  }
  const auto it = recorded->find(LumarchPath::lastPathComponentOfText(item.fullPathText()));
  return it == recorded->end() ? 0 : it->second;
}

void KyFSManager::loadTrashImages() {
  const auto items = trashItems();
  std::vector<std::pair<double, std::shared_ptr<KyFileSystemItem>>> keyed;
  // Each time is looked up once, before sorting: the comparator then needs no lock and sees keys
  // that cannot change during the sort.
  for (const auto& item : *items) keyed.emplace_back(trashTimeOfItem(*item), item);
  // Longest in the trash first: times 30, 0 and 10 come out as 0, 10, 30. Ties keep the order of
  // loadTrash, images before videos.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  NodeList sorted;
  for (auto& [time, item] : keyed) sorted.push_back(std::move(item));
  {
    std::lock_guard lock(listsMu_);
    trashMediaItems_ = std::make_shared<const NodeList>(std::move(sorted));
  }
  platform::NotificationCenter::defaultCenter().post(Ky_TrashFinishLoadingNotification);
}

void KyFSManager::checkAndUpdateTrashFiles() {
  // One time serves the whole pass, so all items are judged against the same moment. The pass
  // works on the last published sorted list and does not read the folder first.
  const double current = now();
  std::vector<std::string> old;
  const auto items = trashMediaItems();
  for (const auto& item : *items)
    if (isTrashItemDue(trashTimeOfItem(*item), current) && !item->fullPathText().empty())
      old.push_back(item->fullPathText());
  if (old.empty()) return;
  // The callback holds the manager weakly, so it does not prolong the manager's life and does
  // nothing once that is gone.
  std::weak_ptr<KyFSManager> weak = weak_from_this();
  deleteDeviceForeverByPaths(old, [weak](const NodeList&, const std::optional<platform::Error>&) {
    if (const auto self = weak.lock()) self->updateTrashImage();
  });
}

// --- Folders, renames and tags ---

fs::path KyFSManager::getCreateFolderName(const std::string& parentPath) {
  const std::string base =
      platform::Bundle::main().localizedString("create_new_folder_name", "新建文件夹", "KyLumarchStrings");
  const fs::path parent(parentPath);
  // The plain name is taken if free; otherwise a space and a number follow it, without the
  // parentheses used for files: "新建文件夹 1", then "新建文件夹 2".
  if (!existsNoFollow(parent / base)) return parent / base;
  for (long n = 1; n < kMaxFreeNameAttempts; ++n) {
    const fs::path candidate = parent / (base + " " + std::to_string(n));
    if (!existsNoFollow(candidate)) return candidate;
  }
  return parent / (base + " " + std::to_string(static_cast<long long>(platform::Date::now().timeIntervalSince1970())));
}

std::optional<std::string> KyFSManager::createFolderByPath(const std::string& parentPath) {
  const fs::path folder = getCreateFolderName(parentPath);
  std::error_code ec;
  // create_directory also returns false, without setting an error, when the directory already
  // exists. A folder that someone else made after the name was chosen is therefore not passed off
  // as the new one.
  if (!fs::create_directory(folder, ec) || ec) {
    KyLogError("Cannot create the folder %s: %s", folder.c_str(), ec.message().c_str());
    return std::nullopt;
  }
  // The parent is scanned along with the new folder, and the lists are reloaded after that, so the
  // caller gets the path back when the tree has been updated.
  updateDirectory({parentPath, folder.string()});
  loadImagesAndVideos();
  return folder.string();
}

bool KyFSManager::renameFolder(const fs::path& oldPath, const fs::path& newPath) {
  platform::Error error;
  // Never replaces: if newPath is already taken the rename fails and the tree is left untouched.
  if (!ky::internal::moveItemWithoutReplacing(oldPath, newPath, &error)) {
    KyLogError("Cannot rename %s to %s: %s", oldPath.c_str(), newPath.c_str(), error.description().c_str());
    return false;
  }
  updateDirectory({newPath.parent_path().string(), newPath.string()});
  loadImagesAndVideos();
  // Posted after the re-scan and the reload. Both paths travel as std::string inside std::any, so
  // an observer has to cast to exactly that type.
  platform::NotificationCenter::defaultCenter().post(Ky_OnRenameFolderNotification, nullptr,
                                                     {{"new_folder_path", std::any(newPath.string())},
                                                      {"old_folder_path", std::any(oldPath.string())}});
  return true;
}

bool KyFSManager::renameImagePath(const fs::path& oldPath, const fs::path& newPath) {
  platform::Error error;
  if (!ky::internal::moveItemWithoutReplacing(oldPath, newPath, &error)) {
    KyLogError("Cannot rename %s to %s: %s", oldPath.c_str(), newPath.c_str(), error.description().c_str());
    return false;
  }
  // Goes through updatePaths, which holds the folder back while a load is running and applies it
  // afterwards, unlike the direct updateDirectory call of renameFolder.
  updatePaths({newPath.parent_path().string()});
  return true;
}

void KyFSManager::updateImagesTag(const std::vector<std::uint64_t>& inodes, std::int32_t tag) {
  // A set, so duplicate inodes are harmless and each node in the lists costs one quick lookup.
  // Either list may still be null before the first load and is then skipped.
  const std::set<std::uint64_t> wanted(inodes.begin(), inodes.end());
  if (const auto images = totalImages())
    for (const auto& node : *images)
      if (wanted.count(node->iNodeNumber()) != 0) node->updateFileTag(tag);
  if (const auto videos = totalVideos())
    for (const auto& node : *videos)
      if (wanted.count(node->iNodeNumber()) != 0) node->updateFileTag(tag);
  const auto post = [] { platform::NotificationCenter::defaultCenter().post(Ky_UpdateImageTagsNotification); };
  // Observers are called on the main queue in both cases. On it, they have run before this method
  // returns; from another queue, they may run later.
  if (platform::DispatchQueue::isMainQueueCurrent()) {
    post();
  } else {
    platform::DispatchQueue::main().async(post);
  }
}

// --- Delete requests of the sidebar ---

void KyFSManager::handleShouldDeleteImage(const platform::Notification& note) {
  const auto* images = note.value<std::vector<std::string>>("images");
  if (images == nullptr || images->empty()) return;
  (void)deleteImagesByPaths(*images);  // failures are logged; the re-scan shows what stayed
  const auto monitor = monitor_;
  // The block captures a copy of the monitor pointer and not the manager, so it does not depend on
  // the manager still being there when it runs.
  filesLoadQueue_.barrierAsync([monitor] { monitor->flushSync(); });
}

void KyFSManager::handleShouldDeleteDirectory(const platform::Notification& note) {
  // Missing paths do not end the method: the flush below is queued even if there was nothing to
  // delete. A folder that cannot be moved is logged and the next one tried.
  if (const auto* paths = note.value<std::vector<std::string>>("paths")) {
    for (const auto& path : *paths) {
      platform::Error error;
      if (!trashToSystemTrash(fs::path(path), &error))
        KyLogError("Cannot trash the folder %s: %s", path.c_str(), error.description().c_str());
    }
  }
  const auto monitor = monitor_;
  filesLoadQueue_.barrierAsync([monitor] { monitor->flushSync(); });
}

void KyFSManager::handleDidDeleteDirectory(const platform::Notification& note) {
  const auto* paths = note.value<std::vector<std::string>>("paths");
  if (paths == nullptr || paths->empty()) return;
  // Scanned before the notification goes out, so observers that query the folders find the result
  // of the deletion. A note without paths causes neither.
  updateDirectory(*paths);
  const auto post = [] { platform::NotificationCenter::defaultCenter().post(Ky_FileSystemFinishLoadingNotification); };
  if (platform::DispatchQueue::isMainQueueCurrent()) {
    post();
  } else {
    platform::DispatchQueue::main().async(post);
  }
}
