/*
 * Runs file-system nodes against real files in the fixture's folder and compares what they report
 * with facts read straight from those files. The first part builds nodes and checks their facts,
 * dates, tags, order, path and title, coding and equality; the trash part writes attributes
 * through a node, restores the file and then looks at the disk. Because a node is a snapshot with
 * a lazily filled attribute cache, many checks make a fresh node to see what the file or the store
 * holds now. Grades and tags go through the shared database and a migration flag, and restoring
 * with replacement goes through one static handler, so the order of the steps inside a test
 * matters.
 */
#include "Lumarch/Components/FileSystem/KyFileSystemItem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <sys/stat.h>

#include <cmath>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/data/PropertyList.h"
#include "platform/data/UserDefaults.h"
#include "platform/system/Digest.h"
#include "platform/system/ExtendedAttributes.h"

namespace {

namespace fs = std::filesystem;
using kyfstest::KyFSTest;

// The standard defaults suite is made once per process: bind it to ctest's test home, before any test points
// HOME at a temporary folder that goes away.
class DefaultsEnvironment : public ::testing::Environment {
 public:
  // The result is dropped on purpose: the call itself is what creates the suite and ties it to the
  // current home.
  void SetUp() override { (void)platform::UserDefaults::standardUserDefaults(); }
};
// Registering from a static initializer puts the environment in place before the tests are run, so
// its SetUp() comes ahead of the first fixture. GoogleTest takes ownership of the object, which is
// why nothing here deletes it.
[[maybe_unused]] const auto* const kDefaultsEnvironment = ::testing::AddGlobalTestEnvironment(new DefaultsEnvironment);

// Stores a record of `node`'s file (as a page would) with `grade` in its own field.
void storeRecordWithGrade(const std::shared_ptr<KyFSImageItem>& node, std::int64_t grade) {
  // The key is the decimal inode, the same one under which a node made later for this file looks
  // for a record. The grade therefore reaches new nodes through the store, while the node passed
  // in keeps the tag it already has.
  auto record = std::make_shared<KyImageItemModel>(node);
  record->setGrade(grade);
  KyDatabaseManager::sharedDB().syncSetObject(record, node->iNodeIdentifier());
}

using KyFileSystemItemTest = KyFSTest;

TEST_F(KyFileSystemItemTest, ANodeReadsTheFileFactsOnce) {
  const fs::path file = write("a/b.jpg", "12345");
  // The expected inode and dates are read from the file itself, since neither can be known
  // beforehand.
  const auto facts = platform::fileFacts(file);
  ASSERT_TRUE(facts);
  const auto node = std::make_shared<KyFileSystemItem>(file);
  EXPECT_EQ(node->fullPath(), file);
  EXPECT_EQ(node->fileURL(), file);
  EXPECT_EQ(node->iNodeNumber(), facts->inode);
  EXPECT_EQ(node->iNodeIdentifier(), std::to_string(facts->inode));
  EXPECT_EQ(node->fileSize(), 5);
  ASSERT_TRUE(node->createdTime());
  // Nodes keep whole seconds, so the sub-second part of the file's times is cut off before
  // comparing; a birth time of 100.9 is expected as 100.
  EXPECT_EQ(node->createdTime()->timeIntervalSince1970(), std::floor(facts->birthTime.timeIntervalSince1970()));
  EXPECT_EQ(node->lastModifyTime()->timeIntervalSince1970(),
            std::floor(facts->modificationTime.timeIntervalSince1970()));
  // The hash covers the path, a bar and the inode, so a file moved elsewhere or another file at
  // the same path gets another key.
  EXPECT_EQ(node->fileHashKey(),
            "file_hash_" + platform::md5Hex(file.string() + "|" + std::to_string(facts->inode)));
  EXPECT_EQ(node->localizedTitle(), "b.jpg");
  EXPECT_EQ(node->fileTag(), 0);

  // Later changes of the file are not followed.
  kytest::writeFile(file, "1234567890");
  // The file now holds ten bytes, but the node still answers with the five it saw when it was
  // made.
  EXPECT_EQ(node->fileSize(), 5);
}

TEST_F(KyFileSystemItemTest, ACameraCopyIsCreatedAtItsCameraDate) {
  // A copy from a camera: born now, modified at the camera's date and stamped with it in user.CreationDate (by
  // earlier versions in user.user.CreationDate).
  const fs::path copy = write("DCIM/IMG_1.JPG", "jpeg");
  const fs::path older = write("DCIM/IMG_3.JPG", "jpeg");
  const fs::path plain = write("DCIM/IMG_2.JPG", "jpeg");
  const auto facts = platform::fileFacts(copy);
  ASSERT_TRUE(facts);
  // Without a separate birth time, setting the modification time below would move the birth time
  // along with it, and the final check on birthTime() could not hold.
  if (facts->birthTimeIsModificationTime) GTEST_SKIP() << "this file system keeps no birth time";
  auto stamp = [](const fs::path& p, const char* name, const std::string& text) {
    // The stamp is raw decimal text without a terminating null. A failed ASSERT leaves only this
    // lambda, not the test around it.
    ASSERT_EQ(::setxattr(p.c_str(), name, text.data(), text.size(), 0), 0);
  };
  stamp(copy, "user.CreationDate", "1556668800.5");
  stamp(older, "user.user.CreationDate", "1400000000");
  stamp(plain, "user.CreationDate", "1556668800.5");
  // The pair is access time and modification time. Both lie about 100 seconds after the
  // 1556668800.5 stamp, so for `copy` the stamp is the earliest witness and is cut to 1556668800;
  // for `older` the stamp 1400000000 is earlier still.
  timespec past[2] = {{1556668900, 0}, {1556668900, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), past, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, older.c_str(), past, 0), 0);
  timespec future[2] = {{4102444800, 0}, {4102444800, 0}};  // edited after the import: the stamp still dates it
  ASSERT_EQ(::utimensat(AT_FDCWD, plain.c_str(), future, 0), 0);
  EXPECT_EQ(std::make_shared<KyFileSystemItem>(copy)->createdTime()->timeIntervalSince1970(), 1556668800.0);
  EXPECT_EQ(std::make_shared<KyFileSystemItem>(older)->createdTime()->timeIntervalSince1970(), 1400000000.0);
  const auto plainNode = std::make_shared<KyFileSystemItem>(plain);
  EXPECT_EQ(plainNode->createdTime()->timeIntervalSince1970(), 1556668800.0);
  // The birth time stays known to the node: it is the file's identity in what earlier versions stored.
  EXPECT_EQ(plainNode->birthTime()->timeIntervalSince1970(), std::floor(facts->birthTime.timeIntervalSince1970()));
}

