#pragma once
// The one-time move of every file's grade tag into the key-value store ("tag<inode>"). Until it has run, grades
// live in the stored image records; from then on, nodes and records read them from the tag store.
// The state is the standard-defaults boolean "doFileTagMigrateIfNeed". Safe from any thread.
//
// The migration is run by the file-system manager behind the collection step that ends a loading pass, over the
// files it listed. Grades given before it are kept: each file's grade is taken from its stored record as it is at
// the moment of the migration (a page may have changed it after the node was made), and a grade already in the tag
// store is never replaced by "no grade". A stored record of another file under a reused inode contributes nothing.
// A file that was out of reach (an unmounted disk) gets no tag; its record's grade stays valid until it is graded
// again. Two runs never overlap (a lock private to the migration, held for its whole run).
#include <memory>
#include <vector>

class KyFSImageItem;
class KyFSVideoItem;

class KyMigrationManager {
 public:
  static constexpr const char* kFileTagMigratedKey = "doFileTagMigrateIfNeed";

  KyMigrationManager() = delete;

  // The flag, false when absent. Read once from the defaults and then kept: only setFileTagMigrated() changes it.
  static bool fileTagMigrated();
  // Stores the flag (the migration sets it once; tests set and clear it).
  static void setFileTagMigrated(bool migrated);

  // Migrates the tags of `images` and then `videos` unless the flag is already set, then sets it. The writes are
  // synchronous.
  static void doFileTagMigrateIfNeed(const std::vector<std::shared_ptr<KyFSImageItem>>& images,
                                     const std::vector<std::shared_ptr<KyFSVideoItem>>& videos);
};
