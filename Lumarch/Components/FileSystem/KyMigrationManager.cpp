#include "Lumarch/Components/FileSystem/KyMigrationManager.h"

#include <atomic>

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