// Making a node for a path with nothing behind it does not fail: the numbers are 0 and the dates
// empty. What is derived from them follows, so there is no hash key without an inode and no year
// without a date, while the title needs only the path.
TEST_F(KyFileSystemItemTest, ANodeForAMissingFileHasNoFacts) {
  const auto node = std::make_shared<KyFileSystemItem>(root() / "gone.jpg");
  EXPECT_EQ(node->iNodeNumber(), 0u);
  EXPECT_EQ(node->iNodeIdentifier(), "0");
  EXPECT_EQ(node->fileSize(), 0);
  EXPECT_FALSE(node->createdTime());
  EXPECT_FALSE(node->lastModifyTime());
  EXPECT_EQ(node->fileTag(), 0);
  EXPECT_FALSE(node->fileHashKey());
  EXPECT_EQ(node->localizedTitle(), "gone.jpg");
  EXPECT_EQ(node->year(), "");
}

TEST_F(KyFileSystemItemTest, ANodeMadeFromALinkDescribesItsTarget) {
  const fs::path target = write("real/photo.jpg", "abc");
  fs::create_directory_symlink(root() / "real", root() / "alias");
  fs::create_symlink(target, root() / "link.jpg");
  // The two URLs cover both places a link can stand: as the last component, and as a folder in the
  // middle of the path. Both must end at the same resolved path.
  for (const fs::path& url : {root() / "link.jpg", root() / "alias" / "photo.jpg"}) {
    const auto node = KyFSImageItem::createNewFileNodeWithURL(url);
    EXPECT_EQ(node->fullPath(), target) << url;
    // Three bytes is the length of the target's "abc"; the size of the link itself would be the
    // length of the path it stores.
    EXPECT_EQ(node->fileSize(), 3) << url;
    EXPECT_EQ(node->type(), 0) << url;
    EXPECT_EQ(node->parent(), nullptr) << url;
  }
  // A "file:" text is accepted as well as a plain path. The type follows the class of the node and
  // not the extension, so a .jpg opened as a video node answers 1.
  const auto video = KyFSVideoItem::createNewFileNodeWithURL("file:" + target.string());
  EXPECT_EQ(video->fullPath(), target);
  EXPECT_EQ(video->type(), 1);
}

