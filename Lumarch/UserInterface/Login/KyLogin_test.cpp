// The login panel, the login windows' navigation rules (over a stand-in web view), the logout bubble and the token
// renewal on activation. The web engine itself is exercised by the web tests beside these.
#include <gtest/gtest.h>
#include <QScreen>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <fstream>

#include "Lumarch/Common/KyServiceSettings.h"
#include "Lumarch/Components/Cloud/Login/KyLoginManager.h"
#include "Lumarch/Components/Database/KyDatabaseManager.h"
#include "Lumarch/UserInterface/Login/KyLoginMenu.h"
#include "Lumarch/UserInterface/Login/KyLoginPanelWindowController.h"
#include "Lumarch/UserInterface/Login/KyLoginRefresh.h"
#include "Lumarch/UserInterface/Login/KyLoginWindows.h"
#include "Lumarch/UserInterface/Login/KyWebDelegate.h"
#include "Lumarch/UserInterface/Menu/KyMenuItemView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/testsupport/HttpsTestServer.h"
#include "platform/security/Keychain.h"
#include "platform/system/testsupport/TempHome.h"

namespace {

namespace fs = std::filesystem;
using platform::net::testing::HttpsTestServer;
using platform::net::testing::TestReply;
using platform::net::testing::TestRequest;

// Creates the temporary home before opening the database and closes the database before removing
// the home. The order matters both ways, since the database must not be open on files outside that
// home or on deleted ones.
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
// Registered during static initialisation, before the tests run; GoogleTest owns the environment
// from then on.
const auto* const gHome = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

// A web view that loads nothing and remembers what it was asked.
class FakeWebView : public KyWebLoginView {
 public:
  // The widget belongs to its Qt parent and the fake only points at it. The parameter hides the
  // member of the same name, so the initialiser moves the argument into the member.
  explicit FakeWebView(QWidget* parent, Policy policy) : widget_(new QWidget(parent)), policy(std::move(policy)) {}
  QWidget* view() override { return widget_; }
  void load(const std::string& url) override { loads.push_back(url); }
  void stop() override { ++stops; }
  // Reports the last address asked for, as if each load had succeeded at once.
  std::string url() const override { return loads.empty() ? std::string() : loads.back(); }
  bool isLoaded() const override { return true; }
  void setLoadFinished(std::function<void(bool)>) override {}
  void runJavaScript(const std::string&) override {}
  std::vector<std::string> refused() const override { return {}; }

  QWidget* widget_;
  Policy policy;
  std::vector<std::string> loads;
  int stops = 0;
};

// Gives null for a missing window, a window without a web view, or a view of another type, so a
// test can assert on the result before using it.
FakeWebView* fakeOf(KyWebLoginWindowController* window) {
  return window ? dynamic_cast<FakeWebView*>(window->webView()) : nullptr;
}

// Runs the login windows over the fake view, while the manager's own requests go to a real local
// server. That server answers every request with reply_, so a test can start a login and check its
// requests without completing it.
class KyLoginUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before any window exists, because a window asks for its web view the first time it
    // is shown.
    KySetWebLoginViewMakerForTesting([](QWidget* parent, const KyWebLoginView::Policy& policy) {
      return std::unique_ptr<KyWebLoginView>(new FakeWebView(parent, policy));
    });
    keychain_ = std::make_unique<platform::security::Keychain>(HomeEnvironment::home() / "kc.db",
                                                               HomeEnvironment::home() / "kc.key");
    KyLoginManager::sharedManager().setKeychainForTesting(keychain_.get());
    server_.setHandler([this](const TestRequest&) { return reply_; });
    configure(true);
  }
  void TearDown() override {
    KyLoginManager::sharedManager().setAccountForTesting(KyLoginManager::kLoginStateNone, {});
    KyLoginManager::sharedManager().logoutAccount();
    // Lets outstanding requests finish while the keychain and the settings are still in place;
    // both are withdrawn just below.
    pump();
    KyLoginManager::sharedManager().setKeychainForTesting(nullptr);
    KySetWebLoginViewMakerForTesting(nullptr);
    configure(false);
  }
  // With `on` false the file is still written but left empty, which makes every service
  // unconfigured.
  void configure(bool on) {
    std::ofstream out(dir_.path() / "services.conf", std::ios::trunc);
    if (on) {
      for (const char* key : {"wkOAuthHost", "wkApiHost", "tilloOAuthHost", "tilloApiHost"})
        out << key << '\t' << server_.host() << '\n';
      out << "loginWkAppID\t101234567\nloginTilloAppID\ttl0123456789abcdef\nloginSiteHost\tsite.example\n"
          << "trustAnchorsFile\t" << server_.caFile() << '\n';
    }
    // Flushes the lines to disk before the settings are pointed at the file.
    out.close();
    KyServiceSettings::setFilesForTesting(dir_.path() / "services.conf", dir_.path() / "user.conf");
  }
  // The form is kept in the shared database and outlives the test, so a test that depends on it
  // sets it first.
  static void setForm(std::int32_t form) {
    KyDatabaseManager::sharedDB().setInt32(form, KyLoginManager::kLoginViewFormKey);
  }
  // Waits up to 30 s for the manager's requests to be answered, then turns the loop for another
  // 0.02 s so that work queued by those answers, such as notifications and deferred deletions, is
  // carried out.
  static void pump() {
    platform::RunLoop::main().runUntil(
        [] { return KyLoginManager::sharedManager().pendingRequestsForTesting() == 0; }, 30);
    platform::RunLoop::main().runUntil([] { return false; }, 0.02);
  }

  // Declared ahead of server_, which takes its path when it is constructed.
  platform::testing::TempDir dir_;
  HttpsTestServer server_{dir_.path(), "ui"};
  // A 503 with an empty object: a login cannot complete on it, and a token renewal fails without
  // ending the login.
  TestReply reply_{TestReply::Kind::kNormal, 503, "application/json", "{}"};
  std::unique_ptr<platform::security::Keychain> keychain_;
};

