/*
 * Paints the toolbar's dark background and keeps the fade state that the toolbar's logic asks
 * about. KySlideShowToolbarView holds one KySlideShowMaterialView as a child, resizes it with
 * itself and keeps it lowest in the stacking order. A new mask name only schedules a repaint;
 * paintEvent then fetches the image at the current size and colours it.
 */
#include "Lumarch/UserInterface/SlideShow/Toolbar/KySlideShowToolbarView.h"

#include <QMouseEvent>
#include <QPainter>

#include "Lumarch/ui/KyColor.h"
#include "platform/ui/AnimationRecorder.h"

namespace {
constexpr const char* kAlphaProperty = "kySlideShowAlpha";
}

// A view that never went through setAlpha has no property yet, so its drawn opacity is reported
// instead.
float KySlideShowFade::alpha(const QWidget* view) {
  if (!view) return 0.0f;
  const QVariant v = view->property(kAlphaProperty);
  return v.isValid() ? v.toFloat() : platform::AnimationRecorder::opacity(view);
}

void KySlideShowFade::setAlpha(QWidget* view, float alpha, bool animated) {
  if (!view) return;
  // Stored before any fade starts, so alpha() gives the target at once: in a fade from 1 to 0 it
  // reads 0 while the view is still partly drawn.
  view->setProperty(kAlphaProperty, alpha);
  platform::AnimationRecorder::removeAllAnimations(view);
  if (!animated) {
    platform::AnimationRecorder::applyOpacity(view, alpha);
    return;
  }
  platform::AnimationRecorder::animate(
      kDuration, [view, alpha](platform::AnimationRecorder& r) { r.setOpacity(view, alpha); }, nullptr);
}

KySlideShowMaterialView::KySlideShowMaterialView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void KySlideShowMaterialView::setMaskImageName(std::string name) {
  // Setting the name already in use costs no repaint.
  if (name == maskImageName_) return;
  maskImageName_ = std::move(name);
  update();
}

QColor KySlideShowMaterialView::materialColor() { return QColor(24, 24, 26, 209); }

void KySlideShowMaterialView::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  const QImage mask = maskImageName_.empty() ? QImage() : KyImages::imageNamed(maskImageName_, size(), false);
  if (mask.isNull()) {
    // Without the mask file: the same rounded panel drawn here.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(materialColor());
    painter.drawRoundedRect(rect(), 12, 12);
    return;
  }
  // The mask's opaque parts take the material's colour, its clear parts stay clear.
  QImage panel = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  {
    QPainter fill(&panel);
    fill.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // A painter on an image works in logical units, so the pixel size is divided by the ratio: 488
    // x 112 pixels at ratio 2 are filled as 244 x 56.
    fill.fillRect(QRect(QPoint(0, 0), panel.size() / panel.devicePixelRatio()), materialColor());
  }
  painter.drawImage(rect(), panel);
}

KySlideShowToolbarView::KySlideShowToolbarView(QWidget* parent) : QWidget(parent) { effectView(); }

KySlideShowMaterialView* KySlideShowToolbarView::effectView() {
  if (!effectView_) {
    effectView_ = new KySlideShowMaterialView(this);
    effectView_->setMaskImageName(kMaskWithEdit);
    effectView_->setGeometry(rect());
    effectView_->lower();
    effectView_->show();
  }
  return effectView_;
}

void KySlideShowToolbarView::changeBackgroundMask(bool withEdit) {
  effectView()->setMaskImageName(withEdit ? kMaskWithEdit : kMaskWithoutEdit);
}

void KySlideShowToolbarView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  effectView()->setGeometry(rect());
  effectView()->lower();
}

void KySlideShowToolbarView::mousePressEvent(QMouseEvent* event) { event->accept(); }
