#pragma once
// The summary shown at the top of the poor page after the whole page went to the trash: a trash picture, the
// number of items moved, the space they took (number and unit apart) and a "完成" button that takes the panel
// away. A plain child of the page, 420 × 120 points, centred along the top edge; it does not block the page.
// Main thread only.
#include <QWidget>
#include <cstdint>
#include <string>

class QLabel;
class QPushButton;

class KyBadImageAlertController : public QWidget {
 public:
  static constexpr int kWidth = 420;
  static constexpr int kHeight = 120;
  // Shown at once in `parent` (none: made but shown nowhere).
  KyBadImageAlertController(QWidget* parent, std::int64_t deleteCount, const std::string& deleteSize);

  QLabel* imageView() const { return imageView_; }
  QLabel* itemCount() const { return itemCount_; }
  QLabel* sizeNumber() const { return sizeNumber_; }
  QLabel* sizeUnit() const { return sizeUnit_; }
  QPushButton* doneButton() const { return doneButton_; }
  void onClickDone();
  void themeChanged(bool dark);
  // The panel's frame in its parent for a parent of that size (origin at the top left, as the toolkit counts).
  static QRect frameInParent(const QSize& parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool dark_ = false;
  QLabel* imageView_ = nullptr;  // children, owned by Qt
  QLabel* itemCount_ = nullptr;
  QLabel* sizeNumber_ = nullptr;
  QLabel* sizeUnit_ = nullptr;
  QPushButton* doneButton_ = nullptr;
};
