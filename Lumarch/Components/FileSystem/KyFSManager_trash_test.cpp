// The application's trash, deletes, renames and new folders of the file-system manager.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <any>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/Components/FileSystem/KyFSManager.h"
#include "Lumarch/Components/FileSystem/KyFSVideoItem.h"
#include "Lumarch/Components/FileSystem/KyImageItemModel.h"
#include "Lumarch/Components/FileSystem/internal/KyFSMove.h"
#include "Lumarch/Components/FileSystem/internal/KyTrashTimeStore.h"
#include "Lumarch/Components/FileSystem/testsupport/KyFSManagerTestSupport.h"
#include "platform/system/ExtendedAttributes.h"

namespace kyfstest {
namespace {

constexpr double kDay = 86400.0;

class KyFSManagerTrashTest : public KyFSManagerTest {
 protected:
  // Trashes the nodes and runs the main loop until the completion has run.
  std::pair<KyFSManager::NodeList, KyFSManager::NodeList> trash(const KyFSManager::NodeList& nodes) {
    bool called = false;
    KyFSManager::NodeList done, notDone;
    manager_->trashFileItems(nodes, [&](const auto& d, const auto& n) {
      done = d;
      notDone = n;
      called = true;
    });
    EXPECT_TRUE(runUntil([&] { return called; }));
    return {done, notDone};
  }
  static std::shared_ptr<KyFileSystemItem> imageNode(const fs::path& p) {
    return std::make_shared<KyFSImageItem>(p);
  }
  // Stores the file's image record, as every page does when it meets the file.
  static std::string storeRecord(const std::shared_ptr<KyFileSystemItem>& node) {
    EXPECT_NE(KyImageItemModel::recordForNode(node), nullptr);
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    return node->iNodeIdentifier();
  }
  static bool hasRecord(const std::string& key) {
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
    return KyImageItemModel::storedRecordForKey(key) != nullptr;
  }
  std::set<std::string> trashNames() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(trashFolder(), ec))
      if (e.is_regular_file()) names.insert(e.path().filename().string());
    return names;
  }
  fs::path systemTrashFiles() const { return dataHome() / "Trash/files"; }
};

// Trash and restore: the bytes and the path come back; the record goes only with the file; names never collide.
TEST_F(KyFSManagerTrashTest, TrashAndRestoreRoundTripKeepsBytesAndPath) {
  const std::string bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00 some pixels \x01\x02", 27);
  const fs::path original = write("album/a.jpg", bytes);
  write("elsewhere/a.jpg", "other a");
  write("elsewhere2/a.jpg", "third a");
  auto manager = makeManager();
  manager->updateTrashImage();
  NotificationCounter counter({Ky_TrashFinishLoadingNotification, Ky_TrashFileCountChangedNotification});

  auto node = imageNode(original);
  const std::string key = storeRecord(node);
  ASSERT_TRUE(hasRecord(key));
  const auto [done, notDone] = trash({node});
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(notDone.empty());
  EXPECT_FALSE(fs::exists(original));
  EXPECT_EQ(kytest::readFile(trashFolder() / "a.jpg"), bytes);
  EXPECT_FALSE(hasRecord(key)) << "the record goes with a file that really moved";
  EXPECT_EQ(counter.count(Ky_TrashFinishLoadingNotification), 1);
  EXPECT_EQ(counter.count(Ky_TrashFileCountChangedNotification), 1);

  // Two more files named a.jpg: a (1).jpg, then a (2).jpg.
  trash({imageNode(root() / "elsewhere/a.jpg"), imageNode(root() / "elsewhere2/a.jpg")});
  EXPECT_EQ(trashNames(), (std::set<std::string>{"a.jpg", "a (1).jpg", "a (2).jpg"}));

  const auto items = manager->trashMediaItems();
  ASSERT_EQ(items->size(), 3u);
  std::shared_ptr<KyFileSystemItem> trashed;
  for (const auto& item : *items)
    if (item->fullPath().filename() == "a.jpg") trashed = item;
  ASSERT_NE(trashed, nullptr);
  EXPECT_EQ(trashed->trashFromFolder(), original.string());
  EXPECT_NEAR(manager->trashTimeOfItem(*trashed), clock_->load(), 1e-3);

  ASSERT_TRUE(trashed->recover(KyFileSystemItem::kRecoverIntoFreePlace));
  EXPECT_EQ(kytest::readFile(original), bytes);
  EXPECT_FALSE(fs::exists(trashFolder() / "a.jpg"));
}

