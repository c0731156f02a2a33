#include "Lumarch/Common/KyServiceSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text, mode_t mode) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  ::chmod(p.c_str(), mode);
}

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

struct Files {
  platform::testing::TempDir dir;
  fs::path deployment = dir.path() / "share/halcyra/services.conf";
  fs::path user = dir.path() / "config/halcyra/services.conf";
};

}  // namespace

// Which file a value comes from: the user's entry wins, even an empty one; without either the value is empty.
TEST(KyServiceSettingsTest, UserFileWinsOverTheDeploymentAndAbsentKeysAreEmpty) {
  struct Case {
    std::optional<std::string> deployed, user;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"deploy.example", std::nullopt, "deploy.example"},
      {std::nullopt, "user.example", "user.example"},
      {"deploy.example", "user.example", "user.example"},
      {"deploy.example", "", ""},  // the user switched the service off
      {"", "user.example:8443", "user.example:8443"},
  };
  for (const Case& c : cases) {
    Files f;
    write(f.deployment, c.deployed ? "reportHost\t" + *c.deployed + "\n" : "# nothing\n", 0644);
    write(f.user, c.user ? "reportHost\t" + *c.user + "\n" : "\n", 0600);
    KyServiceSettings settings(f.deployment, f.user);
    EXPECT_EQ(settings.value(KyServiceSettings::kReportHost), c.expected)
        << (c.deployed ? *c.deployed : "-") << " / " << (c.user ? *c.user : "-");
    EXPECT_EQ(settings.isServiceOn(KyServiceSettings::kReportHost), !c.expected.empty());
  }
}

// Only plain host names (and a port) make a service URL; anything that could carry a scheme, path, credentials or
// another host leaves the service off.
TEST(KyServiceSettingsTest, OnlyPlainHostsTurnAServiceOn) {
  const std::pair<std::string, std::string> cases[] = {
      {"report.example.com", "https://report.example.com/kyweb/report"},
      {"127.0.0.1:4443", "https://127.0.0.1:4443/kyweb/report"},
      {"", ""},
      {"http://report.example.com", ""},
      {"report.example.com/x", ""},
      {"user@report.example.com", ""},
      {"report.example.com:0", ""},
      {"report.example.com:99999", ""},
      {"report.example.com:", ""},
      {"a b", ""},
  };
  for (const auto& [host, url] : cases) {
    Files f;
    write(f.deployment, "reportHost\t" + host + "\n", 0644);
    KyServiceSettings settings(f.deployment, f.user);
    EXPECT_EQ(settings.serviceURL(KyServiceSettings::kReportHost, "/kyweb/report"), url) << host;
  }
}

// The user's file: written owner-only in an owner-only folder, read back by a new object, narrowed when found open
// to others, ignored when it is a link; the deployment's value shows again once the user's entry is removed.
TEST(KyServiceSettingsTest, UserFileIsOwnerOnlyAndSurvivesARestart) {
  Files f;
  write(f.deployment, "loginSiteHost\tsite.example\ncrashRequestKey\tAbCdEfGh\n", 0644);
  {
    KyServiceSettings settings(f.deployment, f.user);
    platform::Error error;
    ASSERT_TRUE(settings.setUserValue(KyServiceSettings::kLoginTilloAppSecret, "0123\tsecret\nline\\", &error))
        << error.description();
    ASSERT_TRUE(settings.setUserValue(KyServiceSettings::kLoginSiteHost, "mine.example"));
  }
  EXPECT_EQ(modeOf(f.user), 0600u);
  EXPECT_EQ(modeOf(f.user.parent_path()), 0700u);
  {
    KyServiceSettings settings(f.deployment, f.user);
    EXPECT_EQ(settings.value(KyServiceSettings::kLoginTilloAppSecret), "0123\tsecret\nline\\");
    EXPECT_EQ(settings.value(KyServiceSettings::kLoginSiteHost), "mine.example");
    EXPECT_EQ(settings.value(KyServiceSettings::kCrashRequestKey), "AbCdEfGh");
    ASSERT_TRUE(settings.removeUserValue(KyServiceSettings::kLoginSiteHost));
    EXPECT_EQ(settings.value(KyServiceSettings::kLoginSiteHost), "site.example");
  }

  // Permissions found on an existing file.
  struct Case {
    mode_t mode;
    bool link;
    std::string expected;
    mode_t after;
  };
  for (const Case& c : {Case{0600, false, "u", 0600}, Case{0644, false, "u", 0600}, Case{0666, false, "u", 0600},
                        Case{0600, true, "d", 0}}) {
    Files g;
    write(g.deployment, "reportHost\td\n", 0644);
    if (c.link) {
      write(g.dir.path() / "elsewhere.conf", "reportHost\tu\n", c.mode);
      fs::create_directories(g.user.parent_path());
      fs::create_symlink(g.dir.path() / "elsewhere.conf", g.user);
    } else {
      write(g.user, "reportHost\tu\n", c.mode);
    }
    KyServiceSettings settings(g.deployment, g.user);
    EXPECT_EQ(settings.value(KyServiceSettings::kReportHost), c.expected) << std::oct << c.mode << " link " << c.link;
    if (!c.link) {
      EXPECT_EQ(modeOf(g.user), c.after) << std::oct << c.mode;
    }
  }
}

// The installed deployment file switches every service off and carries the crash keys the reporter had built in.
TEST(KyServiceSettingsTest, TheShippedDeploymentFileHasEveryServiceOff) {
  const fs::path shipped = fs::path(HALCYRA_SOURCE_DIR) / "Lumarch/Common/services.conf";
  ASSERT_TRUE(fs::exists(shipped));
  Files f;
  KyServiceSettings settings(shipped, f.user);
  for (const char* key : {KyServiceSettings::kWkOAuthHost, KyServiceSettings::kWkApiHost,
                          KyServiceSettings::kTilloOAuthHost, KyServiceSettings::kTilloApiHost,
                          KyServiceSettings::kReportHost, KyServiceSettings::kResourceHost,
                          KyServiceSettings::kUploadHost, KyServiceSettings::kAlbumPageHost,
                          KyServiceSettings::kAlbumStaticHost}) {
    EXPECT_FALSE(settings.isServiceOn(key)) << key;
  }
  EXPECT_TRUE(settings.value(KyServiceSettings::kCrashReportEndpoint).empty());
  EXPECT_EQ(settings.value(KyServiceSettings::kCrashRequestKey).size(), 8u);
  EXPECT_EQ(settings.value(KyServiceSettings::kCrashReplyKey).size(), 8u);
}
