/*
 * Runs folder nodes against real files and folders made below the fixture's root. The usual path
 * is to write files, build a node, call one of its update methods, and then check the returned
 * change flag, the loaded lists and the modification stamp. Steps within a test build on each
 * other, since an update is judged against what the previous one recorded. Lists are compared by
 * sorted file name, while node survival is checked by comparing pointers. Later tests cover photo
 * libraries, external disks, lookups in the loaded tree, equality, the stored tag and the load
 * completion.
 */
#include "Lumarch/Components/FileSystem/KyFSDirectoryItem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "Lumarch/Components/Database/KyDatabaseDAO.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/KyExifInfoModel.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyMigrationManager.h"
#include "Lumarch/Components/FileSystem/KyFSItemUtitlity.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyFileSystemMoreItem.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A null list and an empty list both give an empty result, so a test that must tell "never
// scanned" from "scanned, nothing there" checks the pointer itself.
template <class L>
std::vector<std::string> names(const L& list) {
  std::vector<std::string> out;
  if (list)
    for (const auto& n : *list) out.push_back(n->fullPath().filename().string());
  // Sorting makes the comparisons independent of the order in which the file system lists its
  // entries.
  std::sort(out.begin(), out.end());
  return out;
}

// Returns the loaded node itself, so callers can compare identity and scan it in place. Null means
// either that no subfolders are loaded or that none has this exact name; it triggers no update of
// its own.
std::shared_ptr<KyFSDirectoryItem> subfolder(KyFSDirectoryItem& dir, const std::string& name) {
  const auto subs = dir.loadedSubDirectories();
  if (!subs) return nullptr;
  for (const auto& s : *subs)
    if (s->fullPath().filename() == name) return s;
  return nullptr;
}

using KyFSDirectoryItemTest = kyfstest::KyFSTest;