// The purge empties items 30 days old or older (to the system Trash) and keeps younger ones; a file that carries
// no trash time ages from when the manager first saw it instead of counting as trashed in 1970.
TEST_F(KyFSManagerTrashTest, PurgeKeepsFilesYoungerThan30Days) {
  const double now = clock_->load();
  struct Row {
    const char* name;
    std::optional<double> ageDays;  // nothing: no attribute
    bool purged;
  };
  const Row rows[] = {
      {"fresh.jpg", 0.0, false},
      {"almost.jpg", 29.99, false},
      {"exactly.jpg", 30.0, true},
      {"ancient.mov", 400.0, true},
      {"unmarked.jpg", std::nullopt, false},
  };
  for (const auto& row : rows) {
    kytest::writeFile(trashFolder() / row.name, row.name);
    if (row.ageDays) KyFileSystemItem(trashFolder() / row.name).setLastTrashTime(now - *row.ageDays * kDay);
  }
  auto manager = makeManager();
  manager->updateTrashImage();
  ASSERT_EQ(manager->trashMediaItems()->size(), std::size(rows));
  // Oldest first; the unmarked file counts from now.
  EXPECT_EQ(manager->trashMediaItems()->front()->fullPath().filename(), "ancient.mov");

  manager->checkAndUpdateTrashFiles();
  for (const auto& row : rows) {
    EXPECT_EQ(fs::exists(trashFolder() / row.name), !row.purged) << row.name;
    EXPECT_EQ(fs::exists(systemTrashFiles() / row.name), row.purged) << row.name;
  }
  EXPECT_EQ(manager->trashMediaItems()->size(), 3u);

  // 31 days later the unmarked file goes too.
  clock_->store(now + 31 * kDay);
  manager->updateTrashImage();
  manager->checkAndUpdateTrashFiles();
  EXPECT_FALSE(fs::exists(trashFolder() / "unmarked.jpg"));
  EXPECT_TRUE(fs::exists(systemTrashFiles() / "unmarked.jpg"));
}

// A trash item whose time is not known at all (a record that names no time) is kept, as the recently-deleted page
// shows it with its 30 days still to run; it is not taken for one trashed in 1970.
TEST_F(KyFSManagerTrashTest, AnItemOfUnknownTrashTimeIsKeptAsThePageCountsIt) {
  const fs::path file = trashFolder() / "unknown.jpg";
  kytest::writeFile(file, "kept");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  ky::internal::KyTrashTimeStore().record(trashFolder(), {"unknown.jpg", static_cast<std::uint64_t>(st.st_ino)}, 0);
  auto manager = makeManager();
  manager->updateTrashImage();
  ASSERT_EQ(manager->trashMediaItems()->size(), 1u);
  ASSERT_EQ(manager->trashTimeOfItem(*manager->trashMediaItems()->front()), 0.0);
  EXPECT_FALSE(KyFSManager::isTrashItemDue(0, clock_->load()));
  manager->checkAndUpdateTrashFiles();
  EXPECT_EQ(kytest::readFile(file), "kept");
  EXPECT_FALSE(fs::exists(systemTrashFiles() / "unknown.jpg"));
}

// On a file system without extended attributes the trash time lives in the manager's own record.
TEST_F(KyFSManagerTrashTest, TrashTimeSurvivesWithoutExtendedAttributes) {
  static const platform::ExtendedAttributes::SystemCalls refusing{
      [](const char*, const char*, void*, std::size_t, bool) -> long { errno = ENOTSUP; return -1; },
      [](const char*, const char*, const void*, std::size_t, bool) -> int { errno = ENOTSUP; return -1; },
      [](const char*, const char*, bool) -> int { errno = ENOTSUP; return -1; },
      [](const char*, char*, std::size_t, bool) -> long { errno = ENOTSUP; return -1; },
  };
  platform::ExtendedAttributes::setSystemCallsForTesting(&refusing);
  struct Restore {
    ~Restore() { platform::ExtendedAttributes::setSystemCallsForTesting(nullptr); }
  } restore;

  const double trashedAt = clock_->load();
  auto manager = makeManager();
  const auto [done, notDone] = trash({imageNode(write("b.jpg", "bbb"))});
  ASSERT_EQ(done.size(), 1u);
  ASSERT_EQ(manager->trashMediaItems()->size(), 1u);
  const auto item = manager->trashMediaItems()->front();
  EXPECT_EQ(item->lastTrashTime(), 0.0);
  EXPECT_NEAR(manager->trashTimeOfItem(*item), trashedAt, 1e-3);

  // A manager made later (the next launch) still knows it.
  clock_->store(trashedAt + 29 * kDay);
  manager_.reset();
  manager = makeManager();
  manager->updateTrashImage();
  manager->checkAndUpdateTrashFiles();
  EXPECT_TRUE(fs::exists(trashFolder() / "b.jpg"));
  clock_->store(trashedAt + 30 * kDay);
  manager->checkAndUpdateTrashFiles();
  EXPECT_FALSE(fs::exists(trashFolder() / "b.jpg"));
}

