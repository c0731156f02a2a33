// The login windows in the real web engine against a loopback fake of both services: the redirect catches, the
// certificate anchor, and a login carried through to the manager.
#include <gtest/gtest.h>

#include <fstream>

#include <QCoreApplication>

#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/UserInterface/Login/KyLoginPanelWindowController.h"
#include "Lumarch/UserInterface/Login/KyLoginWindows.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/testsupport/HttpsTestServer.h"
#include "platform/security/Keychain.h"
#include "platform/system/testsupport/TempHome.h"

namespace {

namespace fs = std::filesystem;

// As the program does before its application object exists: the web view shares OpenGL contexts.
const bool kSharesContexts = [] {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  return true;
}();

using platform::net::testing::HttpsTestServer;
using platform::net::testing::TestReply;
using platform::net::testing::TestRequest;

// Gives the whole test program a temporary home. The database is reopened only after that home
// exists, and closed before the home is removed, so it is not open on files that are being
// deleted.
class HomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<platform::testing::TempHome>();
    KyDatabaseManager::sharedDB().reopenForTesting();
  }
  void TearDown() override {
    KyDatabaseManager::sharedDB().closeForTesting();
    home_.reset();
  }
  static fs::path home() { return home_->home(); }

 private:
  static inline std::unique_ptr<platform::testing::TempHome> home_;
};
// Runs during static initialisation because an environment has to be registered before the tests
// start. GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const gHome = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

TestReply json(std::string body) { return TestReply{TestReply::Kind::kNormal, 200, "application/json", std::move(body)}; }

// Runs each test with a keychain of its own and a local HTTPS server that plays both services. The
// handler answers by path, so one server can stand for the OAuth and the API hosts alike.
class KyLoginWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keychain_ = std::make_unique<platform::security::Keychain>(HomeEnvironment::home() / "kc.db",
                                                               HomeEnvironment::home() / "kc.key");
    // The manager is given a raw pointer while the fixture keeps ownership, so TearDown has to
    // take it back before keychain_ is destroyed.
    KyLoginManager::sharedManager().setKeychainForTesting(keychain_.get());
    server_.setHandler([](const TestRequest& r) -> TestReply {
      if (r.path == "/oauth2.0/show")  // approval by a redirect carrying the token in its fragment
        return {TestReply::Kind::kRedirect, 302, "text/html", "", "http://site.example/wklogin?#access_token=WEBTOKEN&expires_in=3600"};
      // The answer is JSON wrapped in a callback( ... ) call, not bare JSON, so the manager's
      // unwrapping is exercised too.
      if (r.path == "/oauth2.0/me")
        return {TestReply::Kind::kNormal, 200, "text/html", "callback( {\"client_id\":\"1\",\"openid\":\"WEBOPENID\"} );"};
      if (r.path == "/user/get_user_info") return json(R"({"ret":0,"nickname":"网页用户","figureurl_wk_2":""})");
      if (r.path == "/connect/qrconnect") {  // a page with an "approve" link back to the site, and a few traps
        // The state is copied from the request into the approval link, so the answer carries the
        // value the manager issued for this page. A fixed value would not match, as each page gets
        // a new state.
        const auto state = r.params.count("state") ? r.params.at("state") : std::string();
        return {TestReply::Kind::kNormal, 200, "text/html",
                "<html><body><a id='file' href='file:///etc/hostname'>f</a>"
                "<a id='other' href='https://elsewhere.invalid/'>o</a>"
                "<a id='approve' href='https://site.example/?code=WEBCODE&state=" + state + "'>approve</a>"
                "</body></html>"};
      }
      if (r.path == "/sns/oauth2/access_token")
        return json(R"({"access_token":"TT","expires_in":7200,"refresh_token":"TR","openid":"TO"})");
      if (r.path == "/sns/userinfo")
        return json(R"({"nickname":"扫码用户","headimgurl":"https://a.example/1.png","unionid":"TU"})");
      return {TestReply::Kind::kNormal, 404, "text/plain", "no"};
    });
    configure(server_.caFile());
    // The manager is shared by all tests in the program, so an account left over from an earlier
    // one is dropped before the test begins.
    KyLoginManager::sharedManager().logoutAccount();
    // The condition is never true, so this simply turns the run loop for 0.05 s and lets queued
    // notifications arrive.
    run([] { return false; }, 0.05);
  }
  void TearDown() override {
    KyLoginManager::sharedManager().logoutAccount();
    run([] { return false; }, 0.05);
    KyLoginManager::sharedManager().setKeychainForTesting(nullptr);
    // Points the settings at files this fixture never writes, so the fake hosts do not stay
    // configured for later tests.
    KyServiceSettings::setFilesForTesting(dir_.path() / "none.conf", dir_.path() / "none-user.conf");
  }
  // Writes the settings as tab-separated pairs, with all four hosts naming server_. Only the trust
  // anchor varies: the server's own CA file lets connections succeed, another one makes them fail.
  void configure(const std::string& anchors) {
    std::ofstream out(dir_.path() / "services.conf", std::ios::trunc);
    for (const char* key : {"wkOAuthHost", "wkApiHost", "tilloOAuthHost", "tilloApiHost"})
      out << key << '\t' << server_.host() << '\n';
    out << "loginWkAppID\t101234567\nloginTilloAppID\twx0123456789abcdef\nloginSiteHost\tsite.example\n"
        << "trustAnchorsFile\t" << anchors << '\n';
    // Closed before the path is handed over, so the buffered lines are on disk by the time the
    // settings are read.
    out.close();
    KyServiceSettings::setFilesForTesting(dir_.path() / "services.conf", dir_.path() / "user.conf");
  }
  // Turns the main run loop until the condition holds or the time is up, and reports whether it
  // held. Waits that expect nothing to happen pass a condition that is always false.
  static bool run(const std::function<bool()>& until, double seconds = 90) {
    return platform::RunLoop::main().runUntil(until, seconds);
  }
  bool received(const std::string& path) const {
    for (const auto& r : server_.received())
      if (r.path == path) return true;
    return false;
  }

  // Declared before server_, whose initialiser uses its path; members are destroyed in reverse, so
  // the directory also outlives the server.
  platform::testing::TempDir dir_;
  HttpsTestServer server_{dir_.path(), "web"};
  std::unique_ptr<platform::security::Keychain> keychain_;
};

