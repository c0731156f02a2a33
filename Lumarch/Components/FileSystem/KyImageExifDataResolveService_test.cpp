#include "Lumarch/Components/FileSystem/KyImageExifDataResolveService.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/KyImageSet.h"
#include "Lumarch/Components/FileSystem/KyImageSetFactory.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "platform/imageio/testsupport/Fixtures.h"
#include "platform/system/DateFormatter.h"

namespace fx = platform::imageio::testing;

namespace {

using kyfstest::KyFSTest;
using platform::Value;

std::shared_ptr<KyExifInfoModel> storedSummary(std::uint64_t inode) {
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  return KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName)
      ->objectForKey(KyExifInfoModel::databaseKeyByINode(inode))
      .object<KyExifInfoModel>();
}

class RecordingDelegate : public KyExifResolveServiceDelegate {
 public:
  void imageItemExifInfomationResolved(const std::shared_ptr<KyFileSystemItem>& item,
                                       const std::shared_ptr<KyExifInfoModel>& info, bool more) override {
    std::lock_guard lock(mu);
    calls.push_back({item, info, more});
  }
  struct Call {
    std::shared_ptr<KyFileSystemItem> item;
    std::shared_ptr<KyExifInfoModel> info;
    bool more;
  };
  std::mutex mu;
  std::vector<Call> calls;
};

// Video tags answered from a table; everything else from the platform.
class VideoTagProbe : public kyfstest::FakeMediaProbe {
 public:
  std::map<std::filesystem::path, ky::internal::VideoTags> tags;
  std::optional<ky::internal::VideoTags> videoTags(const std::filesystem::path& path) override {
    const auto it = tags.find(path);
    return it == tags.end() ? std::nullopt : std::optional<ky::internal::VideoTags>(it->second);
  }
};

class KyImageExifDataResolveServiceTest : public KyFSTest {
 protected:
  std::shared_ptr<KyImageExifDataResolveService> service() {
    if (!service_) service_ = KyImageExifDataResolveService::serviceWithDelegate(delegate_);
    return service_;
  }
  std::shared_ptr<KyExifInfoModel> resolve(const std::shared_ptr<KyFileSystemItem>& node) {
    service()->resolveImageExif(node);
    service()->waitUntilIdleForTesting();
    return storedSummary(node->iNodeNumber());
  }
  // `count` small files "<prefix>0.jpg", "<prefix>1.jpg", ... (sizes differ), each read by the probe as a picture
  // with no properties.
  std::vector<std::shared_ptr<KyFileSystemItem>> filesWithoutProperties(VideoTagProbe& probe, const std::string& prefix,
                                                                        int count) {
    std::vector<std::shared_ptr<KyFileSystemItem>> nodes;
    for (int i = 0; i < count; ++i) {
      const auto p = write(prefix + std::to_string(i) + ".jpg", std::string(10 + i, 'x'));
      probe.properties[p] = Value(Value::Dictionary{});
      nodes.push_back(std::make_shared<KyFSImageItem>(p));
    }
    return nodes;
  }
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<KyImageExifDataResolveService> service_;
};

TEST(KyImageExifDataResolveServiceWidthTest, AQuarterOfTheProcessorsAtLeastOne) {
  const std::pair<unsigned, int> rows[] = {{0, 1}, {1, 1}, {2, 1}, {4, 1}, {8, 2}, {16, 4}};
  for (const auto& [processors, width] : rows) EXPECT_EQ(KyImageExifDataResolveService::exifQueueWidth(processors), width);
}

TEST_F(KyImageExifDataResolveServiceTest, PhotoWithExifAndGpsGetsSignedPositionDateAndSize) {
  const auto path = root() / "sydney.jpg";
  ASSERT_TRUE(fx::writeJpeg(path, {64, 48, 3, 0}));
  fx::ExifSpec exif;
  exif.dateTimeOriginal = "2021:06:01 08:09:10";
  exif.latitude = 33.8688;
  exif.latitudeRef = "S";
  exif.longitude = 151.2093;
  exif.longitudeRef = "E";
  ASSERT_TRUE(fx::writeExif(path, exif));
  const auto node = std::make_shared<KyFSImageItem>(path);
  ASSERT_NE(node->iNodeNumber(), 0u);

  const auto summary = resolve(node);
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->iNode, node->iNodeNumber());
  EXPECT_EQ(summary->resolvedState, KyExifInfoModel::kResolved);
  ASSERT_NE(summary->location, nullptr);
  EXPECT_NEAR(summary->location->latitude(), -33.8688, 1e-4);
  EXPECT_NEAR(summary->location->longitude(), 151.2093, 1e-4);
  EXPECT_EQ(summary->latRef, "S");
  EXPECT_EQ(summary->lonRef, "E");
  EXPECT_EQ(summary->shotDate, platform::DateFormatter::parse("2021:06:01 08:09:10", "yyyy:MM:dd HH:mm:ss"));
  EXPECT_TRUE(summary->describesFile(node->fileSize(), node->birthTime()));

  std::lock_guard lock(delegate_->mu);
  ASSERT_EQ(delegate_->calls.size(), 1u);
  EXPECT_EQ(delegate_->calls[0].item, node);
  EXPECT_FALSE(delegate_->calls[0].more);
}