// Moves, renames and trashes that fail are reported as failures, announce nothing and lose nothing.
TEST_F(KyFSManagerTrashTest, FailuresAreReportedAndAnnounceNothing) {
  auto manager = makeManager();
  NotificationCounter counter({Ky_OnRenameFolderNotification, Ky_FileSystemFinishLoadingNotification,
                               Ky_FSEventRefreshNotification, Ky_DeleteLibraryImageNotification});

  // Renames onto something that exists, or of something missing.
  write("dirA/x.jpg", "in A");
  write("dirB/y.jpg", "in B");
  EXPECT_FALSE(manager->renameFolder(root() / "dirA", root() / "dirB"));
  EXPECT_FALSE(manager->renameFolder(root() / "missing", root() / "dirC"));
  EXPECT_FALSE(manager->renameImagePath(root() / "dirA/x.jpg", root() / "dirB/y.jpg"));
  EXPECT_FALSE(manager->renameImagePath(root() / "dirA/gone.jpg", root() / "dirA/z.jpg"));
  EXPECT_EQ(kytest::readFile(root() / "dirA/x.jpg"), "in A");
  EXPECT_EQ(kytest::readFile(root() / "dirB/y.jpg"), "in B");
  EXPECT_FALSE(fs::exists(root() / "dirC"));

  // A node whose file vanished and a Photos-library file: neither moves, and their records stay.
  // (All files are made before one vanishes, so that no new file can take over its inode and its record.)
  auto vanished = imageNode(write("v.jpg", "v"));
  const fs::path inLibrary = write("Lib.photoslibrary/Masters/l.jpg", "library");
  auto libraryNode = imageNode(inLibrary);
  auto good = imageNode(write("g.jpg", "g"));
  const std::string vanishedKey = storeRecord(vanished);
  const std::string libraryKey = storeRecord(libraryNode);
  fs::remove(root() / "v.jpg");
  const auto [done, notDone] = trash({vanished, libraryNode, good});
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done.front(), good);
  EXPECT_EQ(notDone.size(), 2u);
  EXPECT_TRUE(hasRecord(vanishedKey));
  EXPECT_TRUE(hasRecord(libraryKey));
  EXPECT_EQ(kytest::readFile(inLibrary), "library");

  // By path into the trash: the library file stays (and is announced), the call reports the failure.
  bool completed = false;
  std::optional<platform::Error> reported;
  EXPECT_FALSE(manager->deleteFiles({inLibrary.string()}, false, true, [&](const auto&, const auto& error) {
    completed = true;
    reported = error;
  }));
  EXPECT_TRUE(completed);
  EXPECT_TRUE(reported.has_value());
  EXPECT_EQ(kytest::readFile(inLibrary), "library");
  EXPECT_EQ(counter.count(Ky_DeleteLibraryImageNotification), 1);

  waitIdle();
  EXPECT_EQ(counter.count(Ky_OnRenameFolderNotification), 0);
  EXPECT_EQ(counter.count(Ky_FileSystemFinishLoadingNotification), 0);
  EXPECT_EQ(counter.count(Ky_FSEventRefreshNotification), 0);

  // A rename that works is announced with the new path.
  std::string announced;
  const auto token = platform::NotificationCenter::defaultCenter().addObserver(
      Ky_OnRenameFolderNotification, nullptr, [&](const platform::Notification& note) {
        if (const auto* p = note.value<std::string>("new_folder_path")) announced = *p;
      });
  EXPECT_TRUE(manager->renameFolder(root() / "dirA", root() / "dirC"));
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(announced, (root() / "dirC").string());
  EXPECT_EQ(kytest::readFile(root() / "dirC/x.jpg"), "in A");
}

