#pragma once
// A small application-modal confirmation for the album upload: a title, a subtitle, "确定" and "取消". The handler
// gets true for OK and false for Cancel or closing the window, at most once per showing. Main thread only.
#include <functional>
#include <string>

#include <QDialog>

class QLabel;

class KyImageCompressAlert : public QDialog {
 public:
  using Handler = std::function<void(bool ok)>;

  explicit KyImageCompressAlert(QWidget* parent = nullptr);

  void setTitle(const std::string& title);
  void setSubtitle(const std::string& subtitle);
  const std::string& title() const { return title_; }
  const std::string& subtitle() const { return subtitle_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* subtitleLabel() const { return subtitleLabel_; }

  // Keeps the handler, centres the alert on `host` (the screen's origin without one) and runs it modally for the
  // application until OK, Cancel or closing.
  void beginSheetModalForWindow(QWidget* host, Handler handler);
  void onOKButtonClicked();
  void onCancelButtonClicked();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape and the close button

 private:
  void finish(bool ok);

  std::string title_;
  std::string subtitle_;
  Handler handler_;
  QLabel* titleLabel_ = nullptr;  // children, owned by Qt
  QLabel* subtitleLabel_ = nullptr;
};
