#pragma once
// One row of the bubble menus: an optional check mark or icon at (10, 5, 17, 17), a one-line title at
// (35, 5, width − 35, 17), and over the whole row a flat button that carries the row's action (its sender is that
// button, whose parent is the row). With hover state the row paints "444444" (dark) or "efefef" (light) while the
// pointer is over it; a highlighted row has a 1-point line along its bottom edge. Main thread only.
#include <functional>
#include <string>

#include <QWidget>

class QLabel;
class QPushButton;

class KyMenuItemView : public QWidget {
 public:
  using Action = std::function<void(QPushButton* sender)>;

  KyMenuItemView(const std::string& title, const QRect& frame, bool hasHoverState, QWidget* parent = nullptr);

  std::string title() const;
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  bool isHighlight() const { return isHighlight_; }
  void setIsHighlight(bool highlight);
  bool isHovering() const { return hovering_; }
  bool hasItemIcon() const { return hasItemIcon_; }
  void setMenuItemIcon(const QImage& image);
  void setTarget(Action action);
  bool isEqualMenu(const QObject* sender) const;

  QLabel* menuIcon() const { return menuIcon_; }
  QLabel* menuLabel() const { return menuLabel_; }
  QPushButton* menuButton() const { return menuButton_; }
  QWidget* bottomLine() const { return bottomLine_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The sort menu's check mark ("toolbar_sort_menu_selected") in the appearance.
  void setCheckMark(bool dark);
  QLabel* menuIcon_;
  QLabel* menuLabel_;
  QPushButton* menuButton_;
  QWidget* bottomLine_ = nullptr;
  bool selected_ = false;
  bool hasHoverState_;
  bool hovering_ = false;
  bool isHighlight_ = false;
  bool hasItemIcon_ = false;
  Action action_;
};
