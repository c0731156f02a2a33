#pragma once
// The toolbar of viewers whose images may not be graded (files on connected cameras and phones): one fixed row of
// 436 × 60 with the viewer toolbar's buttons but no more and less buttons, a red separator line, no grade keys and
// no grade notifications. Usage events 750 to 762; grading and deleting record none of their own. Main thread only.
#include "Lumarch/UserInterface/ViewerToolbar/KyViewerToolbarBase.h"

class KyDevicePreviewToolbar : public KyViewerToolbarBase {
 public:
  static constexpr double kWidth = 436;

  explicit KyDevicePreviewToolbar(KyPreviewToolbarDelegate* delegate);
  QWidget* lineView() const { return lineView_; }

 protected:
  double viewWidth() const override { return kWidth; }
  void configure() override;

 private:
  QWidget* lineView_ = nullptr;  // owned by the view
};