// Each updateImages() call is measured against the scan before it, so moving, adding or dropping a
// step changes what the later ones must return.
TEST_F(KyFSDirectoryItemTest, MediaUpdatesReportChangesByInodeValues) {
  const fs::path folder = mkdir("f");
  const auto dir = std::make_shared<KyFSDirectoryItem>(folder);

  // A folder without media: no change, empty lists.
  EXPECT_FALSE(dir->updateImages());
  // The dereference is part of the check: after a scan the list exists, even when it has no
  // entries.
  EXPECT_TRUE(dir->loadedImages()->empty());
  EXPECT_FALSE(dir->modifyDate());

  write("f/a.jpg");
  write("f/b.jpg");
  write("f/c.mp4");
  EXPECT_TRUE(dir->updateImages());
  const auto stamp = dir->modifyDate();
  ASSERT_TRUE(stamp);
  EXPECT_EQ(names(dir->loadedImages()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(names(dir->loadedVideos()), std::vector<std::string>{"c.mp4"});
  EXPECT_EQ(dir->loadedMediaFiles()->size(), 3u);
  // Holding the first list keeps its nodes alive, so a node made by the next scan cannot get the
  // address of a freed one and make the pointer comparison below fail by accident.
  const auto firstNodes = dir->loadedImages();

  // Nothing changed: false, same stamp, but fresh nodes.
  EXPECT_FALSE(dir->updateImages());
  EXPECT_EQ(dir->modifyDate(), stamp);
  EXPECT_NE(dir->loadedImages()->front(), firstNodes->front());

  // A rename keeps the inode, so the tags stay, yet it is a change: the shown records name the old path, which no
  // longer opens. A second name of the same file (a hard link) is one more file; the scan after it, nothing.
  fs::rename(folder / "a.jpg", folder / "renamed.jpg");
  EXPECT_TRUE(dir->updateImages());
  EXPECT_EQ(names(dir->loadedImages()), (std::vector<std::string>{"b.jpg", "renamed.jpg"}));
  EXPECT_FALSE(dir->updateImages());
  fs::create_hard_link(folder / "b.jpg", folder / "b2.jpg");
  // Both names share one inode, so the set of distinct inodes is the same before and after; the
  // change shows only when each directory entry counts.
  EXPECT_TRUE(dir->updateImages());
  EXPECT_FALSE(dir->updateImages());
  fs::remove(folder / "b2.jpg");
  EXPECT_TRUE(dir->updateImages());

  // One added and one removed: another inode value (the new file is made first, so it cannot reuse the inode of
  // the removed one).
  write("f/d.jpg", "new file");
  fs::remove(folder / "b.jpg");
  EXPECT_TRUE(dir->updateImages());
  EXPECT_EQ(names(dir->loadedImages()), (std::vector<std::string>{"d.jpg", "renamed.jpg"}));

  // The folder vanished: the lists empty out and that is a change.
  fs::remove_all(folder);
  EXPECT_TRUE(dir->updateImages());
  EXPECT_TRUE(dir->loadedMediaFiles()->empty());
  EXPECT_EQ(dir->imageHashTag(), 0u);
}

// A file listed while it was still being written (a slow copy) and completed later keeps its inode: the scan that
// follows its last write counts a known file whose size or modification time moved as a change, and drops the
// summary read from the partial file, so the lists reload and the summary is read again.
TEST_F(KyFSDirectoryItemTest, AKnownFileWrittenAgainIsAChangeAndLosesItsStoredSummary) {
  // One file stays untouched throughout, so the changes asserted below come from the other file
  // alone.
  const fs::path folder = mkdir("g");
  write("g/keep.jpg", "keep");
  // With zero bytes the file is already listed; the inode lookup below dereferences its node.
  const fs::path file = write("g/copied.jpg", "");  // created, not written yet
  const auto dir = std::make_shared<KyFSDirectoryItem>(folder);
  ASSERT_TRUE(dir->updateImages());
  const auto dao = KyDAOFactory::DAOForClass(KyExifInfoModel::kClassName);
  ASSERT_NE(dao, nullptr);
  const auto inode = dir->findImage(file.string())->iNodeNumber();
  // Puts a summary under the file's inode, standing for one read while the copy was incomplete.
  // The inode is captured once, as every case must leave it the same.
  const auto storePartialSummary = [&] {
    auto partial = std::make_shared<KyExifInfoModel>();
    partial->iNode = inode;
    partial->resolvedState = KyExifInfoModel::kResolvedNothing;
    KyDatabaseManager::sharedDB().syncSetObject(platform::Value(partial), partial->databaseKey());
  };
  // Asks the database and not the node, so it tells whether the stored record itself is gone.
  const auto summaryStored = [&] {
    return dao->objectForKey(KyExifInfoModel::databaseKeyByINode(inode)).object<KyExifInfoModel>() != nullptr;
  };

  // The changed flag gives two expectations at once: what updateImages() returns, and, inverted,
  // whether the stored summary is still there afterwards.
  struct Case {
    const char* name;
    std::function<void()> change;
    bool changed;
  };
  // Taken before the first case rewrites the file, so it lies 24 hours before the original time.
  // Going backwards shows that a different time counts as a change, not just a later one.
  const auto movedBack = fs::last_write_time(file) - std::chrono::hours(24);
  // The cases run in order on the same file. The first grows it from 0 to 4096 bytes, the second
  // keeps the 4096 bytes and moves only the time, and the third relies on the second scan having
  // recorded that time.
  const Case cases[] = {
      {"written to its end", [&] { kytest::writeFile(file, std::string(4096, 'j')); }, true},
      {"same size, another time", [&] { fs::last_write_time(file, movedBack); }, true},
      {"untouched", [] {}, false},
  };
  for (const auto& c : cases) {
    // Stored anew for every case, because a case that counts as a change removes it.
    storePartialSummary();
    c.change();
    EXPECT_EQ(dir->updateImages(), c.changed) << c.name;
    EXPECT_EQ(summaryStored(), !c.changed) << c.name;
    const auto node = dir->findImage(file.string());
    ASSERT_NE(node, nullptr) << c.name;
    EXPECT_EQ(node->iNodeNumber(), inode) << c.name;
    EXPECT_EQ(node->fileSize(), static_cast<std::int64_t>(fs::file_size(file))) << c.name;
  }
}

// A subfolder found by the first scan is taken on without reading its contents, whereas one that
// appears later is scanned at once, down to its direct entries.
TEST_F(KyFSDirectoryItemTest, SubfolderUpdatesKeepSurvivingNodesAndScanNewOnesOneLevelDeep) {
  write("top/old/o.jpg");
  write("top/gone/g.jpg");
  const auto dir = std::make_shared<KyFSDirectoryItem>(root() / "top");
  // Null, not empty: the subfolders have not been looked at yet.
  EXPECT_FALSE(dir->loadedSubDirectories());

  EXPECT_TRUE(dir->updateSubDirectories());  // the first scan adopts, unscanned
  EXPECT_EQ(names(dir->loadedSubDirectories()), (std::vector<std::string>{"gone", "old"}));
  const auto old = subfolder(*dir, "old");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->parent(), dir);
  EXPECT_TRUE(old->loadedImages()->empty());
  // Adopting the first set of subfolders returns true but sets no stamp; the stamp appears with
  // the first later change, checked further down.
  EXPECT_FALSE(dir->modifyDate());
  // Loads o.jpg into this node now, so that the list found in it after the next update of the
  // parent proves the node was kept with its contents.
  old->updateImages();

  EXPECT_FALSE(dir->updateSubDirectories());
  write("top/new/n.jpg");
  write("top/new/deeper/x.jpg");
  fs::remove_all(root() / "top" / "gone");
  // One folder came and one went, so there are still two; comparing counts would miss this change.
  EXPECT_TRUE(dir->updateSubDirectories());
  EXPECT_TRUE(dir->modifyDate());
  EXPECT_EQ(names(dir->loadedSubDirectories()), (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(subfolder(*dir, "old"), old) << "a surviving folder keeps its node";
  EXPECT_EQ(names(old->loadedImages()), std::vector<std::string>{"o.jpg"});
  const auto added = subfolder(*dir, "new");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->parent(), dir);
  EXPECT_EQ(names(added->loadedImages()), std::vector<std::string>{"n.jpg"});
  EXPECT_EQ(names(added->loadedSubDirectories()), std::vector<std::string>{"deeper"});
  EXPECT_TRUE(subfolder(*added, "deeper")->loadedImages()->empty()) << "only one level is scanned";

  // A change of subfolders alone is a change of the folder, and the media are still read.
  mkdir("top/another");
  write("top/m.jpg");
  EXPECT_TRUE(dir->updateDirectory());
  EXPECT_EQ(names(dir->loadedImages()), std::vector<std::string>{"m.jpg"});
}

TEST_F(KyFSDirectoryItemTest, NoPermissionKeepsThePreviousState) {
  if (runningAsRoot()) GTEST_SKIP() << "permissions do not bind the super-user";
  write("p/a.jpg");
  mkdir("p/sub");
  const auto dir = std::make_shared<KyFSDirectoryItem>(root() / "p");
  ASSERT_TRUE(dir->updateDirectory());
  const auto stamp = dir->modifyDate();
  ::chmod((root() / "p").c_str(), 0);
  // An unreadable folder is not treated as an empty one. False here means that nothing new is
  // known, in contrast to a vanished folder, whose lists are emptied and which reports a change.
  EXPECT_FALSE(dir->updateDirectory());
  ::chmod((root() / "p").c_str(), 0755);
  EXPECT_EQ(names(dir->loadedImages()), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(names(dir->loadedSubDirectories()), std::vector<std::string>{"sub"});
  EXPECT_EQ(dir->modifyDate(), stamp);
}

// A has a Masters folder, so t.jpg beside it is left out and a.jpg is found two levels further
// down. B has none, so the files anywhere below the library itself are listed.
TEST_F(KyFSDirectoryItemTest, ALibraryListsBelowItsMastersFolderWhenItHasOne) {
  write("A.photoslibrary/Masters/2020/a.jpg");
  write("A.photoslibrary/Thumbnails/t.jpg");
  write("B.photoslibrary/x/b.jpg");
  write("B.photoslibrary/x/c.mov");
  const struct {
    const char* name;
    std::vector<std::string> images;
    std::vector<std::string> videos;
  } cases[] = {
      {"A.photoslibrary", {"a.jpg"}, {}},
      {"B.photoslibrary", {"b.jpg"}, {"c.mov"}},
  };
  for (const auto& c : cases) {
    const auto library = std::make_shared<KyFSLibraryItem>(root() / c.name);
    EXPECT_TRUE(library->updateDirectory()) << c.name;
    // The files are gathered into flat lists and no subfolder nodes are made, so this stays null
    // even after a full update.
    EXPECT_FALSE(library->loadedSubDirectories()) << c.name;
    EXPECT_EQ(names(library->loadedImages()), c.images) << c.name;
    EXPECT_EQ(names(library->loadedVideos()), c.videos) << c.name;
    // The named snapshot keeps the list alive for the whole loop.
    const auto media = library->loadedMediaFiles();
    for (const auto& n : *media) EXPECT_TRUE(n->isPhotoLibraryFile()) << c.name;
    // The update returned true, yet a library's first scan leaves no stamp.
    EXPECT_FALSE(library->modifyDate()) << c.name;
  }
}

// Building the node reads no contents; the first request for a list triggers the one scan.
TEST_F(KyFSDirectoryItemTest, ADiskFolderScansOnceWhenFirstLookedAt) {
  write("disk/a.jpg");
  write("disk/one/b.jpg");
  const auto disk = std::make_shared<KyFSExtDiskDirectoryItem>(root() / "disk");
  EXPECT_FALSE(disk->scanned());
  EXPECT_EQ(names(disk->loadedImages()), std::vector<std::string>{"a.jpg"});
  EXPECT_TRUE(disk->scanned());
  EXPECT_TRUE(disk->loadedImages()->front()->isExternalDeviceFile());

  // Later looks read nothing; later updates drop vanished folders and do not add new ones.
  write("disk/late.jpg");
  mkdir("disk/two");
  EXPECT_EQ(names(disk->loadedImages()), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(names(disk->loadedSubDirectories()), std::vector<std::string>{"one"});
  // The folder two exists on disk by now, but as nothing loaded has vanished there is no change to
  // report.
  EXPECT_FALSE(disk->updateSubDirectories());
  EXPECT_EQ(names(disk->loadedSubDirectories()), std::vector<std::string>{"one"});
  const auto one = subfolder(*disk, "one");
  ASSERT_NE(one, nullptr);
  // Children of a disk folder are of the same class, so they wait for their first look too: b.jpg
  // shows up below without an explicit update.
  EXPECT_NE(std::dynamic_pointer_cast<KyFSExtDiskDirectoryItem>(one), nullptr);
  EXPECT_EQ(names(one->loadedImages()), std::vector<std::string>{"b.jpg"});
  fs::remove_all(root() / "disk" / "one");
  EXPECT_TRUE(disk->updateSubDirectories());
  EXPECT_TRUE(names(disk->loadedSubDirectories()).empty()) << "the new folder two is not added";
}

TEST_F(KyFSDirectoryItemTest, FindingFoldersAndImagesInTheLoadedTree) {
  write("t/a/x.jpg");
  mkdir("t/ab");
  const auto dir = std::make_shared<KyFSDirectoryItem>(root() / "t");
  dir->updateSubDirectories();
  // Lookups see only what is loaded, so x.jpg has to be scanned in before findImage() can return
  // it.
  subfolder(*dir, "a")->updateImages();

  std::string upper = (root() / "t").string();
  // The cast matters because toupper is undefined for negative values, which a plain char may hold
  // for non-ASCII bytes.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(dir->findDirectory(upper), dir);
  EXPECT_EQ(dir->findDirectory((root() / "t" / "a").string()), subfolder(*dir, "a"));
  // The name a is a prefix of ab, so a lookup that compared characters instead of whole path
  // components could stop at the wrong folder.
  EXPECT_EQ(dir->findDirectory((root() / "t" / "ab").string()), subfolder(*dir, "ab"));
  EXPECT_EQ(dir->findDirectory((root() / "t" / "nope").string()), nullptr);
  EXPECT_EQ(dir->findDirectory((root() / "other").string()), nullptr);
  const auto image = dir->findImage((root() / "t" / "a" / "x.jpg").string());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->fullPath().filename(), "x.jpg");
  // The folder exists but holds no such image; the file of the same name in the sibling a must not
  // be returned.
  EXPECT_EQ(dir->findImage((root() / "t" / "ab" / "x.jpg").string()), nullptr);
  // A trailing slash does not matter, while an empty path matches no folder.
  EXPECT_TRUE(dir->isEqualToPath((root() / "t/").string()));
  EXPECT_FALSE(dir->isEqualToPath(""));
}

TEST_F(KyFSDirectoryItemTest, FolderEqualityIsByClassAndUrlAndEveryNodeEqualsItself) {
  mkdir("e");
  const auto a = std::make_shared<KyFSDirectoryItem>(root() / "e");
  const auto b = std::make_shared<KyFSDirectoryItem>(root() / "e");
  const auto library = std::make_shared<KyFSLibraryItem>(root() / "e");
  EXPECT_TRUE(a->isEqualToItem(*b));
  EXPECT_EQ(a->hash(), b->hash());
  // Checked in both directions, because equality has to be symmetric even between a class and one
  // related to it.
  EXPECT_FALSE(a->isEqualToItem(*library));
  EXPECT_FALSE(library->isEqualToItem(*a));

  const auto more = std::make_shared<KyFileSystemMoreItem>();
  EXPECT_TRUE(more->isMoreItem());
  EXPECT_TRUE(more->isEqualToItem(*more));
  // Two such items have nothing to tell them apart but identity, so each equals only itself.
  EXPECT_FALSE(more->isEqualToItem(*std::make_shared<KyFileSystemMoreItem>()));
}

// The favourite folders are made at launch, before the first paint: such a folder's facts are read at once, its tag
// only when asked, once; its loads leave it alone.
TEST_F(KyFSDirectoryItemTest, AFolderMadeWithItsTagReadLaterReadsItOnceWhenAsked) {
  mkdir("fav");
  KyMigrationManager::setFileTagMigrated(true);
  const auto now = std::make_shared<KyFSDirectoryItem>(root() / "fav");
  // The tag is stored by inode; with 0 here the steps below would prove nothing.
  ASSERT_NE(now->iNodeNumber(), 0u);
  // Written straight to the store, past every node, so a node can know the value only by having
  // read it.
  KyFSItemUtitlity::setFileTag(2, now->iNodeNumber());
  EXPECT_EQ(std::make_shared<KyFSDirectoryItem>(root() / "fav")->fileTag(), 2) << "read as the node is made";

  const auto later = std::make_shared<KyFSDirectoryItem>(root() / "fav", KyFileSystemItem::TagReadLater{});
  EXPECT_EQ(later->iNodeNumber(), now->iNodeNumber()) << "the facts are read at once";
  later->load();
  EXPECT_EQ(later->fileTag(), 0) << "the tag is not, nor by a load";
  later->readPendingStoredTag();
  EXPECT_EQ(later->fileTag(), 2);
  // The store now holds 4 while the node keeps the 2 it has already read.
  KyFSItemUtitlity::setFileTag(4, now->iNodeNumber());
  later->readPendingStoredTag();
  EXPECT_EQ(later->fileTag(), 2) << "read once: later changes reach the node through those who make them";

  // This folder was never created, so there is no stored tag to find and the value stays 0.
  const auto missing = std::make_shared<KyFSDirectoryItem>(root() / "gone", KyFileSystemItem::TagReadLater{});
  missing->readPendingStoredTag();
  EXPECT_EQ(missing->fileTag(), 0);
}

TEST_F(KyFSDirectoryItemTest, LoadCallsTheCompletionWithTheSubfolders) {
  mkdir("l/s");
  const auto dir = std::make_shared<KyFSDirectoryItem>(root() / "l");
  // Compared right after load() returns, so the completion must have run by then, exactly once.
  int calls = 0;
  dir->setCompletionBlock([&](KyFSDirectoryItem::Snapshot<KyFSDirectoryItem::DirectoryList> subs, const platform::Value&) {
    ++calls;
    EXPECT_EQ(names(subs), std::vector<std::string>{"s"});
  });
  dir->load();
  EXPECT_EQ(calls, 1);
  KyFSDirectoryItem pathless;
  pathless.load();  // nothing to read, and no crash
}

}  // namespace
