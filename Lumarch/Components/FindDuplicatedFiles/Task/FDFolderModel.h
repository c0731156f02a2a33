#pragma once
// The records of the duplicate finder's answers. A folder entry names a folder and either the folders it shares
// duplicates with (a top-level entry) or the duplicates it shares with one folder (a related or same-folder entry);
// a relation names a folder pair for the queries and deletions of FindDuplicatedTask. Plain data, no Qt.
//
// Threads: made by the task on its worker and handed to the main thread; afterwards only the main thread touches
// them (the result views keep `isExpanded` there).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KyFileSystemItem;

struct FDFolderModel {
  using FileList = std::vector<std::shared_ptr<KyFileSystemItem>>;
  using FolderList = std::vector<std::shared_ptr<FDFolderModel>>;

  std::optional<std::string> folderPath;  // the folder this entry shows
  std::optional<std::string> relatePath;  // the folder it is compared with; none for a top-level entry
  std::int64_t size = 0;                  // bytes of the duplicate files counted for the entry
  std::int64_t fileCount = 0;             // number of duplicate files counted for the entry
  std::int32_t folderCount = 0;           // not set by the finder
  bool isExpanded = false;                // expansion state of the result views
  std::optional<FolderList> relateFolders;
  std::optional<FileList> dupsPhotos;

  // Duplicates inside one folder: both paths equal (two absent paths count as equal).
  bool isSameFolder() const { return folderPath == relatePath; }
};

struct FDRelateModel {
  std::optional<std::string> primaryPath;
  std::optional<std::string> relatePath;

  FDRelateModel() = default;
  FDRelateModel(std::optional<std::string> primary, std::optional<std::string> relate)
      : primaryPath(std::move(primary)), relatePath(std::move(relate)) {}
  // A related entry gives (its relatePath, its folderPath); any other entry (its folderPath, none).
  static FDRelateModel initWithFolderModel(const FDFolderModel& folder) {
    if (folder.relatePath) return {folder.relatePath, folder.folderPath};
    return {folder.folderPath, std::nullopt};
  }
  bool hasPath() const { return primaryPath.has_value() || relatePath.has_value(); }
};
