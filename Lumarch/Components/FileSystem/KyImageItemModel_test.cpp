/*
 * Tests the image record against real files in the test folder and the shared database, with a
 * fake media probe, a recording page delegate and a recording open environment standing in for the
 * rest. Most tests write a file, make a node for it, build a record on the node and compare what
 * the record reports. The database queues its writes, so tests wait for them or store
 * synchronously before reading back. The migration flag and the open environment are global, so a
 * test that changes one puts it back at its end. Read counts on the fake probe show whether an
 * answer came from memory, from the store or from the file.
 */
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/Database/testsupport/KyFullDisk.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyLocation.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"

namespace {

namespace fs = std::filesystem;
using platform::Value;

// Builds the nested property dictionaries that the fake probe hands out. An initializer list gives
// only const access, so the entries are copied.
Value dict(std::initializer_list<std::pair<const std::string, Value>> entries) {
  Value::Dictionary d;
  for (const auto& [k, v] : entries) d.emplace(k, v);
  return Value(std::move(d));
}

KyDatabaseManager& db() { return KyDatabaseManager::sharedDB(); }

// Writes each command down as a short text, so one comparison checks which commands arrived, in
// what order and with what arguments. The compress commands are not overridden and therefore leave
// no entry.
class RecordingDelegate : public KyImageItemModelDelegate {
 public:
  std::vector<std::string> calls;
  std::filesystem::path renamedTo;
  void onOpenImageWithModel(const std::shared_ptr<KyImageItemModel>&) override { calls.push_back("open"); }
  void onImageSelected(bool selected, std::int64_t index) override {
    // to_string turns the bool into 1 or 0, so selecting the record at index 3 is written as
    // "select 1 3".
    calls.push_back("select " + std::to_string(selected) + " " + std::to_string(index));
  }
  void onDeleteSelectedImageToTrash() override { calls.push_back("delete"); }
  void onCopySelectedImage() override { calls.push_back("copy"); }
  void onCopySelectDaysImage() override { calls.push_back("copy days"); }
  void onImageRename(const std::shared_ptr<KyImageItemModel>&, const std::filesystem::path& p) override {
    calls.push_back("rename");
    renamedTo = p;
  }
  void updateImageModelGrade(const std::shared_ptr<KyImageItemModel>& m) override {
    calls.push_back("grade " + std::to_string(m->grade()));
  }
  void updateSelfImageModelGrade(const std::shared_ptr<KyImageItemModel>& m) override {
    calls.push_back("self grade " + std::to_string(m->grade()));
  }
};

// Stands in for the desktop: app is what the test declares to be the default application, and
// calls shows where the file was sent.
class RecordingOpenEnvironment : public KyImageOpenEnvironment {
 public:
  std::optional<Application> app;
  std::vector<std::string> calls;
  std::optional<Application> defaultApplicationForFile(const fs::path&) override { return app; }
  bool openFile(const fs::path& path, const std::string& id) override {
    // The identifier is quoted so that an empty one, meaning no particular application, stays
    // visible in the text.
    calls.push_back("open " + path.filename().string() + " with '" + id + "'");
    return true;
  }
  void popupViewer(const std::shared_ptr<KyImageItemModel>& m, const std::vector<std::shared_ptr<KyImageItemModel>>& ms) override {
    calls.push_back("viewer " + m->fileName() + " of " + std::to_string(ms.size()));
  }
};

// The slide-show editor's kind of record.
class SlideRecord : public KyImageItemModel {
 public:
  using KyImageItemModel::KyImageItemModel;
  int type = 0;
};

// The helpers write a small file and return a node for it, so inode, size and dates are real. The
// contents are plain text and no picture or movie, which is why tests needing media properties
// install the fake probe.
class KyImageItemModelTest : public kyfstest::KyFSTest {
 protected:
  std::shared_ptr<KyFSImageItem> image(const std::string& name, const std::string& bytes = "jpeg") {
    return KyFSImageItem::createNewFileNodeWithURL(write(name, bytes));
  }
  std::shared_ptr<KyFSVideoItem> video(const std::string& name) {
    return KyFSVideoItem::createNewFileNodeWithURL(write(name, "movie"));
  }
};

// One table covers the whole way from the property dictionary to the info texts: the quarter turn,
// an orientation out of range, missing entries and a file that gives no properties.
TEST_F(KyImageItemModelTest, SizeAndTextsComeFromThePropertyDictionary) {
  auto probe = installFakeProbe();
  const struct {
    const char* name;
    Value properties;  // null: the file has none
    std::int64_t width, height;
    const char* frame;
    const char* colorModel;
    const char* dpi;
  } cases[] = {
      {"rotated", dict({{"PixelWidth", 4000}, {"PixelHeight", 3000}, {"Orientation", 6}, {"ColorModel", "RGB"},
                        {"DPIHeight", 72}}),
       3000, 4000, "3000 ✕ 4000", "RGB", "72 pixel/inch"},
      {"mirrored", dict({{"PixelWidth", 4000}, {"PixelHeight", 3000}, {"Orientation", 4}}), 4000, 3000,
       "4000 ✕ 3000", "undefined", ""},
      {"bad orientation", dict({{"PixelWidth", 40}, {"PixelHeight", 30}, {"Orientation", 9}}), 40, 30, "40 ✕ 30",
       "undefined", ""},
      {"no size", dict({{"ColorModel", "Gray"}}), 0, 0, "----", "Gray", ""},
      {"unreadable", Value(), 0, 0, "----", "undefined", ""},
  };
  for (const auto& c : cases) {
    const auto node = image(std::string(c.name) + ".jpg");
    // A path without an entry makes the fake probe report no properties, which is how the
    // unreadable file is played.
    if (!c.properties.isNull()) probe->properties[node->fullPath()] = c.properties;
    const auto record = std::make_shared<KyImageItemModel>(node);
    // This call comes first because it works out the size. width() and height() then show the
    // numbers it left on the record.
    EXPECT_EQ(record->imageFrameSizeString(), c.frame) << c.name;
    EXPECT_EQ(record->width(), c.width) << c.name;
    EXPECT_EQ(record->height(), c.height) << c.name;
    EXPECT_EQ(record->imageSize(), (std::pair<std::int64_t, std::int64_t>{c.width, c.height})) << c.name;
    EXPECT_EQ(record->imageColorModelString(), c.colorModel) << c.name;
    EXPECT_EQ(record->getImageDPI(), c.dpi) << c.name;
    // Only a header that was really read counts as resolved. After a failed read the record stays
    // open for another try.
    EXPECT_EQ(record->hasResolvedInfo(), !c.properties.isNull()) << c.name;
  }
  // Orientations 5 to 8 turn the picture a quarter (with or without a mirror): the shown width is the stored height.
  for (int orientation = 0; orientation <= 9; ++orientation) {
    const auto node = image("turned-" + std::to_string(orientation) + ".jpg");
    // Every value from 0 to 9 is tried, so both edges of the turning range and the values just
    // outside it are covered: 4 and 9 keep 400 × 300, while 5 and 8 give 300 × 400.
    probe->properties[node->fullPath()] = dict({{"PixelWidth", 400}, {"PixelHeight", 300}, {"Orientation", orientation}});
    const auto record = std::make_shared<KyImageItemModel>(node);
    const bool quarterTurn = orientation >= 5 && orientation <= 8;
    EXPECT_EQ(record->imageSize(), (std::pair<std::int64_t, std::int64_t>{quarterTurn ? 300 : 400, quarterTurn ? 400 : 300}))
        << "orientation " << orientation;
  }
  // A header once read is kept; a failed read is tried again.
  const int reads = probe->propertyReads;
  const auto node = image("late.jpg");
  const auto record = std::make_shared<KyImageItemModel>(node);
  // This read finds nothing and counts as the first. The next finds the entry added below and
  // counts as the second, and the last call is answered from memory, which makes two reads in all.
  EXPECT_TRUE(record->resetImageHeader().isNull());
  probe->properties[node->fullPath()] = dict({{"PixelWidth", 1}, {"PixelHeight", 2}});
  EXPECT_FALSE(record->resetImageHeader().isNull());
  record->resetImageHeader();
  EXPECT_EQ(probe->propertyReads, reads + 2);
}

// A reference of S or W turns the sign, and a coordinate of zero counts as missing, so a position
// on the equator or the prime meridian gives no location.
TEST_F(KyImageItemModelTest, AGpsPositionNeedsBothCoordinatesAndHonoursTheHemispheres) {
  auto probe = installFakeProbe();
  const struct {
    const char* name;
    Value gps;
    std::optional<std::pair<double, double>> expected;
  } cases[] = {
      {"south east", dict({{"Latitude", 33.9}, {"LatitudeRef", "S"}, {"Longitude", 151.2}, {"LongitudeRef", "E"}}),
       std::pair{-33.9, 151.2}},
      {"north west", dict({{"Latitude", 51.5}, {"LatitudeRef", "N"}, {"Longitude", 0.12}, {"LongitudeRef", "W"}}),
       std::pair{51.5, -0.12}},
      {"zero latitude", dict({{"Latitude", 0.0}, {"Longitude", 151.2}}), std::nullopt},
      {"zero longitude", dict({{"Latitude", 10.0}, {"Longitude", 0}}), std::nullopt},
      {"no gps", Value(), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto node = image(std::string(c.name) + ".jpg");
    probe->properties[node->fullPath()] =
        c.gps.isNull() ? dict({{"PixelWidth", 1}}) : dict({{"PixelWidth", 1}, {"{GPS}", c.gps}});
    const auto record = std::make_shared<KyImageItemModel>(node);
    // The header has to be loaded first, because imageLocation uses only a header the record
    // already has and would otherwise return null in every case.
    record->resetImageHeader();
    const auto location = record->imageLocation();
    ASSERT_EQ(location != nullptr, c.expected.has_value()) << c.name;
    if (!location) continue;
    // Coordinates pass through single precision. Near 151 neighbouring floats are about 0.000015
    // apart, so rounding can move a value by nearly 0.000008, which the tolerance just allows.
    EXPECT_NEAR(location->latitude(), c.expected->first, 1e-5) << c.name;
    EXPECT_NEAR(location->longitude(), c.expected->second, 1e-5) << c.name;
    // The same object comes back on the second call, not merely an equal one.
    EXPECT_EQ(record->imageLocation(), location) << c.name << ": kept";
  }
}

// The durations are a value and a time scale, so 595 over 10 is 59.5 s. It rounds up to 60 s and
// moves into the minutes form as "01:00", just as 7199 over 2 moves into the hours form.
TEST_F(KyImageItemModelTest, VideoLengthsRoundUpToWholeSecondsAndAreRememberedOnTheNode) {
  auto probe = installFakeProbe();
  const struct {
    const char* name;
    std::optional<ky::internal::MediaDuration> duration;
    const char* text;
  } cases[] = {
      {"59.5 s", ky::internal::MediaDuration{595, 10}, "01:00"},
      {"5.2 s", ky::internal::MediaDuration{52, 10}, "6 秒"},
      {"exactly 10 s", ky::internal::MediaDuration{10000, 1000}, "10 秒"},
      {"exactly 3599 s", ky::internal::MediaDuration{3599, 1}, "59:59"},
      {"3599.5 s", ky::internal::MediaDuration{7199, 2}, "01:00:00"},
      {"exactly 3600 s", ky::internal::MediaDuration{3600, 1}, "01:00:00"},
      {"0.8 s", ky::internal::MediaDuration{8, 10}, "----"},
      {"no time scale", ky::internal::MediaDuration{100, 0}, "----"},
      {"unreadable", std::nullopt, "----"},
  };
  int round = 0;
  for (const auto& c : cases) {
    // Each case gets a file and node of its own, since the text is remembered on the node and
    // would otherwise leak into the next case.
    const auto node = video("v" + std::to_string(++round) + ".mp4");
    if (c.duration) probe->durations[node->fullPath()] = *c.duration;
    const auto record = std::make_shared<KyImageItemModel>(node);
    EXPECT_EQ(record->videoTimeLengthString(), c.text) << c.name;
    EXPECT_EQ(record->videoTime(), c.text) << c.name;
    EXPECT_EQ(node->playTime(), c.text) << c.name;
    const int reads = probe->durationReads;
    // A second record on the same node finds the text there. The unchanged read count shows that
    // this holds for the placeholder too, so a failed probe is not repeated.
    EXPECT_EQ(std::make_shared<KyImageItemModel>(node)->videoTimeLengthString(), c.text) << c.name;
    EXPECT_EQ(probe->durationReads, reads) << c.name << ": read once per node";
  }
  const auto clip = video("track.mp4");
  // The track size is a pair of doubles and its fraction is cut off, not rounded.
  probe->trackSizes[clip->fullPath()] = {1920.7, 1080};
  EXPECT_EQ(std::make_shared<KyImageItemModel>(clip)->imageFrameSizeString(), "1920 ✕ 1080");
}

// Compares a record made from a node with the one read back from the store for the same file, then
// records of different classes and of different files.
TEST_F(KyImageItemModelTest, EqualRecordsHashEquallyAndEveryRecordEqualsItself) {
  const auto node = image("eq.jpg");
  const auto fromNode = KyImageItemModel::recordForNode(node);
  // The record made above is stored through the write queue. Without the wait, the next lookup
  // might find nothing and make another new record.
  db().waitForQueuedWrites();
  // A second node for the same path leads to the stored record, so the two records are separate
  // objects describing one file.
  const auto fromStore = KyImageItemModel::recordForNode(KyFSImageItem::createNewFileNodeWithURL(node->fullPath()));
  ASSERT_NE(fromNode, fromStore);
  EXPECT_TRUE(fromNode->isEqualToRecord(*fromStore));
  EXPECT_TRUE(fromStore->isEqualToRecord(*fromNode));
  EXPECT_EQ(fromNode->hash(), fromStore->hash());

  const auto slide = std::make_shared<SlideRecord>(node);
  EXPECT_TRUE(slide->isEqualToRecord(*slide));
  EXPECT_TRUE(Value(slide) == Value(slide));
  // A different class makes records unequal even on the same node, and both directions are checked
  // so that equality stays symmetric.
  EXPECT_FALSE(slide->isEqualToRecord(*fromNode));
  EXPECT_FALSE(fromNode->isEqualToRecord(*slide));
  EXPECT_FALSE(fromNode->isEqualToRecord(*std::make_shared<KyImageItemModel>(image("other.jpg"))));
}

// Fields describing the file survive archiving, while those belonging to a page (video text,
// index, location, delegate) come back empty.
TEST_F(KyImageItemModelTest, CodingKeepsTheStoredFieldsAndDropsThePageState) {
  const auto node = image("c.jpg");
  auto delegate = std::make_shared<RecordingDelegate>();
  const auto record = std::make_shared<KyImageItemModel>(node, delegate);
  record->setImageHeader(dict({{"PixelWidth", 4000}, {"{GPS}", dict({{"Latitude", 1.5}})}}));
  // The width set here differs from the header's 4000 on purpose: getting 3000 back shows that the
  // size is stored by itself and not worked out from the header again.
  record->setWidth(3000);
  record->setHeight(4000);
  record->setUsingFaceIndex(2);
  record->setVideoTime("5 秒");
  record->setIndex(9);
  record->setLocation(std::make_shared<KyLocation>(1, 2));
  record->setGrade(2000);

  const auto data = platform::KeyedArchiver::archivedData(Value(record), /*requiresSecureCoding=*/true);
  ASSERT_TRUE(data);
  platform::Error error;
  const auto back =
      platform::KeyedUnarchiver::unarchivedObjectOfClass<KyImageItemModel>(*data, KyImageItemModel::kClassName, &error);
  ASSERT_NE(back, nullptr) << error.description();
  EXPECT_EQ(back->width(), 3000);
  EXPECT_EQ(back->height(), 4000);
  EXPECT_EQ(back->filePath(), node->fullPath());
  EXPECT_EQ(back->fileName(), "c.jpg");
  EXPECT_EQ(back->iNodeNumber(), node->iNodeNumber());
  EXPECT_EQ(back->size(), node->fileSize());
  EXPECT_EQ(back->createdDateTime(), node->createdTime());
  EXPECT_EQ(back->imageHeader(), record->imageHeader());
  EXPECT_EQ(back->grade(), 2000);
  EXPECT_EQ(back->usingFaceIndex(), 2);
  EXPECT_EQ(back->nodeType(), KyImageItemModel::kNodeTypeImage);
  // The unarchived record has a node of its own, so it is compared by content and not by pointer.
  ASSERT_NE(back->fileNode(), nullptr);
  EXPECT_TRUE(back->fileNode()->isEqualToItem(*node));
  EXPECT_FALSE(back->videoTime());
  EXPECT_EQ(back->index(), 0);
  EXPECT_EQ(back->location(), nullptr);
  EXPECT_EQ(back->delegate(), nullptr);
}

// The record keeps its path as text and stores it as a file URL: paths that need escaping and paths with empty or
// "." components come back as they were, equal and hashing equally.
TEST_F(KyImageItemModelTest, StoredPathsComeBackAsTheyWere) {
  // The paths hold a space and a percent sign, non-ASCII letters, text that already looks escaped
  // (%41 must not come back as A), URL delimiters, empty and dot components, and nothing at all.
  for (const char* path : {"/tmp/a b/100%.jpg", "/home/u/相册/x.jpg", "/p/%41?#.jpg", "/p//double/./x.jpg", ""}) {
    auto record = std::make_shared<KyImageItemModel>();
    // There is no node here, so path and inode number are set by hand and come back only if the
    // archive carries them.
    record->setFilePath(path);
    record->setINodeNumber(7);
    const auto data = platform::KeyedArchiver::archivedData(Value(record), /*requiresSecureCoding=*/true);
    ASSERT_TRUE(data) << path;
    platform::Error error;
    const auto back = platform::KeyedUnarchiver::unarchivedObjectOfClass<KyImageItemModel>(
        *data, KyImageItemModel::kClassName, &error);
    ASSERT_NE(back, nullptr) << path << ": " << error.description();
    // The text is compared, because comparing two paths goes component by component and would not
    // notice a lost double slash.
    EXPECT_EQ(back->filePath().native(), path);
    EXPECT_TRUE(back->isEqualToRecord(*record)) << path;
    EXPECT_EQ(back->hash(), record->hash()) << path;
  }
}

// Follows one archived header through four situations: archived again unread, decoded on first
// use, outliving its entry in the store, and damaged.
TEST_F(KyImageItemModelTest, AStoredHeaderIsReadWhenAskedForAndADamagedOneFromTheFileAgain) {
  auto probe = installFakeProbe();
  const auto node = image("stored.jpg");
  const Value header = dict({{"PixelWidth", 4000}, {"PixelHeight", 3000}, {"{GPS}", dict({{"Latitude", 1.5}})}});
  const auto record = std::make_shared<KyImageItemModel>(node);
  record->setImageHeader(header);
  const auto data = platform::KeyedArchiver::archivedData(Value(record), true);
  ASSERT_TRUE(data);
  // Each call unarchives a new record, so a header decoded in one check cannot help the next.
  const auto read = [](const platform::Data& bytes) {
    platform::Error error;
    auto back = platform::KeyedUnarchiver::unarchivedObjectOfClass<KyImageItemModel>(bytes, KyImageItemModel::kClassName,
                                                                                     &error);
    EXPECT_NE(back, nullptr) << error.description();
    return back;
  };

  // Archived again before anyone looked at the header, and through the store's reduced copy: the same bytes.
  const auto back = read(*data);
  ASSERT_TRUE(back);
  // The header counts as resolved before it has been decoded. Archiving at this point must pass
  // the stored bytes on unchanged, which the next line checks.
  EXPECT_TRUE(back->hasResolvedInfo());
  EXPECT_EQ(platform::KeyedArchiver::archivedData(Value(back), true), data);
  const auto reduced = read(*data);
  ASSERT_TRUE(reduced);
  // A second unread record is needed here to take the reduced copy from. It must match the one
  // made from the original record, whose header was never in stored form.
  EXPECT_EQ(platform::KeyedArchiver::archivedData(Value(reduced->dataStoreObject()), true),
            platform::KeyedArchiver::archivedData(Value(record->dataStoreObject()), true));
  // This is the first look at the header, and it decodes the stored bytes.
  EXPECT_EQ(back->imageHeader(), header);
  EXPECT_EQ(back->imageSize(), (std::pair<std::int64_t, std::int64_t>{4000, 3000}));

  // Read from the store, the header outlives the stored value it came from.
  db().syncSetObject(record, "header-record");
  const auto fromStore = db().objectForKey("header-record").object<KyImageItemModel>();
  ASSERT_TRUE(fromStore);
  // The entry is removed before the header is looked at, so a header that depended on the store's
  // value would fail in the next check.
  db().removeObjectForKey("header-record");
  EXPECT_EQ(fromStore->imageHeader(), header);

  // A header whose bytes are damaged no longer costs the whole record: it reads as none and the file is read again.
  platform::Data damaged = *data;
  const std::string key = "PixelWidth";
  // The key's text is searched for in the archived bytes, and the byte before it is then changed.
  // Only the header is damaged, and the rest of the record still reads.
  const auto at = std::search(damaged.begin(), damaged.end(), key.begin(), key.end());
  ASSERT_NE(at, damaged.end());
  *(at - 1) = 0x0F;  // the key's text marker becomes an unknown marker
  // The file now reports a size different from the archived 4000 × 3000, so the numbers show which
  // source was used.
  probe->properties[node->fullPath()] = dict({{"PixelWidth", 10}, {"PixelHeight", 20}});
  const int reads = probe->propertyReads;
  const auto fromDamaged = read(damaged);
  ASSERT_TRUE(fromDamaged);
  EXPECT_EQ(fromDamaged->fileName(), "stored.jpg");
  EXPECT_EQ(fromDamaged->imageSize(), (std::pair<std::int64_t, std::int64_t>{10, 20}));
  // Exactly one more read: the damaged header is given up once and then replaced by the file's.
  EXPECT_EQ(probe->propertyReads, reads + 1);
}

// Links to live objects and the video text are left out of the stored copy, while the face index,
// size and grade stay in it.
TEST_F(KyImageItemModelTest, TheStoreKeepsAReducedCopyWithItsGrade) {
  const auto node = image("r.jpg");
  const auto record = std::make_shared<KyImageItemModel>(node);
  record->setGrade(1000);
  record->setVideoTime("3 秒");
  record->setUsingFaceIndex(4);
  record->setWidth(10);
  db().setObject(record, node->iNodeIdentifier());
  // setObject only queues the write, so the entry can be read reliably only after the queue has
  // run dry.
  db().waitForQueuedWrites();
  auto stored = KyImageItemModel::storedRecordForKey(node->iNodeIdentifier());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->fileNode(), nullptr);
  EXPECT_EQ(stored->videoNode(), nullptr);
  EXPECT_FALSE(stored->videoTime());
  EXPECT_EQ(stored->usingFaceIndex(), 4);
  EXPECT_EQ(stored->width(), 10);
  EXPECT_EQ(stored->grade(), 1000) << "a grade given before the tag migration survives storing";

  // After the migration the stored grade is the tag store's.
  KyMigrationManager::setFileTagMigrated(true);
  // The record itself still says 1000. Tag 4 reads as grade 3000, so finding 3000 in the stored
  // copy shows that the tag store decided.
  KyFSItemUtitlity::setFileTag(4, node->iNodeNumber());
  db().syncSetObject(record, node->iNodeIdentifier());
  // The flag is global and would change how the following tests read grades.
  KyMigrationManager::setFileTagMigrated(false);
  stored = KyImageItemModel::storedRecordForKey(node->iNodeIdentifier());
  EXPECT_EQ(stored->grade(), 3000);
}

// A grade the tag store refuses (its disk is full) is not applied: the record, and so every cell showing it, keeps
// the grade it had, for a file graded before and for one never graded; with room again grades go in as before.
TEST_F(KyImageItemModelTest, AGradeTheStoreRefusesIsNotApplied) {
  // With this flag set, grades go through the tag store, the place that can refuse them.
  KyMigrationManager::setFileTagMigrated(true);
  const auto graded = std::make_shared<KyImageItemModel>(image("graded.jpg"));
  const auto never = std::make_shared<KyImageItemModel>(image("never.jpg"));
  {
    KyFullDisk disk;
    // The store is reopened while the disk object exists, so that its writes meet the limit set on
    // that disk.
    db().reopenForTesting();
    ASSERT_TRUE(graded->setGrade(1000));
    disk.setFull(true);
    // A refused grade returns false and the record keeps what it had: 1000 for the graded file,
    // and 0 for the one that never had a grade.
    EXPECT_FALSE(graded->setGrade(3000));
    EXPECT_EQ(graded->grade(), 1000);
    EXPECT_FALSE(never->setGrade(2000));
    EXPECT_EQ(never->grade(), 0);
    EXPECT_EQ(never->storedGrade(), 0);
    disk.setFull(false);
    EXPECT_TRUE(graded->setGrade(3000));
    EXPECT_EQ(graded->grade(), 3000);
    EXPECT_TRUE(never->setGrade(2000));
    EXPECT_EQ(never->grade(), 2000);
    db().closeForTesting();  // before the disk goes
  }
  // The store was closed inside the block above, so it must be opened again here before this and
  // later tests can use it.
  db().reopenForTesting();
  EXPECT_EQ(graded->grade(), 3000);
  KyMigrationManager::setFileTagMigrated(false);
}

// The system may give a deleted file's inode to a new file, so data kept under an inode has to be
// matched to the file. When it belongs to an earlier file, the record, tag, photo summary and face
// data all have to go.
TEST_F(KyImageItemModelTest, ARecordOfAnEarlierFileUnderTheSameInodeIsStaleAndItsDataDropped) {
  KyMigrationManager::setFileTagMigrated(true);
  const auto node = image("new.jpg", "new file bytes");
  const std::uint64_t inode = node->iNodeNumber();
  // Size and creation date decide whether a stored record still describes the file, and an unknown
  // size counts as a mismatch. The path does not matter, so a renamed file keeps its data.
  const struct {
    const char* name;
    std::function<void(KyImageItemModel&)> alter;  // how the stored record differs from the file
    bool stale;
  } cases[] = {
      {"same file", [](KyImageItemModel&) {}, false},
      {"renamed (other path, same size and birth time)",
       [&](KyImageItemModel& r) { r.setFilePath(root() / "before-rename.jpg"); }, false},
      {"other size", [](KyImageItemModel& r) { r.setSize(*r.size() + 1); }, true},
      {"unknown size", [](KyImageItemModel& r) { r.setSize(std::nullopt); }, true},
      {"other birth time",
       [](KyImageItemModel& r) { r.setCreatedDateTime(r.createdDateTime()->addingTimeInterval(-5)); }, true},
  };
  for (const auto& c : cases) {
    // The record is built directly on the node and then altered, so it is an exact description of
    // the file except for the one field under test.
    auto earlier = std::make_shared<KyImageItemModel>(node);
    c.alter(*earlier);
    earlier->setPlaceMark(nullptr);
    db().syncSetObject(earlier, std::to_string(inode));
    // Four pieces of data are now stored under the one inode: record, tag, photo summary and
    // faces. Tag 1 reads as grade 1000, which is the value expected below when the record is
    // current.
    KyFSItemUtitlity::setFileTag(1, inode);
    auto exif = std::make_shared<KyExifInfoModel>();
    exif->iNode = inode;
    exif->resolvedState = KyExifInfoModel::kResolved;
    exif->shotDate = platform::Date::fromTimeIntervalSince1970(1e9);
    db().syncSetObject(exif, KyExifInfoModel::databaseKeyByINode(inode));
    db().syncSetObject(Value("faces of the earlier file"), "f_info_v2_" + std::to_string(inode));

    // A node made now does not take the earlier file's grade, and neither does its record.
    const auto fresh = KyFSImageItem::createNewFileNodeWithURL(node->fullPath());
    // The tag is checked before the record is asked for, so the node has to notice the mismatch by
    // itself.
    EXPECT_EQ(fresh->fileTag(), c.stale ? 0 : 1) << c.name;
    const auto record = KyImageItemModel::recordForNode(fresh);
    ASSERT_NE(record, nullptr) << c.name;
    // Storing the replacement record goes through the write queue, and the checks on the store
    // below need it finished.
    db().waitForQueuedWrites();
    EXPECT_EQ(record->grade(), c.stale ? 0 : 1000) << c.name;
    EXPECT_EQ(record->shotDate().has_value(), !c.stale) << c.name;
    EXPECT_EQ(db().objectForKey("f_info_v2_" + std::to_string(inode)).isNull(), c.stale) << c.name;
    // In the stale cases the old record must have been replaced and not just ignored, so whatever
    // is stored now has to match the file.
    const auto stored = KyImageItemModel::storedRecordForKey(std::to_string(inode));
    ASSERT_NE(stored, nullptr) << c.name << ": a record of the new file is stored";
    EXPECT_TRUE(KyImageItemModel::isStoredRecordCurrent(*stored, *fresh)) << c.name;
  }
}

TEST_F(KyImageItemModelTest, ARecordDatedByTheBirthTimeAloneTakesTheCreationDateAndKeepsItsData) {
  // A photo copied with its modification time kept (2019), stored by a version that dated files by their birth.
  KyMigrationManager::setFileTagMigrated(true);
  const fs::path path = write("trip.jpg", "trip bytes");
  // utimensat takes the access time first and the modification time second. Both are set to the
  // same old moment.
  const struct timespec kept[2] = {{1546300800, 0}, {1546300800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), kept, 0), 0);
  const auto node = KyFSImageItem::createNewFileNodeWithURL(path);
  // The node takes the older modification time as the creation date, which therefore differs from
  // the birth time of the file just written.
  ASSERT_EQ(node->createdTime()->timeIntervalSince1970(), 1546300800.0);
  // Where both dates are equal, the two ways of dating a file cannot be told apart and there is
  // nothing to test.
  if (node->birthTime() == node->createdTime()) GTEST_SKIP() << "this file system keeps no birth time";
  const std::uint64_t inode = node->iNodeNumber();
  auto earlier = std::make_shared<KyImageItemModel>(node);
  // This makes the stored record look like one dated by birth time, while everything else about it
  // matches the file.
  earlier->setCreatedDateTime(node->birthTime());
  db().syncSetObject(earlier, std::to_string(inode));
  KyFSItemUtitlity::setFileTag(1, inode);
  db().syncSetObject(Value("faces"), "f_info_v2_" + std::to_string(inode));

