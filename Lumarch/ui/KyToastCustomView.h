#pragma once
// The application's only toast: a short, non-interactive message over a view for about a second. A panel centred
// in the owner view, sized to the text view plus a 10-point margin, black at 0.8 opacity with 8-point corners; it
// fades in over 0.3 s, starts fading to 0.2 over 0.3 s one second after the call, then removes itself. The text
// view is shared: a second toast moves it into the new panel. Main thread only.
#include <string>

#include <QLabel>
#include <QPointer>

class QLabel;
class QWidget;

class KyToastCustomView {
 public:
  static KyToastCustomView& kyToastView();

  void setToastTitle(const std::string& title);
  void showToastWithTitle(const std::string& title, QWidget* ownerView);
  QLabel* toastTitleLabel() const { return label_; }
  // The text view (the panel's content); made on first use.
  QWidget* view();

 private:
  KyToastCustomView() = default;
  QPointer<QWidget> view_;
  QPointer<QLabel> label_;
};
