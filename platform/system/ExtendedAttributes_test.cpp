/*
 * Tests the attribute operations on real files first, then with a table of system calls that
 * always refuse. The real-file tests write into temporary folders and skip a folder whose file
 * system turns out to keep no user attributes. The simulated part swaps the process-wide table, so
 * it has to put the real one back before another test runs.
 */
#include "platform/system/ExtendedAttributes.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "platform/system/testsupport/TempHome.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

// Folders on the file systems at hand that keep user attributes: the temporary folder (ext4 here) and /dev/shm
// (tmpfs, which has user attributes on current kernels).
std::vector<fs::path> attributeFolders() {
  std::vector<fs::path> out{""};
  std::error_code ec;
  // The overload with an error code returns false instead of throwing when the folder can't be
  // examined.
  if (fs::is_directory("/dev/shm", ec)) out.push_back("/dev/shm");
  return out;
}

TEST(ExtendedAttributesTest, SetGetListRemoveOnRealFileSystems) {
  for (const auto& parent : attributeFolders()) {
    TempDir dir(parent);
    ASSERT_TRUE(dir.ok()) << parent;
    const fs::path file = dir.path() / "x.jpg";
    writeFile(file, "jpeg");
    // Zeros in the middle and at the end: code that treated the value as a C string would keep 3
    // of the 6 bytes.
    const Data binary = {0x62, 0x70, 0x6c, 0x00, 0xff, 0x00};
    XattrStatus s = ExtendedAttributes::set(file, "LastTrashTime", binary);
    // Support is found out by trying, since the folder's path does not tell it.
    if (s == XattrStatus::kUnsupported) {
      GTEST_LOG_(INFO) << parent << " keeps no user attributes here";
      continue;
    }
    ASSERT_EQ(s, XattrStatus::kOk) << parent;
    ASSERT_EQ(ExtendedAttributes::set(file, "TrashFromFolder", dataFromString("/Users/a/x.jpg")), XattrStatus::kOk);

    Data value;
    ASSERT_EQ(ExtendedAttributes::get(file, "LastTrashTime", &value), XattrStatus::kOk);
    EXPECT_EQ(value, binary) << "bytes with zeros survive";
    // A non-empty start value, so that clearing it on failure would show up as well as overwriting
    // it.
    Data untouched = {9};
    Error error;
    EXPECT_EQ(ExtendedAttributes::get(file, "Absent", &untouched, &error), XattrStatus::kNotFound);
    EXPECT_EQ(untouched, Data{9});

    std::vector<std::string> names;
    ASSERT_EQ(ExtendedAttributes::list(file, &names), XattrStatus::kOk);
    // The kernel promises no order for the names.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LastTrashTime", "TrashFromFolder"}));

    // replaceAll keeps what is listed, rewrites it, and drops the rest.
    ASSERT_EQ(ExtendedAttributes::replaceAll(file, {{"TrashFromFolder", dataFromString("/new")}, {"Other", {}}}),
              XattrStatus::kOk);
    std::map<std::string, Data> all;
    ASSERT_EQ(ExtendedAttributes::getAll(file, &all), XattrStatus::kOk);
    // LastTrashTime was not in the new set and is gone, while Other is present with an empty
    // value, which is not the same as being absent.
    EXPECT_EQ(all, (std::map<std::string, Data>{{"Other", {}}, {"TrashFromFolder", dataFromString("/new")}}));

    EXPECT_EQ(ExtendedAttributes::remove(file, "Other"), XattrStatus::kOk);
    EXPECT_EQ(ExtendedAttributes::remove(file, "Other"), XattrStatus::kNotFound);
  }
}

