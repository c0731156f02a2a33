#pragma once
// The one-time copy of every listed file's grade into the tag store ("tag<inode>"), after which nodes and records
// read grades from there (KyMigrationManager holds the flag). Run by the file-system manager behind the collection
// step that ends a loading pass; does nothing once the flag is set.
//
// Grades given before the migration are kept: each file's grade is taken from its stored record as it is at the
// moment of the migration (a page may have changed it after the node was made), and a grade already in the tag store
// is never replaced by "no grade". A stored record of another file under a reused inode contributes nothing.
//
// Safe from any thread; two runs never overlap (a lock private to the migration, held for its whole run).
#include <memory>
#include <vector>

class KyFSImageItem;
class KyFSVideoItem;

class KyFileTagMigration {
 public:
  KyFileTagMigration() = delete;

  // Migrates the tags of `images` and then `videos` unless the flag is already set, then sets it. The writes are
  // synchronous.
  static void doFileTagMigrateIfNeed(const std::vector<std::shared_ptr<KyFSImageItem>>& images,
                                     const std::vector<std::shared_ptr<KyFSVideoItem>>& videos);
};