  const auto fresh = KyFSImageItem::createNewFileNodeWithURL(path);
  // The differing date must not make the record stale, so the tag survives, and the grade and the
  // face data do too.
  EXPECT_EQ(fresh->fileTag(), 1);
  const auto record = KyImageItemModel::recordForNode(fresh);
  ASSERT_NE(record, nullptr);
  db().waitForQueuedWrites();
  EXPECT_EQ(record->grade(), 1000);
  EXPECT_EQ(record->createdDateTime(), fresh->createdTime());
  EXPECT_FALSE(db().objectForKey("f_info_v2_" + std::to_string(inode)).isNull());
  // The record in memory could be right while the stored one keeps the old date, so the store is
  // checked on its own.
  const auto stored = KyImageItemModel::storedRecordForKey(std::to_string(inode));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->createdDateTime(), fresh->createdTime()) << "stored again with the creation date";
}

// The first request for a file makes and stores a record. A later request with another node
// returns the stored one, joined to that node and its delegate.
TEST_F(KyImageItemModelTest, ObtainingARecordStoresANewOneAndAttachesTheLiveNodeToAStoredOne) {
  const auto node = image("o.jpg");
  auto probe = installFakeProbe();
  probe->properties[node->fullPath()] = dict({{"PixelWidth", 8}, {"PixelHeight", 6}});
  const auto first = KyImageItemModel::recordForNode(node);
  first->updateImageInfo();  // reads the header and stores the record
  db().waitForQueuedWrites();

  // From here on the file yields no properties, so a width of 8 can only come from the store.
  probe->properties.clear();
  const auto again = KyFSImageItem::createNewFileNodeWithURL(node->fullPath());
  auto delegate = std::make_shared<RecordingDelegate>();
  const auto second = KyImageItemModel::recordForNode(again, delegate);
  // The record points to the node passed in this time, since the stored copy carries none.
  EXPECT_EQ(second->fileNode(), again);
  EXPECT_EQ(second->delegate(), delegate);
  EXPECT_EQ(second->width(), 8) << "the stored size, without reading the file";
  EXPECT_TRUE(second->hasResolvedInfo());
  EXPECT_EQ(second->getIdentifier(), node->iNodeIdentifier());

  // No inode, no stored record; not a file node, no record.
  const auto missing = KyFSImageItem::createNewFileNodeWithURL(root() / "missing.jpg");
  EXPECT_NE(KyImageItemModel::recordForNode(missing), nullptr);
  db().waitForQueuedWrites();
  EXPECT_EQ(KyImageItemModel::storedRecordForKey("0"), nullptr);
  // A plain file system item, here the folder, is neither an image nor a video node.
  EXPECT_EQ(KyImageItemModel::recordForNode(std::make_shared<KyFileSystemItem>(root())), nullptr);

  // A video's record stores under the video node.
  const auto clip = video("clip.mov");
  const auto videoRecord = KyImageItemModel::recordForNode(clip);
  EXPECT_EQ(videoRecord->nodeType(), KyImageItemModel::kNodeTypeVideo);
  EXPECT_EQ(videoRecord->videoNode(), clip);
  EXPECT_EQ(videoRecord->getIdentifier(), clip->iNodeIdentifier());
}

