/*
 * Runs `Trash` on real files in a temporary home and checks both the returned items and what lies
 * on disk. A fixed clock and time zone make the info files comparable byte for byte. The tests
 * cover the round trip, name collisions, refusals, damaged info files and moves between file
 * systems; the last kind needs a second file system and is skipped where there is none.
 */
#include "platform/system/Trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::TempHome;
using testing::writeFile;

// The fraction .042 is deliberate input: info files hold whole seconds, so a date read back must
// be 1769821503.0.
const Date kT = Date::fromTimeIntervalSince1970(1769821503.042);  // 2026-01-31 09:05:03 in Shanghai

// `homeTrash` stays empty, so the trash is found through the data folder at each call, which here
// belongs to the temporary home.
Trash::Options fixedOptions() {
  Trash::Options o;
  o.clock = [] { return kT; };
  o.timeZone = "Asia/Shanghai";
  return o;
}

// A folder on another file system than the temporary folder, when the machine has one (tmpfs in /dev/shm).
std::optional<fs::path> otherFileSystem() {
  // Device numbers decide, as they do in `Trash` itself: if both folders report the same device, a
  // move between them would not cross file systems and the tests would prove nothing.
  struct stat a {}, b {};
  const char* t = std::getenv("TMPDIR");
  const fs::path tmp = (t != nullptr && t[0] == '/') ? t : "/tmp";
  if (::stat(tmp.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) return std::nullopt;
  if (::access("/dev/shm", W_OK) != 0) return std::nullopt;
  return fs::path("/dev/shm");
}

TEST(TrashTest, TrashAndRestoreKeepBytesAndPath) {
  TempHome home;
  const fs::path photos = home.home() / "Pictures/假期 2026";
  const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(5000, '\x7f');
  writeFile(photos / "海边 1.jpg", jpeg);
  writeFile(photos / "album/inner.png", "png bytes");
  fs::create_symlink("海边 1.jpg", photos / "link.jpg");

  Trash trash(fixedOptions());
  Error error;
  auto file = trash.trashItem(photos / "海边 1.jpg", &error);
  ASSERT_TRUE(file) << error.description();
  // The trailing slash leaves an empty last component, which `trashItem` must strip to arrive at
  // the name "album".
  auto folder = trash.trashItem(photos / "album/", &error);
  ASSERT_TRUE(folder) << error.description();
  // The link's target went to the trash just above, so the link dangles by now; this works only
  // because the item is examined with lstat.
  auto link = trash.trashItem(photos / "link.jpg", &error);
  ASSERT_TRUE(link) << error.description();

  const fs::path homeTrash = home.dataHome() / "Trash";
  EXPECT_EQ(file->trashedPath, homeTrash / "files/海边 1.jpg");
  EXPECT_FALSE(fs::exists(photos / "海边 1.jpg"));
  EXPECT_EQ(readFile(file->trashedPath), jpeg);
  EXPECT_TRUE(fs::is_symlink(link->trashedPath)) << "a link is trashed as a link, not its target";
  // Each UTF-8 byte is escaped on its own, so one Chinese character becomes three escapes, and the
  // space becomes %20. Slashes stay as they are, and so does the file name in info/.
  EXPECT_EQ(readFile(homeTrash / "info/海边 1.jpg.trashinfo"),
            "[Trash Info]\nPath=" + home.home().string() +
                "/Pictures/%E5%81%87%E6%9C%9F%202026/%E6%B5%B7%E8%BE%B9%201.jpg\n"
                "DeletionDate=2026-01-31T09:05:03\n");

  auto items = trash.items();
  ASSERT_EQ(items.size(), 3u);
  // Folder order is not defined, so the items are sorted before indexing. By bytes the order is
  // "album", "link.jpg", then the Chinese name, whose first byte 0xE6 lies above ASCII; hence
  // index 2 is the photo.
  std::sort(items.begin(), items.end(), [](auto& a, auto& b) { return a.name < b.name; });
  EXPECT_EQ(items[0].name, "album");
  EXPECT_EQ(items[0].originalPath, photos / "album");
  EXPECT_EQ(items[2].originalPath, photos / "海边 1.jpg");
  ASSERT_TRUE(items[2].deletionDate);
  EXPECT_DOUBLE_EQ(items[2].deletionDate->timeIntervalSince1970(), 1769821503.0);

  // Restore recreates the missing folder.
  fs::remove_all(photos);
  // The first restore has to recreate the parent folder, while the later ones find it already
  // there; both cases must work.
  for (const auto& item : items) {
    auto back = trash.restore(item, &error);
    ASSERT_TRUE(back) << item.name << ": " << error.description();
    EXPECT_EQ(*back, item.originalPath);
  }
  EXPECT_EQ(readFile(photos / "海边 1.jpg"), jpeg);
  EXPECT_EQ(readFile(photos / "album/inner.png"), "png bytes");
  EXPECT_EQ(fs::read_symlink(photos / "link.jpg"), "海边 1.jpg");
  EXPECT_TRUE(trash.items().empty());
  // An empty listing alone would not prove this, because leftover info files without their items
  // are skipped.
  EXPECT_TRUE(fs::is_empty(homeTrash / "info"));
}

// Three files with the same name come from different folders, so the collisions arise only inside
// the trash.
TEST(TrashTest, NameCollisionsGetNumberedNames) {
  TempHome home;
  Trash trash(fixedOptions());
  std::vector<std::string> names;
  for (const char* folder : {"a", "b", "c"}) {
    const fs::path p = home.home() / folder / "IMG_1.jpg";
    writeFile(p, folder);
    auto item = trash.trashItem(p);
    ASSERT_TRUE(item) << folder;
    names.push_back(item->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"IMG_1.jpg", "IMG_1 (2).jpg", "IMG_1 (3).jpg"}));
  // A leftover file without its info file is never overwritten: the next name is taken.
  writeFile(home.dataHome() / "Trash/files/notes", "orphan");
  writeFile(home.home() / "notes", "mine");
  auto notes = trash.trashItem(home.home() / "notes");
  ASSERT_TRUE(notes);
  // The info name "notes.trashinfo" was free, but files/notes was occupied, so the reservation is
  // withdrawn and the second candidate is used.
  EXPECT_EQ(notes->name, "notes (2)");
  EXPECT_EQ(readFile(home.dataHome() / "Trash/files/notes"), "orphan");

  // A name too long to carry the info suffix is shortened, keeping its extension and whole UTF-8 characters.
  std::string longName;
  // Each character takes 3 bytes: 82 * 3 + 4 = 250, and 260 with the info suffix. The limit of 245
  // leaves 241 for the stem; byte 241 is inside a character, so the cut falls at 240. The name
  // becomes 80 characters plus ".jpg", 244 bytes, or 254 with the suffix.
  for (int i = 0; i < 82; ++i) longName += "照";
  longName += ".jpg";  // 250 bytes: a legal name, but not with ".trashinfo" after it
  writeFile(home.home() / longName, "long");
  auto item = trash.trashItem(home.home() / longName);
  ASSERT_TRUE(item);
  EXPECT_LT(item->name.size(), longName.size());
  EXPECT_LE(item->name.size() + std::string(".trashinfo").size(), 255u);
  EXPECT_EQ(fs::path(item->name).extension(), ".jpg");
  // The shortening affects the name in the trash alone; Path records the full original, so the
  // restore below brings back the long name.
  EXPECT_EQ(item->originalPath, home.home() / longName);
  EXPECT_EQ(trash.restore(*item), home.home() / longName);
}

