/*
 * Centres a square picture in a bubble and brings that bubble to the front at a stored screen
 * point. The constructor builds the label once; setMenuPoint and setQRCodeImage may then come in
 * either order before showWindow, which applies the stored point again. Losing key status closes
 * the bubble if it is still visible.
 */
#include "Lumarch/UserInterface/Upload/Manager/KyMainQRCodeMenu.h"

#include <QLabel>
#include <QPixmap>

#include "platform/ui/HexColor.h"
#include "platform/ui/Windows.h"

KyMainQRCodeMenu::KyMainQRCodeMenu(QWidget* parentWindow)
    : KyBaseBubbleController(parentWindow, QPointF(0, 0), QSizeF(kWidth, kHeight + KyBubbleView::kArrowHeight)) {
  KyBubbleView* view = bubble();
  view->setObjectName("KyMainQRCodeMenu");
  imageView_ = new QLabel(view);
  imageView_->setObjectName("imageView");
  imageView_->setAlignment(Qt::AlignCenter);
  // Under a top arrow the body starts below the arrow's strip.
  imageView_->setGeometry(static_cast<int>((kWidth - kImageSide) / 2),
                          KyBubbleView::kArrowHeight + static_cast<int>((kHeight - kImageSide) / 2),
                          static_cast<int>(kImageSide), static_cast<int>(kImageSide));
  bubbleWindow()->resize(QSize(static_cast<int>(kWidth), static_cast<int>(kHeight) + KyBubbleView::kArrowHeight));
}

void KyMainQRCodeMenu::setMenuPoint(QPointF point) {
  menuPoint_ = point;
  setAnchorPoint(point);
}

void KyMainQRCodeMenu::setQRCodeImage(const QImage& image) {
  image_ = image;
  if (image.isNull()) {
    imageView_->clear();
    return;
  }
  // Shown at 92 points; a code drawn for the screen's scale keeps its pixels (no smoothing).
  QImage shown = image;
  // A code 184 pixels wide gets ratio 2 and so shows 92 points wide; one of 60 pixels stays at
  // ratio 1 and sits centred at its own size instead of being enlarged.
  const qreal ratio = std::max<qreal>(1, image.width() / kImageSide);
  shown.setDevicePixelRatio(ratio);
  imageView_->setPixmap(QPixmap::fromImage(shown));
}

void KyMainQRCodeMenu::showWindow() {
  KyBubbleWindow* w = bubbleWindow();
  if (!w) return;
  KyBubbleView* view = bubble();
  view->setAlignment(0);
  view->setCanResetArrowLocation(true);
  view->setArrowLocation(1);
  view->setBackgroundColor(hx_colorWithHexString("ffffff"));
  view->update();
  // The stored point goes in before the origin is worked out from it, and both come before the
  // window is ordered front.
  setAnchorPoint(menuPoint_);
  updateOriginFromAnchor();
  w->setClosing(false);
  if (parentBubbleWindow()) platform::Windows::addChildWindow(parentBubbleWindow(), w);
  w->orderFrontAnimated();
  platform::Windows::makeKeyAndOrderFront(w);
  registerKeyStateEventTap();
}

void KyMainQRCodeMenu::windowDidResignKey() {
  if (bubbleWindow() && bubbleWindow()->isVisible()) close();
}
