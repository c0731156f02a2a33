// The appearance feed against a fake desktop portal on a private session bus.
#include "platform/ui/AppearanceFeed.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "platform/foundation/RunLoop.h"
#include "platform/system/Appearance.h"
#include "platform/ui/QtRunLoopDriver.h"

// What the desktop portal answers for its settings; the test changes `scheme` and emits SettingChanged.
class FakePortalSettings : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  // Read answers with this value. It stays 1 for the whole portal test, where the change to 2
  // travels only in the signal, so the feed must take the new value from the signal's arguments:
  // another Read would say dark again.
  unsigned scheme = 1;
 public slots:
  // ExportAllSlots publishes this slot under the interface named in Q_CLASSINFO. The reply wraps
  // the number in two nested variants, while the signal sent further down wraps it in one, so the
  // feed has to cope with both forms.
  QDBusVariant Read(const QString& ns, const QString& key) {
    if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")) {
      return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(QString()))));
  }
};

namespace {

using platform::AppearanceFeed;

class AppearanceFeedTest : public ::testing::Test {
 protected:
  // Runs the event loop in 10 ms steps until the condition holds, for about 5 s at most (500
  // steps). The condition is tested once more at the end, so a change during the last wait still
  // counts.
  static bool spinUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) QTest::qWait(10);
    return done();
  }
};

TEST_F(AppearanceFeedTest, MapsPortalValuesAndPaletteLightness) {
  EXPECT_EQ(AppearanceFeed::schemeFromPortalValue(1), std::optional<bool>(true));
  EXPECT_EQ(AppearanceFeed::schemeFromPortalValue(2), std::optional<bool>(false));
  EXPECT_EQ(AppearanceFeed::schemeFromPortalValue(0), std::nullopt);
  EXPECT_EQ(AppearanceFeed::schemeFromPortalValue(7), std::nullopt);
  EXPECT_TRUE(AppearanceFeed::isDarkPalette(AppearanceFeed::darkPalette()));
  EXPECT_FALSE(AppearanceFeed::isDarkPalette(AppearanceFeed::lightPalette()));
}

TEST_F(AppearanceFeedTest, WithoutAPortalFollowsThePalette) {
  const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  // Set before the feed is built, so that it cannot reach the portal of the desktop the tests run
  // on.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/halcyra-test-bus");
  QApplication::setPalette(AppearanceFeed::darkPalette());
  platform::Appearance appearance;
  {
    AppearanceFeed feed(&appearance, true);
    // No spinning here: the constructor itself must already have taken over the dark palette.
    EXPECT_TRUE(appearance.isDark());
    EXPECT_EQ(feed.portalScheme(), std::nullopt);
    QApplication::setPalette(AppearanceFeed::lightPalette());
    EXPECT_TRUE(spinUntil([&] { return !appearance.isDark(); }));
  }
  qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

TEST_F(AppearanceFeedTest, FollowsThePortalColourScheme) {
  const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
  QProcess bus;
  // --nofork keeps the daemon a child that terminate() can end; --print-address=1 writes its
  // address to standard output, where readLine() picks it up.
  bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  ASSERT_TRUE(bus.waitForStarted(5000));
  ASSERT_TRUE(bus.waitForReadyRead(5000));
  const QByteArray address = bus.readLine().trimmed();
  ASSERT_FALSE(address.isEmpty());
  const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);

  {
    // The fake portal gets a named connection of its own, apart from the one the feed opens
    // through the environment variable.
    QDBusConnection portalBus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("fake-portal"));
    ASSERT_TRUE(portalBus.isConnected());
    FakePortalSettings settings;
    ASSERT_TRUE(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    QApplication::setPalette(AppearanceFeed::lightPalette());
    platform::Appearance appearance;
    AppearanceFeed feed(&appearance, true);
    // Feed and fake portal share this thread, so the event loop has to run before Read can be
    // answered.
    EXPECT_TRUE(spinUntil([&] { return appearance.isDark(); }));  // the portal prefers dark over a light palette
    EXPECT_EQ(feed.portalScheme(), std::optional<bool>(true));
    EXPECT_TRUE(AppearanceFeed::isDarkPalette(QApplication::palette()));

    QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                      QStringLiteral("org.freedesktop.portal.Settings"),
                                                      QStringLiteral("SettingChanged"));
    // The value must be unsigned (2u), the same type Read returns; a plain 2 would go out as a
    // signed D-Bus integer.
    changed << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue(2u)));
    ASSERT_TRUE(portalBus.send(changed));
    EXPECT_TRUE(spinUntil([&] { return !appearance.isDark(); }));
    EXPECT_FALSE(AppearanceFeed::isDarkPalette(QApplication::palette()));
  }
  // Drops Qt's own reference to the named connection. The block above has already released
  // portalBus, so the connection can close before the daemon is stopped.
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
  qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
  bus.terminate();
  bus.waitForFinished(5000);
}

}  // namespace

#include "AppearanceFeed_test.moc"
