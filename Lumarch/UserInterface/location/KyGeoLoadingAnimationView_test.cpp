// The loading globe: the map shows only inside the disc, and the slide runs between start and stop.
#include <gtest/gtest.h>

#include <QImage>

#include "Lumarch/UserInterface/location/KyGeoLoadingAnimationView.h"

TEST(KyGeoLoadingAnimationViewTest, DrawsTheMapInsideTheDiscAndSlidesUntilStopped) {
  KyGeoLoadingAnimationView view;
  view.resize(view.sizeHint());
  const QImage shot = view.grab().toImage();
  ASSERT_EQ(shot.size(), QSize(160, 160));
  EXPECT_EQ(qAlpha(shot.pixel(2, 2)), 0) << "a corner outside the disc";
  EXPECT_EQ(qAlpha(shot.pixel(80, 80)), 255) << "the globe's middle";
  EXPECT_GT(qBlue(shot.pixel(80, 20)) + qGreen(shot.pixel(80, 20)), 200) << "the sea or land of the map";

  EXPECT_FALSE(view.isAnimating());
  view.startAnimation();
  EXPECT_TRUE(view.isAnimating());
  view.stopAnimation();
  EXPECT_FALSE(view.isAnimating());
  EXPECT_EQ(view.slideOffset(), 0);
}
