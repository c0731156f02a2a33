#include "Lumarch/Components/FileSystem/KyShownImagesExifResolver.h"

#include <gtest/gtest.h>

#include "Lumarch/Common/KyDispatch.h"
#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/KyImageSetFactory.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "platform/foundation/RunLoop.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/system/DateFormatter.h"

namespace fx = platform::imageio::testing;

namespace {

using kyfstest::KyFSTest;
constexpr double kBoundSeconds = 20;

class KyShownImagesExifResolverTest : public KyFSTest {
 protected:
  // A JPEG shot on `shot` ("yyyy:MM:dd HH:mm:ss"), copied today (its creation time is now).
  std::shared_ptr<KyImageItemModel> photo(const std::string& name, const std::string& shot) {
    const auto path = root() / name;
    EXPECT_TRUE(fx::writeJpeg(path, {32, 24, 3, 0}));
    fx::ExifSpec exif;
    exif.dateTimeOriginal = shot;
    EXPECT_TRUE(fx::writeExif(path, exif));
    return std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(path));
  }
  // The month of the day view's first section (order 5).
  static std::string dayViewMonth(const std::vector<std::shared_ptr<KyImageItemModel>>& records) {
    const auto root = KyImageSetFactory::buildImageSetWithModels(records, KyImageSetFactory::kGroupByMonth);
    if (!root || root->childrenCount() == 0) return "";
    return root->childrenImageSets().front()->timeStringWithFormat("yyyy-MM");
  }
  static std::string firstMonthText(const std::vector<std::shared_ptr<KyImageItemModel>>& records) {
    const auto root = KyImageSetFactory::buildImageSetWithModels(records, 8);
    if (!root || root->childrenCount() == 0) return "";
    return root->childrenImageSets().front()->dateString().value_or("");
  }
};

TEST_F(KyShownImagesExifResolverTest, ShownPhotoTakesItsShotDateAndTheStoredSummaryOutlivesTheRecord) {
  const auto record = photo("copied_today.jpg", "2014:09:19 10:20:30");
  // Asked before anything read the file: the record answers no shot date and groups under today's month.
  EXPECT_FALSE(record->shotDate());
  EXPECT_NE(firstMonthText({record}), "2014年09月");

  int changed = 0;
  const auto resolver = KyShownImagesExifResolver::create([&] { ++changed; });
  resolver->resolveRecords({record});
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return changed == 1; }, kBoundSeconds));
  EXPECT_EQ(record->shotDate(), platform::DateFormatter::parse("2014:09:19 10:20:30", "yyyy:MM:dd HH:mm:ss"));
  EXPECT_EQ(firstMonthText({record}), "2014年09月");
  EXPECT_EQ(dayViewMonth({record}), "2014-09") << "the day view groups by the creation date, which went back";

  // The next run: a new record of the same file finds the stored summary without the resolver.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  const auto again = std::make_shared<KyImageItemModel>(record->fileNode());
  EXPECT_EQ(firstMonthText({again}), "2014年09月");
}

TEST_F(KyShownImagesExifResolverTest, RecordThatAnsweredBeforeTheSummaryWasStoredRegroupsWithoutAnotherRead) {
  const auto record = photo("early.jpg", "2016:02:03 04:05:06");
  EXPECT_FALSE(record->shotDate());
  // Another reader (a day section, the places pass) stores the summary meanwhile.
  const auto other = KyImageExifDataResolveService::serviceWithDelegate({});
  other->resolveImageExif(record->fileNode());
  other->waitUntilIdleForTesting();
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_FALSE(record->shotDate());

  // The next run's node of the file: it knows nothing of the summary until the shown records look it up.
  const auto next = std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(record->fileNode()->fullPath()));
  EXPECT_NE(dayViewMonth({next}), "2016-02");

  int changed = 0;
  const auto resolver = KyShownImagesExifResolver::create([&] { ++changed; });
  resolver->resolveRecords({record, next});
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return changed == 1; }, kBoundSeconds));
  EXPECT_EQ(firstMonthText({record}), "2016年02月");
  EXPECT_EQ(dayViewMonth({next}), "2016-02");
}

TEST_F(KyShownImagesExifResolverTest, NothingToTellWhenNoShownRecordChanges) {
  const auto plain = root() / "plain.png";
  ASSERT_TRUE(fx::writePng(plain, 8, 8, false));
  const auto record = std::make_shared<KyImageItemModel>(std::make_shared<KyFSImageItem>(plain));
  int changed = 0;
  const auto resolver = KyShownImagesExifResolver::create([&] { ++changed; });
  resolver->resolveRecords({record, nullptr});
  resolver->waitUntilIdleForTesting();
  // Whatever the pass posted is on the main queue by now; a marker posted after it runs after it.
  bool drained = false;
  KyDispatch::main().async([&] { drained = true; });
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return drained; }, kBoundSeconds));
  EXPECT_EQ(changed, 0);
  // The file was read and its summary stored, so the next visit reads nothing.
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  const auto stored = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName)
                          ->objectForKey(KyExifInfoModel::databaseKeyByINode(record->iNodeNumber()))
                          .object<KyExifInfoModel>();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->resolvedState, KyExifInfoModel::kResolvedNothing);
}

}  // namespace
