#pragma once
// The sheet that asks whether every face is to be analysed again. Its handler is called once, with true for
// "重新识别" and false for "取消", and dropped; the sheet then closes. A button pressed after that calls nothing.
//
// Threads: main thread only.
#include <QDialog>
#include <functional>

class QPushButton;

class KyReclusterFaceAlert : public QDialog {
 public:
  using Handler = std::function<void(bool confirmed)>;
  explicit KyReclusterFaceAlert(QWidget* parent = nullptr);

  // Keeps the handler and shows the sheet over `owner`'s window (window-modal).
  void beginSheetModalForWindow(QWidget* owner, Handler handler);
  void onConfirmButtonClicked() { finish(true); }
  void onCancelButtonClicked() { finish(false); }
  // Closing the sheet otherwise (Escape, the window's close) answers as cancel does.
  void reject() override { finish(false); }
  QPushButton& confirmButton() { return *confirm_; }
  QPushButton& cancelButton() { return *cancel_; }

 private:
  void finish(bool confirmed);

  Handler handler_;
  QPushButton* confirm_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Gives the main window's menu its re-analysis question: this sheet over the main window (deleted when it closes),
// and a yes starts a new analysis of every face on the shared face-cluster client. Called once at start-up.
void KyReclusterFaceAlertInstall();