// The tag is a set of bits and the grade a single number, so the two tables are not exact mirrors
// of each other.
TEST(KyFSItemUtitlityTest, GradesAndTagBitsConvertBothWays) {
  const struct {
    std::int32_t tag;
    std::int64_t grade;
  } fromTag[] = {{0, 0}, {1, 1000}, {3, 1000}, {2, 2000}, {6, 2000}, {4, 3000}, {8, 0}, {-1, 1000}};
  // When several bits are set the lowest known one decides: 3 is 1 and 2 together and gives 1000,
  // 6 is 2 and 4 and gives 2000, and -1 has all bits set and gives 1000. A tag with no known bit,
  // such as 8, gives 0.
  for (const auto& c : fromTag) EXPECT_EQ(KyFSItemUtitlity::imageGradeFromFileTag(c.tag), c.grade) << c.tag;
  const struct {
    std::int64_t grade;
    std::int32_t tag;
  } fromGrade[] = {{0, 0}, {1000, 1}, {2000, 2}, {3000, 4}, {1500, 0}, {-1000, 0}};
  // Only the exact grades 1000, 2000 and 3000 have a bit. A value between them, like 1500, is not
  // rounded but gives 0, as does a negative one.
  for (const auto& c : fromGrade) EXPECT_EQ(KyFSItemUtitlity::getFileItemTagWithImageGrade(c.grade), c.tag) << c.grade;
}

TEST_F(KyFileSystemItemTest, TheTagComesFromTheRecordBeforeTheMigrationAndFromTheTagStoreAfter) {
  const fs::path file = write("graded.jpg");
  const auto first = KyFSImageItem::createNewFileNodeWithURL(file);
  storeRecordWithGrade(first, 2000);
  // The record says 2000, which is tag 2, and the tag store says 4. The two differ on purpose, so
  // the tag of a new node tells which source it was read from.
  KyFSItemUtitlity::setFileTag(4, first->iNodeNumber());

  // The tag is read once, when a node is made, so each step has to make a new node to see the
  // change.
  EXPECT_EQ(KyFSImageItem::createNewFileNodeWithURL(file)->fileTag(), 2) << "before: the record's grade";
  KyMigrationManager::setFileTagMigrated(true);
  EXPECT_EQ(KyFSImageItem::createNewFileNodeWithURL(file)->fileTag(), 4) << "after: the tag store";
  // A stored 0 is an answer and must not fall through to the record's grade; only a missing key
  // does, as the removal below shows.
  KyFSItemUtitlity::setFileTag(0, first->iNodeNumber());
  EXPECT_EQ(KyFSImageItem::createNewFileNodeWithURL(file)->fileTag(), 0) << "after: a stored \"no grade\"";
  KyDatabaseManager::sharedDB().removeObjectForKey(KyFSItemUtitlity::fileTagKey(first->iNodeNumber()));
  EXPECT_EQ(KyFSImageItem::createNewFileNodeWithURL(file)->fileTag(), 2) << "after, no tag: the record's grade";
}