// Many nodes' records at once are those each node gets alone: the stored one with the live node, a new one stored
// for a file without a current record, an unstored one without an inode, none for a folder or nothing.
TEST_F(KyImageItemModelTest, RecordsOfManyNodesAreThoseOfEachNode) {
  const auto kept = image("kept.jpg");
  auto probe = installFakeProbe();
  probe->properties[kept->fullPath()] = dict({{"PixelWidth", 8}, {"PixelHeight", 6}});
  // This stores the file's record together with its header and size, which is what the bulk
  // request should find later.
  KyImageItemModel::recordForNode(kept)->updateImageInfo();
  const auto replaced = image("replaced.jpg");
  auto earlier = std::make_shared<KyImageItemModel>(replaced);
  // The file holds four bytes, so a stored size of 1 marks the record as another file's.
  earlier->setSize(1);  // another file's size under this inode
  db().syncSetObject(earlier, replaced->iNodeIdentifier());
  db().waitForQueuedWrites();
  // Without properties to read, the size checked for the kept file below must be the stored one.
  probe->properties.clear();

  const auto keptAgain = KyFSImageItem::createNewFileNodeWithURL(kept->fullPath());
  const auto fresh = image("fresh.jpg");
  const auto missing = KyFSImageItem::createNewFileNodeWithURL(root() / "missing.jpg");
  const auto clip = video("clip.mov");
  // The list mixes each kind of outcome. Results are matched by position, so an entry without a
  // record must leave a null in its place and not shift the rest.
  const std::vector<std::shared_ptr<KyFileSystemItem>> nodes{
      keptAgain, replaced, nullptr, fresh, missing, std::make_shared<KyFileSystemItem>(root()), clip};
  const auto records = KyImageItemModel::recordsForNodes(nodes);
  ASSERT_EQ(records.size(), nodes.size());
  ASSERT_NE(records[0], nullptr);
  EXPECT_EQ(records[0]->fileNode(), keptAgain);
  EXPECT_EQ(records[0]->width(), 8) << "the stored record";
  ASSERT_NE(records[1], nullptr);
  // The size tells the new record from the stale one, which said 1.
  EXPECT_EQ(records[1]->size().value_or(-1), static_cast<std::int64_t>(replaced->fileSize()))
      << "a new record, not the earlier file's";
  EXPECT_EQ(records[2], nullptr);
  ASSERT_NE(records[3], nullptr);
  EXPECT_EQ(records[3]->fileNode(), fresh);
  EXPECT_NE(records[4], nullptr);
  EXPECT_EQ(records[5], nullptr);
  ASSERT_NE(records[6], nullptr);
  EXPECT_EQ(records[6]->videoNode(), clip);
  db().waitForQueuedWrites();
  // Both files lacked a current record, so both must now have one in the store: one replaced, one
  // added.
  for (const auto& n : {replaced, fresh}) {
    const auto stored = KyImageItemModel::storedRecordForKey(n->iNodeIdentifier());
    ASSERT_NE(stored, nullptr) << n->fullPathText();
    EXPECT_TRUE(KyImageItemModel::isStoredRecordCurrent(*stored, *n)) << n->fullPathText();
  }
  EXPECT_EQ(KyImageItemModel::storedRecordForKey("0"), nullptr);
}

