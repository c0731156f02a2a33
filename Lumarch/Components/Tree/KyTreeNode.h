#pragma once
// A folder tree mirrored lazily from disk for the tree controller: category nodes at the top, folder nodes below,
// and file nodes carrying one file's URL, size and times. Folder nodes read their sub-folders and images on first
// request and again on updateDirectory(). The sidebar's rows are the tree manager's adapters, not these nodes; both
// answer the same row questions.
//
// Not thread-safe on its own: the tree controller serialises every use of one tree (its loads run on a background
// queue), so a node never changes under a reader. Paths compare exactly, by whole components.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Common/KySetting.h"

class KyTreeFileNode;

class KyTreeBaseNode : public std::enable_shared_from_this<KyTreeBaseNode> {
 public:
  using Ptr = std::shared_ptr<KyTreeBaseNode>;
  using List = std::vector<Ptr>;
  virtual ~KyTreeBaseNode() = default;

  virtual std::optional<std::string> title() const { return title_; }
  virtual std::string nodeIcon() const { return nodeIcon_; }
  void setNodeIcon(std::string icon) { nodeIcon_ = std::move(icon); }
  virtual Ptr parent() const { return parent_.lock(); }
  void setParent(const Ptr& parent) { parent_ = parent; }
  virtual bool canSelect() const { return true; }
  virtual bool hasRightMenu() const { return true; }
  virtual bool isExpandable() { return numberOfChildes() > 0; }

  // Made empty and loaded on first request; may come back as none when the load cleared it.
  virtual std::optional<List> childrens();
  void setChildrens(std::optional<List> children) { childrens_ = std::move(children); }
  std::size_t numberOfChildes();
  Ptr childAtIndex(std::size_t index);
  virtual void loadChildrens() {}
  virtual void updateDirectory() {}
  virtual Ptr findDirectory(const std::string&) { return nullptr; }
  virtual std::optional<std::string> fullPath() const { return std::nullopt; }
  virtual bool isExist() const { return false; }

 protected:
  std::optional<List> childrens_;
  std::optional<std::string> title_;
  std::string nodeIcon_;
  std::weak_ptr<KyTreeBaseNode> parent_;
};

// The four categories of the controller's own numbering: 0 system photo library, 1 common folders, 2 devices,
// 3 others.
class KyTreeCategoryNode : public KyTreeBaseNode {
 public:
  static std::shared_ptr<KyTreeCategoryNode> initWithType(std::uint64_t type);
  explicit KyTreeCategoryNode(std::uint64_t type) : categoryType_(type) {}
  std::uint64_t categoryType() const { return categoryType_; }
  std::optional<std::string> title() const override;
  bool canSelect() const override { return false; }
  bool hasRightMenu() const override { return false; }
  Ptr parent() const override { return nullptr; }
  void loadChildrens() override;
  void updateDirectory() override;
  void loadPhotos();
  void loadCustoms();
  void loadDevices();
  void loadOthers();
  // Keeps the children whose folders are still favourites (in their order), then adds the new ones.
  void updateCustom();
  void updateOthers() { childrens_ = List{}; }

 private:
  const std::uint64_t categoryType_;
};

class KyTreeFavorCategoryNode : public KyTreeBaseNode {
 public:
  std::optional<std::string> title() const override;
  std::string nodeIcon() const override { return "tree_favor"; }
  bool hasRightMenu() const override { return false; }
  Ptr parent() const override { return nullptr; }
  void loadChildrens() override { childrens_ = List{}; }
};

class KyTreeAlbumCategoryNode : public KyTreeBaseNode {
 public:
  std::optional<std::string> title() const override;
  std::string nodeIcon() const override { return "tree_album"; }
  bool hasRightMenu() const override { return false; }
  Ptr parent() const override { return nullptr; }
  void loadChildrens() override { childrens_ = List{}; }
};

class KyTreeChildNode : public KyTreeBaseNode {
 public:
  using Images = std::vector<std::shared_ptr<KyTreeFileNode>>;
  KyTreeChildNode(const std::string& path, const Ptr& parent);

  std::optional<std::string> title() const override;
  std::optional<std::string> fullPath() const override { return absolutePath_; }
  const std::string& absolutePath() const { return absolutePath_; }
  const std::string& relativePath() const { return relativePath_; }
  const std::string& localizedName() const { return localizedName_; }
  bool isExist() const override;
  // The file URL of the node's path, as a local path; folder nodes give it folder-style (ending in "/").
  virtual std::filesystem::path fileURL() const { return absolutePath_; }
  std::optional<List> childrens() override;
  // Made and loaded on first request; none when the folder does not exist.
  virtual std::optional<Images> images();
  void setImages(std::optional<Images> images) { images_ = std::move(images); }
  virtual void loadImages() { loaded_ = true; }
  virtual void deleteDirecotry() {}
  bool loaded() const { return loaded_; }
  virtual std::uint64_t count() { return count_; }

  // The directory reader. Options: 1 files, 2 folders, 4 descend. Entries whose name begins with "." are skipped;
  // the result is sorted newest birth time first; none when empty. `errorCode` gets errno when the folder cannot be
  // opened (13: no permission).
  static std::optional<std::vector<std::shared_ptr<KyTreeFileNode>>> searchInDirectory(const std::string& path,
                                                                                     unsigned options,
                                                                                     int* errorCode = nullptr);

