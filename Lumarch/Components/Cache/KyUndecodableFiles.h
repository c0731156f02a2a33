#pragma once
// Files whose thumbnail could not be decoded (a camera JPEG holding only its EXIF header, a damaged download),
// each remembered with the size and modification time it had then, so that the grid shows them as broken at once
// instead of reading and failing on them again on every visit. A file whose size or modification time has changed
// since is tried again. Kept for the run, in memory; safe from any thread.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

class KyUndecodableFiles {
 public:
  static KyUndecodableFiles& shared();

  // Whether `path` failed to decode before and still has the size and modification time it had then.
  bool isKnownUndecodable(const std::filesystem::path& path) const;
  // Remembers that `path`, as it is now, does not decode. Nothing when the file cannot be examined.
  void remember(const std::filesystem::path& path);
  void clear();

 private:
  struct Identity {
    std::uintmax_t sizeBytes = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const Identity&) const = default;
  };
  static bool identityOf(const std::filesystem::path& path, Identity& out);

  mutable std::mutex mu_;  // guards failed_
  std::unordered_map<std::string, Identity> failed_;
};