// Runs each combination of stored form and configuration through a new panel. Forms 0 and 1 both
// mean chat alone, so messaging is expected only for form 2 with the services configured.
TEST_F(KyLoginUITest, PanelOffersTheStoredFormAndDisablesServicesWithoutSettings) {
  // Without any configured service the buttons give way to the notice: no login that can never work is offered.
  const struct {
    std::int32_t form;
    bool configured, wkShown;
  } cases[] = {{0, true, false}, {1, true, false}, {2, true, true}, {2, false, false}, {1, false, false}};
  for (const auto& c : cases) {
    // Settings and form are in place before the panel is built, because it reads both in its
    // constructor and again in showWindow.
    configure(c.configured);
    setForm(c.form);
    KyLoginPanelWindowController panel;
    panel.showWindow();
    // isVisibleTo looks at the hidden flags up to the panel, not at the screen. For form 2 without
    // configuration the messaging column itself is not hidden, but the row around it is, so the
    // answer is still false.
    EXPECT_EQ(panel.wkLoginButton()->isVisibleTo(&panel), c.wkShown) << c.form;
    EXPECT_EQ(panel.wkImageButton()->isVisibleTo(&panel), c.wkShown) << c.form;
    EXPECT_EQ(panel.tilloButton()->isVisibleTo(&panel), c.configured) << c.form;
    EXPECT_EQ(panel.tilloImageButton()->isVisibleTo(&panel), c.configured) << c.form;
    EXPECT_EQ(panel.noServiceLabel()->isVisibleTo(&panel), !c.configured) << c.form;
    EXPECT_EQ(panel.noServiceLabel()->text().toStdString(), "此版本尚未设置账号登录服务。");
    for (QWidget* b : {static_cast<QWidget*>(panel.wkLoginButton()), static_cast<QWidget*>(panel.wkImageButton()),
                       static_cast<QWidget*>(panel.tilloButton()), static_cast<QWidget*>(panel.tilloImageButton())})
      EXPECT_EQ(b->isEnabled(), c.configured) << b->objectName().toStdString();
    // A disabled service opens nothing.
    panel.tilloButton()->click();
    // Calls the handler directly, since a disabled button swallows its click; this reaches the
    // handler's own check.
    panel.onClickTilloLogin();
    EXPECT_EQ(panel.tilloLoginWindow() != nullptr, c.configured);
    panel.close();
  }
}

