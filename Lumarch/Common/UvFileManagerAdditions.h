#pragma once
// Small file-system helpers over path strings: a folder chain made one level at a time, existence filters and
// unique file names. Stateless; safe from any thread. Nothing here throws.
#include <optional>
#include <string>

class UvFileManagerAdditions {
 public:
  UvFileManagerAdditions() = delete;

  // False, doing nothing, when `path` already is a folder. Otherwise walks upwards from the path to the first
  // ancestor that is empty or an existing folder (an ancestor that exists as a file is walked past), then creates
  // the missing components from the top down, one level each, ignoring their results; returns true. New folders
  // get `mode` less the umask: the usual 0777 for the user's folders, 0700 for the program's own data.
  static bool createDirectoriesForPath(const std::string& path, unsigned mode = 0777);

  static std::optional<std::string> pathIfExists(const std::string& path);        // something is there
  static std::optional<std::string> pathIfDirectory(const std::string& path);     // a folder is there
  static std::optional<std::string> pathIfNotDirectory(const std::string& path);  // something other than a folder

  // `path` itself when nothing exists there; otherwise the first free "<folder>/<base>-<n>[.<ext>]" for n = 1, 2,
  // ...: for an existing photo.jpg, photo-1.jpg, photo-2.jpg and so on.
  static std::string uniquePathForPath(const std::string& path);

  // Removes the item when it exists and is not a folder; the removal's result. False for an empty path, a folder
  // or nothing there.
  static bool deleteFileAtPath(const std::string& path);
};
