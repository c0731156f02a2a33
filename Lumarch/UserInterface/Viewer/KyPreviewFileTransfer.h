#pragma once
// Moving or copying the viewer's file into a folder without ever losing a photo: an existing file of the same
// name is never replaced (the transfer fails with kErrorExists); a copy is written to the platform's hidden, locked
// temporary in the destination folder (platform::openPartialFile: one a killed program left is swept), flushed, and
// only then given its name (link, which fails rather than replace); a move
// across file systems is such a copy followed by removing the source, and the source goes only after the copy is
// complete and named. A failed transfer leaves the source untouched and removes its partial copy.
//
// Runs on the caller's thread (blocking file I/O); safe from any thread.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/foundation/Error.h"

class KyPreviewFileTransfer {
 public:
  static constexpr const char* kErrorDomain = "KyPreviewFileTransfer";
  enum ErrorCode : int { kErrorExists = 1, kErrorSource = 2, kErrorWrite = 3, kErrorRemoveSource = 4 };

  KyPreviewFileTransfer() = delete;

  // `source` into `folder` under its own name. True on success; `error` filled on failure.
  static bool moveItem(const std::filesystem::path& source, const std::filesystem::path& folder,
                       platform::Error* error = nullptr);
  static bool copyItem(const std::filesystem::path& source, const std::filesystem::path& folder,
                       platform::Error* error = nullptr);

  // Test hook: the rename step of a move; answering EXDEV forces the cross-file-system path. Null: rename(2)
  // without replacing (renameat2 RENAME_NOREPLACE, or link and unlink where the file system lacks it).
  using RenameHook = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
  static void setRenameHookForTesting(RenameHook hook);
  // Test hook: called after each block written by a copy; answering false fails the write there.
  using WriteHook = std::function<bool(std::size_t bytesSoFar)>;
  static void setWriteHookForTesting(WriteHook hook);
};
