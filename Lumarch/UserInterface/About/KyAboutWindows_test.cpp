// The about window's version text per verdict, a reply that arrives after the window has gone, and the preference
// switches' bindings.
#include "Lumarch/UserInterface/About/KyAboutWindows.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include "platform/data/UserDefaults.h"

namespace {

using V = KyNewVersionVerdict;

// A check that found no version reads like being up to date, while a failed check and one still
// pending both leave the bare version, so the label makes no claim it has no answer for.
TEST(KyAboutWindowsTest, VersionTextPerVerdict) {
  struct Case {
    std::optional<V> verdict;
    const char* want;
  };
  const Case cases[] = {
      {V::kNewer, "版本 3.0.1 (42) , 有新版本可更新"},
      {V::kNotNewer, "版本 3.0.1 (42) , 当前为最新版本"},
      {V::kNoVersion, "版本 3.0.1 (42) , 当前为最新版本"},
      {V::kNoReply, "版本 3.0.1 (42)"},
      {std::nullopt, "版本 3.0.1 (42)"},
  };
  for (const auto& c : cases) EXPECT_EQ(KyAboutVersionText(c.verdict, "3.0.1", "42"), c.want);
}

TEST(KyAboutWindowsTest, AboutShowsTheVerdictAndALateReplyFindsNothing) {
  std::function<void(V)> pending;
  auto about = std::make_unique<KyLumarchAboutController>([&](std::function<void(V)> answer) { pending = answer; });
  about->window();
  // Asking for the window must have started the check already: calling an empty std::function
  // below would throw, so the test stops here if no answer callback was handed over.
  ASSERT_TRUE(pending);
  pending(V::kNewer);
  EXPECT_TRUE(about->appVersionLabel()->text().endsWith(QStringLiteral("有新版本可更新")));
  EXPECT_TRUE(about->appWebsiteLabel()->text().contains(QStringLiteral("https://")));

  std::function<void(V)> late;
  auto second = std::make_unique<KyLumarchAboutController>([&](std::function<void(V)> answer) { late = answer; });
  second->window();
  second.reset();  // a new choice of the menu replaced it before the reply came
  // The controller is destroyed by now, so the callback has to notice that by itself and return
  // without touching the labels.
  late(V::kNotNewer);
}

TEST(KyAboutWindowsTest, PreferenceSwitchesWriteTheirKeys) {
  auto& defaults = platform::UserDefaults::standardUserDefaults();
  KyPreferenceWindowController prefs;
  for (const auto& b : KyPreferenceWindowController::bindings()) {
    defaults.setBool(false, b.key);
    // findChild matches the object name, so each switch has to carry its preference key as its
    // object name.
    auto* box = prefs.window()->findChild<QCheckBox*>(QString::fromUtf8(b.key));
    ASSERT_NE(box, nullptr) << b.key;
    box->setChecked(true);
    EXPECT_TRUE(defaults.boolForKey(b.key)) << b.key;
    box->setChecked(false);
    EXPECT_FALSE(defaults.boolForKey(b.key)) << b.key;
  }
}

}  // namespace