TEST_F(KyFileSystemItemTest, NodesOrderByCreationTimeThenByPlainFileName) {
  // No file is needed: compare() works on the date and the name set here.
  const auto make = [](const char* name, double created) {
    auto n = std::make_shared<KyFileSystemItem>();
    n->setFileURL(fs::path("/p") / name);
    n->setCreatedTime(platform::Date::fromTimeIntervalSince1970(created));
    return n;
  };
  // With equal dates the names compare as plain strings, so "B.jpg" comes before "a.jpg" because
  // capitals have smaller codes. The date outranks the name, which puts z.jpg at 99 before a.jpg
  // at 100. A node without a date comes before one dated 0, so a missing date is not the same as
  // 1970.
  const struct {
    std::shared_ptr<KyFileSystemItem> a, b;
    int expected;
  } cases[] = {
      {make("a.jpg", 100), make("b.jpg", 100), -1},
      {make("B.jpg", 100), make("a.jpg", 100), -1},
      {make("z.jpg", 99), make("a.jpg", 100), -1},
      {make("a.jpg", 101), make("a.jpg", 100), 1},
      {make("a.jpg", 100), make("a.jpg", 100), 0},
      {std::make_shared<KyFileSystemItem>(), make("a.jpg", 0), -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a->compare(*c.b), c.expected) << c.a->fileURL() << " vs " << c.b->fileURL();
    // Swapping the operands must flip the sign; sorting needs an order that is consistent in both
    // directions.
    EXPECT_EQ(c.b->compare(*c.a), -c.expected) << c.b->fileURL() << " vs " << c.a->fileURL();
  }
}

// A node keeps its URL once, as its path, until either is set apart: each setter then changes only its own.
TEST_F(KyFileSystemItemTest, ThePathAndTheURLChangeIndependently) {
  const fs::path file = write("a.jpg", "x");
  const auto node = std::make_shared<KyFSImageItem>(file);
  ASSERT_EQ(node->fileURL().native(), node->fullPath().native());
  // Until now the URL is not stored but read from the path. Changing the path must therefore first
  // save the old text as the URL, or the URL would move along with it.
  node->setFullPath("/elsewhere/b.jpg");
  EXPECT_EQ(node->fileURL().native(), file.native());
  EXPECT_EQ(node->fullPath().native(), "/elsewhere/b.jpg");
  // The URL is first made equal to the path and then set apart again; neither step may touch the
  // path.
  node->setFileURL("/elsewhere/b.jpg");
  node->setFileURL("/url/c.jpg");
  EXPECT_EQ(node->fullPath().native(), "/elsewhere/b.jpg");
  EXPECT_EQ(node->fileURL().native(), "/url/c.jpg");
  // Set equal again, then the path moves on alone.
  node->setFileURL("/elsewhere/b.jpg");
  // The URL equals the path at this point and may again be held only as the path, so the old text
  // has to be saved a second time.
  node->setFullPath("/elsewhere/d.jpg");
  EXPECT_EQ(node->fileURL().native(), "/elsewhere/b.jpg");

  // The title is the path's last component as first read: a path changed later keeps a title once read, and a
  // title set stays whatever the path.
  const auto titled = std::make_shared<KyFSImageItem>(file);
  // This read is what fixes the title. The node `unread` below skips it, and its title comes from
  // the changed path instead.
  EXPECT_EQ(titled->localizedTitle(), "a.jpg");
  titled->setFullPath("/elsewhere/moved.jpg");
  EXPECT_EQ(titled->localizedTitle(), "a.jpg");
  const auto unread = std::make_shared<KyFSImageItem>(file);
  unread->setFullPath("/elsewhere/moved.jpg");
  EXPECT_EQ(unread->localizedTitle(), "moved.jpg");
  unread->setLocalizedTitle("Summer");
  unread->setFullPath("/elsewhere/again.jpg");
  EXPECT_EQ(unread->localizedTitle(), "Summer");

  // A coded node without a URL decodes without one; with a different URL, with that URL.
  for (const char* url : {"", "/url/e.jpg"}) {
    const auto coded = std::make_shared<KyFileSystemItem>();
    coded->setFullPath("/p/f.jpg");
    coded->setFileURL(url);
    const auto data = platform::KeyedArchiver::archivedData(platform::Value(std::static_pointer_cast<platform::Coding>(coded)), true);
    ASSERT_TRUE(data);
    platform::Error error;
    const auto back =
        platform::KeyedUnarchiver::unarchivedObjectOfClass<KyFileSystemItem>(*data, KyFileSystemItem::kClassName, &error);
    ASSERT_NE(back, nullptr) << error.description();
    EXPECT_EQ(back->fullPath().native(), "/p/f.jpg") << url;
    EXPECT_EQ(back->fileURL().native(), url);
  }
}

