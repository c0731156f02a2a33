#pragma once
// The application object: after Qt has dispatched a key press of the digit keys 1, 2 or 3 (key codes 18, 19, 20)
// anywhere in the program, whatever the modifiers and the focus, it posts "key_press" on the default notification
// centre with the key code as the object (a long), at once on the main thread. It also tells whether the build runs
// sandboxed. Main thread only.
#include <QApplication>

inline constexpr const char* kKyKeyPressNotification = "key_press";

class KyApplication : public QApplication {
 public:
  KyApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // True when the environment holds "APP_SANDBOX_CONTAINER_ID".
  static bool isSandboxVersion();
  static bool isStoreVersion() { return isSandboxVersion(); }

  // What notify does after the dispatch (exposed so any application object can use it): posts "key_press" for the
  // digit keys 1, 2, 3 of a key press that reached a window. Returns true when it posted.
  static bool postDigitKeyPress(QObject* receiver, const QEvent* event);
};
