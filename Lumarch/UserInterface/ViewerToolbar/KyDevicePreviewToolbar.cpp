#include "Lumarch/UserInterface/ViewerToolbar/KyDevicePreviewToolbar.h"

#include <QWidget>

namespace {
KyViewerToolbarBase::EventKeys deviceKeys() {
  KyViewerToolbarBase::EventKeys k;
  k.previous = 750;
  k.next = 751;
  k.zoomOut = 752;
  k.zoomIn = 753;
  k.oneToOne = 754;
  k.fit = 755;
  k.rotate = 756;
  k.share = {758, 759, 760, 761};
  k.retToManager = 762;
  return k;  // grading and delete: none
}
}  // namespace

KyDevicePreviewToolbar::KyDevicePreviewToolbar(KyPreviewToolbarDelegate* delegate)
    : KyViewerToolbarBase(delegate, deviceKeys()) {}

void KyDevicePreviewToolbar::configure() {
  QWidget* v = view();
  v->setAutoFillBackground(true);
  QPalette pal = v->palette();
  pal.setColor(QPalette::Window, QColor(40, 40, 40, 235));
  v->setPalette(pal);
  placeButtons({kPrevious, kNext, kZoomOut, kZoomIn, kOneToOne, kFit, kRotate, kShare, kDelete, kInfo, kRetToManager,
                kGood, kNormal, kBad});
  // The separator before the grade buttons, filled red.
  lineView_ = new QWidget(v);
  lineView_->setAutoFillBackground(true);
  QPalette red = lineView_->palette();
  red.setColor(QPalette::Window, Qt::red);
  lineView_->setPalette(red);
  lineView_->setGeometry(static_cast<int>(kEdgeInset + 11 * buttonStep(14)), 18, 1, 24);
  lineView_->show();
}
