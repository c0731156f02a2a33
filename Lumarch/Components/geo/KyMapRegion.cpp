#include "Lumarch/Components/geo/KyMapRegion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Lumarch/Common/KyGreatCircle.h"

namespace KyMapZoom {

double longitudeDifference(double a, double b) {
  double d = std::fmod(b - a + 180.0, 360.0);
  if (d < 0) d += 360.0;
  return d - 180.0;
}

double distanceMeters(const KyCoordinate& a, const KyCoordinate& b) {
  return KyGreatCircleMeters(a.latitude, a.longitude, b.latitude, b.longitude);
}

KyMapRegion regionToDisplayAnnotationByCenter(const KyCoordinate& center, const std::vector<KyCoordinate>& pins) {
  KyCoordinate nearest{0, 0};
  double best = std::numeric_limits<double>::max();
  for (const auto& pin : pins) {
    const double d = distanceMeters(center, pin);
    if (d < best) {  // strictly nearer: the first of equals stays
      best = d;
      nearest = pin;
    }
  }
  KyMapRegion region;
  region.center = center;
  region.latitudeDelta = std::max(kMinimumSpanDegrees, 1.5 * std::fabs(center.latitude - nearest.latitude));
  region.longitudeDelta =
      std::max(kMinimumSpanDegrees, 1.5 * std::fabs(longitudeDifference(center.longitude, nearest.longitude)));
  return region;
}

KyMapRegion zoomIn(const KyMapRegion& region) {
  KyMapRegion r = region;
  r.latitudeDelta = std::min(kMaximumSpanDegrees, region.latitudeDelta / 2);
  r.longitudeDelta = std::min(kMaximumSpanDegrees, region.longitudeDelta / 2);
  return r;
}

KyMapRegion zoomOut(const KyMapRegion& region) {
  KyMapRegion r = region;
  r.latitudeDelta = std::min(kMaximumSpanDegrees, region.latitudeDelta * 2);
  r.longitudeDelta = std::min(kMaximumSpanDegrees, region.longitudeDelta * 2);
  return r;
}

}  // namespace KyMapZoom