std::optional<platform::Date> exifDate(const std::string& text) {
  return platform::DateFormatter::parse(text, "yyyy:MM:dd HH:mm:ss", "en_US_POSIX");
}

std::string firstDayText(const KyImageSet::Records& records) {
  const auto root = KyImageSetFactory::buildImageDailySetWithModels(records);
  if (!root || root->childrenCount() == 0) return "";
  return root->childrenImageSets().front()->timeStringWithFormat("yyyy-MM-dd");
}

// A copy made without its times (`cp -r`, an unzip) is born and modified today; its shot date is the earlier
// witness of its creation once its summary is read. The file stays the same file to everything keyed by it.
TEST_F(KyImageExifDataResolveServiceTest, CopyMadeTodayDatesBackToItsShotDateOnceItsSummaryIsRead) {
  const auto path = root() / "trip_2024.jpg";
  ASSERT_TRUE(fx::writeJpeg(path, {32, 24, 3, 0}));
  fx::ExifSpec exif;
  exif.dateTimeOriginal = "2024:05:03 14:15:16";
  ASSERT_TRUE(fx::writeExif(path, exif));
  const auto shot = exifDate("2024:05:03 14:15:16");
  ASSERT_TRUE(shot);
  const auto node = std::make_shared<KyFSImageItem>(path);
  const auto copiedOn = node->createdTime();
  const auto birth = node->birthTime();
  ASSERT_TRUE(copiedOn);
  ASSERT_LT(*shot, *copiedOn);
  // The grid's record, made while the folder was scanned, and stored with its grade as the file's record.
  const auto record = std::make_shared<KyImageItemModel>(node);
  record->updateImageInfo();
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_NE(firstDayText({record}), "2024-05-03");

  resolve(node);
  EXPECT_EQ(node->createdTime(), shot);
  EXPECT_EQ(node->originalDate(), shot) << "the memories date the file's day by it";
  EXPECT_EQ(record->originalDate(), shot);
  EXPECT_EQ(firstDayText({record}), "2024-05-03");
  // Its identity stays: the same birth time, a fresh node of the file is the same file, its stored record is
  // still its own (a mismatch would drop its grade and faces).
  EXPECT_EQ(node->birthTime(), birth);
  EXPECT_EQ(node->fileCreatedTime(), copiedOn);
  EXPECT_TRUE(node->isEqualToItem(KyFSImageItem(path)));
  EXPECT_FALSE(KyImageItemModel::dropStoredDataIfStale(*node));

  // A later witness never moves the date forward.
  EXPECT_FALSE(node->takeEarlierCreationDate(*exifDate("2025:01:01 00:00:00")));
  EXPECT_EQ(node->createdTime(), shot);
}

TEST_F(KyImageExifDataResolveServiceTest, OnlyDatesACameraCouldHaveWrittenAreWitnesses) {
  const auto now = *exifDate("2026:12:30 18:00:00");
  const struct {
    const char* text;
    bool usable;
  } rows[] = {
      {"0000:00:00 00:00:00", false},  // a camera without a set clock
      {"1970:01:01 00:00:00", false},  {"1989:12:31 23:59:59", false}, {"1990:01:01 00:00:00", true},
      {"2024:05:03 14:15:16", true},   {"2026:12:31 17:59:59", true},  {"2026:12:31 18:00:01", false},
      {"2031:01:01 00:00:00", false},
  };
  for (const auto& row : rows) {
    const auto date = exifDate(row.text);
    EXPECT_EQ(date && KyFileSystemItem::isUsableShotDate(*date, now), row.usable) << row.text;
  }

  // Read from the files themselves: the refused dates leave the copy's date as it was.
  for (const char* text : {"0000:00:00 00:00:00", "1989:12:31 23:59:59"}) {
    const auto path = root() / (std::string(text, 4) + ".jpg");
    ASSERT_TRUE(fx::writeJpeg(path, {16, 12, 3, 0}));
    fx::ExifSpec exif;
    exif.dateTimeOriginal = text;
    ASSERT_TRUE(fx::writeExif(path, exif));
    const auto node = std::make_shared<KyFSImageItem>(path);
    const auto copiedOn = node->createdTime();
    resolve(node);
    EXPECT_EQ(node->createdTime(), copiedOn) << text;
    EXPECT_EQ(node->originalDate(), copiedOn) << text;
  }
}

