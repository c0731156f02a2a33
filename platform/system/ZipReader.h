#pragma once
// Reads zip archives through minizip: the entry names, and extraction of the whole archive into a folder.
//
// Safety: archives come from outside (downloads), so extraction checks every entry before it writes anything. An
// archive holding an entry whose name could leave the folder ("..", absolute names, backslashes, drive letters,
// empty components; see ZipWriter::isSafeEntryName), a symbolic link, a special file, an encrypted entry or more
// than kMaxEntries entries is refused whole. Files are created without following links already in the folder, and
// extraction stops at kMaxExtractedBytes in all. An entry whose data fails its CRC fails the extraction (the files
// already written stay).
//
// One reader belongs to one thread at a time. Not copyable.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform {

class ZipReader {
 public:
  static constexpr const char* kErrorDomain = "ZipReader";
  enum ErrorCode : int {
    kErrorOpen = 1,          // not a zip archive, or unreadable
    kErrorUnsafeEntry = 2,   // an entry could leave the folder, is a link or special file, or is encrypted
    kErrorArchive = 3,       // minizip failed reading (userInfo "status"), or an entry's CRC is wrong
    kErrorWrite = 4,         // a file or folder could not be made in the destination (POSIX reason in userInfo)
    kErrorTooLarge = 5,      // too many entries or too many bytes
  };
  static constexpr std::size_t kMaxEntries = 100000;
  static constexpr std::uint64_t kMaxExtractedBytes = std::uint64_t{8} << 30;

  // Opens the archive at `path`. Null and `error` when it cannot be read as a zip archive.
  static std::unique_ptr<ZipReader> open(const std::filesystem::path& path, Error* error = nullptr);

  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader();

  // The entry names in archive order (folders end in "/"), as stored.
  const std::vector<std::string>& entryNames() const;

  // Extracts every entry below `destination` (created when missing), replacing files of the same name. False and
  // `error` when an entry is refused (nothing written then) or writing fails. Extraction stops (kErrorTooLarge) once
  // `maxBytes` (at most kMaxExtractedBytes) have been written.
  bool extractAll(const std::filesystem::path& destination, Error* error = nullptr,
                  std::uint64_t maxBytes = kMaxExtractedBytes);

 private:
  struct Impl;
  explicit ZipReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
