#pragma once
// The desktop Trash as the freedesktop.org Trash specification defines it, so that the file manager shows, restores
// and empties what this program trashed. Safe from any thread; each call works on the disk alone.
//
// Layout of a trash folder (the home trash is $XDG_DATA_HOME/Trash):
//   files/<name>             the trashed file or folder itself
//   info/<name>.trashinfo    a small text file, written before the move:
//                              [Trash Info]
//                              Path=<original path, percent-encoded as in URLs; '/' kept>
//                              DeletionDate=<local time, yyyy-MM-ddTHH:mm:ss>
// A file of another volume goes to that volume's own trash when it may ($topdir/.Trash/$uid when $topdir/.Trash is
// a sticky, non-link folder, else $topdir/.Trash-$uid); its Path is then relative to $topdir. When the volume has no
// usable trash it goes to the home trash by copy, and the original is removed only after the copy is complete.
// Name collisions get " (2)", " (3)", ... before the extension. Info files over 64 KiB or without a valid Path are
// skipped by readers, as are info files whose trashed file is gone.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

namespace platform {

struct TrashItem {
  std::string name;                    // the name in files/ (and info/ with ".trashinfo")
  std::filesystem::path trashFolder;   // the folder holding files/ and info/
  std::filesystem::path trashedPath;   // trashFolder/files/name
  std::filesystem::path originalPath;  // absolute
  std::optional<Date> deletionDate;    // nothing when the info file has none or an unreadable one
};

class Trash {
 public:
  struct Options {
    std::filesystem::path homeTrash;  // empty: $XDG_DATA_HOME/Trash, read at each call
    bool useTopDirectoryTrash = true;
    // The volume's top folder (mount point) holding a path; empty: found from device numbers. A test hook.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> topDirectoryOf;
    std::function<Date()> clock;  // the deletion time; empty: now
    std::string timeZone;         // of DeletionDate texts; empty: local
  };

  Trash();
  explicit Trash(Options options);

  // Moves the file, folder or link at `path` (a final link itself, not its target) into the trash and returns
  // where it went. Refuses (EINVAL) a path whose parent folder cannot be resolved, the home trash itself, a folder
  // that holds it, and a mount point (EBUSY). On failure nothing has moved.
  std::optional<TrashItem> trashItem(const std::filesystem::path& path, Error* error = nullptr) const;

  // The items of the home trash, in no particular order. An unreadable trash gives nothing and `error`; a missing
  // one is simply empty.
  std::vector<TrashItem> items(Error* error = nullptr) const;
  // The items of any trash folder; `topDirectory` resolves the relative Paths of a volume's trash. Deletion
  // dates are read in `timeZone` (empty: local), as they were written.
  static std::vector<TrashItem> itemsIn(const std::filesystem::path& trashFolder,
                                        const std::filesystem::path& topDirectory = {}, Error* error = nullptr,
                                        const std::string& timeZone = {});

  // Moves the item back to its original path (or `destination` when given; it must be absolute), making missing
  // parent folders, and removes its info file. Never replaces anything: when the place is occupied it fails with
  // EEXIST and the item stays in the trash. Returns the restored path.
  std::optional<std::filesystem::path> restore(const TrashItem& item, Error* error = nullptr,
                                               const std::filesystem::path& destination = {}) const;

  // Deletes the item for good (the file or folder and its info file).
  bool erase(const TrashItem& item, Error* error = nullptr) const;

  // The home trash folder (not created); nothing when the data folder is unknown.
  std::optional<std::filesystem::path> homeTrashPath() const;

 private:
  std::optional<TrashItem> place(const std::filesystem::path& original, const std::filesystem::path& trashFolder,
                                 const std::filesystem::path& topDirectory, Error* error) const;
  std::string deletionDateText() const;

  const Options options_;
};

}  // namespace platform