TEST(TrashTest, RestoreNeverReplacesAnything) {
  TempHome home;
  Trash trash(fixedOptions());
  const fs::path p = home.home() / "x.jpg";
  writeFile(p, "old");
  auto item = trash.trashItem(p);
  ASSERT_TRUE(item);
  writeFile(p, "new");
  Error error;
  // The refusal must come before the move: the new file, the trashed file and its listing are all
  // checked to be unchanged.
  EXPECT_FALSE(trash.restore(*item, &error));
  EXPECT_EQ(error.code, EEXIST);
  EXPECT_EQ(readFile(p), "new");
  EXPECT_EQ(readFile(item->trashedPath), "old");
  EXPECT_EQ(trash.items().size(), 1u);

  auto elsewhere = trash.restore(*item, &error, home.home() / "x 副本.jpg");
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(readFile(*elsewhere), "old");
  EXPECT_FALSE(trash.restore(*item, &error)) << "already restored";
  // The original place is still occupied by "new", so ENOENT rather than EEXIST also shows that
  // the trashed file is looked up before the target.
  EXPECT_EQ(error.code, ENOENT);

  // A forged item cannot reach outside its trash folder.
  TrashItem forged = *item;
  // The slash alone makes the name invalid, so `erase` refuses before it removes anything.
  forged.name = "../../x";
  EXPECT_FALSE(trash.erase(forged, &error));
  EXPECT_EQ(error.code, EINVAL);
}

