#pragma once
// The sort menu: a bubble under the toolbar's sort button listing the seven ways the grids can be ordered and
// grouped, the current one with a check mark. Rows, bottom-up in the bubble (so "日视图" reads first from the top):
// 修改时间 (6), 拍摄时间 (5), 文件名 (4), 标记 (3), 大小 (2), 格式 (1), 日视图 (0); the number is the menu's own
// sort type. Picking a row tells the delegate with the row's title and closes the bubble. The toolbar maps the
// menu's numbering to the grid's order types (kSortRows below).
//
// KyImageSortButton: the small drawn button (icon, title, arrow) that names a grouping.
//
// Main thread only.
#include <QAbstractButton>
#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/UserInterface/Menu/KyBaseBubbleController.h"

class KyMenuItemView;

// One row of the menu and what a choice of it means for the grid.
struct KySortRow {
  unsigned menuType;       // the menu's numbering, 0 to 6
  const char* title;       // the row's text
  unsigned orderType;      // the grid's order type (KySetting imageSetOrderType)
  int usageKey;            // usage event of the choice (protocol 9200)
  bool shownOnDevicePages; // the times and the mark are not offered on device pages
};
// In the menu's row order, from the bottom row up.
extern const KySortRow kSortRows[7];
// The row of a menu type; null above 6.
const KySortRow* KySortRowForMenuType(unsigned menuType);
// The menu type of a grid order type; 0 (day view) for an unknown one.
unsigned KySortMenuTypeForOrderType(unsigned orderType);

class KySortMenuDelegate {
 public:
  virtual ~KySortMenuDelegate() = default;
  virtual void onLastModifyTimeView(const std::string& /*title*/) {}
  virtual void onShotTimeView(const std::string& /*title*/) {}
  virtual void onFileNameView(const std::string& /*title*/) {}
  virtual void onTagView(const std::string& /*title*/) {}
  virtual void onSizeView(const std::string& /*title*/) {}
  virtual void onTypeView(const std::string& /*title*/) {}
  virtual void onDayView(const std::string& /*title*/) {}
  virtual void onSortMenuWillClose() {}
};

class KySortMenu : public KyBaseBubbleController {
 public:
  static constexpr int kRowWidth = 121;
  static constexpr int kRowHeight = 27;
  static constexpr int kRowStep = 28;

  // `delegate` is held weakly.
  KySortMenu(QWidget* parentWindow, const std::weak_ptr<KySortMenuDelegate>& delegate, unsigned currentSortType);
  ~KySortMenu() override;

  unsigned sortMenuType() const { return sortMenuType_; }
  QPointF menuPoint() const { return menuPoint_; }
  void setMenuPoint(QPointF p) { menuPoint_ = p; }
  // The rows in table order (bottom row first).
  const std::vector<KyMenuItemView*>& menuItems() const { return rows_; }
  KyMenuItemView* rowForMenuType(unsigned menuType) const;
  // The row's frame in the bubble's bottom-up coordinates, as last laid out.
  QRect rowFrame(unsigned menuType) const;

  void updateCurrentSortType(unsigned type);
  // YES hides the modification-time, shot-time and mark rows (device pages); NO does nothing.
  void updateMenuItemState(bool hide);
  void updateMenuWithType(unsigned type, bool hidden);
  void calculationLayouts();

  void showWindow() override;
  void windowDidResignKey() override;
  void windowWillClose() override;

  // The row actions (a click on a row); public so that the toolbar and tests can drive them.
  void choose(unsigned menuType);

 private:
  void updateSelected();

  std::weak_ptr<KySortMenuDelegate> delegate_;
  unsigned sortMenuType_;
  QPointF menuPoint_;
  std::vector<KyMenuItemView*> rows_;  // children of the bubble view
  std::vector<QRect> frames_;          // bottom-up frames of rows_
};

class KyImageSortButton : public QAbstractButton {
 public:
  explicit KyImageSortButton(QWidget* parent = nullptr);

  unsigned type() const { return type_; }
  void setType(unsigned type);
  bool isPressed() const { return pressed_; }
  void setPressed(bool pressed);

  // 1 "添加日期", 4 "添加年份", 6 "大小", anything else "添加月份".
  static std::string titleForType(unsigned type);
  QImage iconImage() const;
  QImage arrowImage() const;
  // The frames of icon, title and arrow, and the button's size, after updateContents().
  QRect iconFrame() const { return iconFrame_; }
  QRect textFrame() const { return textFrame_; }
  QRect arrowFrame() const { return arrowFrame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void updateContents();

  unsigned type_ = 0;
  bool pressed_ = false;
  QRect iconFrame_, textFrame_, arrowFrame_;
};
