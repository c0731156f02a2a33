#pragma once
// What the map page shows, as a centre and a span, and the page's zoom rules: the first view around a point
// (the machine's IP position) wide enough to reach the nearest pin, and the zoom buttons halving or doubling the
// span. The map then widens a region to fit its own shape. No state; safe from any thread.
//
// Longitudes are compared the short way round: a pin at 179.5° east is one degree from a centre at 179.5° west.
#include <vector>

#include "Lumarch/Components/geo/KyLocationCluster.h"

struct KyMapRegion {
  KyCoordinate center;
  double latitudeDelta = 0;   // degrees, the whole height
  double longitudeDelta = 0;  // degrees, the whole width
};

namespace KyMapZoom {

inline constexpr double kMinimumSpanDegrees = 3;
inline constexpr double kMaximumSpanDegrees = 180;

// The eastward difference b − a in degrees folded into [−180, 180).
double longitudeDifference(double a, double b);
// The great-circle distance in metres (the mean Earth sphere, as the day pages group places).
double distanceMeters(const KyCoordinate& a, const KyCoordinate& b);
// The region centred on `center` that reaches the nearest of `pins`: each span is 1.5 times the distance to it
// along that axis, at least 3 degrees. The first of equally near pins counts; without pins (0, 0) does.
KyMapRegion regionToDisplayAnnotationByCenter(const KyCoordinate& center, const std::vector<KyCoordinate>& pins);
// The same centre with both spans halved (in) or doubled (out), each at most 180 degrees.
KyMapRegion zoomIn(const KyMapRegion& region);
KyMapRegion zoomOut(const KyMapRegion& region);

}  // namespace KyMapZoom
