#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fstream>
#include <iterator>

#include "Lumarch/Common/KyLogger.h"
#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Common/VURLogger.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/Components/Database/testsupport/KyStoredText.h"
#include "Lumarch/Components/KyReport/KyReportManager.h"
#include "platform/data/KeyedArchiver.h"
#include "platform/data/KeyedUnarchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/testsupport/HttpsTestServer.h"
#include "platform/security/Keychain.h"
#include "platform/system/ConsoleLogger.h"
#include "platform/system/Log.h"
#include "platform/system/testsupport/TempHome.h"

namespace {

namespace fs = std::filesystem;
using platform::net::testing::HttpsTestServer;
using platform::net::testing::TestReply;
using platform::net::testing::TestRequest;

constexpr const char* kWkAppID = "101234567";
constexpr const char* kTilloAppID = "tl0123456789abcdef";
constexpr const char* kSecret = "0123456789abcdef0123456789abcdef";
constexpr const char* kSite = "site.example";
constexpr double kStart = 1.8e9;  // the fake clock's start

// Every test of this executable runs in one temporary home, with the shared store and the loggers made there.
class LoginEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<platform::testing::TempHome>();
    KyDatabaseManager::sharedDB().reopenForTesting();
    VURLogger::load();
    KyLogger::config();
    platform::Log::shared().removeLogger(VURLogger::sharedConsoleLogger());
  }
  void TearDown() override {
    KyDatabaseManager::sharedDB().closeForTesting();
    home_.reset();
  }
  static fs::path home() { return home_->home(); }

 private:
  static inline std::unique_ptr<platform::testing::TempHome> home_;
};
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new LoginEnvironment);

TestReply json(std::string body) { return TestReply{TestReply::Kind::kNormal, 200, "application/json", std::move(body)}; }

