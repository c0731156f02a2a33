#pragma once
// The sidebar's outline view: selection by row and by node type, a reload that restores the selection on the next
// turn of the main queue (to the same node, wherever its row went; by row when the node is gone), the cell and triangle offsets, double-click expansion and the guide-tip signal on
// every mouse press. Items are KyTreeNodeAdapter pointers owned by the view controller's tree. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/OutlineView.h"

class KyTreeNodeAdapter;

class KyTreeOutlineView : public platform::OutlineView {
 public:
  explicit KyTreeOutlineView(QWidget* parent = nullptr);
  ~KyTreeOutlineView() override;

  // Called before every reload (the controller drops what it handed out).
  std::function<void()> willReloadData;

  KyTreeNodeAdapter* nodeAtRow(int row) const;
  // Selects the row when its node can be selected; nothing otherwise.
  void selectRow(int row);
  // The first row (of rows 0 to 999) whose node has the type goes to selectRow(); nothing when none.
  void selectItemWithNodeType(unsigned long long type);
  // Reloads and, on the next turn of the main queue, selects the node of targetRow() again: the row of the same
  // type and path when one is shown, else targetRow() (row 2 when it is below 2 or now a category). A call while a
  // restore is pending does nothing.
  void reloadDataWithSelectedState();
  // The same restore for rows the caller has just reloaded (and expanded): no second reload.
  void restoreSelectedState();
  void reloadData();
  int targetRow() const { return targetRow_; }
  // True while a reload puts the selection back on its row (reloadDataWithSelectedState), not the user choosing.
  bool isRestoringSelection() const { return restoringSelection_; }
  // The row to restore, and its node (type and path) as it is now.
  void setTargetRow(int row);
  // Selects without the canSelect test (restores and menus).
  void selectRowDirectly(int row);
  static bool restorePending();

  QRect frameOfOutlineCellAtRow(int row) const override;
  QRect frameOfCellAtColumn(int column, int row) const override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  using NodeKey = std::pair<unsigned long long, std::optional<std::string>>;
  std::optional<NodeKey> keyOfRow(int row) const;
  int rowOfKey(const NodeKey& key) const;
  void restoreSelectedStateAfter(bool reload);

  int targetRow_ = -1;
  std::optional<NodeKey> targetKey_;
  bool restoringSelection_ = false;
  bool alive_ = true;
};
