#pragma once
// Writes a new zip archive through minizip: files, folders (with everything below them) and bytes, each under an
// entry name of the caller's choice, deflated at zlib's default level, names in UTF-8 (flag bit 11), time stamps
// of the moment each entry is written. Archives are classic zip; an entry gets Zip64 fields only when it needs
// them (a file of 4 GiB or more), so small archives stay readable by every tool.
//
// Safety: the archive is written under a hidden temporary name beside the destination and renamed into place by
// close(), so a failed or abandoned archive never replaces anything and never leaves half a zip under the chosen
// name. Entry names that could leave the folder they are extracted into ("..", absolute paths, backslashes, drive
// letters, empty components) are refused. Folders are added without following symbolic links.
//
// One writer belongs to one thread at a time. Not copyable.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/foundation/Error.h"

namespace platform {

class ZipWriter {
 public:
  static constexpr const char* kErrorDomain = "ZipWriter";
  enum ErrorCode : int {
    kErrorBadEntryName = 1,  // the name could leave the archive's folder, or is not UTF-8
    kErrorArchive = 2,       // minizip refused (userInfo "status")
    kErrorClosed = 3,        // the writer was already closed or discarded
  };

  // Starts an archive that close() will put at `archivePath`. Null and `error` when its folder cannot take the
  // temporary file.
  static std::unique_ptr<ZipWriter> create(const std::filesystem::path& archivePath, Error* error = nullptr);

  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  // Discards the archive unless close() succeeded.
  ~ZipWriter();

  // Adds the regular file at `source` (a final symbolic link is followed) as `entryName`. The file is streamed, not
  // loaded, and read past the page cache. False and `error` when the name is refused, the file cannot be read (an
  // entry already begun keeps the bytes read so far) or the archive cannot be written.
  bool addFile(const std::filesystem::path& source, std::string_view entryName, Error* error = nullptr);
  // Adds `length` bytes as `entryName` (an empty entry for 0).
  bool addData(std::string_view entryName, const void* bytes, std::size_t length, Error* error = nullptr);
  // Adds the folder entry "entryName/" and everything below `folder` under it, in name order. Symbolic links and
  // special files are left out. Stops at the first failure.
  bool addFolder(const std::filesystem::path& folder, std::string_view entryName, Error* error = nullptr);

  // Finishes the archive and renames it into place (replacing a file that is there). False and `error` when that
  // fails; the temporary file is removed then.
  bool close(Error* error = nullptr);
  // Abandons the archive: nothing appears at the destination.
  void discard();

  // True for a name that stays inside the folder an archive is extracted into.
  static bool isSafeEntryName(std::string_view name);

 private:
  struct Impl;
  explicit ZipWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
