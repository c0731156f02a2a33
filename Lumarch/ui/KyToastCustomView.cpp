/*
 * Shows a short message in a dark rounded panel over a view, then fades it and removes it. Each
 * call of showToastWithTitle makes a new panel but moves the one shared text view into it, and
 * setToastTitle must size that view first, since the panel's size and centre follow from it.
 * Effect, animations and timer hang on the panel, so they end with it when its owner is destroyed.
 */
#include "Lumarch/ui/KyToastCustomView.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <algorithm>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "Lumarch/ui/KyColor.h"

namespace {

constexpr int kMargin = 10;
constexpr double kCornerRadius = 8;

class ToastPanel : public QWidget {
 public:
  explicit ToastPanel(QWidget* owner) : QWidget(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);  // no dismissal by click, nothing under it is blocked
    setObjectName(QStringLiteral("KyToastPanel"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // An alpha of 204 out of 255 is 0.8; the opacity effect multiplies it further while fading.
    p.setBrush(QColor(0, 0, 0, 204));
    p.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  }
};

}  // namespace

KyToastCustomView& KyToastCustomView::kyToastView() {
  static KyToastCustomView* shared = new KyToastCustomView;  // lives for the whole run
  return *shared;
}

QWidget* KyToastCustomView::view() {
  // The pointer is also null again after the view was destroyed inside a panel whose owner went
  // away; view and label are then both rebuilt.
  if (!view_) {
    view_ = new QWidget;
    view_->setFixedSize(200, 40);
    label_ = new QLabel(view_);
    label_->setGeometry(0, 0, 200, 40);
    label_->setAlignment(Qt::AlignCenter);
    label_->setFont(KyFont::fontWithName("Noto Sans CJK SC", 14));
    label_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    view_->setAttribute(Qt::WA_TranslucentBackground);
  }
  return view_;
}

void KyToastCustomView::setToastTitle(const std::string& title) {
  // Makes sure label_ exists when a title is set before any toast was shown.
  view();
  const QString text = QString::fromStdString(title);
  label_->setText(text);
  // At least 200 points wide; a longer message widens the view (and so the panel) instead of being cut.
  const int width = std::max(200, QFontMetrics(label_->font()).horizontalAdvance(text) + 24);
  // A text 150 wide needs 174 and gets the minimum of 200; one 250 wide gets 274, 12 free on each
  // side.
  view_->setFixedSize(width, 40);
  label_->setGeometry(0, 0, width, 40);
  label_->update();
}

void KyToastCustomView::showToastWithTitle(const std::string& title, QWidget* ownerView) {
  if (!ownerView) return;
  auto* panel = new ToastPanel(ownerView);
  QWidget* content = view();
  // Takes the view out of an earlier panel that may still be fading. Changing the parent hides a
  // widget, hence the show() below.
  content->setParent(panel);
  content->move(kMargin, kMargin);
  setToastTitle(title);
  content->show();
  panel->resize(content->width() + 2 * kMargin, content->height() + 2 * kMargin);
  // Centred once, at the call: a 220 by 60 panel in an 800 by 600 owner goes to (290, 270) and
  // does not follow a later resize.
  panel->move((ownerView->width() - panel->width()) / 2, (ownerView->height() - panel->height()) / 2);
  auto* effect = new QGraphicsOpacityEffect(panel);
  // Set before show(), so the panel never flashes at full strength; the fade has no start value
  // and begins at this 0.
  effect->setOpacity(0.0);
  panel->setGraphicsEffect(effect);
  panel->show();
  panel->raise();
  auto* fadeIn = new QPropertyAnimation(effect, "opacity", panel);
  fadeIn->setDuration(300);
  fadeIn->setEndValue(1.0);
  fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
  QPointer<QWidget> guard(panel);
  QTimer::singleShot(1000, panel, [guard, effect, this] {
    if (!guard) return;
    auto* fadeOut = new QPropertyAnimation(effect, "opacity", guard);
    fadeOut->setDuration(300);
    fadeOut->setEndValue(0.2);
    QObject::connect(fadeOut, &QPropertyAnimation::finished, guard, [guard, this] {
      if (!guard) return;
      // The shared text view may still sit in this panel: take it out before the panel goes.
      if (view_ && view_->parentWidget() == guard) {
        view_->hide();
        view_->setParent(nullptr);
      }
      // Deferred, because the animation that is just emitting finished is a child of this panel.
      guard->deleteLater();
    });
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
  });
}
