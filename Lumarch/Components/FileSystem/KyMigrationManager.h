#pragma once
// The one-time move of every file's grade tag into the key-value store ("tag<inode>"). Until it has run, grades
// live in the stored image records; from then on, nodes and records read them from the tag store.
// The state is the standard-defaults boolean "doFileTagMigrateIfNeed". Safe from any thread.
//
// Here is the flag that the nodes and records read; the migration pass itself comes with the file-system
// manager's loading.
class KyMigrationManager {
 public:
  static constexpr const char* kFileTagMigratedKey = "doFileTagMigrateIfNeed";

  KyMigrationManager() = delete;

  // The flag, false when absent. Read once from the defaults and then kept: only setFileTagMigrated() changes it.
  static bool fileTagMigrated();
  // Stores the flag (the migration sets it once; tests set and clear it).
  static void setFileTagMigrated(bool migrated);
};