 protected:
  std::string absolutePath_;
  std::string relativePath_;
  std::string localizedName_;
  std::optional<Images> images_;
  bool loaded_ = false;
  std::uint64_t count_ = 0;
};

class KyTreeDirectoryNode : public KyTreeChildNode {
 public:
  // Where the images a folder load finds are handed (the total photo album by default; tests replace it).
  using ImageSink = std::function<void(const std::shared_ptr<KyTreeFileNode>&)>;
  static void setImageSink(ImageSink sink);

  using KyTreeChildNode::KyTreeChildNode;
  std::uint64_t count() override;
  void loadChildrens() override;
  void loadImages() override;
  void updateDirectory() override;
  Ptr findDirectory(const std::string& path) override;
  void deleteDirecotry() override;
  std::filesystem::path fileURL() const override;
  void setSubDirDetails(const std::vector<std::shared_ptr<KyTreeFileNode>>& entries);
  void setSubImages(const std::vector<std::shared_ptr<KyTreeFileNode>>& entries);
  // Children and images from a folder listing: the folders that are not packages become new folder nodes (sorted
  // like the other children; none when there is no such folder); the other entries that are supported images
  // become the images (none when there is no other entry, empty when none of them is an image). An entry whose
  // status cannot be read is left out.
  void setFileAndDirDetails(const std::vector<std::filesystem::path>& urls);
  // The direct entries of the folder at `path`, hidden ones and the insides of packages left out (so
  // `skipDescendant` changes nothing here: the listing never descends). None when the folder cannot be read, with
  // errno in `errorCode` (13: no permission).
  static std::optional<std::vector<std::filesystem::path>> readContentsDirectory(const std::string& path,
                                                                               bool skipDescendant,
                                                                               int* errorCode = nullptr);

 protected:
  static const KySortDescriptor& sortDescriptor();
  void sortChildren(List& children) const;
};

class KyTreeOtherDirectoryNode : public KyTreeDirectoryNode {
 public:
  using KyTreeDirectoryNode::KyTreeDirectoryNode;
  void loadChildrens() override {}
};

// The Photos library's "Masters" folder: every image inside, no sub-folders.
class KyTreePhotoNode : public KyTreeChildNode {
 public:
  using KyTreeChildNode::KyTreeChildNode;
  std::uint64_t count() override;
  std::optional<std::string> title() const override;
  std::filesystem::path fileURL() const override;
  bool isExpandable() override { return false; }
  void loadChildrens() override {}
  void loadImages() override;
  void updateDirectory() override;
  Ptr findDirectory(const std::string& path) override;
  // The local paths of every supported image below `path`, walking every sub-folder; hidden entries are skipped.
  // A folder that cannot be read is logged and passed over; the walk goes on. Never fails as a whole.
  static std::vector<std::string> readImagesDirectory(const std::string& path);
};

class KyTreeVolumeNode : public KyTreeChildNode {
 public:
  using KyTreeChildNode::KyTreeChildNode;
};

// One file: its URL (held as the local path and whether the URL is folder-style), size and times in whole seconds
// since 1970. The directory reader makes every entry's URL folder-style, files included.
class KyTreeFileNode {
 public:
  static std::shared_ptr<KyTreeFileNode> createNewFileNodeWithURL(const std::filesystem::path& url,
                                                                  std::int64_t fileSize, std::int64_t createdTime,
                                                                  std::int64_t lastModifyTime);
  // None when the file's status cannot be read.
  static std::shared_ptr<KyTreeFileNode> createNewFileNodeWithURL(const std::filesystem::path& url);

  const std::filesystem::path& localPath() const { return path_; }
  // The URL as a local path, ending in "/" when folder-style.
  std::filesystem::path fileURL() const;
  // The URL's text: "file://" and the percent-escaped path.
  std::string absoluteString() const;
  std::string directory() const { return path_.parent_path().string(); }
  bool isDirectoryEntry() const { return isDirectory_; }
  std::int64_t fileSize() const { return fileSize_; }
  std::int64_t createdTime() const { return createdTime_; }
  std::int64_t lastModifyTime() const { return lastModifyTime_; }
  // MD5 of the URL text, the modification time (UTC, "yyyy-MM-dd HH:mm:ss +0000") and the size; computed once.
  const std::string& identifier();
  bool isEqual(const KyTreeFileNode& other) const;
  bool isImageFile() const;
  bool isSupportedImageFile() const;

 private:
  friend class KyTreeChildNode;
  std::filesystem::path path_;
  bool folderStyleURL_ = false;
  bool isDirectory_ = false;
  std::int64_t fileSize_ = 0;
  std::int64_t createdTime_ = 0;
  std::int64_t lastModifyTime_ = 0;
  std::optional<std::string> identifier_;
};

class KyTreeUtility {
 public:
  KyTreeUtility() = delete;
  static std::optional<std::vector<std::shared_ptr<KyTreeFileNode>>> searchInDirectory(const std::string& path,
                                                                                     unsigned options,
                                                                                     int* errorCode = nullptr) {
    return KyTreeChildNode::searchInDirectory(path, options, errorCode);
  }
};