TEST(TrashTest, RefusesWhatMustNotBeTrashed) {
  TempHome home;
  Trash trash(fixedOptions());
  writeFile(home.home() / "keep.jpg", "k");
  // Trashing one file first creates the trash folder, so the rows below meet a real trash with a
  // real item in it.
  ASSERT_TRUE(trash.trashItem(home.home() / "keep.jpg"));
  const fs::path trashed = home.dataHome() / "Trash/files/keep.jpg";
  struct Row {
    fs::path path;
    int code;
  };
  // The two missing paths fail at different steps with the same code: the first when the file
  // itself is examined, the second when its parent is resolved. The empty path and "/" are refused
  // earlier, for having no usable name.
  const Row rows[] = {
      {home.home() / "missing.jpg", ENOENT},
      {home.home() / "no/such/folder/x.jpg", ENOENT},
      {home.dataHome() / "Trash", EINVAL},
      {home.dataHome(), EINVAL},  // holds the trash
      {trashed, EINVAL},          // already in it
      {"", EINVAL},
      {"/", EINVAL},
  };
  for (const auto& r : rows) {
    Error error;
    EXPECT_FALSE(trash.trashItem(r.path, &error)) << r.path;
    EXPECT_EQ(error.code, r.code) << r.path;
  }
  EXPECT_EQ(readFile(trashed), "k");
}

TEST(TrashTest, ReadersSkipDamagedInfoFiles) {
  TempHome home;
  const fs::path t = home.dataHome() / "Trash";
  // The trash is built by hand, with each entry except "good" wrong in one respect, so that each
  // is dropped by a different check. The orphan gets an info file but no file in files/.
  for (const char* n : {"good", "badescape", "nopath", "relative", "big", "orphan-info-only"}) {
    if (std::string(n) != "orphan-info-only") writeFile(t / "files" / n, n);
  }
  // The unreadable date must not cost the item its place in the list; it merely leaves
  // `deletionDate` empty.
  writeFile(t / "info/good.trashinfo", "[Trash Info]\nPath=/home/u/good\nDeletionDate=garbage\n");
  writeFile(t / "info/badescape.trashinfo", "[Trash Info]\nPath=/home/u/%G1\n");
  writeFile(t / "info/nopath.trashinfo", "[Trash Info]\nDeletionDate=2026-01-31T09:05:03\n");
  // A relative Path is valid in a volume's trash, but `items` reads the home trash without a top
  // folder, so it cannot be resolved.
  writeFile(t / "info/relative.trashinfo", "[Trash Info]\nPath=u/relative\n");
  // The Path is valid and the padding is a comment line, so the size is the sole reason to skip
  // it: over 70000 bytes against a limit of 65536.
  writeFile(t / "info/big.trashinfo", "[Trash Info]\nPath=/x\n" + std::string(70000, '#'));
  writeFile(t / "info/orphan-info-only.trashinfo", "[Trash Info]\nPath=/home/u/orphan\n");
  writeFile(t / "info/not-an-info-file", "[Trash Info]\nPath=/x\n");
  const auto items = Trash(fixedOptions()).items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "good");
  EXPECT_EQ(items[0].originalPath, fs::path("/home/u/good"));
  EXPECT_FALSE(items[0].deletionDate);
}

