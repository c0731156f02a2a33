// The trash attributes of a node and restoring a trashed file.
#include <sys/stat.h>

#include <mutex>
#include <span>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"
#include "Lumarch/Components/FileSystem/internal/KyFSMove.h"
#include "platform/data/PropertyList.h"
#include "platform/system/ExtendedAttributes.h"

namespace fs = std::filesystem;

namespace {

// Held only while the handler is stored or copied out, so the handler itself runs without this
// lock.
std::mutex gHandlerMu;  // guards gOccupantTrashHandler
KyFileSystemItem::OccupantTrashHandler gOccupantTrashHandler;

// lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
// occupying its name. An lstat failure of whatever kind reads as absent.
bool existsNoFollow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// A restore destination comes from an attribute of a file in the trash: accept only a plain absolute path.
bool isAcceptableDestination(const fs::path& p) {
  // The root, or a path with a trailing slash such as "/a/b/", has an empty filename and so names
  // no file to restore.
  if (!p.is_absolute() || p.filename().empty()) return false;
  // This must look at the raw path: lexically_normal, applied later in recover, would turn
  // "/a/b/../c.jpg" into "/a/c.jpg" and hide the "..".
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

// "<base> 副本.ext", then "<base> 副本 2.ext", "<base> 副本 3.ext", ...: the first that is free.
std::optional<fs::path> keepBothDestination(const fs::path& dest) {
  const fs::path folder = dest.parent_path();
  // Only the last extension is split off: "a.tar.gz" gives "a.tar" and ".gz", so its first copy is
  // "a.tar 副本.gz".
  const std::string base = dest.stem().string();
  const std::string ext = dest.extension().string();  // with its dot, or empty
  fs::path candidate = folder / (base + " 副本" + ext);
  // n is the number of the next name to try, so 100000 is the last one tested.
  for (int n = 2; existsNoFollow(candidate); ++n) {
    if (n > 100000) return std::nullopt;  // a folder full of copies: give up rather than loop
    candidate = folder / (base + " 副本 " + std::to_string(n) + ext);
  }
  return candidate;
}

}  // namespace

// The handler is shared by all nodes. With an empty one, recover refuses an occupied destination
// in kRecoverReplace mode.
void KyFileSystemItem::setOccupantTrashHandler(OccupantTrashHandler handler) {
  std::lock_guard lock(gHandlerMu);
  gOccupantTrashHandler = std::move(handler);
}

// Reads the file before taking lazyMu_, then replaces the cache and drops removals not yet saved.
// The cache holds a map afterwards even on failure, an empty one, which lets the callers below
// dereference it; it also means a failed load is not retried by extendedAttributeForKey.
bool KyFileSystemItem::loadExtendedAttributes() {
  std::map<std::string, platform::Data> values;
  const auto status = platform::ExtendedAttributes::getAll(fullPath_, &values);
  std::lock_guard lock(lazyMu_);
  extras().removedAttributes.clear();
  if (status != platform::XattrStatus::kOk) {
    extras().extendedAttributes.emplace();
    return false;
  }
  extras().extendedAttributes = std::move(values);
  return true;
}

// Works on copies, so lazyMu_ is not held during file access. One failed attribute does not stop
// the others; it only makes the result false. Names on the file that are in neither set are left
// alone.
bool KyFileSystemItem::saveExtendedAttributes() {
  std::map<std::string, platform::Data> values;
  std::set<std::string> removed;
  {
    std::lock_guard lock(lazyMu_);
    if (extras().extendedAttributes) values = *extras().extendedAttributes;
    removed = extras().removedAttributes;
  }
  bool ok = true;
  for (const auto& [name, data] : values) {
    platform::Error error;
    if (platform::ExtendedAttributes::set(fullPath_, name, data, &error) != platform::XattrStatus::kOk) {
      KyLogDebug("Cannot write the attribute %s of %s: %s", name.c_str(), fullPath_.c_str(), error.description().c_str());
      ok = false;
    }
  }
  for (const auto& name : removed) {
    const auto status = platform::ExtendedAttributes::remove(fullPath_, name);
    // A name already gone from the file is what the removal wanted, so it is no failure.
    if (status != platform::XattrStatus::kOk && status != platform::XattrStatus::kNotFound) ok = false;
  }
  return ok;
}

platform::Value KyFileSystemItem::extendedAttributeForKey(const std::string& name) const {
  bool loaded;
  {
    std::lock_guard lock(lazyMu_);
    loaded = extras().extendedAttributes.has_value();
  }
  // loadExtendedAttributes takes lazyMu_ itself, so the lock is released before this call. The
  // cast only lets a const read fill the cache.
  if (!loaded) const_cast<KyFileSystemItem*>(this)->loadExtendedAttributes();
  platform::Data bytes;
  {
    std::lock_guard lock(lazyMu_);
    const auto it = extras().extendedAttributes->find(name);
    if (it == extras().extendedAttributes->end()) return nullptr;
    bytes = it->second;
  }
  auto value = platform::PropertyList::read(std::span<const std::uint8_t>(bytes));
  return value ? std::move(*value) : platform::Value();
}

// A null value removes the attribute. The reload comes first so that the change lands on the
// file's present attributes. A failed write is only logged, and the cache keeps the change until
// the next load.
void KyFileSystemItem::setExtendedAttribute(const platform::Value& value, const std::string& name) {
  loadExtendedAttributes();
  std::optional<platform::Data> bytes;
  if (!value.isNull()) bytes = platform::PropertyList::write(value, platform::PlistFormat::Binary);
  {
    std::lock_guard lock(lazyMu_);
    if (bytes) {
      (*extras().extendedAttributes)[name] = *bytes;
      // A name is never left in both sets, or saveExtendedAttributes would write it and then
      // remove it.
      extras().removedAttributes.erase(name);
    } else {
      extras().extendedAttributes->erase(name);
      extras().removedAttributes.insert(name);
    }
  }
  // Only this name changes on the file: attributes another writer added since the load stay.
  platform::Error error;
  const auto status = bytes ? platform::ExtendedAttributes::set(fullPath_, name, *bytes, &error)
                            : platform::ExtendedAttributes::remove(fullPath_, name, &error);
  if (status != platform::XattrStatus::kOk && status != platform::XattrStatus::kNotFound)
    KyLogDebug("Cannot write the attribute %s of %s: %s", name.c_str(), fullPath_.c_str(), error.description().c_str());
}

// 0 stands for a missing attribute as well as for one that is not a number.
double KyFileSystemItem::lastTrashTime() const {
  return extendedAttributeForKey(kLastTrashTimeAttribute).asDouble().value_or(0);
}

void KyFileSystemItem::setLastTrashTime(double secondsSince1970) {
  setExtendedAttribute(platform::Value(secondsSince1970), kLastTrashTimeAttribute);
}

std::optional<std::string> KyFileSystemItem::trashFromFolder() const {
  const auto v = extendedAttributeForKey(kTrashFromFolderAttribute);
  if (const auto* s = v.asString()) return *s;
  return std::nullopt;
}

void KyFileSystemItem::setTrashFromFolder(const std::string& path) {
  setExtendedAttribute(platform::Value(path), kTrashFromFolderAttribute);
}

// Moves the file back to its recorded folder and points the node at the new place. The mode
// matters only when the destination is occupied; a mode other than the two named ones then
// refuses. False is returned before the node's path is touched.
bool KyFileSystemItem::recover(unsigned mode) {
  const auto from = trashFromFolder();
  const fs::path source = fullPath_;
  if (!from || source.empty() || !existsNoFollow(source)) return false;
  if (!isAcceptableDestination(fs::path(*from))) {
    KyLogWarn("Not restoring %s: its former path \"%s\" is not a plain absolute path", source.c_str(), from->c_str());
    return false;
  }
  fs::path dest = fs::path(*from).lexically_normal();
  const fs::path folder = dest.parent_path();
  std::error_code ec;
  if (!existsNoFollow(folder)) {
    fs::create_directories(folder, ec);  // a failure shows in the move below
  } else if (existsNoFollow(dest)) {
    if (mode == kRecoverKeepBoth) {
      const auto free = keepBothDestination(dest);
      if (!free) return false;
      dest = *free;
    } else if (mode == kRecoverReplace) {
      OccupantTrashHandler handler;
      {
        std::lock_guard lock(gHandlerMu);
        // Copied so that the call below runs unlocked; a handler that calls
        // setOccupantTrashHandler would otherwise deadlock.
        handler = gOccupantTrashHandler;
      }
      // The handler's word is not enough: the destination is looked up again and must really be
      // free.
      if (!handler || !handler(dest.string()) || existsNoFollow(dest)) return false;
    } else {
      return false;
    }
  }
  // Also catches a parent that exists but is a file. A link to a folder passes, since is_directory
  // follows links.
  if (!fs::is_directory(folder, ec)) return false;
  platform::Error error;
  if (!ky::internal::moveItemWithoutReplacing(source, dest, &error)) {
    KyLogDebug("Restoring %s to %s failed: %s", source.c_str(), dest.c_str(), error.description().c_str());
    return false;
  }
  // Called while fullPath_ still holds the path in the trash; the assignment below overwrites it.
  keepTitleOfPath();
  fullPath_ = dest.native();
  setFileURL(dest);
  // The trash marks no longer apply; the file's other attributes are the user's and stay.
  for (const char* name : {kLastTrashTimeAttribute, kTrashFromFolderAttribute}) {
    (void)platform::ExtendedAttributes::remove(dest, name);  // absent or unsupported: nothing to clear
  }
  std::lock_guard lock(lazyMu_);
  extras().extendedAttributes.emplace();
  extras().removedAttributes.clear();
  return true;
}
