#pragma once
// One row of the sidebar: the node type, the folder item behind the row (or nothing for categories and category
// pages), and everything the outline view and the cells ask of a row: title, icon name, count text, sub-folder
// rows, whether it selects, has a context menu or takes drops, where a path lies below it. It also renames its
// folder on disk. The tree manager makes the adapters; the special rows are subclasses (KyTreeCategoryAdapters).
//
// Main thread only. Titles, icons and counts are read from their sources on every call; folder children are
// cached and rebuilt when the folder's modification date changes.
//
// Paths compare exactly (case-sensitive file systems) and "below" means below by whole path components.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/Tree/KyTreeNodeType.h"

class KyFSDirectoryItem;
class KyFileSystemItem;

// The cell that shows the row (held weakly through a raw pointer the cell clears before it goes or rebinds).
class KyTreeNodeAdapterDelegate {
 public:
  virtual ~KyTreeNodeAdapterDelegate() = default;
  virtual void onSelected(bool selected) = 0;
  virtual void onEditTitle() = 0;
};

class KyTreeNodeAdapter : public std::enable_shared_from_this<KyTreeNodeAdapter> {
 public:
  using Ptr = std::shared_ptr<KyTreeNodeAdapter>;
  using List = std::vector<Ptr>;
  using MediaList = std::vector<std::shared_ptr<KyFileSystemItem>>;

  // Why a rename did not happen.
  enum class RenameResult { kRenamed, kNothingToDo, kInvalidName, kNameTaken, kNoFolder, kFailed };

  // A new row of `type` over `adaptee` (may be null); the adaptee's `wrapper` is pointed at the row.
  static Ptr create(KyTreeNodeType type, std::shared_ptr<KyFSDirectoryItem> adaptee = nullptr);
  KyTreeNodeAdapter(KyTreeNodeType type, std::shared_ptr<KyFSDirectoryItem> adaptee);
  KyTreeNodeAdapter(const KyTreeNodeAdapter&) = delete;
  KyTreeNodeAdapter& operator=(const KyTreeNodeAdapter&) = delete;
  virtual ~KyTreeNodeAdapter();

  static bool isCategoryNode(KyTreeNodeType type) { return KyTreeNodeTypes::isCategory(type); }

  KyTreeNodeType type() const { return type_; }
  const std::shared_ptr<KyFSDirectoryItem>& adaptee() const { return adaptee_; }
  // Replaces the adaptee and drops the cached children and modification date (the wrapper is not set).
  void updateAdaptee(std::shared_ptr<KyFSDirectoryItem> adaptee);
  // Set only on the sub-folder rows that children() builds.
  Ptr parent() const { return parent_.lock(); }

  // --- Row questions ---
  virtual std::optional<std::string> title();
  // The named image of the row; empty for none.
  virtual std::string nodeIcon();
  // The count at the right of the row; nothing for no text at all.
  virtual std::optional<std::string> memoryInfo();
  double titleFontSize() const;
  // Folder rows (101, 102, 109, 111 with a folder adaptee) build theirs from the folder; others answer what was set.
  virtual std::optional<List> children();
  void setChildren(std::optional<List> children);
  std::size_t numberOfChildes();
  virtual bool isExpandable();
  Ptr childAtIndex(std::size_t index);
  std::optional<std::string> fullPath() const;
  // The folder's loaded media files; null without adaptee.
  std::shared_ptr<const MediaList> images() const;
  bool isExist() const;
  bool isExternalDisk() const;
  bool canSelect() const;
  bool hasRightMenu() const;
  virtual bool acceptDrop() const;

  // --- Actions ---
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  KyTreeNodeAdapterDelegate* delegate() const { return delegate_; }
  void setDelegate(KyTreeNodeAdapterDelegate* delegate) { delegate_ = delegate; }
  void editTitle();
  // Moves the folder to `name` in the same parent through the file-system manager. Refused, with nothing changed:
  // an empty or unchanged name, ".", "..", a name holding "/" or a NUL (kInvalidName / kNothingToDo), a name that
  // is taken (kNameTaken, never overwritten), a row without folder (kNoFolder). kFailed when the move failed.
  RenameResult renameTitle(const std::string& name);
  // The row of the folder at `path` here or below, or null.
  Ptr findDirectory(const std::string& path);
  // 0 for the own path; the 1-based position of the child whose path equals `path`; 0 otherwise.
  std::int64_t findSubDirectoryIndex(const std::string& path);

  // Equality by adaptee (the same object or an equal folder item); rows without adaptee only equal themselves.
  // hash() agrees with it: the adaptee's path, or the object's address.
  bool isEqual(const KyTreeNodeAdapter& other) const;
  std::size_t hash() const;

  // --- Counts and state kept in the row ---
  std::int64_t grade() const { return grade_; }
  std::int64_t locationsCount() const { return locationsCount_; }
  std::int64_t dupsFileCount() const { return dupsFileCount_; }
  void setDupsFileCount(std::int64_t count) { dupsFileCount_ = count; }
  void onUpdateLocationsCount();

  // Count texts (public: they may be called directly).
  std::optional<std::string> getDeviceUnLinkTitle() const;
  std::optional<std::string> getDirImagesCountStr() const;
  std::string getCountStr();
  std::string getLargeImageCountStr() const;
  std::string getVideoCountStr() const;
  std::string getFaceClusterImageCountStr() const;
  std::string getLocationImageCountStr() const;
  std::string getBigVideoCountStr() const;
  std::string getDupsImageCountStr() const;
  std::string getScreenShotCountStr() const;
  std::string getAlbumTitle() const;
  std::string getDeletedFileCountStr() const;

  // Shared by the rows: "加载中...".
  static constexpr const char* kLoadingText = "加载中...";

 protected:
  // The localised text of a Chinese key (the key itself when no translation exists).
  static std::string localized(const char* key);

 private:
  friend class KyTreeManager;
  bool hasFolderChildren() const;
  std::optional<List> folderChildren();

  const KyTreeNodeType type_;
  std::shared_ptr<KyFSDirectoryItem> adaptee_;
  std::weak_ptr<KyTreeNodeAdapter> parent_;
  std::optional<List> children_;
  std::optional<std::int64_t> modifyDate_;  // the adaptee's date (ms since 1970) when children were last built
  bool builtChildren_ = false;
  bool selected_ = false;
  KyTreeNodeAdapterDelegate* delegate_ = nullptr;
  std::int64_t grade_ = 0;
  std::int64_t locationsCount_ = 0;
  std::int64_t dupsFileCount_ = 0;
};

// Hashing and equality for sets and maps of rows, agreeing with isEqual().
struct KyTreeNodeAdapterHash {
  std::size_t operator()(const KyTreeNodeAdapter::Ptr& p) const { return p ? p->hash() : 0; }
};
struct KyTreeNodeAdapterEqual {
  bool operator()(const KyTreeNodeAdapter::Ptr& a, const KyTreeNodeAdapter::Ptr& b) const {
    return a && b ? a->isEqual(*b) : a == b;
  }
};
