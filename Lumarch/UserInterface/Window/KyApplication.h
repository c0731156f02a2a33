#pragma once
// The application object: after Qt has dispatched a key press of the digit keys 1, 2 or 3 (key codes 18, 19, 20)
// anywhere in the program, whatever the modifiers and the focus, it posts "key_press" on the default notification
// centre with the key code as the object (a long), at once on the main thread. It also tells whether the build runs
// sandboxed. Made once by main(): it also feeds the desktop's colour scheme into the appearance (and so into the
// theme manager) and answers the screen helper's questions about the main screen. Main thread only.
#include <QApplication>
#include <memory>

namespace platform {
class AppearanceFeed;
}

inline constexpr const char* kKyKeyPressNotification = "key_press";
// Posted on the default notification centre (main thread) when the program stops being the active one, and when its
// windows are hidden; story previews pause on them.
inline constexpr const char* kKyApplicationWillResignActiveNotification = "KyApplicationWillResignActiveNotification";
inline constexpr const char* kKyApplicationDidHideNotification = "KyApplicationDidHideNotification";

class KyApplication : public QApplication {
 public:
  KyApplication(int& argc, char** argv);
  ~KyApplication() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // True when the environment holds "APP_SANDBOX_CONTAINER_ID".
  static bool isSandboxVersion();
  static bool isStoreVersion() { return isSandboxVersion(); }

  // What notify does after the dispatch (exposed so any application object can use it): posts "key_press" for the
  // digit keys 1, 2, 3 of a key press that reached a window. Returns true when it posted.
  static bool postDigitKeyPress(QObject* receiver, const QEvent* event);
  // Posts what a change of the application state means: leaving the active state "will resign active", entering
  // the hidden state "did hide". Returns how many notifications it posted.
  static int postApplicationStateChange(Qt::ApplicationState previous, Qt::ApplicationState state);
  // Lets KyScreenHelper read the main screen (frame in screen space and scale) from Qt.
  static void installScreenProvider();
  // Loads Qt's own Simplified Chinese texts (file choosers, standard buttons of message boxes, text-field menus)
  // from Qt's translations folder, once per application object. Returns false when they are not installed; the
  // dialogs then speak English.
  static bool installQtTranslations();

 private:
  std::unique_ptr<platform::AppearanceFeed> appearanceFeed_;
  Qt::ApplicationState lastState_ = Qt::ApplicationInactive;
};
