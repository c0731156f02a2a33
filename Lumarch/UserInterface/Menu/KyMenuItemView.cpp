#include "Lumarch/UserInterface/Menu/KyMenuItemView.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/ui/KyColor.h"
#include "platform/ui/HexColor.h"
#include "platform/ui/TrackingArea.h"

KyMenuItemView::KyMenuItemView(const std::string& title, const QRect& frame, bool hasHoverState, QWidget* parent)
    : QWidget(parent), hasHoverState_(hasHoverState) {
  setGeometry(frame);
  const int w = frame.width(), h = frame.height();
  // Widget coordinates: the Part's bottom-up y of 5 for a 17-point box is h − 22 from the top.
  menuIcon_ = new QLabel(this);
  menuIcon_->setGeometry(10, h - 22, 17, 17);
  setCheckMark(KyUtils::isDarkMode());
  menuIcon_->hide();
  menuLabel_ = new QLabel(QString::fromStdString(title), this);
  menuLabel_->setGeometry(35, h - 22, std::max(0, w - 35), 17);
  menuLabel_->setFont(KyFont::systemFont(12));
  menuLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
  menuLabel_->setAttribute(Qt::WA_TranslucentBackground);
  menuButton_ = new QPushButton(this);
  menuButton_->setFlat(true);
  menuButton_->setGeometry(0, 0, w, h);
  menuButton_->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;}"));
  connect(menuButton_, &QPushButton::clicked, this, [this] {
    if (action_) action_(menuButton_);
  });
  if (hasHoverState_) {
    platform::TrackingArea::addTrackingArea(
        menuButton_, platform::TrackingArea::create(
                         QRectF(), platform::kTrackingMouseEnteredAndExited | platform::kTrackingActiveAlways |
                                       platform::kTrackingInVisibleRect,
                         {.mouseEntered = [this](const auto&) { hovering_ = true; update(); },
                          .mouseExited = [this](const auto&) { hovering_ = false; update(); },
                          .mouseMoved = nullptr,
                          .cursorUpdate = nullptr}));
  }
}

std::string KyMenuItemView::title() const { return menuLabel_->text().toStdString(); }

void KyMenuItemView::setSelected(bool selected) {
  selected_ = selected;
  if (!hasItemIcon_) menuIcon_->setVisible(selected);
  update();
}

void KyMenuItemView::setIsHighlight(bool highlight) {
  isHighlight_ = highlight;
  if (!highlight) {
    if (bottomLine_) bottomLine_->hide();
    return;
  }
  if (!bottomLine_) {
    bottomLine_ = new QWidget(this);
    bottomLine_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  bottomLine_->setGeometry(0, height() - 1, width(), 1);
  bottomLine_->show();
  bottomLine_->raise();
  update();
}

void KyMenuItemView::setMenuItemIcon(const QImage& image) {
  if (image.isNull()) return;
  hasItemIcon_ = true;
  menuIcon_->setPixmap(QPixmap::fromImage(image));
  menuIcon_->show();
}

void KyMenuItemView::setTarget(Action action) { action_ = std::move(action); }

bool KyMenuItemView::isEqualMenu(const QObject* sender) const { return sender == menuButton_; }

void KyMenuItemView::setCheckMark(bool dark) {
  menuIcon_->setProperty("dark", dark);
  menuIcon_->setPixmap(QPixmap::fromImage(KyImages::imageNamed("toolbar_sort_menu_selected", QSize(17, 17), dark)));
}

void KyMenuItemView::paintEvent(QPaintEvent* event) {
  const bool dark = KyUtils::isDarkMode();
  // The check mark follows the appearance (an icon of the caller's stays as given).
  if (!hasItemIcon_ && menuIcon_->property("dark").toBool() != dark) setCheckMark(dark);
  if (bottomLine_) {
    QPalette pal = bottomLine_->palette();
    pal.setColor(QPalette::Window, dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 26));
    bottomLine_->setAutoFillBackground(true);
    bottomLine_->setPalette(pal);
  }
  menuLabel_->setStyleSheet(QStringLiteral("color:%1;").arg(dark ? "#e6e6e6" : "#333333"));
  if (hovering_ && hasHoverState_) {
    QPainter p(this);
    p.fillRect(event->rect(), hx_colorWithHexString(dark ? "444444" : "efefef"));
  }
}