TEST_F(KyFileSystemItemTest, ACodedImageNodeKeepsItsFactsAndLosesWhatIsNotCoded) {
  // The folder and file names contain a space and a non-ASCII letter, so the path must come
  // through coding unchanged. "pixels" is six bytes, the size expected after decoding.
  const fs::path file = write("My Photos/été 1.jpg", "pixels");
  const auto node = KyFSImageItem::createNewFileNodeWithURL(file);
  node->setFileTag(2);
  node->setIsPhotoLibraryFile(true);
  node->setIsExternalDeviceFile(true);
  node->setPlayTime("12 秒");
  node->setLocalizedTitle("Summer");
  node->setIdentifier("id");
  node->setModified(true);
  // An image node answers type 0 whatever was stored, so the 7 must not show up after decoding.
  node->setType(7);
  node->setParent(std::make_shared<KyFileSystemItem>());

  const auto data = platform::KeyedArchiver::archivedData(platform::Value(node), /*requiresSecureCoding=*/true);
  ASSERT_TRUE(data);
  platform::Error error;
  const auto back =
      platform::KeyedUnarchiver::unarchivedObjectOfClass<KyFSImageItem>(*data, KyFSImageItem::kClassName, &error);
  ASSERT_NE(back, nullptr) << error.description();
  EXPECT_EQ(back->type(), 0);
  EXPECT_EQ(back->fullPath(), file);
  EXPECT_EQ(back->fileURL(), file);
  EXPECT_EQ(back->iNodeNumber(), node->iNodeNumber());
  EXPECT_EQ(back->fileSize(), 6);
  EXPECT_EQ(back->createdTime(), node->createdTime());
  EXPECT_EQ(back->lastModifyTime(), node->lastModifyTime());
  EXPECT_EQ(back->fileTag(), 2);
  EXPECT_EQ(back->localizedTitle(), "Summer");
  EXPECT_TRUE(back->isPhotoLibraryFile());
  EXPECT_TRUE(back->isExternalDeviceFile());
  EXPECT_EQ(back->playTime(), "12 秒");
  EXPECT_EQ(back->parent(), nullptr);
  // The identifier and the modified flag were set on the original, so finding their defaults here
  // shows that they are not coded.
  EXPECT_EQ(back->identifier(), "");
  EXPECT_EQ(back->imageFaceInfo(), nullptr);
  EXPECT_FALSE(back->modified());
  // The rarely set members read back as set, and clearing one leaves the other.
  EXPECT_EQ(node->identifier(), "id");
  const auto faceInfo = std::make_shared<KyFileSystemItem>();  // any coded object
  node->setImageFaceInfo(faceInfo);
  EXPECT_EQ(node->imageFaceInfo(), faceInfo);
  node->setImageFaceInfo(nullptr);
  EXPECT_EQ(node->imageFaceInfo(), nullptr);
  EXPECT_EQ(node->identifier(), "id");
  // The two nodes differ in identifier and modified flag and are still equal, so neither counts
  // towards equality. Equal nodes must also give the same hash, or hashed containers would miss
  // them.
  EXPECT_TRUE(back->isEqualToItem(*node));
  EXPECT_EQ(back->hash(), node->hash());

  // A video node read where an image node is expected is refused, not misread.
  const auto video = KyFSVideoItem::createNewFileNodeWithURL(file);
  const auto videoData = platform::KeyedArchiver::archivedData(platform::Value(video), true);
  ASSERT_TRUE(videoData);
  // The archive names the video class, and asking for an image node then yields null and not a
  // half-filled object.
  EXPECT_EQ(platform::KeyedUnarchiver::unarchivedObjectOfClass<KyFSImageItem>(*videoData, KyFSImageItem::kClassName),
            nullptr);
}