TEST_F(KyImageExifDataResolveServiceTest, PlainPictureGetsStateOneAndUnreadableFilesStoreNothing) {
  const auto png = root() / "plain.png";
  ASSERT_TRUE(fx::writePng(png, 8, 8, false));
  const auto summary = resolve(std::make_shared<KyFSImageItem>(png));
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->resolvedState, KyExifInfoModel::kResolvedNothing);
  EXPECT_FALSE(summary->shotDate);
  EXPECT_EQ(summary->location, nullptr);

  const auto text = write("notes.jpg", "not a picture");
  const auto node = std::make_shared<KyFSImageItem>(text);
  EXPECT_EQ(resolve(node), nullptr);
  std::lock_guard lock(delegate_->mu);
  ASSERT_EQ(delegate_->calls.size(), 2u);
  EXPECT_EQ(delegate_->calls[1].info, nullptr);
}

TEST_F(KyImageExifDataResolveServiceTest, AFileIsReadOnceAndAReusedInodeIsReadAgain) {
  auto probe = std::make_shared<VideoTagProbe>();
  ky::internal::setMediaProbeForTesting(probe);
  const auto path = write("a.jpg", "bytes");
  Value::Dictionary exif{{"DateTimeOriginal", Value("2020:01:02 03:04:05")}};
  probe->properties[path] = Value(Value::Dictionary{{"{Exif}", Value(exif)}});
  auto node = std::make_shared<KyFSImageItem>(path);
  ASSERT_NE(resolve(node), nullptr);
  ASSERT_NE(resolve(node), nullptr);
  EXPECT_EQ(probe->propertyReads, 1);

  // Another file under the same inode (same number, another size): the stored summary is not its own.
  node->setFileSize(node->fileSize() + 100);
  const auto again = resolve(node);
  EXPECT_EQ(probe->propertyReads, 2);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->describesFile(node->fileSize(), node->birthTime()));

  // A summary stored before the file's identity was kept is read again once.
  auto legacy = std::make_shared<KyExifInfoModel>();
  legacy->iNode = node->iNodeNumber();
  legacy->resolvedState = KyExifInfoModel::kResolvedNothing;
  KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName)->insertObject(legacy);
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_EQ(resolve(node)->resolvedState, KyExifInfoModel::kResolved);
  EXPECT_EQ(probe->propertyReads, 3);
}

TEST_F(KyImageExifDataResolveServiceTest, VideoTagsGiveSignedPlaceAndDate) {
  auto probe = std::make_shared<VideoTagProbe>();
  ky::internal::setMediaProbeForTesting(probe);
  const auto beijing = write("beijing.mov");
  const auto santiago = write("santiago.mov");
  const auto bare = write("bare.mov");
  probe->tags[beijing] = {platform::Date::fromTimeIntervalSince1970(1600000000), 39.9042, 116.4074};
  probe->tags[santiago] = {std::nullopt, -33.45, -70.66};
  probe->tags[bare] = {};

  const auto a = resolve(std::make_shared<KyFSVideoItem>(beijing));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->resolvedState, KyExifInfoModel::kResolved);
  EXPECT_DOUBLE_EQ(a->location->latitude(), 39.9042);
  EXPECT_DOUBLE_EQ(a->location->longitude(), 116.4074);
  EXPECT_EQ(a->latRef, "N");
  EXPECT_EQ(a->lonRef, "E");
  EXPECT_EQ(a->shotDate, platform::Date::fromTimeIntervalSince1970(1600000000));

  const auto b = resolve(std::make_shared<KyFSVideoItem>(santiago));
  EXPECT_EQ(b->latRef, "S");
  EXPECT_EQ(b->lonRef, "W");
  EXPECT_DOUBLE_EQ(b->location->latitude(), -33.45);

  const auto c = resolve(std::make_shared<KyFSVideoItem>(bare));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->resolvedState, KyExifInfoModel::kResolvedNothing);
  EXPECT_EQ(c->location, nullptr);
  EXPECT_FALSE(c->shotDate);
}