// A file that can be copied into the trash but not removed where it lies (a read-only folder on another disk):
// every try fails and the trash holds no copy of it. Root may remove files from a read-only folder, so the
// refusal and the other disk are injected.
TEST_F(KyFSManagerTrashTest, AFailedMoveLeavesNoCopyInTheTrash) {
  static const ky::internal::MoveSystemCalls calls{
      [](const char*, const char*) -> int {
        errno = EXDEV;
        return -1;
      },
      [](const char*) -> int {
        errno = EACCES;
        return -1;
      },
  };
  const ky::internal::ScopedMoveSystemCallsForTesting hooked(calls);
  auto manager = makeManager();
  const fs::path photo = write("stick/DCIM/a.jpg", "the only copy");
  auto node = imageNode(photo);
  const std::string key = storeRecord(node);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto [done, notDone] = trash({node});
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(notDone.size(), 1u);
    EXPECT_TRUE(trashNames().empty()) << "attempt " << attempt;
    EXPECT_TRUE(manager->trashMediaItems()->empty());
  }
  EXPECT_EQ(kytest::readFile(photo), "the only copy");
  EXPECT_TRUE(hasRecord(key)) << "the grade and place stay with the file that stayed";
}

// A check handed to the move is asked for each file just before that file moves, after the earlier files moved:
// a file it refuses stays, with its record, among those not done.
TEST_F(KyFSManagerTrashTest, TheMoveCheckIsAskedJustBeforeEachFile) {
  auto manager = makeManager();
  const fs::path a = write("c/a.jpg", "a"), b = write("c/b.jpg", "b"), c = write("c/c.jpg", "c");
  auto na = imageNode(a), nb = imageNode(b), nc = imageNode(c);
  const std::string keyB = storeRecord(nb);
  std::vector<std::string> asked;
  bool earlierMoved = true;
  bool called = false;
  KyFSManager::NodeList done, notDone;
  manager->trashFileItems(
      {na, nb, nc},
      [&](const auto& d, const auto& n) {
        done = d;
        notDone = n;
        called = true;
      },
      [&](const KyFileSystemItem& node) {
        const std::string name = node.fullPath().filename().string();
        asked.push_back(name);
        if (name == "c.jpg") earlierMoved = earlierMoved && !fs::exists(a);
        return name != "b.jpg";
      });
  ASSERT_TRUE(runUntil([&] { return called; }));
  EXPECT_EQ(asked, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_TRUE(earlierMoved);
  EXPECT_EQ(done, (KyFSManager::NodeList{na, nc}));
  EXPECT_EQ(notDone, (KyFSManager::NodeList{nb}));
  EXPECT_EQ(kytest::readFile(b), "b");
  EXPECT_TRUE(hasRecord(keyB));
  EXPECT_EQ(trashNames(), (std::set<std::string>{"a.jpg", "c.jpg"}));
}

// New folders get the default name, then the name with " 1", " 2"; free file names get " (n)".
TEST_F(KyFSManagerTrashTest, NewFoldersAndFreeNamesNeverCollide) {
  auto manager = makeManager();
  const auto first = manager->createFolderByPath(root().string());
  const auto second = manager->createFolderByPath(root().string());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*second, *first + " 1");
  EXPECT_TRUE(fs::is_directory(*second));
  EXPECT_FALSE(manager->createFolderByPath((root() / "no/such/parent").string()));

  write("n/IMG_1.jpg");
  write("n/IMG_1 (1).jpg");
  write("n/noext");
  EXPECT_EQ(KyFSManager::findEmptyFileNameWithDirectory(root() / "n", "IMG_1.jpg"), "IMG_1 (2).jpg");
  EXPECT_EQ(KyFSManager::findEmptyFileNameWithDirectory(root() / "n", "free.jpg"), "free.jpg");
  EXPECT_EQ(KyFSManager::findEmptyFileNameWithDirectory(root() / "n", "noext"), "noext (1)");
}

