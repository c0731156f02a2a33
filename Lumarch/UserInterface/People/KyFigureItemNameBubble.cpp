/*
 * Builds one bubble window holding both a name label and a fixed hint, and shows only the one
 * picked by the type given at construction. A view's rectangle is turned into bottom-left window
 * coordinates, the anchor is set from it, and then the bubble is shown. The anchor uses the
 * window's height at that moment, so any resize has to come before anchoring.
 */
#include "Lumarch/UserInterface/People/KyFigureItemNameBubble.h"

#include <QColor>
#include <QLabel>
#include <QRect>
#include <QVBoxLayout>

#include "platform/ui/HexColor.h"
#include "platform/ui/Windows.h"

KyFigureItemNameBubble::KyFigureItemNameBubble(QWidget* parentWindow, std::uint64_t bubbleType)
    : KyBaseBubbleController(parentWindow, QPointF(0, 0),
                             bubbleType == kNameBubble ? QSizeF(kNameWidth, kNameHeight)
                                                       : QSizeF(kSmartCircleWidth, kSmartCircleHeight)),
      bubbleType_(bubbleType) {
  KyBubbleView* view = bubble();
  view->setObjectName("KyFigureItemNameBubble");
  auto* layout = new QVBoxLayout(view);
  // The larger bottom margin keeps the text clear of the arrow.
  layout->setContentsMargins(6, 2, 6, KyBubbleView::kArrowHeight + 2);
  nameBox_ = new QWidget(view);
  auto* nl = new QVBoxLayout(nameBox_);
  nl->setContentsMargins(0, 0, 0, 0);
  nameLabel_ = new QLabel(nameBox_);
  nameLabel_->setAlignment(Qt::AlignCenter);
  nameLabel_->setStyleSheet("color: white; font-size: 12px;");
  nl->addWidget(nameLabel_);
  smartCircleBox_ = new QWidget(view);
  auto* sl = new QVBoxLayout(smartCircleBox_);
  sl->setContentsMargins(0, 0, 0, 0);
  smartCircleLabel_ = new QLabel(kSmartCircleText, smartCircleBox_);
  smartCircleLabel_->setAlignment(Qt::AlignCenter);
  smartCircleLabel_->setWordWrap(true);
  smartCircleLabel_->setStyleSheet("color: white; font-size: 12px;");
  sl->addWidget(smartCircleLabel_);
  layout->addWidget(nameBox_);
  layout->addWidget(smartCircleBox_);

  if (bubbleType_ == kSmartCircleBubble) updateName("", kSmartCircleWidth);
  const bool name = bubbleType_ == kNameBubble;
  bubbleWindow()->resize(name ? QSize(kNameWidth, kNameHeight) : QSize(kSmartCircleWidth, kSmartCircleHeight));
  // A hidden widget takes no room in the layout, so the box that stays visible gets the whole
  // content area.
  smartCircleBox_->setVisible(!name);
  smartCircleLabel_->setVisible(!name);
  nameBox_->setVisible(name);
  nameLabel_->setVisible(name);
}

void KyFigureItemNameBubble::updateName(const std::string& name, double width) {
  nameLabel_->setText(QString::fromStdString(name));
  // Takes off the layout's 6-point margins on both sides: a width of 74 leaves 62 for the text.
  // Widths below 12 give 0 rather than a negative size.
  nameLabel_->setFixedWidth(std::max(0, static_cast<int>(width) - 12));
}

QRectF KyFigureItemNameBubble::rectInWindowBase(const QWidget* view, const QRect& rect) {
  const QWidget* window = view->window();
  // Qt counts y downwards, so it is flipped here: in a window 600 high, a rectangle 40 high with
  // its top at 100 gets y = 600 - 140 = 460, its bottom edge.
  const QPoint topLeft = view->mapTo(window, rect.topLeft());
  return QRectF(topLeft.x(), window->height() - (topLeft.y() + rect.height()), rect.width(), rect.height());
}

void KyFigureItemNameBubble::anchorAboveItem(const QRectF& item, double dx) {
  const double bh = bubbleWindow()->height();
  // With y pointing up, y + height is the item's top edge: 460 + 40 plus a bubble 50 high gives
  // 550.
  setAnchorPoint(QPointF(item.x() + dx, item.y() + item.height() + bh));
}

void KyFigureItemNameBubble::configWindowFrame(const QRectF& itemInWindowBase) {
  bubbleWindow()->resize(QSize(kSmartCircleWidth, kSmartCircleHeight));
  bubbleWindow()->update();
  anchorAboveItem(itemInWindowBase, 21);
}

void KyFigureItemNameBubble::showWindow() {
  KyBubbleWindow* w = bubbleWindow();
  if (!w) return;
  KyBubbleView* view = bubble();
  view->setAlignment(4);
  view->setCanResetArrowLocation(true);
  view->setArrowLocation(3);
  view->setCanResetArrowLocation(false);
  view->setCornerFlags(3);
  view->setBackgroundColor(hx_colorWithHexString("333333"));
  view->update();
  // The anchor must be set by now, since the origin is taken from it before the window appears.
  updateOriginFromAnchor();
  w->setClosing(false);
  if (parentBubbleWindow()) platform::Windows::addChildWindow(parentBubbleWindow(), w);
  w->orderFrontAnimated();
  platform::Windows::makeKeyAndOrderFront(w);
  registerKeyStateEventTap();
}

void KyFigureItemNameBubble::windowDidResignKey() {
  // A missing or already hidden window is left alone.
  if (bubbleWindow() && bubbleWindow()->isVisible()) close();
}
