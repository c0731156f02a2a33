/*
 * Draws a name in a rounded blue bubble and places it next to a given rectangle on the screen.
 * updateName sets the text and fits the window to it, showUnder works out the position from that
 * size, and paintEvent supplies the background.
 */
#include "Lumarch/UserInterface/People/KyFigureItemPopover.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>

namespace {
const QColor kSystemBlue(0, 122, 255);
constexpr int kMaxNameWidth = 240;  // a very long name is cut with an ellipsis rather than a bubble across the page
}  // namespace

KyFigureItemPopover::KyFigureItemPopover(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName("KyFigureItemPopover");
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Keeps the corners outside the rounded rectangle see-through, which leaves the whole background
  // to paintEvent.
  setAttribute(Qt::WA_TranslucentBackground);
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(10, 5, 10, 5);
  nameLabel_ = new QLabel(this);
  nameLabel_->setAlignment(Qt::AlignCenter);
  QPalette p = nameLabel_->palette();
  p.setColor(QPalette::WindowText, Qt::white);
  nameLabel_->setPalette(p);
  l->addWidget(nameLabel_);
}

void KyFigureItemPopover::updateName(const std::string& name) {
  const QString text = QString::fromStdString(name);
  nameLabel_->setText(nameLabel_->fontMetrics().elidedText(text, Qt::ElideRight, kMaxNameWidth));
  adjustSize();
}

void KyFigureItemPopover::showUnder(const QWidget* anchorView, const QRect& anchor) {
  if (!anchorView) return;
  adjustSize();
  // QRect::bottom() is the last row inside the rectangle, so + 4 leaves three rows free: an anchor
  // covering rows 0 to 99 puts the bubble at 103.
  const QPoint bottomCentre = anchorView->mapToGlobal(QPoint(anchor.center().x(), anchor.bottom() + 4));
  QRect frame(QPoint(bottomCentre.x() - width() / 2, bottomCentre.y()), size());
  if (const QScreen* screen = anchorView->screen()) {
    const QRect area = screen->availableGeometry();
    if (frame.right() > area.right()) frame.moveRight(area.right());
    // Tested after the right edge, so a bubble wider than the screen keeps its left end in view.
    if (frame.left() < area.left()) frame.moveLeft(area.left());
    // Without room below, the bubble goes above the anchor with the same gap.
    if (frame.bottom() > area.bottom()) frame.moveBottom(anchorView->mapToGlobal(anchor.topLeft()).y() - 4);
  }
  move(frame.topLeft());
  show();
  raise();
}

void KyFigureItemPopover::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kSystemBlue);
  p.drawRoundedRect(QRectF(rect()), 5, 5);
}
