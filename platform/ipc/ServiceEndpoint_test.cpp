#include "platform/ipc/ServiceEndpoint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/foundation/testsupport/TempDir.h"

namespace platform::ipc {
namespace {

TEST(ServiceEndpointTest, ServiceNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {{"com.orvane.halcyra.mosswick", true}, {"a_b-c.1", true}, {"", false}, {".hidden", false},
                        {"../escape", false}, {"a/b", false}, {"with space", false},
                        {"0123456789012345678901234567890123456789012345678901234567890123456", false}};
  for (const auto& c : cases) EXPECT_EQ(isValidServiceName(c.name), c.valid) << c.name;
}

TEST(ServiceEndpointTest, SocketFolderIsPrivateAndRefusedWhenUnsafe) {
  platform::testing::TempDir runtime;
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  auto path = serviceSocketPath("com.example.tool");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, runtime.path() / "halcyra" / "com.example.tool");
  struct stat st {};
  ASSERT_EQ(::lstat(path->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder opened to others is closed again.
  ::chmod(path->parent_path().c_str(), 0755);
  ASSERT_TRUE(serviceSocketDirectory());
  ::lstat(path->parent_path().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link in place of the folder is refused, whatever it points at.
  platform::testing::TempDir other;
  platform::testing::TempDir runtime2;
  std::filesystem::create_directory_symlink(other.path(), runtime2.path() / "halcyra");
  ::setenv("XDG_RUNTIME_DIR", runtime2.path().c_str(), 1);
  Error error;
  EXPECT_FALSE(serviceSocketDirectory(&error));
  EXPECT_FALSE(error.message.empty());

  // Without a runtime folder the private folder under /tmp is named by the user id.
  ::unsetenv("XDG_RUNTIME_DIR");
  auto fallback = serviceSocketDirectory();
  ASSERT_TRUE(fallback);
  EXPECT_EQ(*fallback, std::filesystem::path("/tmp") / ("halcyra-" + std::to_string(::getuid())));
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
}

TEST(ServiceEndpointTest, DefaultExecutableLiesInLibexecBesideTheProgramFolder) {
  const auto exe = defaultServiceExecutable("com.orvane.halcyra.mosswick");
  EXPECT_EQ(exe.filename(), "mosswick");
  EXPECT_EQ(exe.parent_path(), currentExecutable().parent_path().parent_path() / "libexec" / "halcyra");
}

}  // namespace
}  // namespace platform::ipc
