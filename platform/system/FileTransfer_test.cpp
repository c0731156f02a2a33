#include "platform/system/FileTransfer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/system/internal/PartialFiles.h"
#include "platform/system/testsupport/ReadOnlyFolder.h"
#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ReadOnlyFolder;
using testing::TempDir;
using testing::writeFile;

// A folder on another file system than the temporary folder, when the machine has one (tmpfs in /dev/shm).
std::optional<fs::path> otherFileSystem() {
  struct stat a {}, b {};
  if (::stat(fs::temp_directory_path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    return std::nullopt;
  }
  return fs::path("/dev/shm");
}

// Every name in the folder, hidden ones included: what a failed operation leaves behind shows here.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void makeAlbum(const fs::path& dir) {
  writeFile(dir / "a.jpg", std::string(3000, 'a'));
  writeFile(dir / "inner/b.png", "png bytes");
  fs::create_symlink("a.jpg", dir / "link.jpg");
  ::chmod((dir / "a.jpg").c_str(), 0640);
}

void expectAlbum(const fs::path& dir) {
  EXPECT_EQ(readFile(dir / "a.jpg"), std::string(3000, 'a'));
  EXPECT_EQ(readFile(dir / "inner/b.png"), "png bytes");
  EXPECT_EQ(fs::read_symlink(dir / "link.jpg"), "a.jpg");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(FileTransferTest, CopiesFilesAndTreesWithoutTouchingTheOriginal) {
  TempDir dir;
  makeAlbum(dir.path() / "album");
  Error error;
  // The target folder must exist: a copy never makes the folder it goes into.
  EXPECT_FALSE(copyItem(dir.path() / "album", dir.path() / "target/album", &error));
  EXPECT_EQ(error.code, ENOENT);
  fs::create_directories(dir.path() / "target");
  ASSERT_TRUE(copyItem(dir.path() / "album", dir.path() / "target/album", &error)) << error.description();
  ASSERT_TRUE(copyItem(dir.path() / "album/a.jpg", dir.path() / "target/a copy.jpg", &error)) << error.description();
  expectAlbum(dir.path() / "target/album");
  expectAlbum(dir.path() / "album");
  EXPECT_EQ(readFile(dir.path() / "target/a copy.jpg"), std::string(3000, 'a'));
  EXPECT_EQ(namesIn(dir.path() / "target"), (std::vector<std::string>{"a copy.jpg", "album"}));
}

TEST(FileTransferTest, RefusalsLeaveEverythingAsItWas) {
  TempDir dir;
  writeFile(dir.path() / "src/a.jpg", "new bytes");
  writeFile(dir.path() / "dst/a.jpg", "existing bytes");
  fs::create_directories(dir.path() / "locked");
  const struct {
    const char* name;
    fs::path from, to;
    int code;
  } cases[] = {
      {"existing target", dir.path() / "src/a.jpg", dir.path() / "dst/a.jpg", EEXIST},
      {"vanished source", dir.path() / "src/gone.jpg", dir.path() / "dst/gone.jpg", ENOENT},
      {"folder into itself", dir.path() / "src", dir.path() / "src/inner", EINVAL},
      {"target folder is a file", dir.path() / "src/a.jpg", dir.path() / "dst/a.jpg/b.jpg", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool move : {false, true}) {
      Error error;
      EXPECT_FALSE(move ? moveItem(c.from, c.to, &error) : copyItem(c.from, c.to, &error));
      EXPECT_EQ(error.code, c.code) << error.description();
    }
  }
  EXPECT_EQ(readFile(dir.path() / "src/a.jpg"), "new bytes");
  EXPECT_EQ(readFile(dir.path() / "dst/a.jpg"), "existing bytes");
  EXPECT_EQ(namesIn(dir.path() / "src"), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(namesIn(dir.path() / "dst"), std::vector<std::string>{"a.jpg"});

  ReadOnlyFolder locked(dir.path() / "locked");
  if (!locked.ok()) GTEST_SKIP() << "cannot make a read-only folder here";
  for (bool move : {false, true}) {
    Error error;
    EXPECT_FALSE(move ? moveItem(dir.path() / "src/a.jpg", dir.path() / "locked/a.jpg", &error)
                      : copyItem(dir.path() / "src/a.jpg", dir.path() / "locked/a.jpg", &error));
    EXPECT_NE(error.code, 0);
  }
  EXPECT_EQ(namesIn(dir.path() / "locked"), std::vector<std::string>{});
  EXPECT_EQ(readFile(dir.path() / "src/a.jpg"), "new bytes");
}

TEST(FileTransferTest, MoveAcrossFileSystemsRemovesTheOriginalOnlyAfterTheCopyStands) {
  auto other = otherFileSystem();
  if (!other) GTEST_SKIP() << "no second file system";
  TempDir here;
  TempDir there(*other);
  makeAlbum(here.path() / "album");
  writeFile(here.path() / "single.jpg", "one photo");
  Error error;
  ASSERT_TRUE(moveItem(here.path() / "album", there.path() / "album", &error)) << error.description();
  ASSERT_TRUE(moveItem(here.path() / "single.jpg", there.path() / "single.jpg", &error)) << error.description();
  expectAlbum(there.path() / "album");
  EXPECT_EQ(readFile(there.path() / "single.jpg"), "one photo");
  EXPECT_EQ(namesIn(here.path()), std::vector<std::string>{});
  EXPECT_EQ(namesIn(there.path()), (std::vector<std::string>{"album", "single.jpg"}));

  // An original that cannot be removed stays, and its copy goes again: one place holds the photo, not two.
  writeFile(here.path() / "stuck/keep.jpg", "keep me");
  {
    ReadOnlyFolder stuck(here.path() / "stuck");
    if (!stuck.ok()) GTEST_SKIP() << "cannot make a read-only folder here";
    EXPECT_FALSE(moveItem(here.path() / "stuck/keep.jpg", there.path() / "keep.jpg", &error));
  }
  EXPECT_EQ(readFile(here.path() / "stuck/keep.jpg"), "keep me");
  EXPECT_FALSE(fs::exists(there.path() / "keep.jpg"));
  EXPECT_EQ(namesIn(there.path()), (std::vector<std::string>{"album", "single.jpg"}));
}


// The partials in a folder, by name.
std::vector<std::string> partialsIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& n : namesIn(dir))
    if (internal::isPartialName(n)) out.push_back(n);
  return out;
}

