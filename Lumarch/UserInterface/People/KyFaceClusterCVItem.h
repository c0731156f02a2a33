#pragma once
// The image cell of the person pages and of the group-photo result page: the shared grid cell without the
// daily-count label; the pages decide whether its trash entry is offered (only once analysis is done).
//
// Threads: main thread only.
#include "Lumarch/UserInterface/Shared/KyImageItemViewController.h"

class KyFaceClusterCVItem : public KyImageItemViewController {
 public:
  KyFaceClusterCVItem() { setCanShowDailyImagesCount(false); }
  bool canShowDailyImagesCount() const override { return false; }
};
