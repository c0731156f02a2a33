#include "Lumarch/Components/FileSystem/internal/KyFSMove.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Lumarch/Common/testsupport/KyTestHome.h"

namespace {

namespace fs = std::filesystem;
using ky::internal::moveItemWithoutReplacing;

// A folder on another file system than the temporary folder, when the machine has one (the shared-memory mount).
std::optional<fs::path> otherFileSystemFolder(const fs::path& here) {
  struct stat a {}, b {};
  if (::stat(here.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) return std::nullopt;
  std::string tmpl = "/dev/shm/lumarch-move-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) return std::nullopt;
  return fs::path(tmpl);
}

TEST(KyFSMoveTest, MovesWithinAndAcrossFileSystemsWithoutReplacing) {
  kytest::TempDir dir;
  const auto other = otherFileSystemFolder(dir.path());
  std::vector<std::pair<const char*, fs::path>> destinations{{"same file system", dir.path() / "to"}};
  if (other) destinations.emplace_back("other file system", *other);
  for (const auto& [name, folder] : destinations) {
    fs::create_directories(folder);
    const fs::path from = dir.path() / "from.jpg";
    kytest::writeFile(from, "photo");
    ::chmod(from.c_str(), 0640);

    // An existing destination is kept, and so is the source.
    kytest::writeFile(folder / "taken.jpg", "theirs");
    platform::Error error;
    EXPECT_FALSE(moveItemWithoutReplacing(from, folder / "taken.jpg", &error)) << name;
    EXPECT_EQ(error.code, EEXIST) << name;
    EXPECT_EQ(kytest::readFile(folder / "taken.jpg"), "theirs") << name;
    EXPECT_EQ(kytest::readFile(from), "photo") << name;

    ASSERT_TRUE(moveItemWithoutReplacing(from, folder / "moved.jpg", &error)) << name << " " << error.description();
    EXPECT_FALSE(fs::exists(from)) << name;
    EXPECT_EQ(kytest::readFile(folder / "moved.jpg"), "photo") << name;
    EXPECT_EQ(fs::status(folder / "moved.jpg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << name;
    // No temporary copies are left behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 2u) << name;
  }
  if (other) fs::remove_all(*other);

  platform::Error error;
  EXPECT_FALSE(moveItemWithoutReplacing(dir.path() / "missing", dir.path() / "x", &error));
  EXPECT_EQ(error.code, ENOENT);
}

// The roads a move takes when a plain rename cannot do it, forced on one file system: the copy (another file
// system) and the link (no no-replace flag). A source that cannot be removed (a folder that is read-only, which
// root could still write, so the refusal is injected) leaves the source alone and nothing at the destination.
TEST(KyFSMoveTest, ASourceThatCannotBeRemovedLeavesNoCopyBehind) {
  struct Road {
    const char* name;
    int renameErrno;
  };
  static int renameErrno = 0;
  static bool refuseUnlink = false;
  static const ky::internal::MoveSystemCalls calls{
      [](const char*, const char*) -> int {
        errno = renameErrno;
        return -1;
      },
      [](const char* path) -> int {
        if (!refuseUnlink) return ::unlink(path);
        errno = EACCES;
        return -1;
      },
  };
  const ky::internal::ScopedMoveSystemCallsForTesting hooked(calls);

  kytest::TempDir dir;
  for (const Road road : {Road{"copy", EXDEV}, Road{"link", EINVAL}}) {
    renameErrno = road.renameErrno;
    const fs::path from = dir.path() / road.name / "photo.jpg";
    const fs::path folder = dir.path() / road.name / "trash";
    fs::create_directories(folder);
    kytest::writeFile(from, "the only copy");
    for (int attempt = 0; attempt < 2; ++attempt) {
      refuseUnlink = true;
      platform::Error error;
      EXPECT_FALSE(moveItemWithoutReplacing(from, folder / "photo.jpg", &error)) << road.name;
      EXPECT_EQ(error.code, EACCES) << road.name;
      EXPECT_EQ(kytest::readFile(from), "the only copy") << road.name;
      EXPECT_TRUE(fs::is_empty(folder)) << road.name << " attempt " << attempt;
    }
    refuseUnlink = false;
    platform::Error error;
    ASSERT_TRUE(moveItemWithoutReplacing(from, folder / "photo.jpg", &error)) << road.name << error.description();
    EXPECT_FALSE(fs::exists(from)) << road.name;
    EXPECT_EQ(kytest::readFile(folder / "photo.jpg"), "the only copy") << road.name;
  }
}

}  // namespace
