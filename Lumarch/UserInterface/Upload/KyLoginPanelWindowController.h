#pragma once
// The login panel. Sign-in to the online services is not set up in this build, so the panel says so and offers
// only to close. Main thread only.
#include <QDialog>

class KyLoginPanelWindowController : public QDialog {
 public:
  explicit KyLoginPanelWindowController(QWidget* parent = nullptr);
  void showWindow();
};
