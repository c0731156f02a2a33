#pragma once
// The insertion bar of the people page while a person is dragged to a new place: a 2-point bar in RGB 0, 144, 255
// that starts at the middle of the gap and ends 2.5 points below the top edge, `gapHeight` points high (the person
// tile's avatar height).
//
// Threads: main thread only.
#include <QColor>

#include "platform/ui/CollectionView.h"

class KyFaceClusterItemGapView : public platform::CollectionReusableView {
 public:
  explicit KyFaceClusterItemGapView(QWidget* parent = nullptr);
  int gapHeight() const { return gapHeight_; }
  void setGapHeight(int h);
  QColor gapColor() const { return gapColor_; }
  // The bar's rectangle within `bounds`: at half the width, from 2.5 below the top, 2 wide, gapHeight high.
  QRectF barRect(const QRectF& bounds) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int gapHeight_ = 0;
  QColor gapColor_{0, 144, 255};
};
