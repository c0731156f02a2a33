// The new-version check: the reply's "version" as text, the verdict table, and the delivery on the main queue.
#include "Lumarch/Components/Launch/KyNewVersionCheck.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Lumarch/Common/KyServiceSettings.h"
#include "platform/data/UserDefaults.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testsupport/TempDir.h"
#include "platform/net/testsupport/HttpsTestServer.h"

namespace {

using V = KyNewVersionVerdict;

TEST(KyNewVersionCheckTest, VersionMemberBecomesText) {
  struct Case {
    const char* body;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"({"version":"3.0.1"})", "3.0.1"},
      {R"({"version":4})", "4"},
      {R"({"version":4.5})", "4.5"},
      {R"({"version":true})", "1"},
      {R"({"version":null})", "<null>"},
      {R"({"version":[1,2]})", "[1,2]"},
      {R"({})", std::nullopt},
      {R"(["version"])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(KyNewVersionCheck::serverVersion(c.body), c.want) << c.body;
}

TEST(KyNewVersionCheckTest, VerdictsCompareVersionsByTheirNumbers) {
  struct Case {
    std::optional<std::string> body;
    const char* local;
    V want;
  };
  const Case cases[] = {
      {R"({"version":"3.0.1"})", "3.0.1", V::kNotNewer},
      {R"({"version":"3.0.2"})", "3.0.1", V::kNewer},
      {R"({"version":"2.10.0"})", "2.9.0", V::kNewer},  // numeric parts: 10 is after 9
      {R"({"version":"2.10.0"})", "2.1.0", V::kNewer},
      {R"({"version":"2.1"})", "2.1.0", V::kNotNewer},
      {R"({"version":"1.9"})", "2.0", V::kNotNewer},
      {R"({"version":4})", "3.9.9", V::kNewer},
      {R"({})", "1.0", V::kNoVersion},
      {"<html>", "1.0", V::kNoVersion},
      {std::nullopt, "1.0", V::kNoReply},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KyNewVersionCheck::verdictFor(c.body, c.local), c.want) << c.body.value_or("(no data)") << " vs "
                                                                       << c.local;
}

// The product site setting for one test, removed afterwards.
class ScopedWebSite {
 public:
  explicit ScopedWebSite(const char* site) {
    if (site)
      (void)defaults().setObject(platform::Value(std::string(site)), KyNewVersionCheck::kWebSiteKey);
    else
      defaults().removeObjectForKey(KyNewVersionCheck::kWebSiteKey);
  }
  ~ScopedWebSite() { defaults().removeObjectForKey(KyNewVersionCheck::kWebSiteKey); }

 private:
  static platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }
};

TEST(KyNewVersionCheckTest, WithoutAConfiguredSiteNothingIsAskedAndTheAnswerIsNoReply) {
  ScopedWebSite none(nullptr);
  EXPECT_EQ(KyNewVersionCheck::endpoint(), "");
  bool asked = false;
  std::optional<V> verdict;
  KyNewVersionCheck::checkPeloraNewVersion([&](V v, const std::optional<std::string>&) { verdict = v; },
                                           [&](const std::string&) -> std::optional<std::string> {
                                             asked = true;
                                             return R"({"version":"9.0"})";
                                           },
                                           "1.0");
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return verdict.has_value(); }, 20.0));
  EXPECT_EQ(*verdict, V::kNoReply);
  EXPECT_FALSE(asked);
  // The links the user opens still have their site.
  EXPECT_EQ(KyNewVersionCheck::productWebSite(), KyNewVersionCheck::kDefaultWebSite);
}

TEST(KyNewVersionCheckTest, AsksTheEndpointAndAnswersOnTheMainQueue) {
  ScopedWebSite site("https://updates.example.test/");
  std::string asked;
  std::optional<V> verdict;
  bool onMain = false;
  KyNewVersionCheck::checkPeloraNewVersion(
      [&](V v, const std::optional<std::string>& body) {
        verdict = v;
        onMain = platform::DispatchQueue::isMainQueueCurrent();
        EXPECT_EQ(body, std::optional<std::string>(R"({"version":"9.0"})"));
      },
      [&](const std::string& url) -> std::optional<std::string> {
        asked = url;
        return R"({"version":"9.0"})";
      },
      "1.0");
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return verdict.has_value(); }, 20.0));
  EXPECT_EQ(*verdict, V::kNewer);
  EXPECT_TRUE(onMain);
  EXPECT_EQ(asked, "https://updates.example.test/newversion");
}

TEST(KyNewVersionCheckTest, TransportRefusesPlainHttp) {
  EXPECT_FALSE(KyNewVersionCheck::fetchOverHttps("http://127.0.0.1:1/newversion").has_value());
}

TEST(KyNewVersionCheckTest, TransportLoadsLibcurlAndReportsAnUnreachableServerAsNoReply) {
  // Port 1 on loopback: nothing listens there, the connection is refused at once.
  EXPECT_FALSE(KyNewVersionCheck::fetchOverHttps("https://127.0.0.1:1/newversion").has_value());
}

// The transport is the program's HTTP client: it trusts the services' configured anchors and takes no redirect.
TEST(KyNewVersionCheckTest, TransportAsksOverTheSharedClientWithTheConfiguredAnchors) {
  platform::testing::TempDir dir;
  platform::net::testing::HttpsTestServer server(dir.path());
  server.setHandler([](const platform::net::testing::TestRequest& r) {
    platform::net::testing::TestReply reply;
    if (r.path == "/moved") {
      reply.kind = platform::net::testing::TestReply::Kind::kRedirect;
      reply.location = "/newversion";
    } else {
      reply.body = R"({"version":"9.9"})";
    }
    return reply;
  });
  const auto url = server.baseURL() + "/newversion";
  KyServiceSettings::setFilesForTesting(dir.path() / "none.conf", dir.path() / "user.conf");
  EXPECT_FALSE(KyNewVersionCheck::fetchOverHttps(url)) << "the test's certificate is not trusted by default";
  const auto deployment = dir.path() / "services.conf";
  std::ofstream(deployment) << "trustAnchorsFile\t" << server.caFile() << "\n";
  KyServiceSettings::setFilesForTesting(deployment, dir.path() / "user.conf");
  EXPECT_EQ(KyNewVersionCheck::fetchOverHttps(url), R"({"version":"9.9"})");
  EXPECT_FALSE(KyNewVersionCheck::fetchOverHttps(server.baseURL() + "/moved"));
  EXPECT_EQ(server.received().size(), 2u);
  KyServiceSettings::setFilesForTesting({}, {});
}

}  // namespace
