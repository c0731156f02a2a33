#pragma once
// Remembered access to single files and folders the user chose, kept in the standard user defaults under the
// item's own path. This desktop confines no process, so a bookmark is simply the item's absolute path (its UTF-8
// bytes); "starting access" resolves it and hands the path back. The same data is what the face service receives
// for the favourite folders. Safe from any thread.
#include <optional>
#include <string>

#include "platform/foundation/Data.h"

namespace platform {
class UserDefaults;
}

class HGBookmark {
 public:
  // The shared store over the standard user defaults, created on first use.
  static HGBookmark& defaultShareBookmark();
  // A store over `defaults` (tests and tools); `defaults` must outlive it.
  explicit HGBookmark(platform::UserDefaults& defaults);

  // Stores a bookmark of the item under `path` and writes the defaults to disk; true on success. False (with a
  // debug line) when there is nothing at the path to bookmark.
  bool saveOpenFileToBookmarkWithFilePath(const std::string& path);
  // The item's path resolved from the bookmark stored under `path`; null when none is stored or it cannot be
  // resolved.
  std::optional<std::string> BookmarkStartAccessingSecurityScopedResourceWithFilePath(const std::string& path);
  // True when the stored bookmark resolves (access then ends; nothing to release here); false otherwise.
  bool BookmarkStopAccessingSecurityScopedResourceWithFilePath(const std::string& path);
  // Removes the bookmark stored under `path`: true when there was one (the defaults are written later).
  bool removeFileBookmarkInfoWithFilePath(const std::string& path);

  // The bookmark data of an absolute path, and back; resolving refuses anything but a plain absolute path.
  static platform::Data bookmarkDataForPath(const std::string& path);
  static std::optional<std::string> pathFromBookmarkData(const platform::Data& data);

 private:
  platform::UserDefaults& defaults_;  // borrowed
};