TEST(FileTransferTest, PartialLeftByAKilledCopyIsRemovedByTheNextCopyIntoItsFolder) {
  TempDir tmp;
  const fs::path album = tmp.path() / "album", dest = tmp.path() / "dest";
  for (int i = 0; i < 3000; ++i) writeFile(album / ("IMG_" + std::to_string(i) + ".jpg"), std::string(512, 'x'));
  fs::create_directories(dest);

  // A child copies the album and is killed while its partial copy exists.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)copyItem(album, dest / "album");
    ::_exit(0);
  }
  for (int i = 0; i < 20000 && partialsIn(dest).empty(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (fs::exists(dest / "album")) GTEST_SKIP() << "the copy finished before it could be killed";
  const auto left = partialsIn(dest);
  ASSERT_EQ(left.size(), 1u) << "the killed copy left its partial";

  // Another partial, held by a live writer (this test, locking it as a writer does), and names that only look
  // like partials: all kept.
  writeFile(dest / ".b.jpg.partial-0000abcd", "in progress");
  const int held = ::open((dest / ".b.jpg.partial-0000abcd").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  for (const char* name : {"c.jpg.partial-0000abcd", ".c.jpg.partial-0000ABCD", ".c.jpg.partial-abc",
                           ".c.jpg.partial-0000abcdx", ".partial-0000abcd", ".c.jpg.partal-0000abcd"})
    writeFile(dest / name, "not ours");

  writeFile(tmp.path() / "x.jpg", "photo");
  ASSERT_TRUE(copyItem(tmp.path() / "x.jpg", dest / "x.jpg"));
  EXPECT_EQ(readFile(dest / "x.jpg"), "photo");
  EXPECT_FALSE(fs::exists(dest / left.front())) << "the stale partial is gone";
  EXPECT_EQ(namesIn(dest), (std::vector<std::string>{".b.jpg.partial-0000abcd", ".c.jpg.partal-0000abcd",
                                                     ".c.jpg.partial-0000ABCD", ".c.jpg.partial-0000abcdx",
                                                     ".c.jpg.partial-abc", ".partial-0000abcd",
                                                     "c.jpg.partial-0000abcd", "x.jpg"}));
  ::close(held);
  EXPECT_TRUE(fs::exists(album / "IMG_2999.jpg")) << "the original was never touched";
}

TEST(FileTransferTest, StalePartialsAreOnlyThoseNobodyHoldsThatPredateTheTransfer) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  writeFile(dir / ".a.jpg.partial-00000001", "stale file");
  writeFile(dir / ".tree.partial-00000002/inner/b.jpg", "stale folder");
  fs::create_symlink("a.jpg", dir / ".link.jpg.partial-00000003");
  writeFile(dir / "a.jpg", "photo");

  internal::removeStalePartialsNow(dir, {0, 0});
  EXPECT_EQ(partialsIn(dir).size(), 3u) << "nothing predates a transfer started long ago";
  fs::create_directories(dir / ".held.partial-00000004");
  const int held = ::open((dir / ".held.partial-00000004").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  internal::removeStalePartialsNow(dir, internal::partialClockNow());
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{".held.partial-00000004", "a.jpg"}));
  ::close(held);
}

