#pragma once
// The sidebar's row and cell views: a text cell for categories, a text cell with a small button and grey extra text
// for the common-folders and devices categories, an image-and-text cell (icon, title, count) for every other row
// with the inline rename field of folder rows, the row view drawing the selection backdrop and the drop feedback,
// the view laid over the sidebar, and the sidebar's background. Main thread only.
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/Tree/KyTreeNodeAdapter.h"
#include "platform/ui/OutlineView.h"

class KyTreeTextCellView : public platform::OutlineCellView, public KyTreeNodeAdapterDelegate {
 public:
  explicit KyTreeTextCellView(QWidget* parent = nullptr);
  ~KyTreeTextCellView() override;

  KyTreeNodeAdapter* adapter() const { return adapter_.lock().get(); }
  virtual void setAdapter(KyTreeNodeAdapter* adapter);
  const std::string& text() const { return text_; }
  void setText(std::string text);
  virtual QColor textColor() const;
  virtual QFont textFont() const;
  QLineEdit* renameTextField() const { return renameTextField_; }
  // The rename field shows: the title is not drawn under it.
  bool isRenaming() const { return renameTextField_ && renameTextField_->isVisible(); }

  void onSelected(bool selected) override;
  void onEditTitle() override;
  // Closes the rename field, renaming when its text is not empty and differs from the title.
  void hideRenameTextField();
  // Return in the field: renames with the text; Escape only closes.
  void controlTextDidEndEditing(bool committed);
  void prepareForReuse() override;

  // Told the outcome of every rename this cell asked for (the controller shows refusals).
  static void setRenameObserver(std::function<void(KyTreeNodeAdapter::RenameResult, const std::string& name)> f);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void rename(const std::string& name);
  static bool isDark();

  std::weak_ptr<KyTreeNodeAdapter> adapter_;  // the row; the cell is its delegate while bound
  std::string text_;
  QPointer<QLineEdit> renameTextField_;
  bool observing_ = false;
};

class KyTreeTextWithFuncCellView : public KyTreeTextCellView {
 public:
  using KyTreeTextCellView::KyTreeTextCellView;
  void setFuncButton(QPushButton* button);
  void removeFuncButtons();
  QPushButton* funcButton() const { return funcButton_; }
  void setExtraInfo(std::string info);
  const std::string& extraInfo() const { return extraInfo_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  virtual void placeButton();
  QPointer<QPushButton> funcButton_;
  std::string extraInfo_;
};

class KyTreeImageAndTextCellView : public KyTreeTextWithFuncCellView {
 public:
  explicit KyTreeImageAndTextCellView(QWidget* parent = nullptr);
  ~KyTreeImageAndTextCellView() override;
  void setAdapter(KyTreeNodeAdapter* adapter) override;
  const std::string& memoryInfo() const { return memoryInfo_; }
  void setMemoryInfo(std::string info);
  QColor textColor() const override;
  QFont textFont() const override;
  QColor countColor() const;
  // Re-reads the count and the title from the adapter.
  void refresh();
  // Where the title is drawn: after the icon, up to the count (as wide as the count needs) and the button.
  QRect titleRect() const;
  // The title does not fit its room and is drawn cut short: the row's tool tip then gives the whole name.
  bool isTitleCut() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void placeButton() override;

 private:
  std::string image_;
  std::string memoryInfo_;
};

class KyTreeTableRowView : public platform::OutlineRowView {
 public:
  explicit KyTreeTableRowView(QWidget* parent = nullptr);
  void setNodeAdapter(KyTreeNodeAdapter* adapter);
  KyTreeNodeAdapter* nodeAdapter() const { return adapter_.lock().get(); }
  void setSelected(bool selected) override;
  // The selection backdrop is shown: selected, and not a category or the root.
  bool backdropShown() const;
  void setDropTarget(bool on);
  bool isDropTarget() const { return dropTarget_; }
  void prepareForReuse() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::weak_ptr<KyTreeNodeAdapter> adapter_;
  bool hover_ = false;
  bool dropTarget_ = false;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

// Laid over the whole sidebar; takes no mouse events and no drops, so everything reaches the outline view. Its two
// drag answers make dropped folders common folders, for a build that lets it take drags.
class KyTreeDragVeiw : public QWidget {
 public:
  explicit KyTreeDragVeiw(QWidget* parent = nullptr);
  // Copy when at least one dragged name is an existing folder; none otherwise.
  static unsigned draggingEntered(const std::vector<std::string>& names);
  // Adds the dragged folders (not packages) to the common folders and watches them. Always true.
  static bool performDragOperation(const std::vector<std::string>& names);
};

// The row view of the metadata panel's outline: a flat grey selection over the whole row (nothing when the outline
// shows no selection).
class KyOutlineViewCell : public platform::OutlineRowView {
 public:
  using platform::OutlineRowView::OutlineRowView;
  void setShowsSelection(bool on) { showsSelection_ = on; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool showsSelection_ = true;
};

// The sidebar's background: a flat fill (no blur behind the window on this desktop), light or dark.
class KyTreeView : public QWidget {
 public:
  explicit KyTreeView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The icon of a named image, or our drawn stand-in when the application has no picture of that name.
QPixmap KyTreeIcon(const std::string& name, int size, bool dark);
