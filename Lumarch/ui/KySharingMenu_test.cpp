// The e-mail service hands xdg-email the files' own paths, byte for byte.
#include "Lumarch/ui/KySharingMenu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Lumarch/Common/testsupport/KyTestHome.h"

namespace {

namespace fs = std::filesystem;

TEST(KySharingServiceTest, MailGetsTheFilesOwnBytesAsAttachments) {
  kytest::TempDir dir;
  // A stand-in for xdg-email on PATH that writes its arguments, each ended by a NUL, to a file.
  const fs::path bin = dir.path() / "bin";
  const fs::path out = dir.path() / "args";
  kytest::writeFile(bin / "xdg-email", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$SHARE_ARGS_OUT.part\"\n"
                                       "mv \"$SHARE_ARGS_OUT.part\" \"$SHARE_ARGS_OUT\"\n");
  ::chmod((bin / "xdg-email").c_str(), 0755);
  kytest::ScopedEnv path("PATH", bin.string() + ":" + kytest::getEnv("PATH").value_or("/usr/bin:/bin"));
  kytest::ScopedEnv target("SHARE_ARGS_OUT", out.string());

  const fs::path bad = dir.path() / "bad\xff\xfe.jpg";
  const fs::path plain = dir.path() / "plain name.jpg";
  kytest::writeFile(bad, "x");
  kytest::writeFile(plain, "y");
  const auto services = KySharingService::sharingServicesForItems({bad, plain});
  ASSERT_EQ(services.size(), 1u);
  ASSERT_TRUE(services[0]->performWithItems({bad, plain}));
  ASSERT_TRUE(kytest::waitFor([&] { return fs::exists(out); }));

  const std::string expected = "--attach" + std::string(1, '\0') + bad.string() + std::string(1, '\0') + "--attach" +
                               std::string(1, '\0') + plain.string() + std::string(1, '\0');
  EXPECT_EQ(kytest::readFile(out), expected);
  EXPECT_TRUE(fs::exists(bad)) << "the attached path names the real file";
}

}  // namespace
