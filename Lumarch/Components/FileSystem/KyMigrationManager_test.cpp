// The one-time move of grades into the tag store.
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"

#include <gtest/gtest.h>

#include <thread>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"

namespace kyfstest {
namespace {

using KyMigrationManagerTest = KyFSTest;

// Stores a record of the file with `grade`, as pages did before the migration.
void storeGrade(const std::shared_ptr<KyFileSystemItem>& node, std::int64_t grade) {
  auto record = KyImageItemModel::recordForNode(node);
  ASSERT_NE(record, nullptr);
  record->setGrade(grade);
  KyDatabaseManager::sharedDB().syncSetObject(record, node->iNodeIdentifier());
}

TEST_F(KyMigrationManagerTest, GradesGivenBeforeTheMigrationAreKept) {
  // Graded before its node was made.
  auto good = std::make_shared<KyFSImageItem>(write("good.jpg", "1"));
  storeGrade(good, 1000);
  good = std::make_shared<KyFSImageItem>(good->fullPath());
  ASSERT_EQ(good->fileTag(), 1);
  // Regraded by a page after the node was made: the node's tag is out of date.
  auto regraded = std::make_shared<KyFSImageItem>(write("regraded.jpg", "22"));
  storeGrade(regraded, 2000);
  regraded = std::make_shared<KyFSImageItem>(regraded->fullPath());
  storeGrade(regraded, 3000);
  ASSERT_EQ(regraded->fileTag(), 2);
  // No record grade, but a tag already in the store (written by another route): kept, not replaced by none.
  auto tagged = std::make_shared<KyFSVideoItem>(write("tagged.mp4", "333"));
  KyFSItemUtitlity::setFileTag(2, tagged->iNodeNumber());
  auto ungraded = std::make_shared<KyFSImageItem>(write("plain.jpg", "4444"));

  KyMigrationManager::doFileTagMigrateIfNeed({good, regraded, ungraded}, {tagged});
  ASSERT_TRUE(KyMigrationManager::fileTagMigrated());
  EXPECT_EQ(KyFSItemUtitlity::getFileTagWithINode(good->iNodeNumber()), 1);
  EXPECT_EQ(KyFSItemUtitlity::getFileTagWithINode(regraded->iNodeNumber()), 4);
  EXPECT_EQ(KyFSItemUtitlity::getFileTagWithINode(tagged->iNodeNumber()), 2);
  EXPECT_EQ(KyFSItemUtitlity::getFileTagWithINode(ungraded->iNodeNumber()), 0);
  // From now on records read the tag store.
  EXPECT_EQ(KyImageItemModel::recordForNode(regraded)->grade(), 3000);

  // Once done, never again: a second run (also two at once) writes nothing.
  KyFSItemUtitlity::setFileTag(1, regraded->iNodeNumber());
  std::thread other([&] { KyMigrationManager::doFileTagMigrateIfNeed({regraded}, {}); });
  KyMigrationManager::doFileTagMigrateIfNeed({regraded}, {});
  other.join();
  EXPECT_EQ(KyFSItemUtitlity::getFileTagWithINode(regraded->iNodeNumber()), 1);
}

TEST_F(KyMigrationManagerTest, AFileOutOfReachDuringTheMigrationKeepsItsGrade) {
  // Graded before the migration, but not in the lists when it ran (its disk was unplugged, say).
  auto away = std::make_shared<KyFSImageItem>(write("away.jpg", "1"));
  storeGrade(away, 2000);
  KyMigrationManager::doFileTagMigrateIfNeed({}, {});
  ASSERT_TRUE(KyMigrationManager::fileTagMigrated());
  ASSERT_FALSE(KyFSItemUtitlity::storedFileTagWithINode(away->iNodeNumber()));

  // Its record still answers its grade, and the node seen again carries the grade into the tag store.
  EXPECT_EQ(KyImageItemModel::recordForNode(away)->grade(), 2000);
  away = std::make_shared<KyFSImageItem>(away->fullPath());
  EXPECT_EQ(away->fileTag(), 2);
  EXPECT_EQ(KyFSItemUtitlity::storedFileTagWithINode(away->iNodeNumber()), 2);
  // Graded again, the tag store holds the new grade; cleared, "no grade" is kept rather than the old field.
  auto record = KyImageItemModel::recordForNode(away);
  record->setGrade(1000);
  EXPECT_EQ(KyImageItemModel::recordForNode(away)->grade(), 1000);
  record->setGrade(0);
  EXPECT_EQ(record->grade(), 0);
  EXPECT_EQ(std::make_shared<KyFSImageItem>(away->fullPath())->fileTag(), 0);
}

}  // namespace
}  // namespace kyfstest