TEST_F(KyImageItemModelTest, ABulkReaderLetsTheHeaderGoAndAFreshRecordTakesTheStoredOne) {
  const auto node = image("gps.jpg");
  auto probe = installFakeProbe();
  probe->properties[node->fullPath()] =
      dict({{"PixelWidth", 8}, {"PixelHeight", 6}, {"ColorModel", "RGB"},
            {"{GPS}", dict({{"Latitude", 31.2}, {"LatitudeRef", "N"}, {"Longitude", 121.5}, {"LongitudeRef", "E"}})}});
  // Made directly and not through recordForNode, so nothing is stored until updateImageInfo does
  // it.
  const auto first = std::make_shared<KyImageItemModel>(node);
  first->updateImageInfo();  // reads the file and stores the record with its header
  // Taken while the header is still there and kept for the comparison after its release.
  const auto position = first->imageLocation();
  ASSERT_NE(position, nullptr);
  EXPECT_TRUE(first->holdsImageHeader());
  // Dropping the header frees its memory, but the record still counts as resolved, and size and
  // position answer from their own fields.
  first->releaseImageHeader();
  EXPECT_FALSE(first->holdsImageHeader());
  EXPECT_TRUE(first->hasResolvedInfo());
  EXPECT_EQ(first->imageLocation(), position);
  EXPECT_EQ(first->imageSize(), std::make_pair(std::int64_t{8}, std::int64_t{6}));
  EXPECT_EQ(probe->propertyReads, 1) << "size and position were taken before the header went";
  db().waitForQueuedWrites();

  // Storing the record again keeps the header the store has.
  db().setObject(first, node->iNodeIdentifier());
  db().waitForQueuedWrites();
  const auto stored = KyImageItemModel::storedRecordForKey(node->iNodeIdentifier());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->imageHeader().valueForKey("ColorModel").stringValue(), "RGB");

  // A record made afresh for the same file takes the stored header: the file is not read again.
  const auto fresh = std::make_shared<KyImageItemModel>(KyFSImageItem::createNewFileNodeWithURL(node->fullPath()));
  // The fresh record has no header, finds the stored one current and takes it, which leaves the
  // read count at 1.
  fresh->updateImageInfo();
  ASSERT_NE(fresh->imageLocation(), nullptr);
  EXPECT_NEAR(fresh->imageLocation()->latitude(), 31.2, 1e-4);
  EXPECT_EQ(fresh->width(), 8);
  EXPECT_EQ(probe->propertyReads, 1);

  // The whole header is read from the file again when asked for.
  EXPECT_EQ(first->imageColorModelString(), "RGB");
  EXPECT_EQ(probe->propertyReads, 2);
}

