#pragma once
// The small sheet a window shows while a file operation runs: a title ("正在压缩 3 个项目"), a bar of the items
// done (0 to 100), the bytes done of the bytes in all, and a cancel button.
//
// The sheet only shows what its owner tells it and reports the cancel button to its delegate; the owner (the
// object that started the task) updates it and dismisses it. It keeps no reference to the task.
//
// A view controller: this object owns the logic, its view is a dialog built on first use (view()), shown
// window-modal over the host's window by presentAsSheetOf(). Once presented, the view belongs to that window (Qt
// parent); if the window goes first, the sheet's updates quietly do nothing. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include <QPointer>

#include "Lumarch/Components/FileSystem/Operations/KyFileOperationIndicatorDelegate.h"

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

class KyFileOperationIndicatorSheetVC final
    : public KyFileOperationProgressIndicator,
      public std::enable_shared_from_this<KyFileOperationIndicatorSheetVC> {
 public:
  // A new sheet with its title, the total bytes of the operation and the delegate (held weakly). The view is not
  // built yet; the caller presents the sheet.
  static std::shared_ptr<KyFileOperationIndicatorSheetVC> indicatorSheetWithTitle(
      std::string title, std::uint64_t totalSize, const std::shared_ptr<KyFileOperationIndicatorDelegate>& delegate);

  KyFileOperationIndicatorSheetVC(std::string title, std::uint64_t totalSize,
                                  const std::shared_ptr<KyFileOperationIndicatorDelegate>& delegate);
  KyFileOperationIndicatorSheetVC(const KyFileOperationIndicatorSheetVC&) = delete;
  KyFileOperationIndicatorSheetVC& operator=(const KyFileOperationIndicatorSheetVC&) = delete;
  // Schedules the view's deletion (it may be inside one of its own events right now).
  ~KyFileOperationIndicatorSheetVC() override;

  // The sheet's dialog, built (and viewDidLoad() run) on first call. Null once the view was built and its
  // window has been destroyed.
  QDialog* view();
  bool isViewLoaded() const { return viewLoaded_; }
  // The outlets; each builds the view when needed.
  QProgressBar* progressIndicator();
  QLabel* titleLabel();
  QLabel* progressLabel();
  QPushButton* cancelButton();

  std::shared_ptr<KyFileOperationIndicatorDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<KyFileOperationIndicatorDelegate>& delegate) { delegate_ = delegate; }
  const std::string& titleString() const { return titleString_; }
  void setTitleString(std::string title) { titleString_ = std::move(title); }
  std::uint64_t totalSize() const { return totalSize_; }
  void setTotalSize(std::uint64_t totalSize) { totalSize_ = totalSize; }

  // Shows the sheet window-modal over `host`'s window (on its own when `host` is null) and returns at once.
  void presentAsSheetOf(QWidget* host);

  // The bar becomes done ÷ total × 100 (0 when total is 0, kept within 0..100) and the label the two byte counts.
  void updateProgress(std::int64_t done, std::int64_t total, std::uint64_t processedFileSize,
                      std::uint64_t totalFileSize) override;
  // Closes the sheet. The owner calls it; the sheet never closes itself.
  void dismiss() override;

  // The cancel button (also Esc and the window's close button): tells the delegate, if there still is one.
  void onCancelButtonClicked();

  // "%@/%@" of the two counts in the desktop's byte-count style.
  static std::string progressText(std::uint64_t processed, std::uint64_t total);

 private:
  class View;
  void loadView();
  void viewDidLoad();

  std::weak_ptr<KyFileOperationIndicatorDelegate> delegate_;
  QPointer<QProgressBar> progressIndicator_;
  QPointer<QLabel> titleLabel_;
  QPointer<QLabel> progressLabel_;
  std::string titleString_;
  std::uint64_t totalSize_ = 0;

  QPointer<View> view_;
  QPointer<QPushButton> cancelButton_;
  bool viewLoaded_ = false;
};
