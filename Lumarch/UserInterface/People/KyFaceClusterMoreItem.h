#pragma once
// The "more" tile at the end of a shortened persons section: a rounded box with a note ("查看全部" and the number
// of persons not shown). It follows the theme while it lives and sizes its note by the grid's zoom level.
// A click on it is the page's (the whole list is then shown).
//
// Threads: main thread only (the theme manager calls back on the main queue).
#include <QString>

#include "platform/ui/CollectionView.h"

class QLabel;

class KyFaceClusterMoreItem : public platform::CollectionViewItem {
 public:
  static constexpr const char* kIdentifier = "KyFaceClusterMoreItem";

  KyFaceClusterMoreItem();
  ~KyFaceClusterMoreItem() override;

  void setHiddenCount(long hidden);
  // Note font by zoom level: 24, 18, 14 or 12 points for levels 4, 6, 8 and 10; other levels keep it.
  void setZoomLevel(int level);
  void themeChanged(bool dark);
  QLabel& noteLabel() { return *noteLabel_; }
  QWidget& backView() { return *backView_; }

 private:
  QLabel* noteLabel_ = nullptr;
  QWidget* backView_ = nullptr;
  QWidget* boxView_ = nullptr;
  bool dark_ = false;
};