// Follows one chat window through a second click, a close by hand and a reopening, then adds the
// messaging window and ends with a login. The chat address contains the state, so comparing
// addresses shows whether a page was kept or made anew.
TEST_F(KyLoginUITest, ASecondClickKeepsThePageAndClosingStartsAfreshWithANewState) {
  setForm(KyLoginManager::kLoginViewFormBoth);
  KyLoginPanelWindowController panel;
  panel.showWindow();
  panel.tilloImageButton()->click();
  KyTilloLoginWindowController* first = panel.tilloLoginWindow();
  ASSERT_TRUE(fakeOf(first));
  // The whole page shows on the screen, in its middle.
  const QRect area = first->screen()->availableGeometry();
  EXPECT_TRUE(area.contains(first->geometry().topLeft()));
  // One pixel of tolerance covers the rounding when a width or a margin is odd.
  EXPECT_NEAR(first->geometry().center().x(), area.center().x(), 1);
  panel.tilloButton()->click();
  EXPECT_EQ(panel.tilloLoginWindow(), first);
  // Two clicks but one load: the second click only raised the window, so a code already on show
  // stays valid for the page.
  ASSERT_EQ(fakeOf(first)->loads.size(), 1u);
  const std::string page = fakeOf(first)->loads[0];
  EXPECT_EQ(page.rfind("https://" + server_.host() + "/connect/qrconnect?", 0), 0u) << page;

  first->close();
  // The close callback has already cleared the panel's pointer; the loop has to turn for the
  // deferred deletion to take place. `first` must not be used from here on.
  pump();
  EXPECT_EQ(panel.tilloLoginWindow(), nullptr);
  panel.onClickTilloLogin();
  ASSERT_TRUE(fakeOf(panel.tilloLoginWindow()));
  EXPECT_NE(fakeOf(panel.tilloLoginWindow())->loads.at(0), page) << "a fresh state value";

  panel.wkLoginButton()->click();
  ASSERT_TRUE(fakeOf(panel.wkLoginWindow()));
  // Unlike the chat address this one can be asked for again and compared, as it comes out the same
  // both times.
  EXPECT_EQ(fakeOf(panel.wkLoginWindow())->loads.at(0), KyLoginManager::sharedManager().wkLoginPageURL());

  // A login closes the windows and the panel.
  platform::NotificationCenter::defaultCenter().post(KyNLoginSuccess);
  pump();
  EXPECT_EQ(panel.wkLoginWindow(), nullptr);
  EXPECT_EQ(panel.tilloLoginWindow(), nullptr);
  EXPECT_FALSE(panel.isVisible());
}

// Puts the same addresses to both policies as main-frame and sub-frame navigations, then gives
// each its own redirect and checks the first request that results.
TEST_F(KyLoginUITest, NavigationRulesOfBothPages) {
  const std::string oauth = "https://" + server_.host();
  // The row with a 0 appended names another host that still begins with the right one, so a plain
  // prefix comparison would accept it. The two sub-frame rows show that https is enough there,
  // whatever the host.
  const struct {
    const char* name;
    std::string url;
    bool mainFrame, wk, tillo;
  } cases[] = {
      {"login page", oauth + "/oauth2.0/show?x=1", true, true, true},
      {"login host, no path", oauth, true, true, true},
      {"another https host", "https://elsewhere.example/", true, false, false},
      {"a host sharing the prefix", oauth + "0/x", true, false, false},
      {"plain http", "http://" + server_.host() + "/x", true, false, false},
      {"file", "file:///etc/passwd", true, false, false},
      {"another scheme", "mailto:someone@example.com", true, false, false},
      {"custom scheme", "chatapp://open?x=1", true, false, false},
      {"https sub-frame elsewhere", "https://cdn.example/frame", false, true, true},
      {"http sub-frame", "http://cdn.example/frame", false, false, false},
  };
  // Neither window is shown, so no page is loaded and the policies are called as ordinary
  // functions.
  KyWkLoginWindowController wk;
  KyTilloLoginWindowController tillo;
  for (const auto& c : cases) {
    EXPECT_EQ(wk.decideNavigation(c.url, c.mainFrame), c.wk) << c.name;
    EXPECT_EQ(tillo.decideNavigation(c.url, c.mainFrame), c.tillo) << c.name;
  }

  // The two redirect catches are refused (never loaded) and handed to the login manager.
  EXPECT_FALSE(wk.decideNavigation("http://site.example/wklogin?#access_token=T&expires_in=60", true));
  // The redirect's token is first exchanged for an open ID, so that request must carry T, the
  // value cut from the fragment.
  ASSERT_TRUE(server_.waitForRequests(1));
  EXPECT_EQ(server_.received().back().path, "/oauth2.0/me");
  EXPECT_EQ(server_.received().back().params.at("access_token"), "T");
  // The first login has to fail completely before the second starts, or its requests could mix
  // with those checked below.
  pump();

  bool redirected = false;
  // The manager checks the answer's state against the one it issued, so a new one is taken here
  // and put into the redirect.
  const std::string state = KyLoginManager::sharedManager().newTilloLoginState();
  // Goes to the shared delegate rather than the window, so that the test can pass its own redirect
  // callback; the next check shows that it runs before the call returns.
  EXPECT_FALSE(KyWebDelegate::webDelegate().decidePolicyForNavigation(
      "https://site.example/?code=C1&state=" + state, true, [&] { redirected = true; }));
  EXPECT_TRUE(redirected);
  // The server's list keeps growing through the test: one request from the messaging login, and
  // this is the second.
  ASSERT_TRUE(server_.waitForRequests(2));
  EXPECT_EQ(server_.received().back().path, "/sns/oauth2/access_token");
  pump();
  EXPECT_FALSE(KyLoginManager::sharedManager().isLogin()) << "the fake refused both";
}

