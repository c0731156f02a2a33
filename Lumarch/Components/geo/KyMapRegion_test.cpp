// The map page's zoom rules: the first view around a point, the zoom buttons, and the antimeridian.
#include <gtest/gtest.h>

#include "Lumarch/Components/geo/KyMapRegion.h"

TEST(KyMapZoomTest, FirstViewReachesTheNearestPinWithAtLeastThreeDegrees) {
  struct Row {
    const char* name;
    KyCoordinate center;
    std::vector<KyCoordinate> pins;
    double latSpan, lonSpan;
  };
  const Row rows[] = {
      {"nearest one degree north: the minimum", {30, 110}, {{31, 110}}, 3, 3},
      {"nearest ten degrees north", {30, 110}, {{40, 110}}, 15, 3},
      {"nearest wins over a farther pin", {30, 110}, {{50, 140}, {34, 104}}, 6, 9},
      {"first of two equally near pins", {0, 10}, {{0, 14}, {0, 6}}, 3, 6},
      {"no pins: measured to (0, 0)", {20, 40}, {}, 30, 60},
      {"across the antimeridian the short way", {10, 179.5}, {{10, -176.5}}, 3, 6},
      {"from the west side too", {-20, -178}, {{-20, 176}}, 3, 9},
  };
  for (const auto& r : rows) {
    const auto region = KyMapZoom::regionToDisplayAnnotationByCenter(r.center, r.pins);
    EXPECT_DOUBLE_EQ(region.center.latitude, r.center.latitude) << r.name;
    EXPECT_DOUBLE_EQ(region.center.longitude, r.center.longitude) << r.name;
    EXPECT_NEAR(region.latitudeDelta, r.latSpan, 1e-9) << r.name;
    EXPECT_NEAR(region.longitudeDelta, r.lonSpan, 1e-9) << r.name;
  }
}

TEST(KyMapZoomTest, ZoomButtonsHalveOrDoubleTheSpanUpTo180Degrees) {
  struct Row {
    const char* name;
    bool in;
    double lat, lon;
    double wantLat, wantLon;
  };
  const Row rows[] = {
      {"in from 0.01", true, 0.01, 0.01, 0.005, 0.005},
      {"in from 40 x 80", true, 40, 80, 20, 40},
      {"out from 120 stops at 180", false, 120, 120, 180, 180},
      {"out from 30 x 100", false, 30, 100, 60, 180},
      {"out at the cap stays", false, 180, 180, 180, 180},
      {"in from beyond the cap is capped", true, 400, 10, 180, 5},
  };
  for (const auto& r : rows) {
    const KyMapRegion from{{45, 7}, r.lat, r.lon};
    const auto to = r.in ? KyMapZoom::zoomIn(from) : KyMapZoom::zoomOut(from);
    EXPECT_DOUBLE_EQ(to.center.latitude, 45) << r.name;
    EXPECT_DOUBLE_EQ(to.center.longitude, 7) << r.name;
    EXPECT_DOUBLE_EQ(to.latitudeDelta, r.wantLat) << r.name;
    EXPECT_DOUBLE_EQ(to.longitudeDelta, r.wantLon) << r.name;
  }
}

TEST(KyMapZoomTest, LongitudeDifferenceFoldsAcrossTheAntimeridian) {
  EXPECT_DOUBLE_EQ(KyMapZoom::longitudeDifference(179, -179), 2);
  EXPECT_DOUBLE_EQ(KyMapZoom::longitudeDifference(-179, 179), -2);
  EXPECT_DOUBLE_EQ(KyMapZoom::longitudeDifference(10, 20), 10);
  // Beijing to Paris and Paris to Beijing: the same distance, about 8,200 km.
  const double d = KyMapZoom::distanceMeters({39.9, 116.4}, {48.86, 2.35});
  EXPECT_NEAR(d, 8.22e6, 0.05e6);
  EXPECT_DOUBLE_EQ(d, KyMapZoom::distanceMeters({48.86, 2.35}, {39.9, 116.4}));
  EXPECT_NEAR(KyMapZoom::distanceMeters({0, 179.5}, {0, -179.5}), 111195, 100);
}
