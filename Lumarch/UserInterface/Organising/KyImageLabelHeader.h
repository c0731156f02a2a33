#pragma once
// A grade page's own header: the grade's icon, the item count ("%ld 项"), the disk usage, a "选择全部" button and,
// on the poor page, "删除全部". The grade pages show the same in the main toolbar's grade box; this view serves a
// host that embeds it. KyImageLabelFlowLayout is the fixed flow layout of grade grids (106-point items). Main
// thread only.
#include <string>

#include <QWidget>

#include "platform/ui/CollectionLayout.h"

class QLabel;
class QPushButton;

class KyImageLabelHeaderDelegate {
 public:
  virtual ~KyImageLabelHeaderDelegate() = default;
  virtual void onSelectButtonClick() {}
  virtual void onClickDeleteAll() {}
};

class KyImageLabelHeader : public QWidget {
 public:
  explicit KyImageLabelHeader(QWidget* parent = nullptr);
  ~KyImageLabelHeader() override;

  void setDelegate(KyImageLabelHeaderDelegate* delegate) { delegate_ = delegate; }  // borrowed: the host page
  // Node type 103, 104 or 105 (another type keeps the icon and the delete-all button as they are), the item count
  // and the disk usage text; follows the appearance from then on.
  void updateIconWithType(unsigned nodeType, long count, const std::string& memorySize);
  void updateSelectButtonTitle(const std::string& title);
  void updateDeleteAll();
  void onSelect();
  void onDelete();
  void themeChanged(bool dark);

  const std::string& memorySize() const { return memorySize_; }
  QLabel* headerIcon() const { return icon_; }
  QLabel* headerTitleCount() const { return count_; }
  QLabel* headerTitleMemory() const { return memory_; }
  QPushButton* headerButton() const { return select_; }
  QPushButton* deleteAll() const { return deleteAll_; }
  // The image name the icon shows ("" before the first update).
  const std::string& iconName() const { return iconName_; }

 private:
  void setDeleteAllImage(const char* name);

  KyImageLabelHeaderDelegate* delegate_ = nullptr;
  std::string memorySize_;
  std::string iconName_;
  bool themeRegistered_ = false;
  QLabel* icon_;  // children, owned by Qt
  QLabel* count_;
  QLabel* memory_;
  QPushButton* select_;
  QPushButton* deleteAll_;
};

class KyImageLabelFlowLayout : public platform::CollectionViewFlowLayout {
 public:
  // Items 106 x 106, 18 between items, 1 between lines, insets 0 / 25 / 27 / 25 (top, left, bottom, right).
  KyImageLabelFlowLayout();
};
