#include "Lumarch/UserInterface/ViewerToolbar/KyViewerToolbarImages.h"

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/ui/KyColor.h"

QImage KyViewerToolbarImages::imageNamed(const std::string& name) {
  return KyImages::imageNamed(name, QSize(), kScale, KyUtils::isDarkMode());
}
