#pragma once
// The base node of the file-system model: one object per file or folder the application has listed, with the
// file's resolved path, inode, size, dates and grade bits read once when the node is made (a snapshot: later
// changes of the file are not followed; folders make fresh nodes on every scan). The one later change: the
// creation date moves back to the photo's shot date once its EXIF summary is read. Image, video, folder, library,
// disk-folder and "more" nodes derive from it. Its decimal inode string keys the file's records in the key-value
// store; nodes are secure-coded so they can travel to the face service.
//
// Threads: made on the loading queues or the main queue, then read from any queue. The facts are written only
// while the node is made (the shot date's witness is atomic); the title, play time and attribute cache are filled lazily under the node's own lock;
// the tag is atomic. Plain setters are for the code that owns the node while it sets it up.
//
// Trash attributes: a file in the application's trash carries "LastTrashTime" (seconds since 1970 as a real) and
// "TrashFromFolder" (the file's own former path), each a binary property list in a "user." extended attribute.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Lumarch/Components/FileSystem/KyBackupDataItem.h"
#include "platform/data/Coding.h"
#include "platform/data/Value.h"
#include "platform/foundation/CompactMutex.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"

namespace platform {
struct FileFacts;
}

class KyFileSystemItem : public platform::Coding,
                         public KyBackupDataItem,
                         public KySplitDataItem,
                         public std::enable_shared_from_this<KyFileSystemItem> {
 public:
  static constexpr const char* kClassName = "KyFileSystemItem";
  static constexpr const char* kLastTrashTimeAttribute = "LastTrashTime";
  static constexpr const char* kTrashFromFolderAttribute = "TrashFromFolder";

  // Conflict modes of recover().
  enum RecoverMode : unsigned { kRecoverIntoFreePlace = 0, kRecoverReplace = 1, kRecoverKeepBoth = 2 };

  // Moves whatever occupies a restore destination into the application's trash (the file-system manager
  // installs it); true when the path is free afterwards. Until installed, kRecoverReplace refuses.
  using OccupantTrashHandler = std::function<bool(const std::string& path)>;
  static void setOccupantTrashHandler(OccupantTrashHandler handler);

  // A node with no path and no facts (decoding, placeholders).
  KyFileSystemItem();
  // A node for the file at `url` (a local path or "file:" text): the path with symbolic links resolved, then the
  // file's facts and tag read once. A file that cannot be examined gives inode 0, size 0, no dates and tag 0.
  // `parent` is kept weakly (a folder owns its subfolders).
  explicit KyFileSystemItem(const std::filesystem::path& url, const std::shared_ptr<KyFileSystemItem>& parent = nullptr);
  // The same without the tag, which stays 0 until readPendingStoredTag(): for nodes made before the first window
  // is painted (the favourite folders), whose own tag that window does not draw, so that the key-value store need
  // not be open by then.
  struct TagReadLater {};
  KyFileSystemItem(const std::filesystem::path& url, TagReadLater);
  // The same for a path already free of symbolic links (the folder scans, which resolve the folder once and know
  // the entry is no link), with the facts when the caller has them.
  struct ResolvedPath {
    std::filesystem::path path;
    const platform::FileFacts* facts = nullptr;  // not kept; null: read them
  };
  explicit KyFileSystemItem(const ResolvedPath& resolved);
  KyFileSystemItem(const KyFileSystemItem&) = delete;
  KyFileSystemItem& operator=(const KyFileSystemItem&) = delete;
  ~KyFileSystemItem() override;

  // --- Facts ---
  std::int32_t fileTag() const { return fileTag_.load(std::memory_order_relaxed); }
  void setFileTag(std::int32_t tag) { fileTag_.store(tag, std::memory_order_relaxed); }
  // Sets the tag in the node only; storing it is the caller's business.
  void updateFileTag(std::int32_t tag) { setFileTag(tag); }
  // For a node made with TagReadLater: reads its tag from the store now, once (later calls, and calls on any other
  // node, do nothing).
  void readPendingStoredTag();
  std::int64_t fileSize() const override { return fileSize_; }
  void setFileSize(std::int64_t size) { fileSize_ = size; }
  // The creation date in whole seconds: the earliest of the file's birth, modification and stamped dates (as
  // platform::fileFacts gives them) and, once taken, the photo's own shot date; nothing when unknown.
  std::optional<platform::Date> createdTime() const {
    if (!createdTime_) return std::nullopt;
    const auto earlier = shotEarlierBy_.load(std::memory_order_relaxed);
    return earlier == 0 ? *createdTime_ : createdTime_->addingTimeInterval(-static_cast<double>(earlier));
  }
  // The creation date the file system gives, without the shot date: what tells two nodes of one file apart.
  std::optional<platform::Date> fileCreatedTime() const { return createdTime_; }
  void setCreatedTime(std::optional<platform::Date> t) {
    createdTime_ = t;
    birthLaterBy_ = 0;
    shotEarlierBy_.store(0, std::memory_order_relaxed);
  }
  // A copy made without its times is born (and modified) the day it is made: the photo's shot date is one more
  // witness of its creation. Takes `shot` (whole seconds) as the creation date when it is earlier and usable
  // (isUsableShotDate); true when the creation date moved. Safe from any thread, beside readers.
  bool takeEarlierCreationDate(const platform::Date& shot, const platform::Date& now = platform::Date::now());
  // A shot date a camera could have written: after 1990-01-01 00:00 local time and no later than a day past `now`
  // (cameras without a set clock write "0000:00:00 00:00:00" or their factory date).
  static bool isUsableShotDate(const platform::Date& shot, const platform::Date& now);
  // The file's birth time in whole seconds: the file system's creation date unless the file was born later (a
  // copy). Records stored by earlier versions carry it as their date.
  std::optional<platform::Date> birthTime() const {
    if (!createdTime_) return std::nullopt;
    return platform::Date::fromTimeIntervalSince1970(createdTime_->timeIntervalSince1970() + birthLaterBy_);
  }
  std::optional<platform::Date> lastModifyTime() const { return lastModifyTime_; }
  void setLastModifyTime(std::optional<platform::Date> t) { lastModifyTime_ = t; }
  std::uint64_t iNodeNumber() const { return iNodeNumber_; }
  void setINodeNumber(std::uint64_t n) { iNodeNumber_ = n; }
  // Image nodes answer 0, video nodes 1, others the stored value (0 unless decoded or set).
  virtual std::int64_t type() const { return type_; }
  void setType(std::int64_t type) { type_ = type; }
  // The path is kept as text: a std::filesystem::path also keeps every component as a path of its own (a few
  // hundred bytes per node). fullPath() makes the path on each call; hot callers read fullPathText().
  std::filesystem::path fullPath() const { return fullPath_; }
  const std::string& fullPathText() const { return fullPath_; }
  void setFullPath(const std::filesystem::path& p);
  // The file URL of fullPath(), held as the path itself (LumarchPath::fileURLString gives its text).
  std::filesystem::path fileURL() const { return fileURLText(); }
  const std::string& fileURLText() const { return fileURL_ ? *fileURL_ : fullPath_; }
  void setFileURL(const std::filesystem::path& u);
  bool isPhotoLibraryFile() const { return isPhotoLibraryFile_; }
  void setIsPhotoLibraryFile(bool v) { isPhotoLibraryFile_ = v; }
  virtual bool isExternalDeviceFile() const { return isExternalDeviceFile_; }
  void setIsExternalDeviceFile(bool v) { isExternalDeviceFile_ = v; }
  bool isMoreItem() const { return isMoreItem_; }
  void setIsMoreItem(bool v) { isMoreItem_ = v; }
  // A video's duration text, filled in by its image record; nothing until then.
  std::optional<std::string> playTime() const;
  void setPlayTime(std::optional<std::string> text);
  // The folder node that adopted this subfolder; null for every other node.
  std::shared_ptr<KyFileSystemItem> parent() const { return parent_.lock(); }
  void setParent(const std::shared_ptr<KyFileSystemItem>& parent) { parent_ = parent; }
  // Takes the inode, dates and size from a dictionary with the keys "NSFileSystemFileNumber",
  // "NSFileCreationDate", "NSFileModificationDate" and "NSFileSize" (each only when present).
  void configMemberValue(const platform::Value& attributes);

  // --- Identity and texts ---
  // The decimal inode ("0" when unknown): the key of the file's stored image record.
  std::string iNodeIdentifier() const { return std::to_string(iNodeNumber_); }
  static std::string fileHashKeyPrefix() { return "file_hash"; }
  // "file_hash_" and the MD5 of "<fullPath>|<inode>"; nothing without a path or an inode.
  std::optional<std::string> fileHashKey() const;
  std::string description() const { return fullPath_; }
  // The display name: the last path component unless one was set; kept once resolved.
  std::string localizedTitle() const;
  void setLocalizedTitle(std::string title);
  // Creation time (earlier first; a node without one first), then the file names as plain strings. -1, 0, 1.
  int compare(const KyFileSystemItem& other) const;
  // Equality of nodes; the base compares identity. Equal nodes give equal hash().
  virtual bool isEqualToItem(const KyFileSystemItem& other) const { return this == &other; }
  virtual std::size_t hash() const;
  bool isEqual(const platform::Coding& other) const override;

  // --- Dates and sizes (backup interfaces) ---
  std::optional<platform::Date> date() const override { return createdTime_; }
  virtual std::optional<platform::Date> originalDate() const { return createdTime_; }
  virtual std::optional<platform::Date> shotDate() const { return std::nullopt; }
  std::string year() const override;
  std::string month() const override;
  std::string sizeString() const override;
  bool isSupportedImageFile() const;

  // --- Trash attributes ---
  // "LastTrashTime" as a double; 0 when absent or unreadable.
  double lastTrashTime() const;
  void setLastTrashTime(double secondsSince1970);
  std::optional<std::string> trashFromFolder() const;
  void setTrashFromFolder(const std::string& path);
  // The decoded value of an attribute (any property-list format); null when absent or unreadable. The cache is
  // read from the file on first use and not refreshed by later reads.
  platform::Value extendedAttributeForKey(const std::string& name) const;
  // Re-reads the attributes, sets `name` to `value` as a binary property list (null: removes it) and writes the
  // change back; the file's other attributes stay. Errors are logged and otherwise ignored.
  void setExtendedAttribute(const platform::Value& value, const std::string& name);
  // Replaces the cache with the file's current attributes; false (and an empty cache) when they cannot be read.
  bool loadExtendedAttributes();
  // Writes the cached attributes (and removes the names removed since the load); true on success.
  bool saveExtendedAttributes();
  // Moves a trashed file back to its "TrashFromFolder" path. Modes: kRecoverIntoFreePlace restores only into a
  // free place; kRecoverReplace first trashes what occupies it; kRecoverKeepBoth restores under "<name> 副本.ext",
  // "<name> 副本 2.ext", ... An existing file is never overwritten. On success the node describes the restored
  // file and its trash attributes are removed; false (nothing moved) otherwise.
  bool recover(unsigned mode);

  // --- Coding ---
  std::string className() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  bool supportsSecureCoding() const override { return true; }

 protected:
  // Reads the facts and the tag of fullPath(); see the constructor.
  void configMember(const platform::FileFacts* facts);
  // The tag part of configMember, over the facts already read.
  void readStoredTag();
  // The node's lock for lazily filled members, subclasses' included (a large folder has a node per file: one lock
  // each is enough).
  platform::CompactMutex& lazyMutex() const { return lazyMu_; }

 private:
  // The tag of the grade in this file's stored record; 0 without one. A record of another file under a reused
  // inode is dropped with everything kept under the inode.
  std::int32_t tagOfStoredRecord() const;

 private:
  // The members are ordered so that the small ones share words: a large folder has a node per file.
  std::atomic<std::int32_t> fileTag_{0};
  mutable platform::CompactMutex lazyMu_;  // guards localizedTitle_ and extras_ below
  std::atomic<bool> tagPending_{false};  // made with TagReadLater, tag not read yet
  bool isPhotoLibraryFile_ = false;
  bool isExternalDeviceFile_ = false;
  bool isMoreItem_ = false;
  // The title was read as the path's last component (requires lazyMu_): a later path change keeps it as it was.
  mutable bool titleReadFromPath_ = false;
  std::uint32_t birthLaterBy_ = 0;  // seconds the birth time lies after createdTime_
  // Seconds the shot date lies before createdTime_ (0: none taken). It only grows, and alone, so a reader sees
  // either date whole.
  std::atomic<std::uint32_t> shotEarlierBy_{0};
  std::weak_ptr<KyFileSystemItem> parent_;
  std::int64_t fileSize_ = 0;
  platform::OptionalDate createdTime_;
  platform::OptionalDate lastModifyTime_;
  std::uint64_t iNodeNumber_ = 0;
  std::int64_t type_ = 0;
  std::string fullPath_;
  // The URL is nearly always the path itself: then it is not kept twice, and the node carries only a null pointer.
  std::unique_ptr<std::string> fileURL_;  // null while the URL is fullPath_

  // What few nodes ever hold (a video's duration, a trashed file's attributes), kept apart so that the nodes of
  // a large folder do not each carry room for it.
  struct Extras {
    std::optional<std::string> playTime;
    std::optional<std::map<std::string, platform::Data>> extendedAttributes;  // null until loaded
    std::set<std::string> removedAttributes;  // removed from the cache since it was loaded
  };
  // Made on first use; requires lazyMu_.
  Extras& extras() const {
    if (!extras_) extras_ = std::make_unique<Extras>();
    return *extras_;
  }

  // Requires lazyMu_. The title as set (or as it was before the path changed); null while it is the path's last
  // component, which is then read from the path: a large folder's nodes keep no second copy of their names.
  std::unique_ptr<std::string> localizedTitle_;
  mutable std::unique_ptr<Extras> extras_;
  // Before fullPath_ changes: a title read from the old path stays that title.
  void keepTitleOfPath();
};
