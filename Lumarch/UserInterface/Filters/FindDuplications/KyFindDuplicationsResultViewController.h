#pragma once
// The result list of the duplicates page: a four-column outline of the folders that hold duplicate photos. A folder
// row sums up every folder sharing duplicates with it and expands into one pair row per such folder; a same-folder
// row stands alone. A click reports the row's folder relation; hovering a pair row shows a trash button in its size
// column, which asks the page to delete that folder's duplicates. The outline changes nothing itself.
//
// The views: KyOutlineView (the application's disclosure images, the hover background that leaves the right-most
// 30 points plain, no selection highlight), KyFDResultFolderCell (folder icon, title, trash button).
//
// Main thread only.
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Lumarch/Components/FindDuplicatedFiles/Task/FDFolderModel.h"

class KyScrollView;
class QLabel;
class QToolButton;

class KyFDResultDelegate {
 public:
  virtual ~KyFDResultDelegate() = default;
  virtual void didselectRowWithFolderRelate(const FDRelateModel& relate) = 0;
  virtual void deleteFolderWithFolderRelate(const FDRelateModel& relate) = 0;
  virtual void leftSpaceChangedWithSize(double width) = 0;
};

class KyFDResultFolderCell : public QWidget {
 public:
  explicit KyFDResultFolderCell(bool imageHidden, QWidget* parent = nullptr);
  QLabel* titleLabelTextField() const { return title_; }
  QLabel* folderImageView() const { return image_; }
  QToolButton* deleteButton() const { return delete_; }
  // The title, elided to the room the cell has.
  void setTitle(const std::string& text);
  const QString& fullTitle() const { return title; }
  std::function<void(KyFDResultFolderCell&)> deleteHandler;
  void deleteButtonClicked();
  void themeChanged(bool dark);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutSubviews();
  QLabel* image_;
  QLabel* title_;
  QToolButton* delete_;
  QString title;
};

class KyOutlineView : public QTreeWidget {
 public:
  explicit KyOutlineView(QWidget* parent = nullptr);
  // The row the pointer is over (null when none); its hover handlers run on every change.
  QTreeWidgetItem* hoveredItem() const { return hovered_; }
  std::function<void(QTreeWidgetItem*)> mouseInHandler, mouseOutHandler;
  // The hover colour of the current appearance.
  static QColor hoverColor(bool dark);
  // The pointer entering `cell` (a cell widget of `item`) puts it over that row.
  void trackHover(QWidget* cell, QTreeWidgetItem* item);
  // Forgets every row (before the outline is cleared).
  void forgetRows();
  void setHovered(QTreeWidgetItem* item);

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTreeWidgetItem* hovered_ = nullptr;
  std::map<QObject*, QTreeWidgetItem*> cells_;
};

class KyFindDuplicationsResultViewController {
 public:
  using FolderList = FDFolderModel::FolderList;
  explicit KyFindDuplicationsResultViewController(QWidget* parent = nullptr);
  ~KyFindDuplicationsResultViewController();
  QWidget* view() const { return view_; }
  KyOutlineView* outlineView() const { return outline_; }
  // Encloses the outline; its overlay scroller is the outline's.
  KyScrollView* listScrollView() const { return listScrollView_; }
  void setDelegate(KyFDResultDelegate* delegate) { delegate_ = delegate; }  // borrowed; the page outlives it

  const FolderList& dataSource() const { return dataSource_; }
  void setDataSource(FolderList list) { dataSource_ = std::move(list); }
  void reloadData();
  void expandFirstItem();
  void addArrayWithArray(const FolderList& list);
  void cleanDataSource() { dataSource_.clear(); }
  void resetArrayWithArray(const FolderList& list) { dataSource_ = list; }
  // The record a row shows (null for none).
  std::shared_ptr<FDFolderModel> recordOf(QTreeWidgetItem* item) const;
  // A click on a row: reports its relation and leaves no row selected.
  void selectRow(QTreeWidgetItem* item);
  void themeChanged(bool dark);

 private:
  QTreeWidgetItem* makeRow(const std::shared_ptr<FDFolderModel>& record, QTreeWidgetItem* parent);
  KyFDResultFolderCell* sizeCell(QTreeWidgetItem* item) const;

  QWidget* view_;
  KyScrollView* listScrollView_;
  KyOutlineView* outline_;
  KyFDResultDelegate* delegate_ = nullptr;
  FolderList dataSource_;
  std::map<QTreeWidgetItem*, std::shared_ptr<FDFolderModel>> rows_;
};
