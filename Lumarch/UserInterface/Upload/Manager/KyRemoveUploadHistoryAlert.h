#pragma once
// The question asked before upload records are removed from the upload manager window: one record ("确认清除上传
// 记录？"), or with `cleanAll` every finished and cancelled one. The handler gets 1 for confirm and 0 for cancel (or
// the sheet closing otherwise), once; it is dropped before the sheet goes. Main thread only.
#include <functional>

#include <QDialog>

class QLabel;
class QPushButton;

class KyRemoveUploadHistoryAlert : public QDialog {
 public:
  using Handler = std::function<void(unsigned response)>;
  static constexpr const char* kTitle = "确认清除上传记录？";
  static constexpr int kWidth = 360;
  static constexpr int kMinimumHeight = 150;
  static constexpr const char* kSubtitle = "清除后您将无法在电脑端找到该条记录\nOrvane相册小程序中的上传记录将为您保留";
  static constexpr const char* kCleanAllTitle = "确认清除全部已完成的上传记录？";
  static constexpr const char* kCleanAllSubtitle =
      "已完成和已取消的记录将被清除，正在上传的不受影响\nOrvane相册小程序中的上传记录将为您保留";

  // `cleanAll` picks the texts; it is read when the sheet is shown.
  explicit KyRemoveUploadHistoryAlert(QWidget* parent = nullptr, bool cleanAll = false);
  bool cleanAll() const { return cleanAll_; }
  void setCleanAll(bool cleanAll);

  // Keeps the handler and shows the alert as a sheet over `presentingView`'s window.
  void beginSheetModalForViewController(QWidget* presentingView, Handler handler);
  void onConfirmButtonClicked() { finish(1); }
  void onCancelButtonClicked() { finish(0); }
  void reject() override { finish(0); }

  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* subtitleLabel() const { return subtitleLabel_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void applyTexts();
  void finish(unsigned response);

  bool cleanAll_ = false;
  Handler handler_;
  QLabel* titleLabel_ = nullptr;
  QLabel* subtitleLabel_ = nullptr;
  QPushButton* confirm_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