TEST(TrashTest, FilesOfAnotherVolumeGoToItsTrashOrAreCopiedHome) {
  auto other = otherFileSystem();
  if (!other) GTEST_SKIP() << "no second file system at hand";
  TempHome home;
  TempDir volume(*other);
  ASSERT_TRUE(volume.ok());
  const fs::path top = volume.path() / "vol";
  const std::string bytes(300000, 'v');
  writeFile(top / "DCIM/a.jpg", bytes);
  writeFile(top / "DCIM/b.jpg", bytes);
  writeFile(top / "DCIM/c.jpg", bytes);
  const std::string uid = std::to_string(::getuid());

  // The volume's own trash, made when missing, with a Path relative to the volume's top folder.
  Trash::Options o = fixedOptions();
  // `top` is an ordinary folder on the second file system, so a search by device number would
  // climb past it to the mount point. The hook makes it act as the volume's root.
  o.topDirectoryOf = [&top](const fs::path&) { return std::optional<fs::path>(top); };
  Trash onVolume(o);
  auto a = onVolume.trashItem(top / "DCIM/a.jpg");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->trashFolder, top / (".Trash-" + uid));
  // The line breaks on both sides make the match cover the whole value, so an absolute path ending
  // in the same text would not pass.
  EXPECT_NE(readFile(a->trashFolder / "info/a.jpg.trashinfo").find("\nPath=DCIM/a.jpg\n"), std::string::npos);
  auto listed = Trash::itemsIn(a->trashFolder, top);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].originalPath, top / "DCIM/a.jpg");
  EXPECT_TRUE(Trash::itemsIn(a->trashFolder).empty()) << "relative paths need their top folder";

  // A shared, sticky .Trash folder is preferred; one without the sticky bit is passed over.
  fs::create_directory(top / ".Trash");
  fs::permissions(top / ".Trash", fs::perms::all | fs::perms::sticky_bit);
  auto b = onVolume.trashItem(top / "DCIM/b.jpg");
  ASSERT_TRUE(b);
  // The .Trash-uid folder from the first step still exists, so this shows that the shared folder
  // is tried first.
  EXPECT_EQ(b->trashFolder, top / ".Trash" / uid);
  fs::permissions(top / ".Trash", fs::perms::sticky_bit, fs::perm_options::remove);

  // Without a volume trash: copied into the home trash, and the original removed once the copy is complete.
  Trash::Options homeOnly = fixedOptions();
  // Switches off the volume trash even though the devices differ, which forces the move into the
  // home trash across file systems.
  homeOnly.useTopDirectoryTrash = false;
  Trash copying(homeOnly);
  auto c = copying.trashItem(top / "DCIM/c.jpg");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->trashFolder, home.dataHome() / "Trash");
  EXPECT_FALSE(fs::exists(top / "DCIM/c.jpg"));
  EXPECT_EQ(readFile(c->trashedPath), bytes);
  // And back across file systems.
  ASSERT_TRUE(copying.restore(*c));
  EXPECT_EQ(readFile(top / "DCIM/c.jpg"), bytes);

  // A folder crosses whole: nested files, links and permission bits.
  writeFile(top / "Event/sub/x.jpg", "nested");
  fs::create_symlink("sub/x.jpg", top / "Event/latest");
  // Permissions of 0400 differ from what a newly made file would normally get, so finding them on
  // the copy shows that they were carried over.
  fs::permissions(top / "Event/sub/x.jpg", fs::perms::owner_read);
  auto event = copying.trashItem(top / "Event");
  ASSERT_TRUE(event);
  EXPECT_FALSE(fs::exists(top / "Event"));
  EXPECT_EQ(readFile(event->trashedPath / "sub/x.jpg"), "nested");
  EXPECT_EQ(fs::read_symlink(event->trashedPath / "latest"), "sub/x.jpg");
  EXPECT_EQ(fs::status(event->trashedPath / "sub/x.jpg").permissions(), fs::perms::owner_read);
  ASSERT_TRUE(copying.restore(*event));
  EXPECT_EQ(readFile(top / "Event/sub/x.jpg"), "nested");
  // `restore` works from the paths in the item, so the one trashed much earlier goes back whatever
  // has happened in other trash folders since.
  ASSERT_TRUE(onVolume.restore(*a));
  EXPECT_EQ(readFile(top / "DCIM/a.jpg"), bytes);
}

TEST(TrashTest, FailedCopyAcrossVolumesLeavesTheOriginalWhole) {
  auto other = otherFileSystem();
  if (!other) GTEST_SKIP() << "no second file system at hand";
  TempHome home;
  TempDir volume(*other);
  const fs::path folder = volume.path() / "album";
  writeFile(folder / "1.jpg", "one");
  writeFile(folder / "2.jpg", "two");
  // The pipe makes the copy of the folder fail as a whole, although the two ordinary files beside
  // it could be copied.
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);  // cannot be copied

  Trash::Options o = fixedOptions();
  o.useTopDirectoryTrash = false;
  Error error;
  EXPECT_FALSE(Trash(o).trashItem(folder, &error));
  EXPECT_EQ(readFile(folder / "1.jpg"), "one");
  EXPECT_EQ(readFile(folder / "2.jpg"), "two");
  EXPECT_TRUE(fs::is_fifo(folder / "pipe"));
  EXPECT_TRUE(fs::is_empty(home.dataHome() / "Trash/files")) << "no half copy left behind";
  // An empty info/ shows that the reserved name was given up again: `place` keeps the info file
  // only when the move error reports a complete copy left in the trash.
  EXPECT_TRUE(fs::is_empty(home.dataHome() / "Trash/info"));
}

}  // namespace
}  // namespace platform