TEST_F(KyFileSystemItemTest, FileNodesAreEqualWhenTheyDescribeTheSameUnchangedFile) {
  const fs::path file = write("same.jpg", "one");
  const auto a = KyFSImageItem::createNewFileNodeWithURL(file);
  const auto b = KyFSImageItem::createNewFileNodeWithURL(file);
  EXPECT_TRUE(a->isEqualToItem(*b));
  EXPECT_EQ(a->hash(), b->hash());
  // The two values hold different objects, so this passes only if Value compares coded objects by
  // their own equality and not by address.
  EXPECT_TRUE(platform::Value(a) == platform::Value(b));

  // The class is part of equality: a video node or a plain base node for the very same file is not
  // equal to the image node.
  EXPECT_FALSE(a->isEqualToItem(*KyFSVideoItem::createNewFileNodeWithURL(file)));
  EXPECT_FALSE(a->isEqualToItem(*std::make_shared<KyFileSystemItem>(file)));
  // The file grows from 3 to 10 bytes. Node `a` keeps its old facts, so it no longer equals a node
  // made from the file now.
  kytest::writeFile(file, "longer now");
  EXPECT_FALSE(a->isEqualToItem(*KyFSImageItem::createNewFileNodeWithURL(file)));
}

// --- Trash attributes and restoring ---

class KyFileSystemItemTrashTest : public KyFSTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, because write() below needs its folder.
    KyFSTest::SetUp();
    const fs::path probe = write("probe");
    // Support for user attributes depends on the file system under the test folder, so it is found
    // out by writing one. Skipping in SetUp() keeps the test body from running.
    if (platform::ExtendedAttributes::set(probe, "probe", platform::Data{1}) != platform::XattrStatus::kOk)
      GTEST_SKIP() << "the test folder's file system keeps no user attributes";
  }

  // A file in the trash folder that came from `from`.
  std::shared_ptr<KyFSImageItem> trashed(const std::string& name, const fs::path& from, const std::string& bytes) {
    // The file is created in the trash folder directly, and the attributes are written through the
    // node. `from` is only recorded as text, so nothing has to exist there yet.
    const fs::path file = write("trash/" + name, bytes);
    auto node = KyFSImageItem::createNewFileNodeWithURL(file);
    node->setLastTrashTime(1700000000.5);
    node->setTrashFromFolder(from.string());
    return node;
  }
};

