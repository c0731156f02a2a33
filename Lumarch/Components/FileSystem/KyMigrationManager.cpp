#include "Lumarch/Components/FileSystem/KyMigrationManager.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "Lumarch/Common/KyLog.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "platform/data/UserDefaults.h"

namespace {

// -1 not read yet, else 0/1. Every node creation asks, so the defaults are read once.
std::atomic<int> gMigrated{-1};

}  // namespace

bool KyMigrationManager::fileTagMigrated() {
  int v = gMigrated.load(std::memory_order_acquire);
  if (v < 0) {
    v = platform::UserDefaults::standardUserDefaults().boolForKey(kFileTagMigratedKey) ? 1 : 0;
    int expected = -1;
    if (!gMigrated.compare_exchange_strong(expected, v)) v = expected;  // a setter got there first
  }
  return v == 1;
}

void KyMigrationManager::setFileTagMigrated(bool migrated) {
  platform::UserDefaults::standardUserDefaults().setBool(migrated, kFileTagMigratedKey);
  gMigrated.store(migrated ? 1 : 0, std::memory_order_release);
}

namespace {

std::recursive_mutex gMigrationMu;  // held for a whole migration run

// The grade tag that the file of `node` had before the migration: its stored record's grade when the record is
// this file's, else the tag the node read when it was made.
std::int32_t tagBeforeMigration(const KyFileSystemItem& node) {
  if (const auto stored = KyImageItemModel::storedRecordForKey(node.iNodeIdentifier())) {
    if (KyImageItemModel::isStoredRecordCurrent(*stored, node))
      return KyFSItemUtitlity::getFileItemTagWithImageGrade(stored->storedGrade());
    return 0;
  }
  return node.fileTag();
}

void migrate(const KyFileSystemItem& node, std::unordered_set<std::uint64_t>& done) {
  const std::uint64_t inode = node.iNodeNumber();
  // Inode 0 means the file could not be examined: "tag0" would be shared by every such file.
  if (inode == 0 || !done.insert(inode).second) return;
  const std::int32_t tag = tagBeforeMigration(node);
  if (tag == 0 && KyFSItemUtitlity::getFileTagWithINode(inode) != 0) return;  // never replace a grade by none
  KyFSItemUtitlity::setFileTag(tag, inode);
}

}  // namespace

void KyMigrationManager::doFileTagMigrateIfNeed(const std::vector<std::shared_ptr<KyFSImageItem>>& images,
                                                const std::vector<std::shared_ptr<KyFSVideoItem>>& videos) {
  std::lock_guard lock(gMigrationMu);
  if (fileTagMigrated()) return;
  std::unordered_set<std::uint64_t> done;
  for (const auto& node : images)
    if (node) migrate(*node, done);
  for (const auto& node : videos)
    if (node) migrate(*node, done);
  setFileTagMigrated(true);
  KyLogInfo("file tags migrated for %zu files", done.size());
}