// The two services on one fake server; replies per path, replaceable by a test.
class KyLoginManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.setHandler([this](const TestRequest& r) {
      std::lock_guard lock(mu_);
      const auto it = replies_.find(r.path);
      return it == replies_.end() ? TestReply{TestReply::Kind::kNormal, 404, "text/plain", "no"} : it->second;
    });
    keychain_ = std::make_unique<platform::security::Keychain>(LoginEnvironment::home() / ".local/share/halcyra/kc.db",
                                                               LoginEnvironment::home() / ".config/halcyra/kc.key");
    manager().setKeychainForTesting(keychain_.get());
    manager().setClockForTesting([this] { return platform::Date::fromTimeIntervalSince1970(now_); });
    auto& center = platform::NotificationCenter::defaultCenter();
    tokens_.push_back(center.addObserver(KyNLoginSuccess, nullptr, [this](const auto&) { ++logins_; }));
    tokens_.push_back(center.addObserver(KyNLogoutSuccess, nullptr, [this](const auto&) { ++logouts_; }));
    reset();
  }
  // Logged out, the default replies, both services on, the clock at its start, nothing counted.
  void reset() {
    configure(true);
    manager().logoutAccount();
    settle();
    std::lock_guard lock(mu_);
    replies_.clear();
    replies_["/oauth2.0/me"] = {TestReply::Kind::kNormal, 200, "text/html",
                                "callback( {\"client_id\":\"101234567\",\"openid\":\"WKOPENID\"} );\n"};
    replies_["/user/get_user_info"] =
        json(R"({"ret":0,"msg":"","nickname":"测试用户","figureurl_wk_1":"https:\/\/a.example\/1.png",)"
             R"("figureurl_wk_2":"https:\/\/a.example\/2.png"})");
    replies_["/sns/oauth2/access_token"] = json(
        R"({"access_token":"TTOKEN","expires_in":7200,"refresh_token":"TREFRESH","openid":"TOPENID","unionid":"TU"})");
    replies_["/sns/userinfo"] =
        json(R"({"openid":"TOPENID","nickname":"小林","sex":1,"province":"Guangdong","city":"Shenzhen",)"
             R"("country":"CN","headimgurl":"https://a.example/3.png","unionid":"TUNIONID","language":"zh_CN"})");
    replies_["/sns/oauth2/refresh_token"] =
        json(R"({"access_token":"TTOKEN2","expires_in":7200,"refresh_token":"TREFRESH2","openid":"TOPENID"})");
    KyReportManager::reportManager().clearPendingEventsForTesting();
    now_ = kStart;
    logins_ = logouts_ = 0;
    requestsBefore_ = server_.received().size();
  }
  void TearDown() override {
    for (auto t : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(t);
    manager().logoutAccount();
    settle();
    manager().setKeychainForTesting(nullptr);
    manager().setClockForTesting(nullptr);
    KyServiceSettings::setFilesForTesting(dir_.path() / "none.conf", dir_.path() / "none-user.conf");
  }

  static KyLoginManager& manager() { return KyLoginManager::sharedManager(); }

  // Points both services at the fake (with or without the app secret), or at nothing.
  void configure(bool on, bool secret = true, const std::string& anchors = "") {
    std::ofstream out(dir_.path() / "services.conf", std::ios::trunc);
    if (on) {
      for (const char* key : {"wkOAuthHost", "wkApiHost", "tilloOAuthHost", "tilloApiHost"})
        out << key << '\t' << server_.host() << '\n';
      out << "loginWkAppID\t" << kWkAppID << "\nloginTilloAppID\t" << kTilloAppID << "\nloginSiteHost\t" << kSite
          << "\ntrustAnchorsFile\t" << (anchors.empty() ? server_.caFile() : anchors) << '\n';
      if (secret) out << "loginTilloAppSecret\t" << kSecret << '\n';
    }
    out.close();
    KyServiceSettings::setFilesForTesting(dir_.path() / "services.conf", dir_.path() / "user.conf");
  }
  void reply(const std::string& path, TestReply r) {
    std::lock_guard lock(mu_);
    replies_[path] = std::move(r);
  }
  // Runs the main queue until every request has been answered and its posts delivered.
  void settle() {
    ASSERT_TRUE(platform::RunLoop::main().runUntil([] { return manager().pendingRequestsForTesting() == 0; }, 60));
    platform::RunLoop::main().runUntil([] { return false; }, 0.02);
    KyDatabaseManager::sharedDB().waitForQueuedWrites();
  }
  // The requests since the last reset.
  std::vector<TestRequest> sent() const {
    auto all = server_.received();
    return std::vector<TestRequest>(all.begin() + static_cast<std::ptrdiff_t>(requestsBefore_), all.end());
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : sent()) out.push_back(r.path);
    return out;
  }
  std::vector<std::int64_t> reportedKeys() const {
    std::vector<std::int64_t> keys;
    for (const auto& e : KyReportManager::reportManager().pendingEvents())
      if (e.protocol == 9200) keys.push_back(e.key);
    return keys;
  }
  void loginWk(const std::string& fragment = "access_token=WKTOKEN&expires_in=7776000") {
    manager().doLoginWithWkAccessToken(fragment);
    settle();
  }
  void loginTillo() {
    const std::string state = manager().newTilloLoginState();
    manager().doLoginWithTilloCodeString("https://site.example/?code=CODE7731&state=" + state);
    settle();
  }
  // Every file under the temporary home holding `secret` in the clear.
  std::vector<fs::path> filesHolding(const std::string& secret) {
    platform::Log::shared().flush();
    KyDatabaseManager::sharedDB().flushDB();
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(LoginEnvironment::home())) {
      if (!e.is_regular_file()) continue;
      if (kytest::storedText(e.path()).find(secret) != std::string::npos) out.push_back(e.path());
    }
    return out;
  }

  platform::testing::TempDir dir_;
  HttpsTestServer server_{dir_.path(), "login"};
  std::mutex mu_;
  std::map<std::string, TestReply> replies_;
  std::unique_ptr<platform::security::Keychain> keychain_;
  double now_ = kStart;
  int logins_ = 0, logouts_ = 0;
  std::size_t requestsBefore_ = 0;
  std::vector<platform::NotificationCenter::Token> tokens_;
};