// Clicks the row's real button, then follows the results: the account is gone, one logout
// notification was posted, and the bubble closes.
TEST_F(KyLoginUITest, TheBubbleLogsOutAndCloses) {
  KyLoginManager::sharedManager().setAccountForTesting(KyLoginManager::kLoginStateTillo, "小林");
  int logouts = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(KyNLogoutSuccess, nullptr,
                                                                         [&](const auto&) { ++logouts; });
  QWidget parent;
  parent.resize(400, 300);
  parent.show();
  // The menu holds its delegate weakly, so this local is what keeps it alive for the length of the
  // test.
  auto delegate = std::make_shared<KyLoginMenuDelegate>();
  KyLoginMenu menu(&parent, delegate);
  menu.setMenuPoint(QPointF(100, 200));
  menu.showWindow();
  ASSERT_TRUE(menu.bubbleWindow()->isVisible());
  EXPECT_EQ(menu.logoutMenu()->title(), "退出登录");
  menu.logoutMenu()->menuButton()->click();
  pump();
  EXPECT_FALSE(KyLoginManager::sharedManager().isLogin());
  EXPECT_EQ(logouts, 1);
  ASSERT_TRUE(menu.bubbleWindow());
  // Closing takes time: the bubble window still exists and is marked as closing first, and becomes
  // invisible only later, which the wait below allows up to 10 s for.
  EXPECT_TRUE(menu.bubbleWindow()->isClosing());
  platform::RunLoop::main().runUntil([&] { return !menu.bubbleWindow()->isVisible(); }, 10);
  EXPECT_FALSE(menu.bubbleWindow()->isVisible());
  // The observer's lambda refers to a local counter, so it must be removed before the test
  // returns.
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// Steps a fake clock through the limit. The first renewal is answered at 1.8e9; at 600 s later the
// difference still equals the limit and nothing is sent, and at 601 s the second request goes out.
TEST_F(KyLoginUITest, ActivationRenewsAtMostOnceInTenMinutes) {
  double now = 1.8e9;
  auto& refresh = KyLoginRefresh::shared();
  // The clock captures `now` by reference, so changing the variable moves the time the refresher
  // sees.
  refresh.setClockForTesting([&] { return platform::Date::fromTimeIntervalSince1970(now); });
  // The refresher is one object for the whole program, so a time recorded earlier could suppress
  // the first renewal.
  refresh.resetForTesting();
  // Pumps before counting, because the time of a renewal is recorded only when its answer arrives;
  // without that, the next call would not be held back.
  auto count = [&] {
    pump();
    return server_.received().size();
  };
  refresh.refreshLoginStateIfNeeded();  // logged out: nothing
  EXPECT_EQ(count(), 0u);

  KyLoginManager::sharedManager().setAccountForTesting(KyLoginManager::kLoginStateWk, "测试用户");
  refresh.refreshLoginStateIfNeeded();
  EXPECT_EQ(count(), 1u);  // answered 503: the login stays, and the time counts
  ASSERT_TRUE(KyLoginManager::sharedManager().isLogin());
  now += 600;
  refresh.refreshLoginStateIfNeeded();
  EXPECT_EQ(count(), 1u);
  now += 1;
  refresh.refreshLoginStateIfNeeded();
  EXPECT_EQ(count(), 2u);
  // Removes the clock before `now` goes out of scope, since the shared refresher would otherwise
  // keep a reference to a dead local.
  refresh.setClockForTesting(nullptr);
}

}  // namespace
