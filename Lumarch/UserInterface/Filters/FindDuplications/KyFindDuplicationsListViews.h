#pragma once
// Reusable views for a list of duplicate groups: a group header (thumbnail and count), a file row (name, creation
// date, folder; a context menu whose delete entry runs a block) and the flow layout that places them (headers in a
// 90-point column on the left, rows of full width beside them). Main thread only.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/ui/CollectionView.h"

class KyFileSystemItem;
class QLabel;
class QMenu;

class KyDuplicationHeaderView : public platform::CollectionReusableView {
 public:
  explicit KyDuplicationHeaderView(QWidget* parent = nullptr);
  QLabel* imageView() const { return image_; }
  QLabel* countTextField() const { return count_; }
  // Run by a double click on the thumbnail.
  std::function<void(KyDuplicationHeaderView&)> doubleClickBlock;
  void onDoubleClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QLabel* image_;
  QLabel* count_;
};

class KyDuplicationFileViewItem : public platform::CollectionViewItem {
 public:
  explicit KyDuplicationFileViewItem(QWidget* parent = nullptr);
  // "yyyy年MM月dd日 aHH:mm" in zh_CN, with 上午 and 下午 for the period (before a 24-hour hour).
  static std::string dateString(const platform::Date& date, const std::string& timeZone = {});

  void setRepresentedObject(std::shared_ptr<KyFileSystemItem> item);
  const std::shared_ptr<KyFileSystemItem>& representedObject() const { return item_; }
  void setSelected(bool selected) override;
  QLabel* nameTextField() const { return name_; }
  QLabel* createDateTextField() const { return date_; }
  QLabel* folderTextField() const { return folder_; }
  QMenu* optMenu() const { return menu_; }
  std::function<void()> deleteBlock;
  void deleteImage();
  void layoutViews();
  // A right click on a row that is not selected leaves exactly that row selected; on a selected row the whole
  // selection stays.
  void rightMouseDown(platform::CollectionView& view);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::shared_ptr<KyFileSystemItem> item_;
  QLabel* name_;
  QLabel* date_;
  QLabel* folder_;
  QMenu* menu_;
};

class KyFindDuplicationFlowLayout : public platform::CollectionViewFlowLayout {
 public:
  std::vector<platform::LayoutAttributes> attributesInRect(const platform::LayoutRect& rect) const override;
  // The headers and rows as placed for a list `width` points wide.
  static platform::LayoutAttributes placed(platform::LayoutAttributes attributes, double width);
  // Only a change of width lays the list out again.
  static bool shouldInvalidateLayoutForBoundsChange(double currentWidth, double newWidth) {
    return currentWidth != newWidth;
  }
};