// What a killed transfer left goes at the next start, before any transfer into its folder: the folders transfers
// wrote into are listed, and the start sweeps them (a held partial stays), then forgets them.
TEST(FileTransferTest, StartSweepsTheFoldersTransfersWroteInto) {
  TempDir tmp;
  const fs::path dest = tmp.path() / "album";
  const fs::path other = tmp.path() / "never written";
  const fs::path list = tmp.path() / "transfer-folders";
  fs::create_directories(dest);
  fs::create_directories(other);
  writeFile(tmp.path() / "a.jpg", "photo");
  setTransferFolderList(list);
  ASSERT_TRUE(copyItem(tmp.path() / "a.jpg", dest / "a.jpg"));
  // As a transfer killed after that one would leave them.
  writeFile(dest / ".b.jpg.partial-0000abcd", "half");
  writeFile(dest / ".c.jpg.partial-0000abce", "in progress");
  writeFile(other / ".d.jpg.partial-0000abcf", "not ours to judge");
  const int held = ::open((dest / ".c.jpg.partial-0000abce").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  setTransferFolderList(list);  // a later run
  sweepStaleTransferPartials();
  EXPECT_EQ(namesIn(dest), (std::vector<std::string>{".c.jpg.partial-0000abce", "a.jpg"}));
  EXPECT_EQ(namesIn(other), (std::vector<std::string>{".d.jpg.partial-0000abcf"})) << "only listed folders";
  EXPECT_EQ(readFile(list), "") << "swept folders are forgotten";
  struct stat st {};
  ASSERT_EQ(::stat(list.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::close(held);
  setTransferFolderList({});
}

// Writers of their own (camera downloads, reports, the viewer's copies) get the same locked temporaries: one a
// killed writer left goes at the next start, one a live writer holds stays, and a name too long for the pattern
// is cut to fit. What earlier versions left under their own, unlocked names goes once left alone long enough.
TEST(FileTransferTest, WritersOfTheirOwnShareTheTemporariesAndTheirSweep) {
  TempDir tmp;
  const fs::path dest = tmp.path() / "stick";
  const fs::path list = tmp.path() / "transfer-folders";
  fs::create_directories(dest);
  setTransferFolderList(list);

  // A child makes one and is killed while it writes.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fs::path p;
    const int fd = openPartialFile(dest / "IMG_0001.JPG", 0600, &p);
    (void)!::write(fd, "half", 4);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(partialsIn(dest).size(), 1u);
  const std::string killed = partialsIn(dest).front();

  fs::path held;
  const int fd = openPartialFile(dest / "IMG_0002.JPG", 0644, &held);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(held.parent_path(), dest);
  const std::string longName(250, 'n');
  fs::path cut;
  const int longFd = openPartialFile(dest / (longName + ".JPG"), 0644, &cut);
  ASSERT_GE(longFd, 0) << std::strerror(errno);
  EXPECT_TRUE(internal::isPartialName(cut.filename().string()));
  ::unlink(cut.c_str());
  ::close(longFd);
  Error error;
  EXPECT_EQ(openPartialFile(tmp.path() / "missing/IMG_0003.JPG", 0644, nullptr, &error), -1);
  EXPECT_EQ(error.code, ENOENT);

  setTransferFolderList(list);  // a later run
  sweepStaleTransferPartials();
  EXPECT_FALSE(fs::exists(dest / killed)) << "the killed writer's temporary is swept";
  EXPECT_EQ(partialsIn(dest), std::vector<std::string>{held.filename().string()}) << "the live writer's stays";
  ::unlink(held.c_str());
  ::close(fd);

  // Earlier versions' names: left alone ten minutes, they go; fresh ones and look-alikes stay.
  const std::vector<std::string> legacy = {".IMG_0001.JPG.partial-aB3xY9", ".halcyra-copy-123456.part",
                                           ".performance_log_2026_01_02_03_04_05.log.partial"};
  const std::vector<std::string> others = {".IMG_0001.JPG.partial-aB3x", ".halcyra-copy-12a.part",
                                           "IMG_0001.JPG.partial-aB3xY9", ".halcyra-copy-.part", "notes.partial"};
  for (const auto& n : legacy) writeFile(dest / n, "left");
  for (const auto& n : others) writeFile(dest / n, "kept");
  internal::removeStalePartialsNow(dest, internal::partialClockNow());
  EXPECT_EQ(namesIn(dest).size(), legacy.size() + others.size()) << "not left alone long enough";
  struct timespec later = internal::partialClockNow();
  later.tv_sec += 11 * 60;
  internal::removeStalePartialsNow(dest, later);
  std::vector<std::string> kept = others;
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(namesIn(dest), kept);
  setTransferFolderList({});
}

}  // namespace
}  // namespace platform
