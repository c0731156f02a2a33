#pragma once
// The file node of one video: the base node with kind 1 and the same value equality as image nodes.
#include <filesystem>
#include <memory>
#include <string>

#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"

class KyFSVideoItem : public KyFileSystemItem {
 public:
  static constexpr const char* kClassName = "KyFSVideoItem";

  KyFSVideoItem() = default;
  explicit KyFSVideoItem(const std::filesystem::path& url, const std::shared_ptr<KyFileSystemItem>& parent = nullptr)
      : KyFileSystemItem(url, parent) {}
  explicit KyFSVideoItem(const ResolvedPath& resolved) : KyFileSystemItem(resolved) {}
  static std::shared_ptr<KyFSVideoItem> createNewFileNodeWithURL(const std::filesystem::path& url);

  std::int64_t type() const override { return 1; }
  std::filesystem::path localPath() const { return fullPath(); }
  std::string absoluteString() const { return fullPathText(); }
  std::string directory() const;
  std::filesystem::path coverPath() const { return fullPath(); }

  bool isEqualToItem(const KyFileSystemItem& other) const override;
  std::size_t hash() const override;

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }

  std::string className() const override { return kClassName; }

 private:
  std::string identifier_;
};