TEST_F(KyFileSystemItemTrashTest, TrashAttributesAreBinaryPropertyListsAndLeaveOtherAttributesAlone) {
  const fs::path file = write("t.jpg");
  ASSERT_EQ(platform::ExtendedAttributes::set(file, "xdg.comment", platform::dataFromString("mine")),
            platform::XattrStatus::kOk);
  const auto node = KyFSImageItem::createNewFileNodeWithURL(file);
  EXPECT_EQ(node->lastTrashTime(), 0);
  EXPECT_FALSE(node->trashFromFolder());
  node->setTrashFromFolder("/home/u/Pictures/t.jpg");
  node->setLastTrashTime(1700000000.25);

  // The first node would answer from its own cache; a fresh one has to read the attributes from
  // the file.
  const auto fresh = KyFSImageItem::createNewFileNodeWithURL(file);
  EXPECT_EQ(fresh->trashFromFolder(), "/home/u/Pictures/t.jpg");
  // The fraction .25 has an exact binary form, so the times can be compared for equality after the
  // round trip.
  EXPECT_EQ(fresh->lastTrashTime(), 1700000000.25);
  platform::Data raw;
  ASSERT_EQ(platform::ExtendedAttributes::get(file, "LastTrashTime", &raw), platform::XattrStatus::kOk);
  // A binary property list begins with these eight characters, which tells it from the XML form.
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 8), "bplist00");
  ASSERT_EQ(platform::ExtendedAttributes::get(file, "xdg.comment", &raw), platform::XattrStatus::kOk);
  EXPECT_EQ(platform::stringFromData(raw), "mine");

  // An attribute that is not a property list reads as absent.
  ASSERT_EQ(platform::ExtendedAttributes::set(file, "TrashFromFolder", platform::dataFromString("garbage")),
            platform::XattrStatus::kOk);
  // Again a fresh node, since the cache of `node` was filled before the attribute was overwritten.
  EXPECT_FALSE(KyFSImageItem::createNewFileNodeWithURL(file)->trashFromFolder());
  // A null value removes the attribute altogether: the read below must report it as not found, not
  // as an empty value.
  node->setExtendedAttribute(nullptr, "TrashFromFolder");
  EXPECT_EQ(platform::ExtendedAttributes::get(file, "TrashFromFolder", &raw), platform::XattrStatus::kNotFound);
}

TEST_F(KyFileSystemItemTrashTest, RecoverRestoresIntoAFreePlaceOrUnderACopyNameAndNeverOverwrites) {
  // An unknown mode such as 7 behaves like mode 0 and refuses an occupied place, and mode 1
  // refuses as long as no handler is installed. Copy names start without a number and then count
  // from 2, so with "x 副本.jpg" and "x 副本 2.jpg" taken the next one is "x 副本 3.jpg".
  const struct {
    const char* name;
    unsigned mode;
    std::vector<std::string> occupied;  // names already in the former folder
    bool removeFolder;
    const char* expectedName;  // null: nothing restored
  } cases[] = {
      {"free place", 0, {}, false, "x.jpg"},
      {"folder recreated", 0, {}, true, "x.jpg"},
      {"occupied, mode 0", 0, {"x.jpg"}, false, nullptr},
      {"occupied, unknown mode", 7, {"x.jpg"}, false, nullptr},
      {"occupied, no trash handler", 1, {"x.jpg"}, false, nullptr},
      {"keep both", 2, {"x.jpg"}, false, "x 副本.jpg"},
      {"keep both, copy taken", 2, {"x.jpg", "x 副本.jpg"}, false, "x 副本 2.jpg"},
      {"keep both, two copies taken", 2, {"x.jpg", "x 副本.jpg", "x 副本 2.jpg"}, false, "x 副本 3.jpg"},
  };
  int round = 0;
  for (const auto& c : cases) {
    // Each round has its own former folder, so a file restored in one case cannot occupy the place
    // in the next.
    const fs::path former = root() / ("former" + std::to_string(++round));
    fs::create_directories(former);
    for (const auto& o : c.occupied) kytest::writeFile(former / o, "theirs");
    if (c.removeFolder) fs::remove_all(former);
    // The name in the trash (x1.jpg, x2.jpg and so on) differs from the former x.jpg, which shows
    // that the restored name comes from the attribute and not from the trashed file.
    auto node = trashed("x" + std::to_string(round) + ".jpg", former / "x.jpg", "photo bytes");
    const fs::path inTrash = node->fullPath();
    ASSERT_EQ(platform::ExtendedAttributes::set(inTrash, "xdg.comment", platform::dataFromString("keep")),
              platform::XattrStatus::kOk);

    const bool ok = node->recover(c.mode);
    EXPECT_EQ(ok, c.expectedName != nullptr) << c.name;
    // Checked for refused and successful cases alike: the files already in the folder must keep
    // their bytes.
    for (const auto& o : c.occupied) EXPECT_EQ(kytest::readFile(former / o), "theirs") << c.name;
    if (!c.expectedName) {
      // A refusal must leave both sides as they were, the file in the trash and the path in the
      // node.
      EXPECT_EQ(kytest::readFile(inTrash), "photo bytes") << c.name;
      EXPECT_EQ(node->fullPath(), inTrash) << c.name;
      continue;
    }
    const fs::path restored = former / c.expectedName;
    EXPECT_EQ(node->fullPath(), restored) << c.name;
    EXPECT_EQ(node->fileURL(), restored) << c.name;
    EXPECT_EQ(kytest::readFile(restored), "photo bytes") << c.name;
    EXPECT_FALSE(fs::exists(inTrash)) << c.name;
    platform::Data raw;
    // This asks the restored file itself, while the lastTrashTime() check below asks the node, so
    // neither may keep the old attribute.
    EXPECT_EQ(platform::ExtendedAttributes::get(restored, "LastTrashTime", &raw), platform::XattrStatus::kNotFound)
        << c.name;
    EXPECT_EQ(platform::ExtendedAttributes::get(restored, "xdg.comment", &raw), platform::XattrStatus::kOk) << c.name;
    EXPECT_EQ(node->lastTrashTime(), 0) << c.name;
  }
}

