#pragma once
// The grade row of the edit menu: three buttons, good (好), medium (中) and poor (差), side by side in one menu row.
// It shows the grade of the record it is given (that button is checked) and tells its delegate which button was
// pressed; the digit keys 1, 2 and 3 ("key_press", key codes 18, 19, 20) press them too.
// The row never grades by itself: the delegate decides. Main thread only.
#include <QWidget>
#include <memory>

class KyImageItemModel;
class KyLabelMenuView;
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
  explicit KyLabelMenuView(QWidget* parent = nullptr);
  ~KyLabelMenuView() override;

  void setDelegate(KyLabelMenuViewDelegate* delegate) { delegate_ = delegate; }  // borrowed
  // The record whose grade the row shows (null: no grade shown).
  void setItemModel(const std::shared_ptr<KyImageItemModel>& model);
  std::shared_ptr<KyImageItemModel> itemModel() const { return model_.lock(); }

  QToolButton* goodButton() const { return good_; }
  QToolButton* mediumButton() const { return medium_; }
  QToolButton* poorButton() const { return poor_; }

  // The "key_press" key code: 18 good, 19 medium, 20 poor.
  void keyPressed(long keyCode);

 private:
  void press(QToolButton* button);

  KyLabelMenuViewDelegate* delegate_ = nullptr;
  std::weak_ptr<KyImageItemModel> model_;
  QToolButton* good_ = nullptr;  // children, owned by Qt
  QToolButton* medium_ = nullptr;
  QToolButton* poor_ = nullptr;
};
