#pragma once
// The standard per-user folders as path strings, and a table of numbered folders of which the story front end
// uses the story-data folder (42). Safe from any thread: the cached folders are filled under one process-wide
// lock, and the numbered table is built once and then only read (until destroyFoldersPathFactory()).
//
// The numbered table (ids are unsigned 32-bit): 1 home, 2 Documents, 3 the application bundle, 4 the temporary
// folder, 5 the Library folder, 42 Documents/.ovra/OvraStoryData, 43 Documents/.ovra/OvraStoryVideo; no other rows.
#include <cstdint>
#include <optional>
#include <string>

class NSPathEx {
 public:
  static constexpr std::uint32_t kStoryDataFolderId = 42;
  static constexpr std::uint32_t kStoryVideoFolderId = 43;

  NSPathEx() = delete;

  static std::string HomePath();  // "" when the home folder is unknown
  static std::string TempPath();  // the temporary folder, standardised
  static std::string AppPath();   // the installed tree of the running program
  // The user's Documents and Library folders, cached on first use (an empty cached value counts as absent).
  static std::string DocPath();
  static std::string LibPath();
  // The shared-file folder; on this platform always the Documents folder. Cached like DocPath().
  static std::string SharedFilePath();
  static std::string DownloadsPath();  // SharedFilePath() + "/files/Downloads"

  // Stores the flag and drops the cached shared-file folder. No folder depends on the flag.
  static void setHasMovedFilesToSharedContainer(bool moved);
  static bool hasMovedFilesToSharedContainer();

  // Removes the file or folder (with its contents) at `path`; an empty path and failures are ignored.
  static void RemovePath(const std::string& path);

  // Builds the numbered table when there is none and creates each row's folder when nothing exists at its path.
  static void createFoldersPathFactory();
  // Drops the table; the next use builds it again and again creates missing folders.
  static void destroyFoldersPathFactory();
  // For an id of 2 to 43 with a row: the row's folder, with `name` appended as a last component when not empty
  // (builds the table first when needed). Null for ids outside 2 to 43 and for ids without a row.
  static std::optional<std::string> filePathInFolder(std::uint32_t folderId, const std::string& name = {});

  // Test hook: forgets the cached Documents, Library and shared-file folders (they follow HOME afterwards).
  static void resetCachesForTesting();
};
