#pragma once
// When each file of the application's trash was trashed, for files that cannot carry the "LastTrashTime" attribute
// (a file system without extended attributes). Without it such a file would read as trashed in 1970 and be purged
// by the next purge; with it, it ages like any other.
//
// File format: a binary property list at <trash folder>/../TrashTimes.plist, a dictionary from the file's name in
// the trash folder to a dictionary {"time": real, seconds since 1970; "inode": integer}. An entry whose inode does
// not match the file now under that name belongs to an earlier file and is replaced. A file over 8 MiB, or one that
// does not parse, is treated as empty (and rewritten on the next change); entries of another shape are skipped.
// Written atomically (a reader sees the old or the new document).
//
// Safe from any thread: one lock guards the read-modify-write of the file.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ky::internal {

class KyTrashTimeStore {
 public:
  struct Item {
    std::string name;         // the name in the trash folder
    std::uint64_t inode = 0;  // the file now under that name
  };

  // The record's file for a trash folder.
  static std::filesystem::path recordPathFor(const std::filesystem::path& trashFolder);

  // Remembers that the file `item` of `trashFolder` was trashed at `time`.
  void record(const std::filesystem::path& trashFolder, const Item& item, double time);
  // The trash times of `withoutAttribute` (files of the trash lacking the attribute): the remembered time when the
  // entry is this file's, else `now`, which is remembered from then on. Entries of names that are not in
  // `allNames` (files gone from the trash) are forgotten. Writes the record when anything changed.
  std::map<std::string, double> reconcile(const std::filesystem::path& trashFolder,
                                          const std::vector<Item>& withoutAttribute,
                                          const std::vector<std::string>& allNames, double now);

 private:
  struct Entry {
    double time = 0;
    std::uint64_t inode = 0;
  };
  using Entries = std::map<std::string, Entry>;
  static Entries load(const std::filesystem::path& file);
  static void save(const std::filesystem::path& file, const Entries& entries);

  std::mutex mu_;  // serialises the read-modify-write of the record's file
};

}  // namespace ky::internal
