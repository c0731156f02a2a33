#include "Lumarch/UserInterface/Window/KyApplication.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QPointer>
#include <cstdlib>
#include <memory>

#include "Lumarch/Common/KyScreenHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AppearanceFeed.h"
#include "platform/ui/Coordinates.h"
#include "platform/ui/KeyCodes.h"

KyApplication::KyApplication(int& argc, char** argv)
    : QApplication(argc, argv), appearanceFeed_(std::make_unique<platform::AppearanceFeed>()) {
  installScreenProvider();
  installQtTranslations();
  lastState_ = applicationState();
  connect(this, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    postApplicationStateChange(lastState_, state);
    lastState_ = state;
  });
}

int KyApplication::postApplicationStateChange(Qt::ApplicationState previous, Qt::ApplicationState state) {
  if (previous == state) return 0;
  int posted = 0;
  auto& center = platform::NotificationCenter::defaultCenter();
  if (previous == Qt::ApplicationActive) {
    center.post(kKyApplicationWillResignActiveNotification);
    ++posted;
  }
  if (state == Qt::ApplicationHidden) {
    center.post(kKyApplicationDidHideNotification);
    ++posted;
  }
  return posted;
}

KyApplication::~KyApplication() {
  KyScreenHelper::setMainScreenProvider(nullptr);
  appearanceFeed_.reset();
}

void KyApplication::installScreenProvider() {
  KyScreenHelper::setMainScreenProvider([]() -> std::optional<KyScreenHelper::ScreenInfo> {
    const auto screen = platform::Coordinates::mainScreen();
    if (!screen) return std::nullopt;
    const QRectF f = screen->frame;
    return KyScreenHelper::ScreenInfo{screen->scale, KyScreenRect{f.x(), f.y(), f.width(), f.height()}};
  });
}

bool KyApplication::installQtTranslations() {
  auto* app = QCoreApplication::instance();
  if (!app) return false;
  if (app->property("halcyra.qtTranslations").toBool()) return true;
  // The program speaks Simplified Chinese whatever the session's locale, and so do Qt's own dialogs.
  const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
  auto* translator = new QTranslator(app);  // lives as long as the application
  if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  app->setProperty("halcyra.qtTranslations", true);
  return true;
}

bool KyApplication::notify(QObject* receiver, QEvent* event) {
  // Only key presses are looked at afterwards, and only while their receiver still exists: delivering an event
  // may delete its receiver (a deferred delete always does).
  if (event->type() != QEvent::KeyPress) return QApplication::notify(receiver, event);
  const QPointer<QObject> guard(receiver);
  const bool handled = QApplication::notify(receiver, event);
  if (guard) postDigitKeyPress(receiver, event);
  return handled;
}

bool KyApplication::isSandboxVersion() { return std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr; }

bool KyApplication::postDigitKeyPress(QObject* receiver, const QEvent* event) {
  // A key press enters at its window once; later deliveries go to widgets and their parents.
  if (!receiver || !receiver->isWindowType() || event->type() != QEvent::KeyPress) return false;
  const auto& keyEvent = *static_cast<const QKeyEvent*>(event);
  // Digits typed into a text field, and shortcuts with Ctrl, Alt or Meta, are not grading keys.
  if (keyEvent.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  if (const QWidget* focus = QApplication::focusWidget();
      focus && (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
                qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus)))
    return false;
  const int code = platform::keyCode(keyEvent);
  if (code != platform::keycode::k1 && code != platform::keycode::k2 && code != platform::keycode::k3) return false;
  auto post = [code] {
    platform::NotificationCenter::defaultCenter().post(kKyKeyPressNotification,
                                                       std::static_pointer_cast<void>(std::make_shared<long>(code)));
  };
  if (platform::isMainThread()) {
    post();
  } else {
    platform::DispatchQueue::main().async(post);
  }
  return true;
}
