#pragma once
// The white bubble that shows an uploaded album's QR code under the pointer in the upload manager window. Made once
// per hover by the window, anchored again before each showing, and closed as soon as another window becomes key.
// Main thread only.
#include <QImage>
#include <QPointF>

#include "Lumarch/UserInterface/Menu/KyBaseBubbleController.h"

class QLabel;

class KyMainQRCodeMenu : public KyBaseBubbleController {
 public:
  static constexpr double kWidth = 120, kHeight = 120;
  static constexpr double kImageSide = 92;

  // A bubble anchored at the parent window's zero point until setMenuPoint().
  explicit KyMainQRCodeMenu(QWidget* parentWindow);

  QPointF menuPoint() const { return menuPoint_; }
  // The anchor, in screen space.
  void setMenuPoint(QPointF point);
  void setQRCodeImage(const QImage& image);
  QImage qrCodeImage() const { return image_; }
  QLabel* imageView() const { return imageView_; }

  void showWindow() override;
  void windowDidResignKey() override;

 private:
  QPointF menuPoint_;
  QImage image_;
  QLabel* imageView_ = nullptr;  // a child of the bubble view
};
