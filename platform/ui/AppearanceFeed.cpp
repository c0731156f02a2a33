#include "platform/ui/AppearanceFeed.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPalette>
#include <atomic>

#include "platform/system/Appearance.h"

// The portal's settings interface (org.freedesktop.portal.Settings on org.freedesktop.portal.Desktop, object
// /org/freedesktop/portal/desktop): Read(namespace, key) answers a variant holding a variant with the value;
// SettingChanged(namespace, key, value) carries one variant. "color-scheme" is a uint32: 0 no preference,
// 1 prefer dark, 2 prefer light; other values count as no preference.
namespace {
constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Unwraps nested variants down to a number; nothing when the value is not a number.
std::optional<unsigned> unwrapUInt(QVariant v) {
  for (int depth = 0; depth < 4; ++depth) {
    if (v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>()) {
      v = v.value<QDBusVariant>().variant();
      continue;
    }
    if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
      QDBusVariant inner;
      v.value<QDBusArgument>() >> inner;
      v = inner.variant();
      continue;
    }
    break;
  }
  bool ok = false;
  const unsigned n = v.toUInt(&ok);
  return ok ? std::optional<unsigned>(n) : std::nullopt;
}
}  // namespace

namespace platform {

class AppearanceFeed::Impl : public QObject {
  Q_OBJECT
 public:
  Impl(Appearance* appearance, bool applyPalette)
      : appearance_(appearance ? appearance : &Appearance::shared()),
        applyPalette_(applyPalette),
        systemPalette_(QApplication::palette()),
        bus_(connectSessionBus()) {
    qApp->installEventFilter(this);
    if (bus_.isConnected()) {
      // QtDBus registers its own types on its connection thread; the slot's signature is looked up here, so make
      // sure the types are known before (otherwise the connection fails now and then).
      QDBusMetaType::typeToSignature(QMetaType::fromType<QDBusVariant>());
      bus_.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                   QString::fromLatin1(kPortalInterface), QStringLiteral("SettingChanged"), this,
                   SLOT(onSettingChanged(QString,QString,QDBusVariant)));
    }
    update();
    readPortal();
  }
  ~Impl() override {
    if (qApp) qApp->removeEventFilter(this);
    const QString name = bus_.name();
    bus_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name);
  }

  // A private connection to the session bus named by the environment now (libdbus keeps the first address it
  // saw for its own session connection; a feed made later must follow the variable).
  static QDBusConnection connectSessionBus() {
    const QString name = QStringLiteral("halcyra-appearance-%1").arg(++counter_);
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) return QDBusConnection(name);
    return QDBusConnection::connectToBus(address, name);
  }

  void readPortal() {
    if (!bus_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService),
                                                       QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kPortalInterface), QStringLiteral("Read"));
    call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      const QDBusMessage reply = w->reply();
      if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        if (auto n = unwrapUInt(reply.arguments().first())) portal_ = schemeFromPortalValue(*n);
      }
      update();
    });
  }

  void update() {
    const bool dark = portal_ ? *portal_ : isDarkPalette(systemPalette_);
    appearance_->setDark(dark);
    if (applyPalette_) {
      applying_ = true;
      QApplication::setPalette(dark ? darkPalette() : lightPalette());
      applying_ = false;
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !applying_) {
      systemPalette_ = QApplication::palette();
      if (!portal_) update();
    }
    return false;
  }

 public slots:
  void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
    if (ns != QLatin1String(kNamespace) || key != QLatin1String(kKey)) return;
    if (auto n = unwrapUInt(value.variant())) {
      portal_ = schemeFromPortalValue(*n);
    } else {
      portal_.reset();
    }
    update();
  }

 public:
  Appearance* appearance_;
  const bool applyPalette_;
  QPalette systemPalette_;  // the desktop's palette before ours replaced it
  QDBusConnection bus_;
  PortalScheme portal_;
  bool applying_ = false;
  static inline std::atomic<int> counter_{0};
};

AppearanceFeed::AppearanceFeed(Appearance* appearance, bool applyPalette)
    : impl_(std::make_unique<Impl>(appearance, applyPalette)) {}

AppearanceFeed::~AppearanceFeed() = default;

AppearanceFeed::PortalScheme AppearanceFeed::portalScheme() const { return impl_->portal_; }

void AppearanceFeed::refresh() {
  impl_->update();
  impl_->readPortal();
}

AppearanceFeed::PortalScheme AppearanceFeed::schemeFromPortalValue(unsigned value) {
  if (value == 1) return true;
  if (value == 2) return false;
  return std::nullopt;
}

bool AppearanceFeed::isDarkPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < 128;
}

QPalette AppearanceFeed::lightPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
  p.setColor(QPalette::WindowText, QColor(0x33, 0x33, 0x33));
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf5));
  p.setColor(QPalette::Text, QColor(0x33, 0x33, 0x33));
  p.setColor(QPalette::Button, QColor(0xf0, 0xf0, 0xf0));
  p.setColor(QPalette::ButtonText, QColor(0x33, 0x33, 0x33));
  p.setColor(QPalette::Highlight, QColor(0, 124, 247));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, Qt::white);
  p.setColor(QPalette::ToolTipText, QColor(0x33, 0x33, 0x33));
  p.setColor(QPalette::PlaceholderText, QColor(0xb3, 0xb3, 0xb3));
  p.setColor(QPalette::Link, QColor(0, 124, 247));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xb3, 0xb3, 0xb3));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xb3, 0xb3, 0xb3));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xb3, 0xb3, 0xb3));
  return p;
}

QPalette AppearanceFeed::darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x28, 0x28, 0x28));
  p.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
  p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  p.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2c));
  p.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
  p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
  p.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
  p.setColor(QPalette::Highlight, QColor(0, 124, 247));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(0x28, 0x28, 0x28));
  p.setColor(QPalette::ToolTipText, QColor(0xe6, 0xe6, 0xe6));
  p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Link, QColor(0x4d, 0xa3, 0xff));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
  return p;
}

}  // namespace platform

#include "AppearanceFeed.moc"
