#pragma once
// The file node of one image: the base node with kind 0, value equality (same class, URL, dates and size), the
// path accessors that let a node stand where a path is expected, and the shot date from the file's EXIF summary.
// Made by the folder scans and by pages through createNewFileNodeWithURL; secure-coded with the base's keys.
// Threads as the base node; the shot-date cache is filled once under the node's own lock.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"

class KyFSImageItem : public KyFileSystemItem {
 public:
  static constexpr const char* kClassName = "KyFSImageItem";
  // Images of at most this many bytes are left out of face analysis.
  static constexpr std::int64_t kFaceClusterMinimumBytes = 100000;

  KyFSImageItem() = default;
  explicit KyFSImageItem(const std::filesystem::path& url, const std::shared_ptr<KyFileSystemItem>& parent = nullptr)
      : KyFileSystemItem(url, parent) {}
  explicit KyFSImageItem(const ResolvedPath& resolved) : KyFileSystemItem(resolved) {}
  // A new node for the file at `url`, with no parent.
  static std::shared_ptr<KyFSImageItem> createNewFileNodeWithURL(const std::filesystem::path& url);

  std::int64_t type() const override { return 0; }
  std::filesystem::path localPath() const { return fullPath(); }
  std::string absoluteString() const { return fullPathText(); }
  std::string directory() const;

  // Equal to the same object, or to another node of exactly this class with an equal URL, equal creation and
  // modification times and the same size.
  bool isEqualToItem(const KyFileSystemItem& other) const override;
  std::size_t hash() const override;

  // The date the picture was taken, from the file's resolved EXIF summary; nothing when there is none. The first
  // answer, absent included, is kept for the node's life (the next scan's node looks again).
  std::optional<platform::Date> shotDate() const override;
  // The creation time, or the shot date when that is usable and earlier (the memories date their days by it).
  std::optional<platform::Date> originalDate() const override;

  // The images the face analysis works on: `libraryImages` then `otherImages`, each in its order, without those
  // of kFaceClusterMinimumBytes bytes or less.
  static std::vector<std::shared_ptr<KyFSImageItem>> imageFilesForFaceCluster(
      const std::vector<std::shared_ptr<KyFSImageItem>>& libraryImages,
      const std::vector<std::shared_ptr<KyFSImageItem>>& otherImages);

  // Plain marks for the node's users; never coded.
  bool modified() const { return modified_; }
  void setModified(bool v) { modified_ = v; }
  const std::shared_ptr<platform::Coding>& imageFaceInfo() const {
    return rare_ ? rare_->imageFaceInfo : noRare().imageFaceInfo;
  }
  void setImageFaceInfo(std::shared_ptr<platform::Coding> info) {
    if (info || rare_) rare().imageFaceInfo = std::move(info);
  }
  const std::string& identifier() const { return rare_ ? rare_->identifier : noRare().identifier; }
  void setIdentifier(std::string id) {
    if (!id.empty() || rare_) rare().identifier = std::move(id);
  }

  std::string className() const override { return kClassName; }

 private:
  bool modified_ = false;
  // What few image nodes hold, kept apart so that the nodes of a large folder do not each carry room for it. Set
  // like the plain members (by the code that owns the node while it sets it up).
  struct Rare {
    std::shared_ptr<platform::Coding> imageFaceInfo;  // a KyImageFaceInfo of the face subsystem
    std::string identifier;
  };
  Rare& rare() {
    if (!rare_) rare_ = std::make_unique<Rare>();
    return *rare_;
  }
  static const Rare& noRare() {
    static const Rare empty;
    return empty;
  }
  std::unique_ptr<Rare> rare_;
  mutable platform::LookedUpDate shotDate_;  // requires lazyMutex()
};
