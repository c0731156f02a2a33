/*
 * Looks up a named image at double scale for the current appearance.
 */
#include "Lumarch/UserInterface/Shared/KyGridImages.h"

#include "Lumarch/Common/KyUtils.h"
#include "Lumarch/ui/KyColor.h"

QImage KyGridImages::imageNamed(const std::string& name) {
  return KyImages::imageNamed(name, QSize(), kScale, KyUtils::isDarkMode());
}
