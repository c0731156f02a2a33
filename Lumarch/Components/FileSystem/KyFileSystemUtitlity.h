#pragma once
// Folder listings of the file-system model. Each scan reads one folder with a single listing (names and entry
// types; a status call only for entries it keeps, when their node is made), skips hidden entries, keeps the
// entries matching its option, wraps each in a new node, and returns them newest first by creation time (the
// external-disk scan keeps the listing order). Stateless; safe from any thread.
//
// Errors: a folder that cannot be listed gives null and, when asked, an error whose code is the system error
// number (13: permission denied) and whose domain is the system's text for it.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

class KyFileSystemItem;

class KyFileSystemUtitlity {
 public:
  using NodeList = std::vector<std::shared_ptr<KyFileSystemItem>>;

  // Search options.
  static constexpr unsigned kImages = 1;
  static constexpr unsigned kSubfolders = 2;        // not photo libraries, not application or plug-in bundles
  static constexpr unsigned kPhotoLibraries = 3;    // folders whose name ends in "photoslibrary"
  static constexpr unsigned kVideos = 4;
  static constexpr unsigned kImagesAndVideos = 5;

  static constexpr const char* kLibraryImagesKey = "image";
  static constexpr const char* kLibraryVideosKey = "video";

  KyFileSystemUtitlity() = delete;

  // Options 1 (image nodes), 2 (folder nodes) and 3 (library nodes); option 4 keeps video files of any entry
  // type; 5 and others keep nothing. A listed folder always gives an array, possibly empty.
  static std::optional<NodeList> searchInDirectory(const std::filesystem::path& folder, unsigned option,
                                                   platform::Error* error = nullptr);
  // A folder's own media: options 1 to 5 (5: images, and videos for what is no image); other values keep
  // nothing. An empty result is null, with no error.
  static std::optional<NodeList> searchResInDirectory(const std::filesystem::path& folder, unsigned option,
                                                      platform::Error* error = nullptr);
  // The subfolders of a folder on an external disk, as unscanned disk-folder nodes in listing order, without
  // application bundles and photo libraries.
  static std::optional<NodeList> searchInExternalDirectory(const std::filesystem::path& folder,
                                                           platform::Error* error = nullptr);
  // Every image and video below the folder, at any depth, as nodes marked as photo-library files: "image" and
  // "video" each present when non-empty. An unreadable subfolder adds nothing.
  static std::optional<std::map<std::string, NodeList>> searchResInLibrary(const std::filesystem::path& folder,
                                                                           platform::Error* error = nullptr);
};