TEST(ExtendedAttributesTest, BadRequestsFailWithoutTouchingTheFile) {
  TempDir dir;
  const fs::path file = dir.path() / "x";
  writeFile(file, "");
  Error error;
  EXPECT_EQ(ExtendedAttributes::set(file, "", {}, &error), XattrStatus::kFailed);
  EXPECT_EQ(error.code, EINVAL);
  // One byte over kMaxNameBytes; with the prefix it would be 256 bytes.
  EXPECT_EQ(ExtendedAttributes::set(file, std::string(251, 'n'), {}, &error), XattrStatus::kFailed);
  EXPECT_EQ(ExtendedAttributes::set(file, "big", Data(ExtendedAttributes::kMaxValueBytes + 1), &error),
            XattrStatus::kFailed);
  EXPECT_EQ(error.code, E2BIG);
  // A missing file is kFailed; kNotFound is kept for a missing attribute on a file that exists.
  EXPECT_EQ(ExtendedAttributes::get(dir.path() / "missing", "a", nullptr, &error), XattrStatus::kFailed);
  EXPECT_EQ(error.code, ENOENT);
  // The old entry shows that list() replaces the vector's contents rather than appending. The
  // empty result also shows that the refused calls above stored nothing.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(ExtendedAttributes::list(file, &names), XattrStatus::kOk);
  EXPECT_TRUE(names.empty());
}

TEST(ExtendedAttributesTest, FileSystemWithoutUserAttributesIsReportedAsUnsupported) {
  // procfs keeps no user attributes; reading one is harmless.
  std::error_code ec;
  if (fs::exists("/proc/self/status", ec)) {
    Error error;
    EXPECT_EQ(ExtendedAttributes::get("/proc/self/status", "LastTrashTime", nullptr, &error),
              XattrStatus::kUnsupported);
  }

  // Writes on such a file system, simulated.
  static int failWith = ENOTSUP;
  // Lambdas without captures convert to the plain function pointers of the table. They can still
  // read failWith because it is static, and the table is static too, so the stored pointer stays
  // valid.
  static const ExtendedAttributes::SystemCalls refusing{
      [](const char*, const char*, void*, std::size_t, bool) -> long { errno = failWith; return -1; },
      [](const char*, const char*, const void*, std::size_t, bool) -> int { errno = failWith; return -1; },
      [](const char*, const char*, bool) -> int { errno = failWith; return -1; },
      [](const char*, char*, std::size_t, bool) -> long { errno = failWith; return -1; },
  };
  ExtendedAttributes::setSystemCallsForTesting(&refusing);
  // A destructor restores the real calls however the test body is left, including by an exception.
  struct Restore {
    ~Restore() { ExtendedAttributes::setSystemCallsForTesting(nullptr); }
  } restore;

  // Linux gives both names the same value, but POSIX lets them differ, so both are tried.
  for (int err : {ENOTSUP, EOPNOTSUPP}) {
    failWith = err;
    // The path need not exist, as the replaced calls ignore it.
    EXPECT_EQ(ExtendedAttributes::set("/some/file", "a", {1}), XattrStatus::kUnsupported);
    EXPECT_EQ(ExtendedAttributes::get("/some/file", "a", nullptr), XattrStatus::kUnsupported);
    EXPECT_EQ(ExtendedAttributes::list("/some/file", nullptr), XattrStatus::kUnsupported);
    // With no entries the set loop does nothing, and the unsupported listing then counts as
    // success. With one entry, as in the next check, set() fails before anything is listed.
    EXPECT_EQ(ExtendedAttributes::replaceAll("/some/file", {}), XattrStatus::kOk) << "nothing to keep, nothing kept";
    EXPECT_EQ(ExtendedAttributes::replaceAll("/some/file", {{"a", {1}}}), XattrStatus::kUnsupported);
  }
  failWith = EACCES;
  Error error;
  EXPECT_EQ(ExtendedAttributes::set("/some/file", "a", {1}, &error), XattrStatus::kFailed);
  EXPECT_EQ(error.code, EACCES);
  // The error carries the caller's name, not "user.a".
  EXPECT_EQ(error.userInfo["attribute"], "a");
}

}  // namespace
}  // namespace platform