// Records and nodes each remember their first answer about the shot date, so a summary stored
// later is seen only by objects that have not asked yet.
TEST_F(KyImageItemModelTest, TheShotDateIsAskedOncePerRecordOrNode) {
  const auto node = image("s.jpg");
  const auto record = std::make_shared<KyImageItemModel>(node);
  // No summary exists yet, so the answer is no date, and the record remembers it.
  EXPECT_FALSE(record->shotDate());
  // Without a shot date the original date falls back to the creation time.
  EXPECT_EQ(node->originalDate(), node->createdTime());

  auto exif = std::make_shared<KyExifInfoModel>();
  exif->iNode = node->iNodeNumber();
  exif->resolvedState = KyExifInfoModel::kResolved;
  exif->shotDate = platform::Date::fromTimeIntervalSince1970(1500000000);
  db().syncSetObject(exif, exif->databaseKey());
  EXPECT_FALSE(record->shotDate()) << "the first answer is kept";
  EXPECT_EQ(node->originalDate(), node->createdTime()) << "the first answer is kept";
  // A new record has no remembered answer and asks the store itself, even though its node already
  // has one.
  EXPECT_EQ(std::make_shared<KyImageItemModel>(node)->shotDate(), exif->shotDate);
  const auto freshNode = KyFSImageItem::createNewFileNodeWithURL(node->fullPath());
  EXPECT_EQ(freshNode->originalDate(), exif->shotDate);
  // The original date of this new record still follows the old node, which remembers finding no
  // shot date.
  EXPECT_EQ(std::make_shared<KyImageItemModel>(node)->originalDate(), node->createdTime());

  // A resolved summary without a date leaves the node free to ask again.
  exif->shotDate.reset();
  db().syncSetObject(exif, exif->databaseKey());
  const auto another = KyFSImageItem::createNewFileNodeWithURL(node->fullPath());
  // A summary exists but has no date, so this answer is not remembered, and the same node finds
  // the date once it is stored.
  EXPECT_FALSE(another->shotDate());
  exif->shotDate = platform::Date::fromTimeIntervalSince1970(1600000000);
  db().syncSetObject(exif, exif->databaseKey());
  EXPECT_EQ(another->shotDate(), exif->shotDate);
}