TEST_F(KyImageExifDataResolveServiceTest, TheLastQueuedFileIsReportedWithNothingMoreOnGoing) {
  auto probe = std::make_shared<VideoTagProbe>();
  ky::internal::setMediaProbeForTesting(probe);
  const auto nodes = filesWithoutProperties(*probe, "f", 3);
  service()->suspendResolveWork();
  service()->resolveImagesExif(nodes);
  EXPECT_EQ(service()->itemCountInQueue(), 3u);
  service()->resumeResolveWork();
  service()->waitUntilIdleForTesting();
  std::lock_guard lock(delegate_->mu);
  ASSERT_EQ(delegate_->calls.size(), 3u);
  EXPECT_FALSE(delegate_->calls.back().more);
}

TEST_F(KyImageExifDataResolveServiceTest, ReplacingTheQueueDropsTheFilesNotTakenAndReportsTheRest) {
  auto probe = std::make_shared<VideoTagProbe>();
  ky::internal::setMediaProbeForTesting(probe);
  const auto nodes = filesWithoutProperties(*probe, "r", 4);
  service()->suspendResolveWork();
  service()->resolveImagesExif({nodes[0], nodes[1], nodes[2]});
  service()->replaceQueuedImagesExif({nodes[2], nodes[3]});
  EXPECT_EQ(service()->itemCountInQueue(), 2u);
  service()->resumeResolveWork();
  service()->waitUntilIdleForTesting();
  EXPECT_EQ(service()->itemCountInQueue(), 0u);
  std::lock_guard lock(delegate_->mu);
  ASSERT_EQ(delegate_->calls.size(), 2u);
  std::set<std::shared_ptr<KyFileSystemItem>> reported;
  for (const auto& call : delegate_->calls) reported.insert(call.item);
  EXPECT_EQ(reported, (std::set<std::shared_ptr<KyFileSystemItem>>{nodes[2], nodes[3]}));
  EXPECT_TRUE(delegate_->calls.front().more);
  EXPECT_FALSE(delegate_->calls.back().more);
}

TEST_F(KyImageExifDataResolveServiceTest, DroppingTheServiceWithFilesQueuedReportsNothingMore) {
  std::vector<std::shared_ptr<KyFileSystemItem>> nodes;
  for (int i = 0; i < 50; ++i) nodes.push_back(std::make_shared<KyFSImageItem>(write("d" + std::to_string(i) + ".jpg", "x")));
  service()->resolveImagesExif(nodes);
  service_.reset();  // waits for the reads under way; the rest are dropped
  std::lock_guard lock(delegate_->mu);
  EXPECT_LE(delegate_->calls.size(), nodes.size());
}

}  // namespace

namespace {

// A QuickTime movie whose container carries `location` (an ISO 6709 text) and a creation time.
bool writeVideoWithLocation(const std::filesystem::path& path, const std::string& location) {
  return fx::writeMovie(path, 32, 32, 2, 10, 0, "mov",
                        {{"location", location}, {"creation_time", "2020-09-13T12:26:40.000000Z"}});
}

TEST_F(KyImageExifDataResolveServiceTest, MoviesAreReadBySignedIso6709Fields) {
  struct Row {
    const char* name;
    const char* text;
    std::optional<std::pair<double, double>> place;
  } rows[] = {
      {"degrees with altitude", "+39.9042+116.4074+050.000/", std::pair{39.9042, 116.4074}},
      {"a longer latitude field", "+39.90421+116.40741/", std::pair{39.90421, 116.40741}},
      {"south and west", "-33.4500-070.6600/", std::pair{-33.45, -70.66}},
      {"not ISO 6709", "somewhere nice", std::nullopt},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto path = root() / ("movie" + std::to_string(n++) + ".mov");
    ASSERT_TRUE(writeVideoWithLocation(path, r.text));
    const auto summary = resolve(std::make_shared<KyFSVideoItem>(path));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->resolvedState, KyExifInfoModel::kResolved);  // the creation date at least
    EXPECT_EQ(summary->shotDate, platform::Date::fromTimeIntervalSince1970(1600000000));
    if (r.place) {
      ASSERT_NE(summary->location, nullptr);
      EXPECT_NEAR(summary->location->latitude(), r.place->first, 1e-9);
      EXPECT_NEAR(summary->location->longitude(), r.place->second, 1e-9);
    } else {
      EXPECT_EQ(summary->location, nullptr);
    }
  }
}

}  // namespace