// A name of the longest kind that is already taken in the trash: the stem gives way to " (1)", the extension stays.
TEST_F(KyFSManagerTrashTest, LongNameTakenInTheTrashGoesInUnderAShortenedStem) {
  struct Row {
    const char* what;
    std::string name;
    std::size_t landedBytes;  // the longest name that fits, cut at a character where the name is UTF-8
  };
  std::string han;
  for (int i = 0; i < 83; ++i) han += "\xE6\x97\xA5";  // 249 bytes of three-byte characters
  const Row rows[] = {
      {"ascii", std::string(251, 'a') + ".jpg", 255},
      {"three-byte characters", han + "ab.jpg", 254},  // 82 whole characters, not 82 and a third
      {"not UTF-8", std::string(251, '\xFF') + ".jpg", 255},
  };
  auto manager = makeManager();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(row.name.size(), 255u);
    const fs::path original = write("long/" + row.name, row.what);
    kytest::writeFile(trashFolder() / row.name, "already in the trash");
    const auto [done, notDone] = trash({imageNode(original)});
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(notDone.empty());
    EXPECT_FALSE(fs::exists(original));
    std::string landed;
    for (const auto& name : trashNames())
      if (name != row.name && kytest::readFile(trashFolder() / name) == row.what) landed = name;
    ASSERT_FALSE(landed.empty()) << "the file is in the trash";
    EXPECT_EQ(landed.size(), row.landedBytes);
    EXPECT_TRUE(landed.ends_with(" (1).jpg")) << landed;
    EXPECT_EQ(row.name.compare(0, landed.size() - 8, landed, 0, landed.size() - 8), 0) << "a prefix of the stem";
    EXPECT_EQ(kytest::readFile(trashFolder() / row.name), "already in the trash");
  }
}

// A node that already lies in the trash stays as it is; a file of an external device, trashed as a node or by path,
// gets its trash time but no way back (no "TrashFromFolder").
TEST_F(KyFSManagerTrashTest, TrashedAgainOrFromADeviceKeepsNoWayBack) {
  auto manager = makeManager();
  const fs::path inTrash = write("x", "already there");
  fs::create_directories(trashFolder());
  fs::rename(inTrash, trashFolder() / "in.jpg");
  const fs::path card = write("card/DCIM/e.jpg", "from the card");
  auto deviceNode = imageNode(card);
  deviceNode->setIsExternalDeviceFile(true);
  const auto [done, notDone] = trash({imageNode(trashFolder() / "in.jpg"), deviceNode});
  EXPECT_EQ(done.size(), 2u);
  EXPECT_TRUE(notDone.empty());
  EXPECT_EQ(trashNames(), (std::set<std::string>{"in.jpg", "e.jpg"}));
  const KyFileSystemItem again(trashFolder() / "in.jpg");
  EXPECT_EQ(again.lastTrashTime(), 0.0) << "nothing is written to a file that did not move";
  EXPECT_FALSE(again.trashFromFolder());
  const KyFileSystemItem fromCard(trashFolder() / "e.jpg");
  EXPECT_NEAR(fromCard.lastTrashTime(), clock_->load(), 1e-3);
  EXPECT_FALSE(fromCard.trashFromFolder());

  // By path from a device page: into the trash without a way back; to the system Trash even from a library
  // package on the device, which is then no library of ours and is not announced.
  NotificationCounter counter({Ky_DeleteLibraryImageNotification});
  const fs::path devicePhoto = write("phone/DCIM/p.jpg", "from the phone");
  const fs::path devicePackage = write("phone/Old.photoslibrary/Masters/q.jpg", "in a package on the phone");
  std::optional<platform::Error> reported = platform::Error();
  EXPECT_TRUE(manager->deleteFiles({devicePhoto.string()}, true, true,
                                   [&](const auto&, const auto& error) { reported = error; }));
  EXPECT_FALSE(reported.has_value());
  EXPECT_EQ(kytest::readFile(trashFolder() / "p.jpg"), "from the phone");
  const KyFileSystemItem fromPhone(trashFolder() / "p.jpg");
  EXPECT_NEAR(fromPhone.lastTrashTime(), clock_->load(), 1e-3);
  EXPECT_FALSE(fromPhone.trashFromFolder());
  EXPECT_EQ(pathsOf(manager->trashMediaItems()).size(), 3u) << "the trash list is read again";
  EXPECT_TRUE(manager->deleteFiles({devicePackage.string()}, true, false, nullptr));
  EXPECT_FALSE(fs::exists(devicePackage));
  EXPECT_EQ(kytest::readFile(systemTrashFiles() / "q.jpg"), "in a package on the phone");
  EXPECT_EQ(counter.count(Ky_DeleteLibraryImageNotification), 0);
}