// Sends each command once and compares the whole list, then checks the two situations where
// nothing may arrive: a file on an external device and a page that has gone.
TEST_F(KyImageItemModelTest, CommandsReachALivingDelegateOnly) {
  const auto node = image("d.jpg");
  auto delegate = std::make_shared<RecordingDelegate>();
  const auto record = std::make_shared<KyImageItemModel>(node, delegate);
  record->setIndex(3);
  record->showImage();
  record->setSelected(true);
  record->deleteImage();
  record->copyImage();
  record->copySelectDaysImage();
  record->compressImage();  // optional: the page has none
  // A grade update sets the grade before telling the page, since the delegate reads it from the
  // record and writes down the new value.
  record->updateGrade(1000);
  record->updateSelfGrade(3000);
  record->imageRename("e.jpg");
  record->imageRename("../escape.jpg");  // refused
  record->imageRename("a/b.jpg");        // refused
  // The refused renames and the compress command leave no entry, so eight calls remain.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"open", "select 1 3", "delete", "copy", "copy days",
                                                       "grade 1000", "self grade 3000", "rename"}));
  EXPECT_EQ(delegate->renamedTo, root() / "e.jpg");

  // The flag is set on the node, and the record sees it there.
  node->setIsExternalDeviceFile(true);
  record->setSelected(true);
  EXPECT_EQ(delegate->calls.size(), 8u) << "no selection of files on a device";

  // The test held the last owning reference. The record does not keep its delegate alive, so the
  // next command finds none.
  delegate.reset();
  record->showImage();  // the page is gone: nothing happens
  EXPECT_EQ(record->grade(), 3000);
}