TEST(KyLoginOpenIdTest, JsonpRepliesTable) {
  const struct {
    const char* reply;
    std::optional<std::string> openid;
  } cases[] = {
      {"callback( {\"client_id\":\"101\",\"openid\":\"ABC123\"} );\n", "ABC123"},
      {"callback( {\"client_id\":\"101\",\"openid\":\"ABC123\",\"x\":1} );", "ABC123"},
      {"{\"client_id\":\"101\",\"openid\":\"ABC123\"}", std::nullopt},      // no wrapper
      {"callback( {\"openid\":\"ABC123\"} );", std::nullopt},              // a single field
      {"callback( {\"client_id\":\"101\",\"unionid\":\"X\"} );", std::nullopt},  // second field not the OpenID
      {"callback( {\"client_id\":\"101\",\"openid\":\"\"} );", std::nullopt},    // empty
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(KyLoginManager::convertStringToOpenId(c.reply), c.openid) << c.reply;
}

TEST(KyLoginAccountTest, AvatarDropsBackslashesAndRecordsRoundTripWithoutGaps) {
  KyWkAcount wk;
  wk.faceUrl = "https:\\/\\/a.example\\/face\\/2.png";
  EXPECT_EQ(wk.avatarURL(), "https://a.example/face/2.png");
  wk.faceUrl = "not a url";
  EXPECT_EQ(wk.avatarURL(), "");

  KyTilloAccount t;
  t.openID = "O";
  t.nickName = "小林";
  t.sex = 2;
  t.refreshTokenExpireTime = platform::Date::fromTimeIntervalSince1970(kStart);
  KyTilloAccount::registerClass();
  const auto data = platform::KeyedArchiver::archivedData(platform::Value(std::make_shared<KyTilloAccount>(t)), true);
  ASSERT_TRUE(data);
  platform::Error error;
  auto back =
      platform::KeyedUnarchiver::unarchivedObjectOfClass<KyTilloAccount>(*data, KyTilloAccount::kClassName, &error);
  ASSERT_TRUE(back) << error.description();
  EXPECT_EQ(back->openID, "O");
  EXPECT_EQ(back->nickName, "小林");
  EXPECT_EQ(back->sex, 2);
  EXPECT_EQ(back->refreshTokenExpireTime, t.refreshTokenExpireTime);
  EXPECT_FALSE(back->accessTokenExpireTime);
  EXPECT_EQ(back->unionID, "");
}

TEST_F(KyLoginManagerTest, LoggedOutAnswersEmptyAndNeverRenews) {
  EXPECT_FALSE(manager().isLogin());
  EXPECT_TRUE(manager().tokenExpired());
  EXPECT_EQ(manager().userNickname(), "");
  EXPECT_EQ(manager().currentAccount(), nullptr);
  EXPECT_EQ(manager().accountType(), 0);
  bool called = false;
  manager().refreshAccessTokenWithCompletionHandler([&](bool) { called = true; });
  settle();
  EXPECT_FALSE(called);
  EXPECT_TRUE(sent().empty());
}

TEST_F(KyLoginManagerTest, WkFragmentTable) {
  const struct {
    const char* fragment;
    bool requested;
  } cases[] = {
      {"access_token=WKTOKEN&expires_in=7776000", true},
      {"access_token=WKTOKEN&expires_in=0", true},
      {"expires_in=7776000&access_token=WKTOKEN", false},  // must begin with the token
      {"access_token=WKTOKEN", false},                     // no lifetime
      {"access_token=&expires_in=5", false},
      {"error=access_denied", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const std::size_t before = sent().size();
    reply("/user/get_user_info", json(R"({"ret":-1})"));  // stop after the OpenID request
    manager().doLoginWithWkAccessToken(c.fragment);
    settle();
    const auto all = sent();
    ASSERT_EQ(all.size() - before, c.requested ? 2u : 0u) << c.fragment;
    if (c.requested) {
      EXPECT_EQ(all[before].path, "/oauth2.0/me");
      EXPECT_EQ(all[before].params.at("access_token"), "WKTOKEN");
    }
    EXPECT_FALSE(manager().isLogin()) << c.fragment;
  }
}

TEST_F(KyLoginManagerTest, WkLoginHoldsTheAccountAnnouncesItAndSurvivesARestart) {
  reply("/user/get_user_info", json(R"({"ret":0,"nickname":"测试用户","figureurl_wk_1":"https:\/\/a.example\/1.png",)"
                                    R"("figureurl_wk_2":""})"));
  loginWk();
  ASSERT_TRUE(manager().isWkAccountLogin());
  EXPECT_EQ(paths(), (std::vector<std::string>{"/oauth2.0/me", "/user/get_user_info"}));
  const auto info = sent()[1];
  EXPECT_EQ(info.params.at("access_token"), "WKTOKEN");
  EXPECT_EQ(info.params.at("oauth_consumer_key"), kWkAppID);
  EXPECT_EQ(info.params.at("openid"), "WKOPENID");
  EXPECT_EQ(manager().openid(), "WKOPENID");
  EXPECT_EQ(manager().accessToken(), "WKTOKEN");
  EXPECT_EQ(manager().refreshToken(), "");
  EXPECT_EQ(manager().accountType(), 10);
  EXPECT_EQ(manager().userNickname(), "测试用户");
  EXPECT_EQ(manager().currentAvatarURL(), "https://a.example/1.png");  // the empty large one falls back
  EXPECT_EQ(manager().wkAcount()->accessTokenExpireTime, platform::Date::fromTimeIntervalSince1970(kStart + 7776000));
  EXPECT_FALSE(manager().tokenExpired());
  EXPECT_EQ(logins_, 1);
  EXPECT_EQ(reportedKeys(), std::vector<std::int64_t>{901});

  // Stored without its token; the token is in the keychain.
  auto stored = KyDatabaseManager::sharedDB().objectForKey(KyLoginManager::kLoginInfoKey).object<KyWkAcount>();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->openIDString, "WKOPENID");
  EXPECT_EQ(stored->accessToken, "");
  std::string kept;
  EXPECT_EQ(keychain_->copy(KyLoginManager::kAccessTokenService, "WKOPENID", &kept), 0);
  EXPECT_EQ(kept, "WKTOKEN");
  EXPECT_EQ(KyDatabaseManager::sharedDB().int32ForKey(KyLoginManager::kLoginStateKey), 1);

  manager().restoreForTesting();
  settle();
  EXPECT_TRUE(manager().isWkAccountLogin());
  EXPECT_EQ(manager().accessToken(), "WKTOKEN");
  EXPECT_EQ(manager().userNickname(), "测试用户");
  EXPECT_EQ(logins_, 2) << "a restored login is announced";
}

TEST_F(KyLoginManagerTest, WkLoginRefusedRepliesChangeNothing) {
  const struct {
    const char* name;
    const char* path;
    TestReply reply;
  } cases[] = {
      {"ret -105", "/user/get_user_info", json(R"({"ret":-105,"msg":"token invalid","nickname":"x"})")},
      {"ret -108", "/user/get_user_info", json(R"({"ret":-108,"nickname":"x"})")},
      {"ret -99", "/user/get_user_info", json(R"({"ret":-99,"nickname":"x"})")},
      {"no ret", "/user/get_user_info", json(R"({"nickname":"x"})")},
      {"not an object", "/user/get_user_info", json(R"(["ret",0])")},
      {"not JSON", "/user/get_user_info", json("ret=0")},
      {"5xx", "/user/get_user_info", {TestReply::Kind::kNormal, 503, "application/json", R"({"ret":0})"}},
      {"wrong type", "/user/get_user_info", {TestReply::Kind::kNormal, 200, "image/png", R"({"ret":0})"}},
      {"cut", "/user/get_user_info", {TestReply::Kind::kCut, 200, "application/json", R"({"ret":0,)"}},
      {"redirect to http", "/user/get_user_info",
       {TestReply::Kind::kRedirect, 302, "text/html", "", "http://127.0.0.1:1/user/get_user_info"}},
      {"OpenID without wrapper", "/oauth2.0/me", {TestReply::Kind::kNormal, 200, "text/html", R"({"openid":"X"})"}},
      {"OpenID as plain text", "/oauth2.0/me",
       {TestReply::Kind::kNormal, 200, "text/plain", "callback( {\"client_id\":\"1\",\"openid\":\"X\"} );"}},
  };
  for (const auto& c : cases) {
    reset();
    reply(c.path, c.reply);
    loginWk();
    EXPECT_FALSE(manager().isLogin()) << c.name;
    EXPECT_EQ(logins_, 0) << c.name;
    EXPECT_TRUE(reportedKeys().empty()) << c.name;
  }
}

TEST_F(KyLoginManagerTest, AForeignCertificateOrAServiceSwitchedOffSendsNoLogin) {
  platform::testing::TempDir other;
  HttpsTestServer stranger(other.path(), "stranger");
  configure(true, true, stranger.caFile());  // trust only another server's certificate
  loginWk();
  EXPECT_FALSE(manager().isLogin());
  EXPECT_TRUE(sent().empty()) << "the handshake fails before any request";

  configure(false);
  EXPECT_FALSE(manager().isWkLoginAvailable());
  EXPECT_FALSE(manager().isTilloLoginAvailable());
  EXPECT_EQ(manager().wkLoginPageURL(), "");
  EXPECT_EQ(manager().tilloLoginPageURL("s"), "");
  loginWk();
  loginTillo();
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(manager().isLogin());
}

TEST_F(KyLoginManagerTest, LoginPagesCarryTheirQueries) {
  const std::string wk = manager().wkLoginPageURL();
  EXPECT_EQ(wk, "https://" + server_.host() +
                    "/oauth2.0/show?which=Login&display=pc&client_id=101234567&response_type=token&scope=all"
                    "&redirect_uri=http%3A%2F%2Fsite.example%2Fwklogin");
  EXPECT_EQ(manager().wkRedirectURL(), "http://site.example/wklogin");
  EXPECT_EQ(manager().tilloRedirectPrefix(), "https://site.example/?");
  const std::string state = manager().newTilloLoginState();
  EXPECT_EQ(state.size(), 32u);
  EXPECT_NE(manager().newTilloLoginState(), state);
  // An interrupted call is asked again; any other failure gives no state instead of asking for ever.
  static int calls;
  calls = 0;
  KyLoginManager::setRandomSourceForTesting([](void* b, std::size_t n) -> ssize_t {
    if (++calls == 1) {
      errno = EINTR;
      return -1;
    }
    std::memset(b, 0xab, n);
    return static_cast<ssize_t>(n);
  });
  EXPECT_EQ(manager().newTilloLoginState(), "abababababababababababababababab");
  EXPECT_EQ(calls, 2);
  calls = 0;
  KyLoginManager::setRandomSourceForTesting([](void*, std::size_t) -> ssize_t {
    errno = ENOSYS;
    return ++calls > 1000 ? 0 : -1;
  });
  EXPECT_EQ(manager().newTilloLoginState(), "");
  EXPECT_EQ(calls, 1);
  KyLoginManager::setRandomSourceForTesting(nullptr);
  EXPECT_EQ(manager().tilloLoginPageURL("S1"),
            "https://" + server_.host() +
                "/connect/qrconnect?appid=tl0123456789abcdef&redirect_uri=https%3A%2F%2Fsite.example"
                "&response_type=code&scope=snsapi_login&state=S1#tillo_redirect");
}

TEST_F(KyLoginManagerTest, ALifetimeOfZeroIsExpiredAtOnceAndTheRenewalGivesNinetyDays) {
  loginWk("access_token=WKTOKEN&expires_in=0");
  ASSERT_TRUE(manager().isWkAccountLogin());
  EXPECT_FALSE(manager().wkAcount()->accessTokenExpireTime);
  EXPECT_TRUE(manager().tokenExpired());

  now_ += 1000;
  bool result = false;
  manager().refreshAccessTokenWithCompletionHandler([&](bool ok) { result = ok; });
  settle();
  EXPECT_TRUE(result);
  EXPECT_EQ(manager().wkAcount()->accessTokenExpireTime,
            platform::Date::fromTimeIntervalSince1970(kStart + 1000 + 7776000));
  EXPECT_FALSE(manager().tokenExpired());
  now_ = kStart + 1000 + 7776000 - 599;
  EXPECT_TRUE(manager().tokenExpired()) << "within the 600 s margin";
}

TEST_F(KyLoginManagerTest, WkRenewalTable) {
  const struct {
    const char* name;
    TestReply reply;
    bool success, stillLoggedIn;
  } cases[] = {
      {"ret 0", json(R"({"ret":0,"nickname":"新名字","figureurl_wk_2":"https://a.example/9.png"})"), true, true},
      {"ret -105", json(R"({"ret":-105})"), false, false},
      {"ret -108", json(R"({"ret":-108})"), false, false},
      {"no ret", json(R"({"nickname":"x"})"), false, false},
      {"5xx", {TestReply::Kind::kNormal, 500, "application/json", R"({"ret":0})"}, false, true},
      {"wrong type", {TestReply::Kind::kNormal, 200, "application/octet-stream", R"({"ret":0})"}, false, true},
  };
  for (const auto& c : cases) {
    reset();
    loginWk();
    ASSERT_TRUE(manager().isWkAccountLogin()) << c.name;
    reply("/user/get_user_info", c.reply);
    std::optional<bool> result;
    manager().refreshAccessTokenWithCompletionHandler([&](bool ok) { result = ok; });
    settle();
    EXPECT_EQ(result, c.success) << c.name;
    EXPECT_EQ(manager().isWkAccountLogin(), c.stillLoggedIn) << c.name;
    EXPECT_EQ(logouts_, c.stillLoggedIn ? 0 : 1) << c.name;
    if (c.success) {
      EXPECT_EQ(manager().userNickname(), "新名字");
    }
    if (!c.stillLoggedIn) {
      EXPECT_EQ(reportedKeys(), (std::vector<std::int64_t>{901, 903})) << c.name;
      EXPECT_TRUE(KyDatabaseManager::sharedDB().objectForKey(KyLoginManager::kLoginInfoKey).isNull());
    }
  }
}

TEST_F(KyLoginManagerTest, TilloStateAndCodeTable) {
  const struct {
    const char* name;
    std::function<std::string(const std::string& state)> url;
    bool requested;
  } cases[] = {
      {"good", [](const std::string& s) { return "https://site.example/?code=CODE7731&state=" + s; }, true},
      {"state first", [](const std::string& s) { return "https://site.example/?state=" + s + "&code=CODE7731"; }, true},
      {"wrong state", [](const std::string&) { return std::string("https://site.example/?code=CODE7731&state=bad"); }, false},
      {"no state", [](const std::string&) { return std::string("https://site.example/?code=CODE7731"); }, false},
      {"no code", [](const std::string& s) { return "https://site.example/?state=" + s; }, false},
      {"empty code", [](const std::string& s) { return "https://site.example/?code=&state=" + s; }, false},
      {"no query", [](const std::string&) { return std::string("https://site.example/"); }, false},
  };
  for (const auto& c : cases) {
    reset();
    const std::string state = manager().newTilloLoginState();
    manager().doLoginWithTilloCodeString(c.url(state));
    settle();
    EXPECT_EQ(!sent().empty(), c.requested) << c.name << " " << (sent().empty() ? "" : sent()[0].path);
    EXPECT_EQ(manager().isTilloAccountLogin(), c.requested) << c.name;
  }
}

TEST_F(KyLoginManagerTest, TilloLoginSendsTheSecretOnlyWhenConfiguredAndReplacesAMessagingLogin) {
  loginWk();
  ASSERT_TRUE(manager().isWkAccountLogin());
  const std::size_t before = sent().size();
  loginTillo();
  ASSERT_TRUE(manager().isTilloAccountLogin());
  const auto got = sent();
  ASSERT_EQ(got.size() - before, 2u);
  const auto& token = got[before];
  EXPECT_EQ(token.path, "/sns/oauth2/access_token");
  EXPECT_EQ(token.params.at("appid"), kTilloAppID);
  EXPECT_EQ(token.params.at("secret"), kSecret);
  EXPECT_EQ(token.params.at("code"), "CODE7731");
  EXPECT_EQ(token.params.at("grant_type"), "authorization_code");
  EXPECT_EQ(got[before + 1].params.at("openid"), "TOPENID");
  EXPECT_EQ(manager().openid(), "TOPENID");
  EXPECT_EQ(manager().unionid(), "TUNIONID");
  EXPECT_EQ(manager().refreshToken(), "TREFRESH");
  EXPECT_EQ(manager().accountType(), 20);
  const auto t = manager().tilloAccount();
  EXPECT_EQ(t->sex, 1);
  EXPECT_EQ(t->city, "Shenzhen");
  EXPECT_EQ(t->accessTokenExpireTime, platform::Date::fromTimeIntervalSince1970(kStart + 7200));
  EXPECT_EQ(t->refreshTokenExpireTime, platform::Date::fromTimeIntervalSince1970(kStart + 2592000));
  EXPECT_EQ(reportedKeys(), std::vector<std::int64_t>{901}) << "a chat login sends no event";
  std::string old;
  EXPECT_EQ(keychain_->copy(KyLoginManager::kAccessTokenService, "WKOPENID", &old),
            platform::security::Keychain::kItemNotFound)
      << "the replaced account's token is gone";

  reset();
  configure(true, false);
  loginTillo();
  ASSERT_TRUE(manager().isTilloAccountLogin());
  EXPECT_EQ(sent().back().path, "/sns/userinfo");
  for (const auto& r : sent()) {
    if (r.path == "/sns/oauth2/access_token") {
      EXPECT_EQ(r.params.count("secret"), 0u);
    }
  }
}

TEST_F(KyLoginManagerTest, TilloRepliesOfTheWrongShapeEndTheLogin) {
  const struct {
    const char* name;
    const char* path;
    TestReply reply;
  } cases[] = {
      {"error code", "/sns/oauth2/access_token", json(R"({"errcode":40029,"errmsg":"invalid code"})")},
      {"no refresh", "/sns/oauth2/access_token", json(R"({"access_token":"T","expires_in":7200,"openid":"O"})")},
      {"lifetime 0", "/sns/oauth2/access_token",
       json(R"({"access_token":"T","expires_in":0,"refresh_token":"R","openid":"O"})")},
      {"no avatar", "/sns/userinfo", json(R"({"openid":"TOPENID","nickname":"小林"})")},
      {"5xx", "/sns/userinfo", {TestReply::Kind::kNormal, 502, "text/html", "<html>bad gateway</html>"}},
  };
  for (const auto& c : cases) {
    reset();
    reply(c.path, c.reply);
    loginTillo();
    EXPECT_FALSE(manager().isLogin()) << c.name;
    EXPECT_EQ(logins_, 0) << c.name;
  }
}

TEST_F(KyLoginManagerTest, TilloRenewalKeepsTheRefreshExpiryAndEndsAfterThirtyDays) {
  loginTillo();
  ASSERT_TRUE(manager().isTilloAccountLogin());
  now_ = kStart + 86400;
  std::optional<bool> result;
  manager().refreshAccessTokenWithCompletionHandler([&](bool ok) { result = ok; });
  settle();
  EXPECT_EQ(result, true);
  const auto last = sent().back();
  EXPECT_EQ(last.path, "/sns/oauth2/refresh_token");
  EXPECT_EQ(last.params.at("refresh_token"), "TREFRESH");
  EXPECT_EQ(last.params.at("grant_type"), "refresh_token");
  EXPECT_EQ(last.params.count("secret"), 0u);
  EXPECT_EQ(manager().accessToken(), "TTOKEN2");
  EXPECT_EQ(manager().refreshToken(), "TREFRESH2");
  EXPECT_EQ(manager().tilloAccount()->accessTokenExpireTime,
            platform::Date::fromTimeIntervalSince1970(kStart + 86400 + 7200));
  EXPECT_EQ(manager().tilloAccount()->refreshTokenExpireTime,
            platform::Date::fromTimeIntervalSince1970(kStart + 2592000));

  // Thirty days and a second after the login: out, without a request.
  now_ = kStart + 2592001;
  const std::size_t before = sent().size();
  result.reset();
  manager().refreshAccessTokenWithCompletionHandler([&](bool ok) { result = ok; });
  settle();
  EXPECT_EQ(result, false);
  EXPECT_FALSE(manager().isLogin());
  EXPECT_EQ(sent().size(), before);
  EXPECT_EQ(logouts_, 1);
}

TEST_F(KyLoginManagerTest, TilloRenewalRefusedLogsOutAndATransportFailureKeepsTheLogin) {
  loginTillo();
  reply("/sns/oauth2/refresh_token", {TestReply::Kind::kNormal, 503, "application/json", "{}"});
  std::optional<bool> result;
  manager().refreshAccessTokenWithCompletionHandler([&](bool ok) { result = ok; });
  settle();
  EXPECT_EQ(result, false);
  EXPECT_TRUE(manager().isTilloAccountLogin());

  reply("/sns/oauth2/refresh_token", json(R"({"errcode":40030,"errmsg":"invalid refresh_token"})"));
  result.reset();
  manager().refreshAccessTokenWithCompletionHandler([&](bool ok) { result = ok; });
  settle();
  EXPECT_EQ(result, false);
  EXPECT_FALSE(manager().isLogin());
  EXPECT_EQ(logouts_, 1);
}

TEST_F(KyLoginManagerTest, TilloRestartRestoresAndARecordWithoutUnionIdIsDropped) {
  loginTillo();
  manager().restoreForTesting();
  settle();
  EXPECT_TRUE(manager().isTilloAccountLogin());
  EXPECT_EQ(manager().openid(), "TOPENID");
  EXPECT_EQ(manager().unionid(), "TUNIONID");
  EXPECT_EQ(manager().accessToken(), "TTOKEN");
  EXPECT_EQ(manager().refreshToken(), "TREFRESH");

  // A stored chat record without a union id.
  auto bare = std::make_shared<KyTilloAccount>(*manager().tilloAccount());
  bare->unionID.clear();
  bare->accessToken.clear();
  bare->refreshToken.clear();
  KyDatabaseManager::sharedDB().syncSetObject(platform::Value(bare), KyLoginManager::kLoginInfoKey);
  const int loginsBefore = logins_;
  manager().restoreForTesting();
  settle();
  EXPECT_FALSE(manager().isLogin());
  EXPECT_EQ(logins_, loginsBefore);
  EXPECT_EQ(KyDatabaseManager::sharedDB().int32ForKey(KyLoginManager::kLoginStateKey), 0);
  EXPECT_TRUE(KyDatabaseManager::sharedDB().objectForKey(KyLoginManager::kLoginInfoKey).isNull());
  std::string left;
  EXPECT_EQ(keychain_->copy(KyLoginManager::kAccessTokenService, "TOPENID", &left),
            platform::security::Keychain::kItemNotFound);
}

TEST_F(KyLoginManagerTest, ARecordStoredWithItsTokensMovesThemIntoTheKeychain) {
  auto old = std::make_shared<KyTilloAccount>();
  old->openID = "OLDOPENID";
  old->unionID = "U";
  old->nickName = "旧";
  old->accessToken = "OLDACCESS";
  old->refreshToken = "OLDREFRESH";
  old->refreshTokenExpireTime = platform::Date::fromTimeIntervalSince1970(kStart + 1000);
  auto& db = KyDatabaseManager::sharedDB();
  db.syncSetObject(platform::Value(old), KyLoginManager::kLoginInfoKey);
  db.setInt32(KyLoginManager::kLoginStateTillo, KyLoginManager::kLoginStateKey);
  manager().restoreForTesting();
  settle();
  ASSERT_TRUE(manager().isTilloAccountLogin());
  EXPECT_EQ(manager().accessToken(), "OLDACCESS");
  EXPECT_EQ(manager().refreshToken(), "OLDREFRESH");
  std::string access, refresh;
  EXPECT_EQ(keychain_->copy(KyLoginManager::kAccessTokenService, "OLDOPENID", &access), 0);
  EXPECT_EQ(keychain_->copy(KyLoginManager::kRefreshTokenService, "OLDOPENID", &refresh), 0);
  EXPECT_EQ(access, "OLDACCESS");
  EXPECT_EQ(refresh, "OLDREFRESH");
  auto stored = db.objectForKey(KyLoginManager::kLoginInfoKey).object<KyTilloAccount>();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->accessToken, "");
  EXPECT_EQ(stored->refreshToken, "");
  EXPECT_EQ(stored->nickName, "旧");
  EXPECT_TRUE(filesHolding("OLDACCESS").empty());
}

TEST_F(KyLoginManagerTest, LogoutWhileLoggedOutStillAnnouncesAndTheFormKeyIsSetOnce) {
  auto& db = KyDatabaseManager::sharedDB();
  db.setInt32(7, KyLoginManager::kLoginStateKey);
  db.removeObjectForKey(KyLoginManager::kLoginViewFormKey);
  manager().restoreForTesting();
  EXPECT_FALSE(manager().isLogin());
  EXPECT_EQ(db.int32ForKey(KyLoginManager::kLoginViewFormKey), KyLoginManager::kLoginViewFormTilloOnly);
  manager().logoutAccount();
  settle();
  EXPECT_FALSE(db.storedInt32ForKey(KyLoginManager::kLoginStateKey));
  EXPECT_EQ(logouts_, 1);
  EXPECT_EQ(reportedKeys(), std::vector<std::int64_t>{903});

  // A messaging login restored where the form key is missing keeps both buttons; once set it never changes.
  loginWk();
  db.removeObjectForKey(KyLoginManager::kLoginViewFormKey);
  manager().restoreForTesting();
  EXPECT_EQ(db.int32ForKey(KyLoginManager::kLoginViewFormKey), KyLoginManager::kLoginViewFormBoth);
  loginTillo();
  manager().restoreForTesting();
  settle();
  EXPECT_EQ(db.int32ForKey(KyLoginManager::kLoginViewFormKey), KyLoginManager::kLoginViewFormBoth);
}

TEST_F(KyLoginManagerTest, NoTokenCodeOrSecretOutsideTheKeychainAfterLoginRenewalAndLogout) {
  loginWk();
  manager().refreshAccessTokenWithCompletionHandler(nullptr);
  settle();
  loginTillo();
  manager().refreshAccessTokenWithCompletionHandler(nullptr);
  settle();
  ASSERT_TRUE(manager().isTilloAccountLogin());
  ASSERT_EQ(manager().accessToken(), "TTOKEN2");
  ASSERT_FALSE(filesHolding("TOPENID").empty()) << "the scan sees the stored record";
  for (const char* secret : {"WKTOKEN", "TTOKEN", "TREFRESH", "TTOKEN2", "TREFRESH2", "CODE7731", kSecret})
    EXPECT_EQ(filesHolding(secret), std::vector<fs::path>{}) << secret;
  manager().logoutAccount();
  settle();
  for (const char* secret : {"WKTOKEN", "TTOKEN", "TREFRESH", "CODE7731", kSecret})
    EXPECT_EQ(filesHolding(secret), std::vector<fs::path>{}) << secret;
  std::string left;
  EXPECT_EQ(keychain_->copy(KyLoginManager::kAccessTokenService, "TOPENID", &left),
            platform::security::Keychain::kItemNotFound);
  EXPECT_EQ(keychain_->copy(KyLoginManager::kRefreshTokenService, "TOPENID", &left),
            platform::security::Keychain::kItemNotFound);
}

TEST_F(KyLoginManagerTest, AlbumIdsAreKeptPerAccount) {
  auto& storage = KyAlbumIDStorage::sharedStorage();
  storage.saveAlbumID("album-1", "OPENA");
  storage.saveAlbumID("album-2", "OPENB");
  storage.saveAlbumID("ignored", "");
  KyDatabaseManager::sharedDB().waitForQueuedWrites();
  EXPECT_EQ(storage.albumIDForOpenID("OPENA"), "album-1");
  EXPECT_EQ(storage.albumIDForOpenID("OPENB"), "album-2");
  EXPECT_EQ(storage.albumIDForOpenID("OPENC"), std::nullopt);
  EXPECT_EQ(KyAlbumIDStorage::keyForOpenID("OPENA"), "ky_upload_albumid_key_OPENA");
}

}  // namespace
