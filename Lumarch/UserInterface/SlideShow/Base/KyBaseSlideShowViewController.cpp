#include "Lumarch/UserInterface/SlideShow/Base/KyBaseSlideShowViewController.h"

#include "Lumarch/Components/SlideShow/KySlideShowData.h"

KyBaseSlideShowViewController::KyBaseSlideShowViewController() = default;

KyBaseSlideShowViewController::~KyBaseSlideShowViewController() = default;

void KyBaseSlideShowViewController::setShowData(std::shared_ptr<KySlideShowData> data) { showData_ = std::move(data); }