TEST_F(KyImageItemModelTest, ChangeFileNameNeverReplacesAnExistingFile) {
  const auto node = image("old.jpg", "mine");
  const auto record = std::make_shared<KyImageItemModel>(node);
  record->changeFileName("new");
  // Name and path change before changeFileName returns, so they can be checked without waiting.
  // The extension is carried over from the old name.
  EXPECT_EQ(record->fileName(), "new.jpg");
  EXPECT_EQ(record->filePath(), root() / "new.jpg");
  // The file itself is moved on a background queue, so the test waits for it to appear before
  // looking at its contents.
  ASSERT_TRUE(kytest::waitFor([&] { return fs::exists(root() / "new.jpg"); }));
  EXPECT_EQ(kytest::readFile(root() / "new.jpg"), "mine");
  EXPECT_FALSE(fs::exists(root() / "old.jpg"));
}

// A record reads its path and name from the node it was made from until one of its own is set (a rename, the
// folder's new name): then it keeps that one whatever its node says, in its hash, its equality and its stored copy,
// until it is given a node again.
TEST_F(KyImageItemModelTest, ARenamedRecordKeepsItsNewPathApartFromItsNode) {
  const auto node = image("shared.jpg");
  const auto record = std::make_shared<KyImageItemModel>(node);
  // Both records share one node. The twin is never changed, so it shows whether a rename on one
  // record reaches the node or other records.
  const auto twin = std::make_shared<KyImageItemModel>(node);
  EXPECT_EQ(record->filePath(), node->fullPath());
  // Setting the path the node already has must not detach the record, which the equality and the
  // hash confirm.
  record->setFilePath(node->fullPath());  // the node's own path: nothing set apart
  EXPECT_TRUE(record->isEqualToRecord(*twin));
  EXPECT_EQ(record->hash(), twin->hash());

  record->setFilePath(root() / "renamed.jpg");
  EXPECT_EQ(record->filePath(), root() / "renamed.jpg");
  // Path and name are held separately, so changing the path alone leaves the name with the node.
  EXPECT_EQ(record->fileName(), "shared.jpg");  // the name is set on its own
  record->setFileName("renamed.jpg");
  EXPECT_EQ(record->fileName(), "renamed.jpg");
  EXPECT_EQ(twin->fileName(), "shared.jpg");
  EXPECT_EQ(node->fullPath(), root() / "shared.jpg");
  EXPECT_EQ(twin->filePath(), root() / "shared.jpg");
  // Equality takes the path into account, so the renamed record no longer equals its twin although
  // the node is the same.
  EXPECT_FALSE(record->isEqualToRecord(*twin));
  const auto stored = std::dynamic_pointer_cast<KyImageItemModel>(record->dataStoreObject());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->filePath(), root() / "renamed.jpg");
  // The archive must carry the record's own path as well, or unarchiving would bring the node's
  // path back.
  const auto data = platform::KeyedArchiver::archivedData(Value(record), true);
  ASSERT_TRUE(data);
  platform::Error error;
  const auto back =
      platform::KeyedUnarchiver::unarchivedObjectOfClass<KyImageItemModel>(*data, KyImageItemModel::kClassName, &error);
  ASSERT_NE(back, nullptr) << error.description();
  EXPECT_EQ(back->filePath(), root() / "renamed.jpg");
  EXPECT_EQ(back->fileName(), "renamed.jpg");

  // Giving the record a node drops the path and name set on it, even when it is the node it
  // already had.
  record->setFileNode(node);
  EXPECT_EQ(record->filePath(), root() / "shared.jpg");
  EXPECT_EQ(record->fileName(), "shared.jpg");
  EXPECT_TRUE(record->isEqualToRecord(*twin));
  // An empty path is a value of its own and does not mean falling back to the node.
  record->setFilePath({});
  EXPECT_EQ(record->filePath(), fs::path());
}