// The fake approves at once, so no click is needed: the show page redirects to the site address
// with the token in the fragment, the policy catches that, and the manager goes on to fetch the
// open ID and the nickname.
TEST_F(KyLoginWebTest, TheMessagingPageRedirectLogsInWithoutLoadingTheRedirect) {
  KyLoginPanelWindowController panel;
  panel.showWindow();
  panel.onClickWkLogin();
  ASSERT_TRUE(panel.wkLoginWindow());
  ASSERT_TRUE(panel.wkLoginWindow()->webView()) << "the web module loads";
  ASSERT_TRUE(run([] { return KyLoginManager::sharedManager().isWkAccountLogin(); }));
  EXPECT_EQ(KyLoginManager::sharedManager().userNickname(), "网页用户");
  // WEBTOKEN appears only in the redirect's fragment, so finding it here proves that the fragment
  // reached the manager.
  EXPECT_EQ(KyLoginManager::sharedManager().accessToken(), "WEBTOKEN");
  run([&] { return !panel.isVisible(); }, 10);
  EXPECT_FALSE(panel.isVisible()) << "a login closes the panel";
  EXPECT_EQ(panel.wkLoginWindow(), nullptr);
}

// Tries the links that must not work first, checks that the page and the login state are
// unchanged, and only then follows the approval link on the same page.
TEST_F(KyLoginWebTest, TheChatPageFollowsOnlyItsApprovalLink) {
  KyLoginPanelWindowController panel;
  panel.onClickTilloLogin();
  KyWebLoginView* web = panel.tilloLoginWindow() ? panel.tilloLoginWindow()->webView() : nullptr;
  ASSERT_TRUE(web);
  ASSERT_TRUE(run([&] { return web->isLoaded(); }));
  web->runJavaScript("document.getElementById('file').click(); document.getElementById('other').click();"
                     "window.open('https://elsewhere.invalid/popup');");
  // There is no event to wait for when the expected outcome is that nothing happens, so the engine
  // gets a full second to act on the clicks.
  run([] { return false; }, 1);
  EXPECT_FALSE(KyLoginManager::sharedManager().isLogin());
  const auto refused = web->refused();
  auto has = [&](const std::string& what) {
    for (const auto& r : refused)
      if (r.find(what) != std::string::npos) return true;
    return false;
  };
  // The file link is stopped (by the engine itself for a remote page), the other host by the policy: the page stays.
  EXPECT_EQ(web->url().rfind("https://" + server_.host() + "/connect/qrconnect", 0), 0u) << web->url();
  EXPECT_TRUE(has("https://elsewhere.invalid/")) << refused.size();
  web->runJavaScript("document.getElementById('approve').click();");
  ASSERT_TRUE(run([] { return KyLoginManager::sharedManager().isTilloAccountLogin(); }));
  EXPECT_EQ(KyLoginManager::sharedManager().userNickname(), "扫码用户");
  // The profile is requested after the code has been exchanged, so its being last shows that the
  // whole chain ran.
  EXPECT_EQ(server_.received().back().path, "/sns/userinfo");
}

// The hosts still name the fixture's server while the trusted anchor is the CA of another one, so
// the server's certificate cannot be verified against it.
TEST_F(KyLoginWebTest, AForeignCertificateIsRefused) {
  platform::testing::TempDir other;
  HttpsTestServer stranger(other.path(), "stranger");
  configure(stranger.caFile());
  // The window lives on the stack although its class sets delete-on-close, so this test must not
  // close it.
  KyWkLoginWindowController window;
  window.showWindow();
  ASSERT_TRUE(window.webView());
  ASSERT_TRUE(run([&] {
    for (const auto& r : window.webView()->refused())
      if (r.rfind("certificate ", 0) == 0) return true;
    return false;
  }));
  // Leaves time for a late request, so that the absence of the login page among the received paths
  // means something.
  run([] { return false; }, 0.5);
  EXPECT_FALSE(received("/oauth2.0/show"));
  EXPECT_FALSE(KyLoginManager::sharedManager().isLogin());
}

}  // namespace
