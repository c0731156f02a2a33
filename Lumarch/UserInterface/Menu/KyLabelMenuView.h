#pragma once
// The grade menu: a 211 × 70 row with a title, three grade buttons (good 好, medium 中, poor 差) and a hover text,
// placed as the view of a menu entry (the edit menu's grade entry, the clean-up cells' context menus). It shows
// the grade of the record it is given (that button filled and checked), names under the pointer what a click would
// do ("添加标记"好"(1)" or, for the record's own grade, "移除标记"好"(1)"), and tells its delegate which grade was
// picked; the digit keys 1, 2 and 3 ("key_press", key codes 18, 19, 20) pick too, but only while the row is
// enabled. It never grades by itself. A release anywhere on the row closes the menu that holds it. Main thread only.
#include <QWidget>
#include <functional>
#include <limits>
#include <memory>

class KyImageItemModel;
class KyLabelMenuView;
class QLabel;
class QToolButton;

class KyLabelMenuViewDelegate {
 public:
  virtual ~KyLabelMenuViewDelegate() = default;
  virtual void onGoodImageClicked(KyLabelMenuView& view) = 0;
  virtual void onMediumImageClicked(KyLabelMenuView& view) = 0;
  virtual void onPoorImageClicked(KyLabelMenuView& view) = 0;
};

class KyLabelMenuView : public QWidget {
 public:
  static constexpr int kWidth = 211;
  static constexpr int kHeight = 70;
  static constexpr qint64 kNoButton = std::numeric_limits<qint64>::max();

  explicit KyLabelMenuView(QWidget* parent = nullptr);
  ~KyLabelMenuView() override;

  void setDelegate(KyLabelMenuViewDelegate* delegate) { delegate_ = delegate; }  // borrowed
  // The record whose grade the row shows (null: no grade shown).
  void setItemModel(const std::shared_ptr<KyImageItemModel>& model);
  std::shared_ptr<KyImageItemModel> itemModel() const { return model_.lock(); }
  // Run before a key is handled, so the host can bring the row's record and enabled state up to date.
  void setBeforeKey(std::function<void()> hook) { beforeKey_ = std::move(hook); }
  // Rows in the cells' context menus take no keys: the keys grade the main window's selection only.
  void setAcceptsKeys(bool on) { acceptsKeys_ = on; }

  QToolButton* goodButton() const { return buttons_[0]; }
  QToolButton* mediumButton() const { return buttons_[1]; }
  QToolButton* poorButton() const { return buttons_[2]; }
  QLabel* hoverButonInfo() const { return hoverInfo_; }
  QLabel* menuTitleLabel() const { return title_; }
  // The image a button shows now (plain or hover) and the image names of the table.
  std::string buttonImageName(int index) const;
  static std::string normalImageName(int index, bool hasGrade);
  static std::string hoverImageName(int index, bool hasGrade);
  static std::string hoverText(int index, bool hasGrade);
  qint64 whichTrackedID() const { return whichTrackedID_; }
  bool trackEntered() const { return trackEntered_; }

  // The "key_press" key code: 18 good, 19 medium, 20 poor; others, or a disabled row, do nothing.
  void keyPressed(long keyCode);
  // The pointer entered or left button `index`.
  void hoverButton(int index, bool entered);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void press(int index);
  bool hasGrade(int index) const;
  void updateButtons();
  void cancelTracking();

  KyLabelMenuViewDelegate* delegate_ = nullptr;
  std::weak_ptr<KyImageItemModel> model_;
  std::function<void()> beforeKey_;
  QToolButton* buttons_[3] = {};  // children, owned by Qt
  std::string shownImage_[3];
  QLabel* title_ = nullptr;
  QLabel* hoverInfo_ = nullptr;
  qint64 whichTrackedID_ = kNoButton;
  bool trackEntered_ = false;
  bool acceptsKeys_ = true;
};
