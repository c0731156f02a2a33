#pragma once
// The small views that show the phases of a duplicate scan: the start screen, the progress header with its cancel
// button, the animation while scanning, the view shown when nothing was found, the completion header with its
// re-scan button, and the column titles above the outline. They forward their buttons to blocks the page sets and
// record the usage events 609 start, 610 cancel and 611 re-scan (protocol 9200). Main thread only.
#include <QWidget>
#include <functional>
#include <string>

class KyThinProgressIndicator;
class QLabel;
class QPushButton;
class QTimer;

// Records one usage event of the duplicates page (protocol 9200); replaceable by tests.
using KyFDUsageReporter = std::function<void(std::int64_t key)>;
void KyFDSetUsageReporter(KyFDUsageReporter reporter);

class KyFindDuplicationsStartViewController : public QWidget {
 public:
  explicit KyFindDuplicationsStartViewController(QWidget* parent = nullptr);
  QPushButton* startButton() const { return start_; }
  std::function<void()> startButtonClickedBlock;
  void startButtonClicked();

 private:
  QPushButton* start_;
};

class KyFindDuplicationsProgressViewController : public QWidget {
 public:
  explicit KyFindDuplicationsProgressViewController(QWidget* parent = nullptr);
  QLabel* titleLabel() const { return title_; }
  QLabel* progressLabel() const { return progressText_; }
  KyThinProgressIndicator* progressView() const { return bar_; }
  QPushButton* cancelButton() const { return cancel_; }
  std::function<void(QPushButton*)> cancelButtonClickedBlock;
  void cancelButtonClicked();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* icon_;
  QLabel* title_;
  QLabel* progressText_;
  KyThinProgressIndicator* bar_;
  QPushButton* cancel_;
};

class KyFindDuplicationsAnimationViewController : public QWidget {
 public:
  explicit KyFindDuplicationsAnimationViewController(QWidget* parent = nullptr);
  QLabel* titleLabel() const { return title_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* title_;
  QTimer* timer_;
  int phase_ = 0;
};

class KyFindDuplicationsResultAnimationViewController : public QWidget {
 public:
  explicit KyFindDuplicationsResultAnimationViewController(QWidget* parent = nullptr);
};

class KyFindDuplicationsCompleteViewController : public QWidget {
 public:
  explicit KyFindDuplicationsCompleteViewController(QWidget* parent = nullptr);
  QLabel* titleLabel() const { return title_; }
  QPushButton* reScanButton() const { return reScan_; }
  void setTitleString(const std::string& text);
  std::function<void()> reScanButtonClickedBlock;
  void reScanClicked();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* icon_;
  QLabel* title_;
  QPushButton* reScan_;
};

class KyDuplicationTitleViewController : public QWidget {
 public:
  explicit KyDuplicationTitleViewController(QWidget* parent = nullptr);
  QLabel* nameTextField() const { return name_; }
  QLabel* folderTextField() const { return folder_; }
  QLabel* folderSizeField() const { return size_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* name_;
  QLabel* folder_;
  QLabel* size_;
};
