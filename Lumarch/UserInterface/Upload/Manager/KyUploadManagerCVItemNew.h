#pragma once
// One card of the upload manager window: an album upload's cover, title, status text, progress and finish date,
// with the buttons its state allows (pause or resume, cancel, retry the failed files, remove). While the pointer
// rests on the card it shows the album's QR code over a dark overlay (without a code until the album exists).
// The card follows its batch's counts, state and speed from setTask() until it gets another batch or goes; changes
// arriving on other threads are applied on the main thread. The buttons' decisions go to the delegate (the
// window's content), except retry, which the card sends to its batch.
// Main thread only.
#include <memory>

#include <QImage>

#include "Lumarch/ui/KyTrackingView.h"
#include "platform/ui/CollectionView.h"

class KyFileBatchUploadTask;
class KyThinProgressIndicator;
class KyUploadManagerCVItemNew;
class QLabel;
class QPushButton;

class KyUploadManagerCVItemDelegateNew {
 public:
  virtual ~KyUploadManagerCVItemDelegateNew() = default;
  virtual void resumeButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew& item) = 0;
  virtual void suspendButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew& item) = 0;
  virtual void stopButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew& item) = 0;
  virtual void cancelButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew& item) = 0;
  virtual void removeButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew& item) = 0;
  virtual void showButtonClickedOnUploadCVItem(KyUploadManagerCVItemNew& item) = 0;
};

class KyUploadManagerCVItemNew : public platform::CollectionViewItem, public NSViewTrackingAreaDelegate {
 public:
  static constexpr const char* kIdentifier = "KyUploadManagerCVItemNew";
  static constexpr double kCornerRadius = 6;
  static constexpr double kQRCodeSide = 92;

  explicit KyUploadManagerCVItemNew(QWidget* parent = nullptr);
  ~KyUploadManagerCVItemNew() override;

  const std::shared_ptr<KyFileBatchUploadTask>& task() const { return task_; }
  // Stops following the previous batch, shows the new one (title, cover, texts) and follows it; null clears.
  void setTask(std::shared_ptr<KyFileBatchUploadTask> task);
  // Borrowed: the window's content, which outlives its cards' use.
  void setDelegate(KyUploadManagerCVItemDelegateNew* delegate) { delegate_ = delegate; }
  bool showQRCode() const { return showQRCode_; }

  // Progress, buttons, status text and (finished) date from the batch; nothing while the QR overlay shows.
  void updateView();
  // Which of the buttons, the progress and the date show for the batch's state.
  void updateButtonStatus();

  void onSuspendOrResumeButtonClicked();
  void onResumeButtonClicked() { onSuspendOrResumeButtonClicked(); }
  void onSuspendButtonClicked() { onSuspendOrResumeButtonClicked(); }
  void onCancelButtonClicked();
  void onRemoveButtonClicked();
  void onRetryButtonClicked();
  void enterShowQRCodeMode();
  void leaveShowQRCodeMode();

  // Redraws the card, its texts and its buttons for the light or dark appearance now.
  void themeChanged();

  void prepareForReuse() override;
  // The card's hover (from its tracking view).
  void onMouseHover(QWidget* view, bool entered) override;

  // --- views, for tests ---
  KyTrackingView* containerView() const { return containerView_; }
  // The cover shown (null while it loads or when there is none).
  QImage coverImage() const;
  QWidget* overlayShdowView() const { return overlayShdowView_; }
  QWidget* overlayView() const { return overlayView_; }
  QLabel* QRCodeImageView() const { return qrCodeImageView_; }
  QLabel* QRCodeDescLabel() const { return qrCodeDescLabel_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* coverImageView() const { return coverImageView_; }
  QLabel* statusLabel() const { return statusLabel_; }
  QLabel* timeLabel() const { return timeLabel_; }
  KyThinProgressIndicator* progressIndicator() const { return progressIndicator_; }
  QPushButton* resumeButton() const { return resumeButton_; }
  QPushButton* pauseButton() const { return pauseButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QPushButton* removeButton() const { return removeButton_; }
  QPushButton* retryButton() const { return retryButton_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void observe();
  void stopObserving();
  void loadCover();

  std::shared_ptr<KyFileBatchUploadTask> task_;
  KyUploadManagerCVItemDelegateNew* delegate_ = nullptr;
  bool showQRCode_ = false;
  // Shared with the observers' posted updates: they do nothing once the card is gone or shows another batch.
  struct Follow;
  std::shared_ptr<Follow> follow_;
  KyTrackingView* containerView_ = nullptr;  // children, owned by Qt
  QWidget* overlayShdowView_ = nullptr;
  QWidget* overlayView_ = nullptr;
  QLabel* qrCodeImageView_ = nullptr;
  QLabel* qrCodeDescLabel_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QLabel* coverImageView_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  KyThinProgressIndicator* progressIndicator_ = nullptr;
  QPushButton* resumeButton_ = nullptr;
  QPushButton* pauseButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* removeButton_ = nullptr;
  QPushButton* retryButton_ = nullptr;
};
