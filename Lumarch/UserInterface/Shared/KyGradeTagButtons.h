#pragma once
// The two grade tag buttons of the image and video cells: good at the bottom right, poor at the top left, each
// 30 × 30 points (a 16-point mark on the smallest thumbnails) and 4 points inside the cell's edges. A graded record shows the button of its grade; an ungraded
// one shows both hover buttons while the mouse is over the cell. The buttons are made on first use, as children of
// the cell's thumbnail view. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include <QAbstractButton>

// A borderless button that draws one named image.
class KyTagButton : public QAbstractButton {
 public:
  explicit KyTagButton(QWidget* parent = nullptr);
  // Image and alternate image (pressed) alike.
  void setImageName(const std::string& name);
  const std::string& imageName() const { return imageName_; }
  QSize sizeHint() const override { return {30, 30}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string imageName_;
};

class KyGradeTagButtons {
 public:
  static constexpr std::int64_t kGood = 1000;
  static constexpr std::int64_t kPoor = 3000;
  static constexpr int kSize = 30;
  static constexpr int kInset = 4;

  // `host` is the thumbnail view the buttons live in and `cell` the cell whose edges place them; both borrowed,
  // the cell owning the host. The clicks call the given actions.
  KyGradeTagButtons(QWidget* host, QWidget* cell, std::function<void()> onGood, std::function<void()> onPoor);

  static constexpr int kMarkSize = 16;

  // Whether the buttons may show at all: the page allows them.
  static bool allowed(bool needShowTagButton);
  // The smallest thumbnails ("KyRowItemCountKind" 0): a graded record shows its grade as a kMarkSize mark that
  // ignores the mouse, and an ungraded one shows no hover buttons.
  static bool marksOnly();

  // Made on first use; never null afterwards.
  KyTagButton* good();
  KyTagButton* poor();
  bool hasButtons() const { return good_ != nullptr; }

  // The refresh after a binding or a size-class change: the button of the grade with its tip image, else the
  // hover image, hidden.
  void update(std::int64_t grade, bool allowed);
  // The refresh after a grade change: only the button of the grade shows.
  void updateState(std::int64_t grade, bool allowed);
  // Hover: a graded record keeps its one button; an ungraded record shows both hover buttons while inside.
  void hover(std::int64_t grade, bool inside, bool allowed);
  // After a click toggled the grade (the mouse is over the cell).
  void afterGoodClick(std::int64_t grade);
  void afterPoorClick(std::int64_t grade);
  void hideBoth();
  // Drops both buttons (made afresh on next use).
  void drop();
  // Places the buttons after the cell or the host changed size.
  void place();

 private:
  KyTagButton* make(std::function<void()> action);

  QWidget* host_;
  QWidget* cell_;
  std::function<void()> onGood_;
  std::function<void()> onPoor_;
  KyTagButton* good_ = nullptr;  // children of host_
  KyTagButton* poor_ = nullptr;
};