// Tags reach the listed images and videos with those inodes, and the change is announced even when none matched.
TEST_F(KyFSManagerTrashTest, TagUpdateReachesListedNodesAndIsAnnounced) {
  const fs::path photos = root() / "photos";
  write("photos/a.jpg", "\xFF\xD8\xFF\xE0 a");
  write("photos/b.jpg", "\xFF\xD8\xFF\xE0 b");
  write("photos/c.mp4", "not really a video");
  settings_->setFavorPaths({photos.string()});
  NotificationCounter counter({Ky_FileSystemFinishLoadingNotification, Ky_UpdateImageTagsNotification});
  auto manager = makeManager();
  manager->preloadFileSystem();
  ASSERT_TRUE(runUntil([&] { return counter.count(Ky_FileSystemFinishLoadingNotification) > 0; }));
  waitIdle();
  const auto images = manager->totalImages();
  const auto videos = manager->totalVideos();
  ASSERT_TRUE(images && videos);
  ASSERT_EQ(images->size(), 2u);
  ASSERT_EQ(videos->size(), 1u);
  const auto& a = images->at(0)->fullPath().filename() == "a.jpg" ? images->at(0) : images->at(1);
  const auto& b = images->at(0) == a ? images->at(1) : images->at(0);
  const auto& c = videos->front();

  manager->updateImagesTag({a->iNodeNumber(), c->iNodeNumber()}, 3);
  EXPECT_EQ(a->fileTag(), 3);
  EXPECT_EQ(c->fileTag(), 3);
  EXPECT_EQ(b->fileTag(), 0);
  EXPECT_EQ(counter.count(Ky_UpdateImageTagsNotification), 1) << "from the main thread: at once";

  // From another thread, for an inode in no list: nothing changes, the announcement comes on the main thread.
  std::thread([&] { manager->updateImagesTag({std::uint64_t{1} << 62}, 5); }).join();
  EXPECT_EQ(counter.count(Ky_UpdateImageTagsNotification), 1);
  ASSERT_TRUE(runUntil([&] { return counter.count(Ky_UpdateImageTagsNotification) == 2; }));
  EXPECT_EQ(a->fileTag(), 3);
  EXPECT_EQ(b->fileTag(), 0);
}

// The sidebar's delete requests: files and folders go to the system Trash; a vanished folder is re-scanned and
// announced; requests without a list do nothing.
TEST_F(KyFSManagerTrashTest, SidebarDeleteRequestsReachTheSystemTrash) {
  auto manager = makeManager();
  auto& center = platform::NotificationCenter::defaultCenter();
  NotificationCounter counter({Ky_FileSystemFinishLoadingNotification});
  const fs::path image = write("side/i.jpg", "image");
  const fs::path folder = root() / "side/folder";
  write("side/folder/inner.jpg", "inner");

  for (const auto& empty : {platform::NotificationCenter::UserInfo{},
                            platform::NotificationCenter::UserInfo{{"images", std::any(std::vector<std::string>{})},
                                                                   {"paths", std::any(std::vector<std::string>{})}}}) {
    center.post(Ky_ShouldDeleteImageNotification, nullptr, empty);
    center.post(Ky_ShouldDeleteDirectoryNotification, nullptr, empty);
    center.post(Ky_DidDeleteDirectoryNotification, nullptr, empty);
  }
  waitIdle();
  EXPECT_TRUE(fs::exists(image));
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_EQ(counter.count(Ky_FileSystemFinishLoadingNotification), 0);

  center.post(Ky_ShouldDeleteImageNotification, nullptr,
              {{"images", std::any(std::vector<std::string>{image.string()})}});
  center.post(Ky_ShouldDeleteDirectoryNotification, nullptr,
              {{"paths", std::any(std::vector<std::string>{folder.string()})}});
  waitIdle();
  EXPECT_FALSE(fs::exists(image));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(kytest::readFile(systemTrashFiles() / "i.jpg"), "image");
  EXPECT_EQ(kytest::readFile(systemTrashFiles() / "folder/inner.jpg"), "inner");

  center.post(Ky_DidDeleteDirectoryNotification, nullptr,
              {{"paths", std::any(std::vector<std::string>{folder.string()})}});
  EXPECT_EQ(counter.count(Ky_FileSystemFinishLoadingNotification), 1) << "from the main thread: at once";
}

}  // namespace
}  // namespace kyfstest