TEST_F(KyFileSystemItemTrashTest, RecoverWithReplaceHandsTheOccupantToTheTrashFirst) {
  const fs::path former = mkdir("former");
  kytest::writeFile(former / "x.jpg", "theirs");
  auto node = trashed("x.jpg", former / "x.jpg", "mine");
  std::vector<std::string> handed;
  // The handler has to free the path before it returns true, hence the rename inside it. It refers
  // to the local `handed` and must not stay installed after this test.
  KyFileSystemItem::setOccupantTrashHandler([&](const std::string& path) {
    handed.push_back(path);
    fs::rename(path, root() / "trash" / "occupant.jpg");
    return true;
  });
  EXPECT_TRUE(node->recover(KyFileSystemItem::kRecoverReplace));
  // The handler is static and would outlive the test; clearing it also restores the state in which
  // replacing is refused, which the table of restore cases relies on.
  KyFileSystemItem::setOccupantTrashHandler(nullptr);
  EXPECT_EQ(handed, std::vector<std::string>{(former / "x.jpg").string()});
  EXPECT_EQ(kytest::readFile(former / "x.jpg"), "mine");
  EXPECT_EQ(kytest::readFile(root() / "trash" / "occupant.jpg"), "theirs");
}

TEST_F(KyFileSystemItemTrashTest, RecoverRefusesMissingOrUnplainFormerPaths) {
  // The former path must be present, absolute and free of ".." components; "/tmp/../etc/x.jpg" is
  // absolute and still refused. In the last case the path is acceptable, but there is no file left
  // to move.
  const struct {
    const char* name;
    std::optional<std::string> from;
    bool removeSource;
  } cases[] = {
      {"no attribute", std::nullopt, false},
      {"relative", "photos/x.jpg", false},
      {"climbs out", "/tmp/../etc/x.jpg", false},
      {"source gone", "/tmp/somewhere/x.jpg", true},
  };
  int round = 0;
  for (const auto& c : cases) {
    const fs::path file = write("trash/r" + std::to_string(++round) + ".jpg", "bytes");
    auto node = KyFSImageItem::createNewFileNodeWithURL(file);
    // The attribute lives in the file, so it has to be written before the file is removed.
    if (c.from) node->setTrashFromFolder(*c.from);
    if (c.removeSource) fs::remove(file);
    EXPECT_FALSE(node->recover(0)) << c.name;
    EXPECT_EQ(node->fullPath(), file) << c.name;
    if (!c.removeSource) {
      EXPECT_EQ(kytest::readFile(file), "bytes") << c.name;
    }
  }
}

}  // namespace
