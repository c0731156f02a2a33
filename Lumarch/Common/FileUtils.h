#pragma once
// Class-level file operations the rest of the code calls instead of the file system directly. They report no
// failures beyond their results: where the operation has no result, a failure simply leaves things as they were.
// Stateless; safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"

class FileUtils {
 public:
  // Attributes that setFile() can change; unset members are left alone.
  struct Attributes {
    std::optional<std::uint32_t> posixPermissions;  // e.g. 0644
    std::optional<platform::Date> modificationDate;
  };

  // Search-path codes getAppDirectory() answers.
  static constexpr unsigned kDocumentsCode = 9;
  static constexpr unsigned kCachesCode = 13;

  FileUtils() = delete;

  static bool isFileExisted(const std::string& path);      // false for an empty path
  static bool isDirectoryExisted(const std::string& path); // something is there and it is a folder
  static bool deleteFile(const std::string& path);         // false for an empty path; else the removal's result
  static bool createFile(const std::string& path);         // an empty file; false when it cannot be made
  // Copies the file or folder (with its contents); false when the destination exists or the copy fails.
  static bool copyFile(const std::string& from, const std::string& to);
  // The user's Caches (13) or Documents (9) folder; null for any other code.
  static std::optional<std::string> getAppDirectory(unsigned searchPathCode);

  static void setFile(const std::string& path, const Attributes& attributes);  // when something is there
  static void createDirectory(const std::string& path);   // with missing parents
  static void deleteDirectory(const std::string& path);   // when it is an existing folder, with its contents
  // Removes every entry of the folder, going on after a failed removal; nothing when it cannot be listed.
  static void clearDirectory(const std::string& path);
  static void deleteFileError(const std::string& path);   // removes whatever is at the path
  // Replaces what is at `to` with a copy of `from`. A copy that fails leaves `to` as it was (and a missing `from`
  // changes nothing).
  static void copyItemFrom(const std::string& from, const std::string& to);

  // The sum of the sizes of every entry below the folder (sub-folders' own sizes included, links not followed);
  // 0 for an empty folder; -1 when the path is not a folder or cannot be listed. Unreadable sub-folders add
  // their own size only.
  static double getDirectorySizeForPath(const std::string& path);
  // Free bytes of the file system that holds the user's Documents folder (or, when that folder does not exist
  // yet, its nearest existing parent); -1 when that cannot be read.
  static double getFileSystemFreeSize();
  // The MD5 digest of the file as 32 lower-case hex digits, read 16 KiB at a time; null when it cannot be read.
  static std::optional<std::string> fileMD5(const std::string& path);
  // Nothing to do on this platform (no cloud backup to exclude from); true.
  static bool disableFileBackup(const std::string& path);
};