TEST_F(KyImageItemModelTest, ThePreviewFrameFitsTheVisibleFrame) {
  const KyScreenRect visible{0, 0, 1000, 800};
  // The rows cover an image that fits, one below the minimum, one fitted by width, one by height,
  // a square too large both ways and an unknown size. For 800 × 1600 the height shrinks to 800 and
  // the width to 400, so x is (1000 - 400) / 2 = 300.
  const struct {
    std::int64_t w, h;
    KyScreenRect expected;
  } cases[] = {
      {500, 400, {250, 200, 500, 400}},
      {100, 100, {300, 268, 400, 264}},
      {2000, 1000, {0, 150, 1000, 500}},
      {800, 1600, {300, 0, 400, 800}},
      {3000, 3000, {100, 0, 800, 800}},
      {0, 0, {300, 268, 400, 264}},
  };
  for (const auto& c : cases) {
    // The calculation uses only width and height, so a record without a node or a shared owner is
    // enough.
    KyImageItemModel record;
    record.setWidth(c.w);
    record.setHeight(c.h);
    EXPECT_EQ(record.previewWindowFrame(visible), c.expected) << c.w << "x" << c.h;
  }
}

// Checks who gets the file: the viewer for images, the default application for a PSD unless that
// is this program, the movie player when a code editor claims a video, and otherwise no named
// application.
TEST_F(KyImageItemModelTest, OpeningPicksTheViewerOrAnApplication) {
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, '\0');
  // The length is given because the text contains a zero byte, at which a plain C string would
  // end.
  const std::string psd = std::string("8BPS\0\x01", 6) + std::string(64, '\0');
  using App = KyImageOpenEnvironment::Application;
  const struct {
    const char* name;
    std::string bytes;
    std::optional<App> app;
    std::string expected;
  } cases[] = {
      {"a.jpg", jpeg, App{"org.gimp", "gimp.app"}, "viewer a.jpg of 2"},
      {"b.psd", psd, App{"org.gimp", "gimp.app"}, "open b.psd with 'org.gimp'"},
      {"c.psd", psd, App{"com.orvane.halcyra", "Halcyra.app"}, "viewer c.psd of 2"},
      {"d.mp4", "movie", App{"com.microsoft.VSCode", "Code.app"}, "open d.mp4 with 'com.apple.QuickTimePlayerX'"},
      {"e.mp4", "movie", App{"org.videolan.vlc", "vlc.app"}, "open e.mp4 with ''"},
      {"f.mp4", "movie", std::nullopt, "open f.mp4 with ''"},
  };
  auto env = std::make_shared<RecordingOpenEnvironment>();
  for (const auto& c : cases) {
    // The file is really written, with the matching first bytes for the two image kinds.
    const auto record = KyImageItemModel::withFilePath(write(c.name, c.bytes));
    // Without an environment nothing can be opened, so the call must report false.
    EXPECT_FALSE(record->openFileWithModels({record, record})) << c.name << ": no environment yet";
    KyImageItemModel::setOpenEnvironment(env);
    env->app = c.app;
    // The recorder is shared by all cases, and calls left from the previous one would spoil the
    // comparison.
    env->calls.clear();
    EXPECT_TRUE(record->openFileWithModels({record, record})) << c.name;
    EXPECT_EQ(env->calls, std::vector<std::string>{c.expected}) << c.name;
    // Taking the environment away again lets the next round start without one, as its first check
    // expects.
    KyImageItemModel::setOpenEnvironment(nullptr);
  }
}

// A copy takes over what describes the file, together with the node and the delegate, but starts
// with no face index, video text or list position.
TEST_F(KyImageItemModelTest, ACopyCarriesTheFileStateButNotThePageState) {
  const auto node = image("cp.jpg");
  auto delegate = std::make_shared<RecordingDelegate>();
  const auto record = std::make_shared<KyImageItemModel>(node, delegate);
  record->setImageHeader(dict({{"PixelWidth", 5}}));
  record->setWidth(5);
  record->setHeight(7);
  record->setGrade(2000);
  record->setUsingFaceIndex(3);
  record->setVideoTime("x");
  record->setIndex(4);
  record->setIsExternalDeviceFile(true);
  record->setImageLocation(std::make_shared<KyLocation>(1, 2));
  const auto c = record->copy();
  EXPECT_EQ(c->fileNode(), node);
  EXPECT_EQ(c->delegate(), delegate);
  EXPECT_EQ(c->imageHeader(), record->imageHeader());
  EXPECT_EQ(c->width(), 5);
  EXPECT_EQ(c->height(), 7);
  EXPECT_EQ(c->grade(), 2000);
  EXPECT_TRUE(c->isExternalDeviceFile());
  // The location is copied as an object, so changing one record's location object does not change
  // the other's.
  EXPECT_NE(c->imageLocation(), record->imageLocation());
  EXPECT_EQ(c->imageLocation()->latitude(), 1);
  EXPECT_EQ(c->usingFaceIndex(), 0);
  EXPECT_FALSE(c->videoTime());
  EXPECT_EQ(c->index(), 0);
  // The fields that were reset play no part in equality, so the copy still equals its source.
  EXPECT_TRUE(c->isEqualToRecord(*record));
}

// No fake probe is installed here, so the answers come from the probe the program uses by default.
TEST_F(KyImageItemModelTest, TheDefaultProbeReadsRealFiles) {
  // A 3 × 2 PNG.
  static const char kPngHex[] =
      "89504e470d0a1a0a0000000d49484452000000030000000208020000001216f14d0000001049444154789c63f8cfc000410c70160041d2"
      "05fb87f0b9480000000049454e44ae426082";
  std::string png;
  // Two hex digits make one byte. The condition looks at both digits, so the loop ends at the
  // terminator without reading past it.
  for (std::size_t i = 0; kPngHex[i] && kPngHex[i + 1]; i += 2)
    png += static_cast<char>(std::stoi(std::string(kPngHex + i, 2), nullptr, 16));
  const auto record = std::make_shared<KyImageItemModel>(image("real.png", png));
#if HALCYRA_HAVE_IMAGEIO
  EXPECT_EQ(record->imageFrameSizeString(), "3 ✕ 2");
#else
  // Without the image library the default probe gives no properties, and the size text falls back
  // to the placeholder.
  EXPECT_EQ(record->imageFrameSizeString(), "----");
#endif
  // The file holds plain text under a movie's name, so the probe must fail quietly and leave the
  // placeholder.
  EXPECT_EQ(std::make_shared<KyImageItemModel>(video("not-a-movie.mp4"))->videoTimeLengthString(), "----");
}

}  // namespace
